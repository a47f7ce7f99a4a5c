// The test application run as a program with a window: its shot of the
// colour bars through the player's palette, on the dummy driver and under
// a real X server, and its end on an interrupt.
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/palette_source.h"
#include "tests/support/build_choices.h"
#include "tests/support/command.h"
#include "tests/support/running.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Starts a program with the environment's SIGINT handling at its default;
// its process id.
pid_t start(std::vector<std::string> args)
{
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int finish(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(AppRun, ShotOfTheColourBars)
{
    KeshPalette palette;
    int line = 0;
    ASSERT_EQ(kesh_read_palette_source(PALETTE_SOURCE, &palette, &line), 0);
    struct Case {
        const char *name;
        std::vector<std::string> prefix;  // what the program runs under
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"renderer, dummy driver", {"env", "SDL_VIDEODRIVER=dummy"}, {}},
        {"software path, dummy driver", {"env", "SDL_VIDEODRIVER=dummy"}, {"-software_blit", "1"}},
        {"renderer under an X server", {"xvfb-run", "-a", "env", "SDL_VIDEODRIVER=x11"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        std::vector<std::string> args = c.prefix;
        for (const std::string &a : emulator_argv())
            args.push_back(a);
        for (const char *a : {FRAME_APP, "-windowed", "1", "-frames", "10", "-palette",
                              PALETTE_SOURCE, "-home"})
            args.push_back(a);
        args.push_back(tmp.path());
        args.push_back("-shot");
        args.push_back(tmp / "shot.png");
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(finish(start(args)), 0);

        // A 128 x 128 window shows the page at scale 1: 0-15 above, 128-143
        // below, 8 pixels a bar. The Pi builds' own drivers (all but x11)
        // show it fullscreen instead, the page at the largest whole scale
        // in the middle (the software path's 16.16 steps may move a bar's
        // edge by a pixel there, so its edges are looked at one page pixel in).
        KeshBitmap *shot = kesh_load_png((tmp / "shot.png").c_str());
        ASSERT_NE(shot, nullptr);
        bool fullscreen = BUILD_RPI && c.name != std::string("renderer under an X server");
        if (!fullscreen) {
            ASSERT_EQ(shot->width, 128);
            ASSERT_EQ(shot->height, 128);
        }
        int scale = std::min(shot->width, shot->height) / 128;
        ASSERT_GE(scale, 1);
        int left = (shot->width - 128 * scale) / 2, top = (shot->height - 128 * scale) / 2;
        int inset = fullscreen ? 1 : 0;
        for (int bar = 0; bar < 32; bar++) {
            int index = bar < 16 ? bar : 128 + bar - 16;
            const uint8_t *c = palette.rgb[index];
            uint32_t expect = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
            for (int y : {bar < 16 ? 0 : 64, bar < 16 ? 63 : 127})
                for (int x : {bar % 16 * 8 + inset, bar % 16 * 8 + 7 - inset})
                    EXPECT_EQ(kesh_getpixel(shot, left + x * scale, top + y * scale), expect)
                        << "colour " << index << " at " << x << "," << y;
        }
        kesh_destroy_bitmap(shot);
    }
}

// An interrupt ends the frame loop, which runs the exit sequence; the
// status says the interrupt ended the run.
TEST(AppRun, InterruptEndsThroughTheExitSequence)
{
    TempFolder tmp;
    std::vector<std::string> args = {"env", "SDL_VIDEODRIVER=dummy"};
    for (const std::string &a : emulator_argv())
        args.push_back(a);
    for (const char *a : {FRAME_APP, "-windowed", "1", "-frames", "1000000", "-home"})
        args.push_back(a);
    args.push_back(tmp.path());
    pid_t pid = start(args);
    // Wait until the frame loop runs: the window's set-up is logged.
    std::string log;
    for (int i = 0; i < 6000 && log.find(" desktop size:") == std::string::npos; i++) {
        usleep(10000);
        log = read_file(tmp / "log.txt");
    }
    kill(pid, SIGINT);
    EXPECT_EQ(finish(pid), 128 + SIGINT);
    log = read_file(tmp / "log.txt");
    EXPECT_NE(log.find("] kesh_exit\n"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("] ok\n")) << log;
}

// A frame that never ends (a collection or an encoder that does not
// return) cannot hold a termination signal off: the watchdog ends the
// process with the signal's status and removes the temporary file of the
// write still open. A second signal does the same at once.
TEST(AppRun, ASignalEndsAHeldFrameAndRemovesUnfinishedWrites)
{
    const struct {
        int sig;
        int count;  // signals sent
    } cases[] = {{SIGTERM, 1}, {SIGINT, 1}, {SIGTERM, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + " x" + std::to_string(c.count));
        TempFolder tmp;
        std::string out = tmp / "out";
        std::filesystem::create_directories(out);
        RunningProgram held({FRAME_APP, "-frames", "1000000", "-hold", out + "/held.txt", "-home",
                            tmp.path()},
                           {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
        ASSERT_TRUE(held.wait_for_output("holding\n", 120)) << held.output();
        bool started = false;
        for (const auto &e : std::filesystem::directory_iterator(out))
            started |= e.path().filename().string().starts_with("held.txt.saving-");
        ASSERT_TRUE(started);
        for (int i = 0; i < c.count; i++)
            kill(held.pid(), c.sig);
        EXPECT_EQ(held.wait_for_exit(120), 128 + c.sig) << held.output();
        EXPECT_EQ(held.killed_by(), 0);
        EXPECT_TRUE(std::filesystem::is_empty(out));
    }
}

}  // namespace
