// Runs of the real player cut short: a termination signal ends a run
// through its exit path, so the cart data of its last frame and config.txt
// are written and the status says which signal ended it; a kill leaves
// temporary files that the next save of the same file removes.
#include "tests/support/running.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Changes its cart data every frame and prints each new word with the
// run's frame count.
const char *const COUNTING_CART = "voleta cartridge // https://voleta.example\nversion 42\n"
                                  "__lua__\ncartdata(\"signals\")\nf = 0\n"
                                  "function _update() f += 1 dset(0, dget(0) + 1) "
                                  "printh(\"word \"..dget(0)..\" frame \"..f) end\n";

// The last "word N" line of the output, -1 when there is none.
int last_word(const std::string &output)
{
    size_t at = output.rfind("word ");
    return at == std::string::npos ? -1 : std::stoi(output.substr(at + 5));
}

std::vector<std::string> player_words(const TempFolder &tmp, const char *mode)
{
    std::string home = tmp / "home";
    return {VOLETA_PROGRAM, mode, tmp / "game.vt", "-home", home, "-desktop", home};
}

const std::vector<std::string> DUMMY_DRIVERS = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                                "ASAN_OPTIONS=exitcode=86"};

TEST(InterruptedRun, TerminationSignalsEndThroughTheExitPath)
{
    // -x runs headless; -run plays the cart in a window (SDL's dummy driver).
    for (const char *mode : {"-x", "-run"}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(mode) + " " + strsignal(sig));
            TempFolder tmp;
            std::string home = tmp / "home";
            ASSERT_TRUE(write_file(tmp / "game.vt", COUNTING_CART));
            RunningProgram player(player_words(tmp, mode), DUMMY_DRIVERS);
            ASSERT_TRUE(player.wait_for_output("frame 3\n", 60)) << player.output();
            // config.txt is written at exit only.
            EXPECT_FALSE(fs::exists(home + "/config.txt"));
            kill(player.pid(), sig);
            EXPECT_EQ(player.wait_for_exit(60), 128 + sig) << player.output();
            EXPECT_EQ(player.killed_by(), 0);

            // The word of the last frame run, as the raw 16.16 bits.
            int word = last_word(player.output());
            ASSERT_GE(word, 3) << player.output();
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08x", (unsigned)word << 16);
            EXPECT_EQ(read_file(home + "/cdata/signals.vtd.txt").substr(0, 8), hex);
            std::map<std::string, std::string> saved =
                config_values(read_file(home + "/config.txt"));
            EXPECT_EQ(saved["sessions"], "1");
            EXPECT_NE(read_file(home + "/log.txt").find("kesh_config_save"), std::string::npos);
        }
    }
}


// The temporary files of the cart data file in the folder.
std::vector<std::string> saving_files(const std::string &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name != "signals.vtd.txt")
            names.push_back(name);
    }
    return names;
}

TEST(InterruptedRun, AKilledSaveLeavesNothingAfterTheNextSave)
{
    TempFolder tmp;
    std::string cdata = tmp / "home/cdata";
    ASSERT_TRUE(write_file(tmp / "game.vt", COUNTING_CART));
    // Killed at once, at moments spread over the saves of a second each.
    for (const char *frame : {"frame 2\n", "frame 31\n", "frame 47\n", "frame 62\n"}) {
        RunningProgram player(player_words(tmp, "-x"), DUMMY_DRIVERS);
        ASSERT_TRUE(player.wait_for_output(frame, 60)) << player.output();
        kill(player.pid(), SIGKILL);
        EXPECT_EQ(player.wait_for_exit(60), 128 + SIGKILL);
    }
    // What a write killed at any moment leaves: the writer's temporary file
    // of a process that has ended.
    pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    std::string left = "signals.vtd.txt.saving-" + std::to_string(ended) + "-Ab12Cd";
    ASSERT_TRUE(write_file(cdata + "/" + left, "0000"));

    RunningProgram player(player_words(tmp, "-x"), DUMMY_DRIVERS);
    ASSERT_TRUE(player.wait_for_output("frame 3\n", 60)) << player.output();
    kill(player.pid(), SIGTERM);
    EXPECT_EQ(player.wait_for_exit(60), 128 + SIGTERM);
    EXPECT_EQ(saving_files(cdata), std::vector<std::string>{});
    EXPECT_EQ(read_file(cdata + "/signals.vtd.txt").size(), 520u);
}

}  // namespace
