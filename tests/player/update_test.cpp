// The frame update: pacing against the clock, pending actions, the reset
// glitch, the audio hold, the stopped state and the headless end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <algorithm>

#include "cart/gif.h"
#include "cart/state.h"
#include "console/buttons.h"
#include "console/mem.h"
#include "console/registers.h"
#include "framework/disk.h"
#include "framework/math.h"
#include "framework/platform/p_common.h"
#include "framework/platform/sdl2.h"
#include "player/keyconfig.h"
#include "player/state.h"
#include "player/vantry.h"
#include "runtime/run_chain.h"
#include "runtime/state.h"
#include "tests/player/frame_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

class UpdateTest : public FrameTest {
protected:
    // One host frame: the update, and the draw unless it was skipped.
    // Returns the logical frames it ran (each advances boot_frame).
    int frame()
    {
        int before = app.boot_frame;
        skip_frame = 0;
        kesh_main_update();
        if (!skip_frame)
            kesh_main_draw();
        return app.boot_frame - before;
    }

    // Booting: the logical frames are boot steps.
    static void booting()
    {
        pstate.machine_mode = MACHINE_BOOT;
        prun.fps = 30;
    }

    // A running cart held by a load (no slice runs, the frames still count).
    static void held_cart(int fps = 30)
    {
        cart_runs();
        prun.fps = fps;
        pstate.load_pause_frames = 100000;
    }
};

// ---- pacing ----

TEST_F(UpdateTest, PacingFollowsTheClock)
{
    const struct {
        const char *name;
        bool cart;        // a cart runs (else the boot)
        int fps;
        std::vector<int> times;     // the clock at each update after the first
        std::vector<int> frames;    // logical frames each of those updates ran
    } cases[] = {
        // 0.3 frame per update: a frame on every third or fourth.
        {"30 fps at 10 ms", false, 30,
         {1010, 1020, 1030, 1040, 1050, 1060, 1070, 1080, 1090, 1100},
         {1, 0, 0, 1, 0, 0, 1, 0, 0, 0}},
        // Six frames due, two run, the rest dropped by the cap.
        {"60 fps at 100 ms", true, 60, {1100, 1200, 1300}, {2, 2, 2}},
        // Going back only empties the accumulator.
        // (At 530 the 0.6 frame kept before the jump would have made one.)
        {"a clock that goes back", false, 30, {1020, 500, 530, 540}, {1, 0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.cart)
            held_cart(c.fps);
        else
            booting();
        host.time = 1000;
        EXPECT_EQ(frame(), c.fps == 60 ? 2 : 1);  // the first update: the cap
        for (size_t i = 0; i < c.times.size(); i++) {
            host.time = c.times[i];
            EXPECT_EQ(frame(), c.frames[i]) << "update " << i + 1 << " at " << c.times[i];
        }
    }
}

TEST_F(UpdateTest, TheFirstUpdateRunsExactlyOneFrame)
{
    for (int t : {5, 100000}) {
        reset();
        booting();
        host.time = t;
        EXPECT_EQ(frame(), 1);
        EXPECT_LT(prun.frame_accumulator, 0x10000);
    }
}

TEST_F(UpdateTest, TheGlitchTestForcesOneFramePerUpdate)
{
    held_cart();
    app.glitch_test = 1;
    for (int t : {1000, 1000, 1000, 1400, 1401}) {
        host.time = t;
        EXPECT_EQ(frame(), 1) << t;
    }
}

TEST_F(UpdateTest, SkippedDrawsAreLimitedBySleep)
{
    const struct {
        int active, foreground, background, limit;
    } cases[] = {
        {1, 10, 0, 10}, {0, 10, 0, 10000}, {0, 0, 25, 4}, {1, 0, 25, 10000},
        {1, 200, 0, 2}, {0, 10, 51, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        reset();
        booting();
        kesh_system_active = c.active;
        cconfig.foreground_sleep_ms = c.foreground;
        cconfig.background_sleep_ms = c.background;
        host.time = 1000;
        frame();
        int skipped_before = perf_samples[perf_index].skipped;
        int run = 0;
        // No time passes: every later update is due nothing.
        for (int i = 0; i < std::min(c.limit, 50) + 1; i++) {
            skip_frame = 0;
            kesh_main_update();
            if (!skip_frame)
                break;
            run++;
        }
        EXPECT_EQ(run, std::min(c.limit, 51));
        EXPECT_EQ(perf_samples[perf_index].skipped - skipped_before, run + (c.limit <= 50 ? 1 : 0));
    }
    kesh_system_active = 0;
    cconfig.foreground_sleep_ms = cconfig.background_sleep_ms = 0;
}

TEST_F(UpdateTest, ExtremeClocksStayDefined)
{
    held_cart(60);
    // Near 2^31 ms of host uptime, then a jump back by a day.
    for (int t : {0x7FFFFF00, 0x7FFFFF21, 0x7FFFFFFF, 0x7FFFFFFF - 86400000, 0}) {
        host.time = t;
        frame();
        EXPECT_GE(prun.frame_accumulator, 0);
        EXPECT_LE(prun.frame_accumulator, 0x20000);
    }
}

// An update names the time its next frame is due, headless or in a window:
// an update then runs exactly one frame, an update a millisecond before
// runs none.
TEST_F(UpdateTest, TheNextFrameIsNamedWhenItIsDue)
{
    for (int headless : {1, 0})
        for (int fps : {15, 30, 60}) {
            SCOPED_TRACE(std::to_string(fps) + (headless ? " headless" : " windowed"));
            for (int early : {0, 1}) {
                reset();
                cconfig.headless = pstate.headless_run = headless;
                held_cart(fps);
                host.time = 1000;
                frame();
                for (int i = 0; i < 3; i++) {
                    ASSERT_EQ(kesh_state.wake_set, 1);
                    int at = kesh_state.wake_at;
                    EXPECT_GT(at, host.time);
                    EXPECT_LE(at, host.time + 1000 / fps + 1);
                    kesh_state.wake_set = 0;
                    host.time = at - early;
                    EXPECT_EQ(frame(), 1 - early) << "update at " << host.time;
                    if (early)
                        break;
                }
            }
        }
    // Work done on every host frame names none: so does a headless machine
    // that is not running a cart (its stopped state ends the run); a window
    // names one while booting.
    const struct {
        const char *name;
        int headless, glitch, booting, listing, audio_hold, wake;
    } cases[] = {
        {"glitch test", 1, 1, 0, 0, 0, 0},
        {"headless booting", 1, 0, 1, 0, 0, 0},
        {"window booting", 0, 0, 1, 0, 0, 1},
        {"listing in progress", 0, 0, 0, 1, 0, 0},
        {"audio hold ending", 0, 0, 0, 0, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        cconfig.headless = pstate.headless_run = c.headless;
        held_cart();
        if (c.booting)
            booting();
        app.glitch_test = c.glitch;
        prun.listing_state = prun.listing_lines_left = c.listing;
        kesh_state.audio_hold = c.audio_hold;
        kesh_state.wake_set = 0;
        host.time = 1000;
        frame();
        EXPECT_EQ(kesh_state.wake_set, c.wake);
    }
    prun.listing_state = prun.listing_lines_left = 0;
    kesh_state.audio_hold = 0;
    cconfig.headless = 0;
}

// ---- pending actions ----

TEST_F(UpdateTest, PendingActionsAreTestedAfreshInTheirOrder)
{
    // A reboot (either action) zeroes the machine state and its pending action:
    // no action after it in the order is carried out, and the boot begins.
    for (int action : {ACTION_REBOOT, ACTION_REBOOT_LATE}) {
        SCOPED_TRACE(action);
        prun.pending_action = action;
        pstate.reset_glitch = 2;
        pstate.machine_mode = MACHINE_RUNNING;
        kesh_main_update();
        EXPECT_EQ(prun.pending_action, ACTION_NONE);
        EXPECT_EQ(pstate.reset_glitch, 0);
        EXPECT_EQ(pstate.machine_mode, MACHINE_BOOT);
    }
}

// ---- reset glitch ----

TEST_F(UpdateTest, TheResetGlitchRequestsARunAfterItsFrames)
{
    for (int fps : {30, 60}) {
        SCOPED_TRACE(fps);
        reset();
        held_cart(fps);
        pstate.reset_glitch = 1;
        std::strcpy(pcart.run_param, "level 3");
        int frames = 0;
        while (prun.pending_action == ACTION_NONE && frames < 100) {
            run_logical_frame();
            frames++;
        }
        EXPECT_EQ(frames, fps == 60 ? 12 : 6);
        EXPECT_EQ(pstate.reset_glitch, 0);
        EXPECT_STREQ(prun.next_run_param, "level 3");
    }
    // A staged parameter is kept.
    pstate.reset_glitch = 6;
    prun.fps = 30;
    std::strcpy(prun.next_run_param, "staged");
    update_reset_glitch();
    EXPECT_STREQ(prun.next_run_param, "staged");
}

TEST_F(UpdateTest, TheScrambleTouchesOnlyItsAddresses)
{
    for (uint32_t seed : {1u, 2u, 3u, 77u}) {
        SCOPED_TRACE(seed);
        reset();
        cart_runs();
        poke(REG_STOP_KEEPS, 0x5A);
        kesh_srand(seed);
        static uint8_t before[0x10000];
        std::memcpy(before, pstate.ram, sizeof before);
        pstate.reset_glitch = 1;
        update_reset_glitch();
        EXPECT_EQ(pstate.reset_glitch, 2);
        int changed = 0;
        for (int a = 0; a < 0x10000; a++) {
            if (pstate.ram[a] == before[a])
                continue;
            changed++;
            EXPECT_TRUE(a < 0x3000 || (a >= ADDR_REGISTERS && a < REG_END)) << std::hex << a;
        }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(pstate.ram[REG_STOP_KEEPS], 0x5A);
    }
}

TEST_F(UpdateTest, ACounterOfThreeWaitsWithoutScramble)
{
    cart_runs();
    static uint8_t before[0x10000];
    std::memcpy(before, pstate.ram, sizeof before);
    pstate.reset_glitch = 3;
    for (int i = 0; i < 3; i++)
        run_logical_frame();
    EXPECT_EQ(std::memcmp(before, pstate.ram, sizeof before), 0);
    EXPECT_EQ(pstate.reset_glitch, 6);
    run_logical_frame();
    EXPECT_EQ(prun.pending_action, ACTION_RUN);
}

// ---- audio hold ----

TEST_F(UpdateTest, TheAudioHoldFollows0x5F2F)
{
    held_cart();
    poke(REG_AUDIO_HOLD, 1);
    kesh_main_update();
    EXPECT_EQ(kesh_state.audio_hold, 1);
    kesh_main_update();
    EXPECT_EQ(kesh_state.audio_hold, 1);
    poke(REG_AUDIO_HOLD, 0);
    std::vector<int> holds;
    for (int i = 0; i < 6; i++) {
        kesh_main_update();
        holds.push_back(kesh_state.audio_hold);
    }
    EXPECT_EQ(holds, (std::vector<int>{2, 3, 4, 5, 0, 0}));

    // With the menu open the hold is wanted unless 0x5F2F holds 2.
    pstate.pause_state = PAUSE_MENU_MAIN;
    kesh_main_update();
    EXPECT_EQ(kesh_state.audio_hold, 1);
    poke(REG_AUDIO_HOLD, 2);
    kesh_state.audio_hold = 0;
    kesh_main_update();
    EXPECT_EQ(kesh_state.audio_hold, 0);

    // Nothing changes it while no cart runs.
    pstate.cart_running = 0;
    kesh_state.audio_hold = 3;
    kesh_main_update();
    EXPECT_EQ(kesh_state.audio_hold, 3);
}

TEST_F(UpdateTest, OnlyTheSecondControllerNoticeShows)
{
    held_cart();
    kesh_state.controller_added = 0x102;
    kesh_state.controller_removed = 0x103;
    host.time = 1000;
    kesh_main_update();
    EXPECT_STREQ(pstate.message_text, "joystick 3 disconnected");
    EXPECT_EQ(pstate.message_end_ms, 1000 + 1000 + 400);
    EXPECT_EQ(kesh_state.controller_added, 0);
    EXPECT_EQ(kesh_state.controller_removed, 0);
    kesh_state.controller_added = 0x1FF;
    kesh_main_update();
    EXPECT_STREQ(pstate.message_text, "joystick 255 connected");
    // Booting discards them unseen.
    pstate.message_text[0] = 0;
    pstate.machine_mode = MACHINE_BOOT;
    kesh_state.controller_added = 0x101;
    kesh_main_update();
    EXPECT_STREQ(pstate.message_text, "");
    EXPECT_EQ(kesh_state.controller_added, 0);
}

// ---- the paused flag and the menu ----

TEST_F(UpdateTest, PausedFramesFreezeTheCart)
{
    held_cart();
    pcart.gif_len = 16;
    reset_video();
    host.time = 1000;
    frame();
    int boot = app.boot_frame;
    kesh_set_paused(1);
    keshkey_buffer[0] = 'a';
    keshkey_buffer_pos = 1;
    host.time = 1100;
    kesh_main_update();
    EXPECT_EQ(app.boot_frame, boot);
    // The typed keys are read and a video frame is taken.
    EXPECT_EQ(keshkey_buffer_pos, 0);
    EXPECT_EQ(prun.typed_count, 1);
    EXPECT_EQ(video_clip_index, 2);
    reset_video();
    // Stopping clears the flag.
    pstate.machine_mode = MACHINE_CONSOLE;
    kesh_main_update();
    EXPECT_EQ(kesh_state.paused, 0);
}

TEST_F(UpdateTest, HoldingThePauseInputOpensTheMenu)
{
    held_cart();
    // The pause key P, as the pump leaves it.
    auto press = [](bool down) { keshkey[19] = down; };
    host.time = 1000;
    kesh_main_update();  // released: the hold's time starts here
    press(true);
    // More than 5 updates, but not yet more than 500 ms.
    for (int i = 0; i < 20; i++) {
        host.time += 25;
        kesh_main_update();
        EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED) << i;
    }
    host.time = 1501;
    kesh_main_update();
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    EXPECT_EQ(prun.pause_item_count, 4);  // the main page was built
    EXPECT_EQ(block_keshkey[41], 1);
    block_keshkey[41] = 0;

    // Released and held again: the count and the time start afresh.
    pstate.pause_state = PAUSE_MENU_CLOSED;
    press(false);
    kesh_main_update();
    press(true);
    for (int i = 0; i < 5; i++) {
        host.time += 200;
        kesh_main_update();
        EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED) << i;
    }
    host.time += 200;
    kesh_main_update();
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    block_keshkey[41] = 0;
    press(false);
}

TEST_F(UpdateTest, EscapeClosesTheMenu)
{
    held_cart();
    pstate.button_keys[0] = 50;
    keyconfig_init();
    pstate.button_keys[0] = 7;  // an unfinished configuration's first key
    pstate.pause_state = PAUSE_MENU_KEYS;
    prun.typed_count = 5;
    keshkey[41] = 3;
    kesh_main_update();
    keshkey[41] = 0;
    EXPECT_EQ(pstate.button_keys[0], 50);  // keyconfig_close restored it
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
    EXPECT_EQ(prun.typed_count, 0);
    EXPECT_EQ(block_keshkey[41], 1);
    block_keshkey[41] = 0;
}

TEST_F(UpdateTest, TheControlsPageClosesOnThePauseButton)
{
    held_cart();
    pstate.pause_state = PAUSE_MENU_CONTROLS;
    keshkey[19] = 1;  // P
    kesh_main_update();
    keshkey[19] = 0;
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
    EXPECT_EQ(pstate.button_blocked[0][BUTTON_PAUSE], 1);
    EXPECT_EQ(pstate.button_state[0][BUTTON_PAUSE], 0);
}

TEST_F(UpdateTest, ADownloadHoldsTheCartAndCountsDownTheLoadPause)
{
    cart_runs();
    prun.download_state = DOWNLOAD_RUNNING;
    app.download_start_ms = kesh_get_time();
    cconfig.timeout = 30;
    pstate.load_pause_frames = 12;
    keshkey[27] = 1;  // X: the buttons are still read
    for (int i = 0; i < 4; i++)
        run_logical_frame();
    keshkey[27] = 0;
    EXPECT_EQ(prun.download_state, DOWNLOAD_RUNNING);  // running on, not timed out
    EXPECT_EQ(pstate.button_state[0][BUTTON_X], 1);
    EXPECT_EQ(pstate.load_pause_frames, 10);  // not below 10 while it runs
}

TEST_F(UpdateTest, CartTimeAdvancesByTheRate)
{
    for (int fps : {30, 60}) {
        SCOPED_TRACE(fps);
        reset();
        cart_runs();
        prun.fps = fps;
        pstate.reset_glitch = 3;  // no slice
        prun.main_loop_mode = MAIN_LOOP_CART;
        run_logical_frame();
        EXPECT_EQ(prun.cart_ticks, fps == 30 ? 2 : 1);
        // The generated loop counts its own.
        prun.main_loop_mode = MAIN_LOOP_GENERATED;
        run_logical_frame();
        EXPECT_EQ(prun.cart_ticks, fps == 30 ? 2 : 1);
    }
}

TEST_F(UpdateTest, ThePointerLocksForARunningCartThatAsks)
{
    held_cart();
    poke(REG_DEVKIT, 5);
    kesh_main_update();
    EXPECT_EQ(kesh_state.mouse_lock, 1);
    pstate.pause_state = PAUSE_MENU_MAIN;
    kesh_main_update();
    EXPECT_EQ(kesh_state.mouse_lock, 0);
    pstate.pause_state = PAUSE_MENU_CLOSED;
    poke(REG_DEVKIT, 1);
    kesh_main_update();
    EXPECT_EQ(kesh_state.mouse_lock, 0);
}

TEST_F(UpdateTest, TheGlitchTestResetsAndShootsUntilItsLastShot)
{
    held_cart();
    app.glitch_test = 1;
    TempFolder desktop;
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", desktop.path().c_str());
    for (int i = 0; i < 10; i++)
        kesh_main_update();
    EXPECT_EQ(pstate.reset_glitch, 0);
    kesh_main_update();  // the counter becomes 12
    EXPECT_EQ(app.glitch_test, 12);
    EXPECT_GT(pstate.reset_glitch, 0);
    // At each requested run: a screenshot, and the counter starts again.
    app.glitch_shots = 46;
    for (int shot = 47; shot <= 48; shot++) {
        prun.pending_action = ACTION_RUN;
        pstate.machine_mode = MACHINE_RUNNING;
        kesh_main_update();
        EXPECT_EQ(app.glitch_shots, shot);
        EXPECT_EQ(kesh_quit, shot == 48);
        held_cart();
    }
    EXPECT_EQ(read_file(desktop / "VOLETA_0.png").substr(1, 3), "PNG");
    EXPECT_EQ(read_file(desktop / "VOLETA_1.png").substr(1, 3), "PNG");
    EXPECT_EQ(read_file(desktop / "VOLETA_2.png"), "");
    cconfig.desktop_path[0] = 0;
    kesh_quit = 0;
}

// ---- the stopped state ----

TEST_F(UpdateTest, AGameButtonEndsTheStoppedState)
{
    // Left, X and pause by their first keys.
    const int keys[8] = {80, 0, 0, 0, 0, 27, 19, 0};
    for (int button : {0, 5, 6}) {
        SCOPED_TRACE(button);
        reset();
        keshkey[keys[button]] = 1;
        kesh_main_update();
        keshkey[keys[button]] = 0;
        EXPECT_EQ(kesh_quit, button <= 5);
    }
    kesh_quit = 0;
}

TEST_F(UpdateTest, TheBrowsersSearchEntryKeepsTheStoppedStateKeys)
{
    // While the browser takes its search text, left and X are the entry's;
    // with the entry closed, or the browser left, they end the program.
    TempFolder home;
    std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", home.path().c_str());
    const struct {
        const char *name;
        int sub_mode, text_entry;
        bool quits;
    } rows[] = {
        {"browser, no entry", 2, 0, true},
        {"entry opened", 2, 1, false},
        {"typing", 2, 2, false},
        {"letters by buttons", 2, 3, false},
        {"entry left behind by the browser", 0, 2, true},
    };
    for (const auto &r : rows) {
        for (int scancode : {80, 27}) {  // left and X by their first keys
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(scancode));
            reset();
            vantry_build_lists();
            list_index = VANTRY_SEARCH_LIST;
            vantry_list[list_index].text_entry = r.text_entry;
            prun.sub_mode = r.sub_mode;
            keshkey[scancode] = 1;
            kesh_main_update();
            keshkey[scancode] = 0;
            EXPECT_EQ(kesh_quit, r.quits);
            EXPECT_EQ(vantry_entering_text(), r.text_entry);
            vantry_free_lists();
            prun.sub_mode = SUB_MODE_NONE;
        }
    }
    kesh_quit = 0;
    cconfig.home_path[0] = 0;
}

TEST_F(UpdateTest, AHeadlessRunEndsWhenTheMachineStops)
{
    // A run that failed left the machine stopped with nothing pending.
    pstate.headless_run = 1;
    kesh_main_update();
    EXPECT_EQ(kesh_quit, 1);
    // A running cart, a pending action or a listing keeps it going.
    for (int which = 0; which < 3; which++) {
        SCOPED_TRACE(which);
        kesh_quit = 0;
        pstate.machine_mode = MACHINE_CONSOLE;
        if (which == 0)
            held_cart();
        if (which == 1)
            prun.pending_action = ACTION_REBOOT;
        prun.listing_state = which == 2;
        prun.listing_lines_left = 0;
        kesh_main_update();
        EXPECT_EQ(kesh_quit, 0);
    }
    prun.listing_state = LISTING_NONE;
}

}  // namespace
