// Runs of the real player cut short: a termination signal ends a run
// through its exit path, so the cart data of its last frame and config.txt
// are written and the status says which signal ended it.
#include "tests/support/running.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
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


}  // namespace
