// The frame update and its pacing.
#include "player/update.h"

#include <algorithm>
#include <cstdio>

#include "audio/audio.h"
#include "audio/recording.h"
#include "cart/capture.h"
#include "cart/capture_queue.h"
#include "cart/code_tabs.h"
#include "cart/gif.h"
#include "console/buttons.h"
#include "console/messages.h"
#include "console/state.h"
#include "editors/state.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/mouse0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/sdl2.h"
#include "player/boot.h"
#include "player/download.h"
#include "player/hotkeys.h"
#include "player/keyconfig.h"
#include "player/pause_menu.h"
#include "player/state.h"
#include "player/vantry.h"
#include "runtime/command_line.h"
#include "runtime/dropped.h"
#include "runtime/run_chain.h"
#include "runtime/slice.h"
#include "runtime/state.h"

int64_t last_t;
int frames_skipped_in_sequence;
int frame_flipper;
int moved_mouse_mx, moved_mouse_my;
int pause_button_held_frames, pause_button_state_t, last_pause_button_state;
int dklmx = -1, dklmy, dklmb;

namespace {

bool menu_open()
{
    return pstate.pause_state != PAUSE_MENU_CLOSED;
}

bool newly_pressed(int scancode)
{
    return kesh_get_key_state(scancode) == 3;
}

void close_pause_menu()
{
    if (pstate.pause_state)
        prun.typed_count = 0;
    pstate.pause_state = PAUSE_MENU_CLOSED;
}

void record_frame()
{
    record_video_frame(app.capture_frame, prun.fps);
}

// The glitch test resets the running cart every 12 updates and
// saves a screenshot at each new run, 48 in all.
void run_glitch_test()
{
    if (!app.glitch_test || pstate.machine_mode != MACHINE_RUNNING)
        return;
    if (++app.glitch_test == 12)
        pstate.reset_glitch = 1;
    if (prun.pending_action == ACTION_RUN) {
        save_png_screenshot(pstate.composed_screen, 0, 0);
        app.glitch_test = 1;
        if (++app.glitch_shots >= 48)
            kesh_quit = 1;
    }
}

// Elapsed wall time into logical frames due, in 16.16.
void advance_accumulator()
{
    int64_t t = (int64_t)kesh_get_time() + 72000000;
    int64_t elapsed = std::min<int64_t>(t - last_t, 32000);
    last_t = t;
    int rate = kesh_state.paused || menu_open() ? 30 : prun.fps;
    int64_t acc = prun.frame_accumulator + elapsed * 65536 / 1000 * rate;
    acc = std::max<int64_t>(acc, 0);
    if (app.glitch_test)
        acc = 0x10000;
    prun.frame_accumulator = (int32_t)std::min<int64_t>(acc, prun.fps == 60 ? 0x20000 : 0x1FFFF);
}

// A host frame with less than a frame due is neither drawn nor
// presented, at most a few times in a row.
void decide_skip()
{
    int mx = 0, my = 0;
    kesh_get_mouse(&mx, &my, nullptr);
    bool moved = mx != moved_mouse_mx || my != moved_mouse_my;
    moved_mouse_mx = mx;
    moved_mouse_my = my;
    bool half = kesh_get_key_state(SCANCODE_LSHIFT) == 0 && pstate.machine_mode != MACHINE_RUNNING && moved;
    bool due = half ? prun.frame_accumulator > 0x7FFF : prun.frame_accumulator >= 0x10000;
    if (due) {
        frames_skipped_in_sequence = 0;
        return;
    }
    count_skipped_draw();
    int sleep = kesh_is_app_active() ? cconfig.foreground_sleep_ms : cconfig.background_sleep_ms;
    int limit = sleep <= 0 ? 10000 : 100 / std::min(sleep, 50);
    if (frames_skipped_in_sequence < limit)
        kesh_skip_frame();
    frames_skipped_in_sequence++;
}

// The menu takes the frames while the cart is frozen.
void run_paused_frame()
{
    if (prun.frame_accumulator <= 0xFFFF)
        return;
    update_buttons();
    update_audio_moment_cache();
    if (pstate.pause_state == PAUSE_MENU_KEYS) {
        keyconfig_update();
    } else if (pstate.pause_state == PAUSE_MENU_CONTROLS) {
        if (button_pressed(BUTTON_PAUSE, 0)) {
            close_pause_menu();
            block_buttons();
        }
    } else {
        process_running_keypresses();
        process_paused_keypresses();
    }
    prun.frame_accumulator -= 0x10000;
    if (!video_frames_at_flip())
        record_frame();
}

// A controller added or removed is shown on the message line.
void show_controller_notices()
{
    if (pstate.machine_mode == MACHINE_BOOT || pstate.machine_mode == MACHINE_SPLASH) {
        kesh_state.controller_added = kesh_state.controller_removed = 0;
        return;
    }
    if (kesh_state.controller_added) {
        show_message_2("joystick %d connected", 1000, kesh_state.controller_added & 0xFF, 0);
        kesh_state.controller_added = 0;
    }
    if (kesh_state.controller_removed) {
        show_message_2("joystick %d disconnected", 1000, kesh_state.controller_removed & 0xFF, 0);
        kesh_state.controller_removed = 0;
    }
}

// A headless run has nobody to press a button: it ends once the machine
// stops with nothing left to do.
void end_finished_headless_run()
{
    if (pstate.headless_run && pstate.machine_mode == MACHINE_CONSOLE && peditor.machine_view == 0 &&
        prun.pending_action == ACTION_NONE && prun.listing_state == LISTING_NONE)
        kesh_quit = 1;
}

// The loop sleeps until the accumulator (advanced as advance_accumulator
// does) reaches a frame, or, in a window, until a host event comes. Work
// done on every host frame keeps the ordinary pacing: a pending action, the
// glitch test's forced frames, a listing in progress, the last updates of
// the audio hold, and, under -x, everything but a running machine (the
// stopped machine ends the run).
void schedule_next_frame()
{
    bool every_update = prun.pending_action || app.glitch_test || kesh_quit ||
                        (prun.listing_state && prun.listing_lines_left > 0) ||
                        kesh_state.audio_hold >= 2;
    if (every_update || (pstate.headless_run && pstate.machine_mode != MACHINE_RUNNING))
        return;
    int rate = kesh_state.paused || menu_open() ? 30 : prun.fps;
    int64_t missing = 0x10000 - (int64_t)prun.frame_accumulator;
    if (rate <= 0 || missing <= 0)
        return;
    int64_t ms = missing * 1000 / (65536LL * rate);
    while (ms * 65536 / 1000 * rate < missing)
        ms++;
    kesh_set_next_frame_due((int)(last_t - 72000000 + ms));
}

}  // namespace

void kesh_main_update()
{
    reset_rate_limits();
    update_emergency_paused_menu();
    handle_dropped_file();
    update_punycode_encoding();
    log_activity();
    if (cconfig.sound_volume != 0)
        prun.volume = cconfig.sound_volume;
    kesh_set_music_volume(256);
    kesh_lock_mouse_cursor(should_be_pointer_locked());
    run_glitch_test();
    process_volume_keys();
    process_command();
    end_finished_headless_run();
    if (pstate.machine_mode != MACHINE_RUNNING) {
        kesh_set_paused(0);
        close_pause_menu();
        prun.fps = 30;
    }
    advance_accumulator();
    if (!kesh_state.paused && !menu_open()) {
        decide_skip();
        while (prun.frame_accumulator >= 0x10000)
            run_logical_frame();
    } else {
        run_paused_frame();
    }
    if (pstate.machine_mode == MACHINE_CONSOLE && peditor.machine_view == 0) {
        process_immediate_mode_keypresses();
        for (int i = 0; i < 2 && prun.listing_state && prun.listing_lines_left > 0; i++)
            voleta_list_files(nullptr);
    }
    if (pstate.machine_mode == MACHINE_RUNNING) {
        if (pstate.pause_state == PAUSE_MENU_KEYS && newly_pressed(SCANCODE_ESCAPE))
            keyconfig_close();
        if (newly_pressed(SCANCODE_ESCAPE) && menu_open()) {
            close_pause_menu();
            block_keshkey[SCANCODE_ESCAPE] = 1;
        }
    }
    process_capture_keys();
    capture_poll();
    if (!pstate.load_pause_frames && !prun.download_state && !pstate.reload_heat)
        app.busy_frames = 0;
    determine_audio_pause_state();
    // A running recording keeps room ahead of the audio thread's tap.
    kesh_audio_rec_top_up();
    show_controller_notices();
    if (app.output_file)
        std::fflush(app.output_file);
    std::fflush(stdout);
    schedule_next_frame();
}

void run_logical_frame()
{
    bool held = false;
    if (pstate.machine_mode == MACHINE_RUNNING && prun.download_state > DOWNLOAD_IDLE) {
        update_buttons();
        update_load_download();
        if (pstate.load_pause_frames > 10)
            pstate.load_pause_frames--;
    } else if (pstate.machine_mode == MACHINE_RUNNING && pstate.load_pause_frames >= 1) {
        // The cart is held: no buttons, no slice.
        pstate.load_pause_frames--;
        held = true;
    } else if (pstate.machine_mode == MACHINE_RUNNING) {
        update_audio_moment_cache();
        if (pstate.reload_heat > 0)
            pstate.reload_heat = std::min(pstate.reload_heat, 151) - 1;
        process_running_keypresses();
        process_devkit_mouse_activity();
        if (!pstate.cart_running || prun.main_loop_mode < MAIN_LOOP_GENERATED) {
            update_buttons();
            if (pstate.cart_running)
                prun.cart_ticks += prun.fps == 30 ? 2 : 1;
            update_paused_menu();
            record_resource_data();
        }
        if (pstate.reset_glitch < 3) {
            app.in_slice = 1;
            run_slice();
            app.in_slice = 0;
            if (prun.hold_frame) {
                prun.halve_fps_request = 1;
                if (pstate.cart_running && prun.main_loop_mode == MAIN_LOOP_GENERATED &&
                    get_cpu_cycles_since_flip(0) > 0x200000) {
                    read_buttons();
                    update_paused_menu();
                    record_resource_data();
                }
            }
        }
    } else {
        update_buttons();
        if (prun.sub_mode == SUB_MODE_KEYCONFIG)
            keyconfig_update();
        if (prun.sub_mode == SUB_MODE_BROWSER)
            vantry_update();
        pstate.load_pause_frames = 0;
    }
    if (!held) {
        if (pstate.machine_mode == MACHINE_BOOT)
            move_boot();
        move_splash();
    }
    update_reset_glitch();
    app.boot_frame++;
    app.busy_frames++;
    prun.frame_accumulator -= 0x10000;
    frame_flipper ^= 1;
    if (video_frames_at_flip())
        return;
    if (kesh_state.paused || menu_open() || prun.fps == 30) {
        record_frame();
    } else if (prun.fps == 60) {
        if (frame_flipper == 0)
            record_frame();
    } else if (prun.fps == 15) {
        record_frame();
        record_frame();
    } else {
        record_frame();
    }
}

void process_immediate_mode_keypresses()
{
    // While the browser's search text is being entered the keys and
    // buttons are the entry's: none of them ends the program.
    if (prun.sub_mode == SUB_MODE_BROWSER && vantry_entering_text())
        return;
    for (int b = 0; b <= 5; b++)
        if (button_pressed(b, 0))
            kesh_quit = 1;
}
