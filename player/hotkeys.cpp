// Hotkeys, typed characters and capture keys.
#include "player/hotkeys.h"

#include <algorithm>
#include <cstdio>

#include "audio/audio.h"
#include "cart/capture.h"
#include "cart/gif.h"
#include "cart/working.h"
#include "console/buttons.h"
#include "console/messages.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "player/pause_menu.h"
#include "player/state.h"
#include "player/tv_frame.h"
#include "runtime/state.h"

namespace {

bool newly_pressed(int scancode)
{
    return kesh_get_key_state(scancode) == 3;
}

bool ctrl_down()
{
    return kesh_get_key_state(KEY_CTRL) != 0;
}

void queue_typed(int c)
{
    if (prun.typed_count < (int)sizeof prun.typed_chars)
        prun.typed_chars[prun.typed_count++] = (uint8_t)c;
}

// ctrl-r: restart the running cart through the reset glitch, at most every 500 ms.
void reset_key()
{
    int now = kesh_get_time();
    if (pstate.reset_glitch != 0 || now <= prun.last_reset_ms + 500)
        return;
    do_quick_load();
    pstate.reset_glitch = 1;
    pstate.pause_state = PAUSE_MENU_CLOSED;
    prun.last_reset_ms = now;
    keshkey_buffer_pos = 0;
    block_buttons();
}

// ctrl-v: the clipboard for stat(4), kept in its escaped form as printh
// to "@clip" keeps it; stat(4) turns it into glyph bytes once.
void paste_key()
{
    char *text = kesh_get_clipboard_text();
    if (text && text[0]) {
        kesh_free(prun.clipboard_text);
        prun.clipboard_text = text;
    } else {
        kesh_free(text);
    }
    block_buttons();
}

// The volume bar: eight cells, volume / 32 of them filled, shown at once
// without the slide-in.
void show_volume_bar(int volume)
{
    char text[] = " volume:              (ctrl-/+)";
    int filled = volume >> 5;
    for (int i = 0; i < 8; i++)
        text[11 + i] = i < filled ? 16 : '-';
    int now = kesh_get_time();
    show_message(text, 1500);
    pstate.message_start_ms = now - 1000;
    pstate.message_end_ms = now + 1900;
    pstate.message_colour = 15;
}

void set_volume(int volume)
{
    kesh_set_sound_volume(volume);
    prun.volume = volume;
    show_volume_bar(volume);
    build_paused_menu();
    keshkey_buffer_pos = 0;
}

// The capture code of this update: 1 screenshot, 3 restart the recording,
// 4 save the GIF, 2 and 5 nothing; 0 none.
int capture_code()
{
    int code = 0;
    if (app.allow_function_keys == 1)
        for (int i = 0; i < 5; i++)
            if (newly_pressed(SCANCODE_F1 + i) || newly_pressed(SCANCODE_F1 + 5 + i))
                code = i + 1;
    if (ctrl_down())
        for (int i = 0; i < 4; i++)
            if (newly_pressed(SCANCODE_6 + i))
                code = i + 1;
    return code;
}

}  // namespace

void process_running_keypresses()
{
    while (kesh_keypressed()) {
        int c = kesh_readkey();
        if (!ctrl_down()) {
            if (pstate.pause_state != PAUSE_MENU_CLOSED)
                continue;
            if (c >= 'A' && c <= 'Z')
                c += 63;
            else if (c == 127)
                c = 8;
            if (c >= 0 && c <= 153)
                queue_typed(c);
            continue;
        }
        if (c == 'p') {
            app.perf_overlay = (app.perf_overlay + 1) % 2;
            block_buttons();
        } else if (c == 'r') {
            reset_key();
        } else if (c == 'v') {
            paste_key();
        }
        if (c >= 'a' && c <= 'z')
            queue_typed(c + 95);
    }
}

void process_volume_keys()
{
    if (!ctrl_down())
        return;
    if (newly_pressed(SCANCODE_M)) {
        toggle_mute();
        show_message(cconfig.sound_volume == 0 ? "sound off (ctrl-m)" : "sound on (ctrl-m)", 1000);
    }
    if (newly_pressed(SCANCODE_MINUS))
        set_volume(prun.volume < 32 ? 0 : std::min(prun.volume, 288) - 32);
    if (newly_pressed(SCANCODE_EQUALS))
        set_volume(std::min(prun.volume, 224) + 32);
}

void process_capture_keys()
{
    int code = capture_code();
    if (!code || (ctrl_down() && newly_pressed(SCANCODE_0)) || kesh_get_key_state(KEY_ALT))
        return;
    // The captures are written by workers, which show the message when they end.
    if (code == 1) {
        CaptureNotice notice{"saved screenshot to desktop", "** failed to save screenshot", 1, 1000};
        if (request_png_screenshot(pstate.composed_screen, 0, 0, notice) != CAPTURE_STARTED)
            show_capture_failure(notice.failed, 1, 1500);
    } else if (code == 3) {
        reset_video();
        show_message("set video starting point", 1000);
    } else if (code == 4) {
        // The length is read before a reset empties the ring.
        int seconds = get_current_gif_len();
        char saved[64];
        std::snprintf(saved, sizeof saved, "saved %d second gif to desktop", seconds);
        CaptureNotice notice{saved, "** failed to save video", 1, 1500};
        int result = request_gif(0, 0, notice);
        // A refused save keeps the ring for the next try.
        if (prun.gif_reset_mode == 1 && result != CAPTURE_REFUSED)
            reset_video();
        if (result == CAPTURE_NOTHING)
            show_message("no video recorded (rec: ctrl-8)", 1500);
        else if (result != CAPTURE_STARTED)
            show_capture_failure(notice.failed, 1, 1500);
    }
}

void toggle_mute()
{
    if (cconfig.sound_volume != 0)
        kesh_set_sound_volume(0);
    else
        kesh_set_sound_volume(prun.volume ? prun.volume : 256);
    kesh_set_music_volume(256);
    build_paused_menu();
}

void display_system_volume()
{
    show_volume_bar(prun.volume);
}

void install_capture_hooks()
{
    video_frame_glitch = draw_extpal_glitch;
}

void free_pasted_text()
{
    kesh_free(prun.clipboard_text);
    prun.clipboard_text = nullptr;
}
