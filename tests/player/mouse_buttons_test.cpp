// The mouse buttons as player 0's O, X and pause while 0x5F2D has bits 0
// and 1, through the host pointer of a started player; and the volume the
// menu sets, saved at exit.
#include "console/buttons.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/disk.h"
#include "player/pause_menu.h"
#include "runtime/state.h"
#include "tests/platform/framework_run.h"
#include "tests/player/startup_run.h"
#include "tests/support/console_state.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MouseButtons, CountOnlyUnder5F2D)
{
    StartupRun run({"-windowed", "1"});
    FakeHost host;
    struct Row {
        int flags;        // 0x5F2D
        uint32_t host;    // SDL's bits: 1 left, 2 middle, 4 right
        int o, x, pause;  // player 0's buttons 4, 5, 6
    } rows[] = {
        {3, 1, 0, 1, 0},  // left is X
        {3, 4, 1, 0, 0},  // right is O
        {3, 2, 0, 0, 1},  // middle is pause
        {3, 7, 1, 1, 1},
        {1, 7, 0, 0, 0},  // the mouse alone
        {2, 7, 0, 0, 0},
        {0, 7, 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.flags << " " << r.host);
        poke(REG_DEVKIT, r.flags);
        host.pointer_x = host.pointer_y = 10;
        host.buttons = r.host;
        std::memset(pstate.button_blocked, 0, sizeof pstate.button_blocked);
        read_buttons();
        EXPECT_EQ(pstate.button_state[0][BUTTON_O], r.o);
        EXPECT_EQ(pstate.button_state[0][BUTTON_X], r.x);
        EXPECT_EQ(pstate.button_state[0][BUTTON_PAUSE], r.pause);
        int others = 0;
        for (int p = 1; p < 8; p++)
            for (int b = 0; b < 8; b++)
                others += pstate.button_state[p][b];
        EXPECT_EQ(others, 0);
    }
}

TEST(MenuVolume, ReachesTheSoundVolumeAndConfigAtExit)
{
    TempFolder home;
    {
        StartupRun run({"-windowed", "1"}, home.path());
        pstate.machine_mode = pstate.cart_running = 1;
        prun.volume = 256;
        pstate.pause_state = PAUSE_MENU_OPTIONS;
        build_paused_menu();
        prun.pause_selection = 1;  // the volume bar
        for (int i = 0; i < 3; i++) {
            std::memset(pstate.button_state, 0, sizeof pstate.button_state);
            std::memset(pstate.button_previous, 0, sizeof pstate.button_previous);
            pstate.button_state[0][BUTTON_LEFT] = 1;
            process_paused_keypresses();
        }
        EXPECT_EQ(prun.volume, 160);
        EXPECT_EQ(cconfig.sound_volume, 160);
        pstate.pause_state = PAUSE_MENU_CLOSED;
    }
    EXPECT_EQ(config_values(read_file(home / "config.txt"))["volume"], "160");
}

}  // namespace
