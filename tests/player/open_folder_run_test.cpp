// Carts open folders through the player program: a fake xdg-open first on
// PATH records what it is given, and standard output holds only the run's
// own lines.
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The fake opener's records: the argument count, then each argument, a line
// each, for every call; once something came, a little longer for more.
std::string opener_calls(const std::string &file)
{
    for (int i = 0; i < 6000 && read_file(file).empty(); i++)
        usleep(10000);
    usleep(200000);
    return read_file(file);
}

TEST(OpenFolderRun, EachCallOpensOneFolderAsOneArgument)
{
    TempFolder tmp;
    const std::string home = tmp / "home", desktop = tmp / "desktop";
    fs::create_directories(home + "/carts");
    fs::create_directories(desktop);
    const std::string calls = tmp / "calls.txt";
    ASSERT_TRUE(write_file(tmp / "xdg-open", "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> " +
                                                 shell_arg(calls) + "\necho opener-noise\n"));
    chmod((tmp / "xdg-open").c_str(), 0755);
    // A folder a shell would take apart, entered with cd.
    const std::string odd = "a \"b\" $(touch pwned) `touch pwned` c";
    fs::create_directories(home + "/carts/" + odd);

    struct Case {
        const char *name;
        std::string code;
        std::string folder;     // the folder the opener gets
        std::string printed;    // what the cart itself prints between its lines
    } cases[] = {
        {"folder()", "folder()", home + "/carts", ""},
        {"folder(\"bbs\")", "folder(\"bbs\")", home + "/bbs", ""},
        {"folder(\"config\")", "folder(\"config\")", home, ""},
        {"folder(\"desktop\")", "folder(\"desktop\")", desktop, ""},
        {"extcmd(\"folder\")", "extcmd(\"folder\")", home + "/appdata/voleta", ""},
        {"a folder entered with cd", "cd('" + odd + "') folder()", home + "/carts/" + odd,
         "/" + odd + "/\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(calls);
        const std::string cart = tmp / "cart.lua";
        ASSERT_TRUE(write_file(cart, "printh(\"start\")\n" + c.code + "\nprinth(\"done\")\n"));
        CommandRun run = run_command(
            "cd " + shell_arg(tmp.path()) + " && PATH=" + shell_arg(tmp.path()) +
            ":\"$PATH\" ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 " +
            program_words(VOLETA_PROGRAM) + " -x " + shell_arg(cart) + " -home " + shell_arg(home) +
            " -desktop " + shell_arg(desktop) + " 2>/dev/null");
        EXPECT_EQ(run.status, 0) << run.output;
        std::string recorded = opener_calls(calls);
        ASSERT_EQ(recorded.substr(0, 2), "1\n") << recorded;
        std::string arg = recorded.substr(2);
        ASSERT_FALSE(arg.empty());
        arg.pop_back();
        EXPECT_EQ(arg.find('\n'), std::string::npos) << "one call only: " << recorded;
        EXPECT_TRUE(fs::is_directory(arg)) << arg;
        EXPECT_TRUE(fs::equivalent(arg, c.folder)) << arg;
        EXPECT_EQ(run.output.find("opener-noise"), std::string::npos) << run.output;
        size_t start = run.output.find("start\n");
        ASSERT_NE(start, std::string::npos) << run.output;
        EXPECT_EQ(run.output.substr(start), "start\n" + c.printed + "done\n");
    }
    for (const auto &e : fs::recursive_directory_iterator(tmp.path()))
        EXPECT_NE(e.path().filename(), "pwned") << e.path();
}

}  // namespace
