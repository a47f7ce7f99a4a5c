// The frame on a started player: the stopped screen, the framed page and
// further displays; and headless runs of the program that end by
// themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/state.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/video.h"
#include "player/draw.h"
#include "player/state.h"
#include "player/update.h"
#include "runtime/state.h"
#include "tests/player/frame_fixture.h"
#include "tests/platform/framework_run.h"
#include "tests/player/startup_run.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

namespace {

// The player started in the test process with the options and stopped,
// after one host frame as the framework's loop runs it, at 1000 ms on a
// scripted clock.
struct StartedFrame {
    FakeHost host;
    StartupRun run;
    KeshBitmap *page;

    explicit StartedFrame(const std::vector<std::string> &options)
        : run((fresh_frame_state(), options))
    {
        host.time = 1000;
        // Stopped at once, as a cart loaded without -run leaves the boot.
        pstate.machine_mode = MACHINE_CONSOLE;
        skip_frame = 0;
        kesh_main_update();
        if (!skip_frame)
            kesh_main_draw();
        page = kesh_back_page;
    }
};

TEST(FrameRun, AStartedPlayerShowsTheStoppedBar)
{
    StartedFrame f({"-windowed", "1"});
    EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
    KeshBitmap *page = f.page;
    ASSERT_TRUE(page);
    ASSERT_EQ(page->width, 128);
    for (int x = 0; x < 128; x++) {
        EXPECT_EQ(page->rows[120][x], 0) << x;
        EXPECT_EQ(page->rows[121][x] == 6 || page->rows[121][x] == 1, true) << x;
        EXPECT_EQ(page->rows[127][x], 6) << x;
    }
    EXPECT_EQ(kesh_quit, 0);
}

TEST(FrameRun, TheTvFrameFramesThePage)
{
    StartedFrame f({"-windowed", "1", "-tv_frame", "1"});
    KeshBitmap *page = f.page;
    ASSERT_TRUE(page);
    ASSERT_EQ(page->width, 144);
    ASSERT_EQ(page->height, 136);
    EXPECT_EQ(page->rows[0][0], 255);
    EXPECT_EQ(page->rows[135][143], 255);
    EXPECT_EQ(page->rows[70][1], 16 + 70 * 64 / 136);
    EXPECT_EQ(page->rows[70][142], 144 + 70 * 64 / 136);
    // The stopped bar, moved in by (8, 4).
    EXPECT_EQ(page->rows[4 + 127][8 + 64], 6);
    EXPECT_EQ(kesh_palette->rgb[255][0], 73);
    EXPECT_EQ(kesh_palette->rgb[255][1], 51);
    EXPECT_EQ(kesh_palette->rgb[255][2], 59);
}

TEST(FrameRun, TwoDisplaysAcrossGiveAWidePage)
{
    StartedFrame f({"-windowed", "1", "-displays_x", "2"});
    ASSERT_TRUE(f.page);
    EXPECT_EQ(f.page->width, 256);
    EXPECT_EQ(f.page->height, 128);
    EXPECT_EQ(f.page->rows[127][64], 6);
    EXPECT_EQ(f.page->rows[127][200], 0);
}

TEST(FrameRun, AMovingMouseDrawsAtHalfAFrame)
{
    StartedFrame f({"-windowed", "1"});
    int frames = app.boot_frame;
    // At the same time: just under a frame due, the mouse still.
    skip_frame = 0;
    kesh_main_update();
    EXPECT_EQ(skip_frame, 1);
    f.host.pointer_x += 300;
    f.host.pointer_y += 300;
    skip_frame = 0;
    kesh_main_update();
    EXPECT_EQ(skip_frame, 0);
    // With shift held the whole frame is needed again.
    keshkey[225] = 1;
    f.host.pointer_x -= 300;
    skip_frame = 0;
    kesh_main_update();
    keshkey[225] = 0;
    EXPECT_EQ(skip_frame, 1);
    EXPECT_EQ(app.boot_frame, frames);
}

TEST(FrameRun, ARunRequestedWhileBootingNeverLeavesItBooting)
{
    StartedFrame f({"-windowed", "1"});
    pstate.machine_mode = MACHINE_BOOT;
    prun.pending_action = ACTION_RUN;
    kesh_main_update();
    EXPECT_NE(pstate.machine_mode, MACHINE_BOOT);
    EXPECT_EQ(prun.pending_action, ACTION_NONE);
}

// The built player under the dummy drivers, with a time-out that a run
// waiting for a button would reach (status 124).
CommandRun headless(const TempFolder &tmp, const std::string &cart)
{
    std::string home = tmp / "home";
    return run_command("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 " +
                       program_words(VOLETA_PROGRAM) + " -x '" + cart + "' -home '" + home +
                       "' -desktop '" + home + "' 2>/dev/null");
}

TEST(FrameRun, AHeadlessRunEndsByItself)
{
    const struct {
        const char *name, *code;
        int status;
    } carts[] = {
        {"ends.lua", "x = 1\n", 0},
        // The error report ends the run with status 1.
        {"error.lua", "x = = 1\n", 1},
        {"stops.lua", "function _update() end\nfunction _draw() cls() stop() end\n", 0},
    };
    for (const auto &c : carts) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        ASSERT_TRUE(write_file(tmp / c.name, c.code));
        CommandRun run = headless(tmp, tmp / c.name);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find("RUNNING: "), std::string::npos) << run.output;
    }
}

// The headless loop sleeps until a frame is due: the frames a cart sees and
// the time it reads stay those of its rate (time() counts the cart's start
// frame too: 15 updates at 30 a second end at 16 / 30).
TEST(FrameRun, AHeadlessRunKeepsItsFramesAndTime)
{
    const struct {
        const char *name, *code, *printed;
    } carts[] = {
        {"thirty.lua",
         "n=0 function _update() n+=1 if n==15 then printh(n..' '..time()..' '..stat(8)) stop() end end\n",
         "15 0.5333 30\n"},
        {"sixty.lua",
         "n=0 function _update60() n+=1 if n==30 then printh(n..' '..time()..' '..stat(8)) stop() end end\n",
         "30 0.5333 60\n"},
        {"drawn.lua",
         "n=0 function _update() end function _draw() n+=1 if n==10 then printh(n..' '..t()) stop() end end\n",
         "10 0.3667\n"},
    };
    for (const auto &c : carts) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        ASSERT_TRUE(write_file(tmp / c.name, c.code));
        CommandRun run = headless(tmp, tmp / c.name);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
    }
}

}  // namespace
