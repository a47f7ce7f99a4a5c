// The player's frame driven by hand: a fresh console with the player's
// bitmaps, a back page of the test's own, and a scripted clock, keys and
// pointer.
#pragma once

#include "cart/code_tabs.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/video.h"
#include "player/download.h"
#include "player/draw.h"
#include "player/state.h"
#include "player/tv_frame.h"
#include "player/update.h"
#include "runtime/state.h"
#include "tests/platform/framework_run.h"
#include "tests/support/console_state.h"

// What a fresh process starts the frame update and draw with.
inline void fresh_frame_state()
{
    last_t = 0;
    frames_skipped_in_sequence = frame_flipper = 0;
    moved_mouse_mx = moved_mouse_my = 0;
    pause_button_held_frames = pause_button_state_t = last_pause_button_state = 0;
    dklmx = -1;
    dklmy = dklmb = 0;
    kesh_main_draws = kesh_main_draw_t0 = 0;
}

class FrameTest : public ConsoleTest {
protected:
    FakeHost host;
    KeshBitmap *page = nullptr;

    void SetUp() override
    {
        ConsoleTest::SetUp();
        voleta_clear_app();
        // No test asks the board itself: its requests fail at once unless
        // the test points the client at a loopback server of its own.
        set_bbs_address("");
        pstate.composed_screen = kesh_create_bitmap(128, 128, 8);
        app.capture_frame = kesh_create_bitmap(128, 128, 8);
        use_page(128, 128);
        reset_draw_registers();
        fresh_frame_state();
        kesh_quit = 0;
        kesh_state.paused = kesh_state.audio_hold = 0;
        skip_frame = 0;
    }

    void TearDown() override
    {
        kesh_back_page = nullptr;
        kesh_destroy_bitmap(page);
        page = nullptr;
        kesh_destroy_bitmap(pstate.composed_screen);
        kesh_destroy_bitmap(app.capture_frame);
        pstate.composed_screen = nullptr;
        voleta_clear_app();
        // A reboot makes the code tabs.
        destroy_code_tabs();
        ConsoleTest::TearDown();
    }

    // A fresh back page of w x h, colour 0.
    void use_page(int w, int h)
    {
        kesh_destroy_bitmap(page);
        page = kesh_back_page = kesh_create_bitmap(w, h, 8);
    }

    // The screen palette as the identity (colours 0-15).
    static void identity_screen_palette()
    {
        for (int i = 0; i < 16; i++)
            poke(REG_SCREEN_PAL + i, i);
    }

    // A cart program is running.
    static void cart_runs()
    {
        pstate.machine_mode = MACHINE_RUNNING;
        pstate.cart_running = 1;
        prun.fps = 30;
    }
};
