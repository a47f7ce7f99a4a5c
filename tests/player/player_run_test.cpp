// The player program run end to end: start-up failures with broken data
// files, headless runs without any display or sound device, and config.txt
// read and written through the program.
#include "tests/player/pod_fixtures.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The built player under the dummy drivers, standard error dropped.
std::string player(const std::string &program, const std::string &args)
{
    return "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + quoted(program) + " " + args +
           " 2>/dev/null";
}

TEST(PlayerRun, BrokenDataFilesEndWithStatus1)
{
    for (const PodFixture &f : broken_data_pods()) {
        SCOPED_TRACE(f.name);
        // The player looks for data.pod in its own folder: a copy of it sits
        // beside the fixture.
        TempFolder tmp;
        fs::copy_file(VOLETA_PROGRAM, tmp / "voleta");
        if (f.present) {
            ASSERT_TRUE(write_file(tmp / "data.pod", f.bytes));
        }
        ASSERT_TRUE(write_file(tmp / "game.lua", "print(1)\n"));
        CommandRun run = run_command(player(
            tmp / "voleta", "-x " + quoted(tmp / "game.lua") + " -home " + quoted(tmp / "home")));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("couldn't load " + (tmp / "data.pod") + "\n"), std::string::npos)
            << run.output;
        std::string log = read_file(tmp / "home/log.txt");
        EXPECT_NE(log.find("couldn't load " + (tmp / "data.pod") + ": " + f.item),
                  std::string::npos)
            << log;
    }
}

// Without any display or sound driver in the environment, as on a server.
std::string bare_player(const std::string &args)
{
    return "env -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER -u DISPLAY -u WAYLAND_DISPLAY " +
           quoted(VOLETA_PROGRAM) + " " + args + " 2>/dev/null";
}

TEST(PlayerRun, ExportOfAMissingCartFails)
{
    TempFolder tmp;
    CommandRun run = run_command(bare_player("-export x.wav " + quoted(tmp / "missing.vt") +
                                             " -home " + quoted(tmp.path())));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "could not load " + (tmp / "missing.vt") + "\n");
    std::string log = read_file(tmp / "log.txt");
    EXPECT_NE(log.find("running in headless mode"), std::string::npos) << log;
    EXPECT_EQ(log.find("video driver"), std::string::npos) << log;
    EXPECT_EQ(log.find("SDL_OpenAudio"), std::string::npos) << log;
}

}  // namespace
