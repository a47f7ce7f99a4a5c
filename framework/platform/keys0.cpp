// The event pump and the keyboard.
#include "framework/platform/keys0.h"

#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/joystick.h"
#include "framework/platform/mouse0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/sdl2.h"
#include "framework/platform/sdl_loader.h"
#include "framework/platform/shown.h"
#include "framework/platform/video.h"
#include "framework/platform/video_sdl.h"
#include "framework/signals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint8_t keshkey[512];
uint8_t last_keshkey[512];
uint8_t block_keshkey[512];
int next_press_t;
int keshkey_buffer[32];
int keshkey_buffer_pos;
int last_ctrl_keypress_t;
int last_inactive_time;
int kesh_system_active = 1;

namespace {

constexpr int KEY_LGUI_MOD = 500, KEY_RGUI_MOD = 501;
constexpr int REPEAT_DELAY_MS = 500, REPEAT_EVERY_MS = 80;
// A Ctrl shortcut or a tab this close to the last one is the same press.
constexpr int DEBOUNCE_MS = 39;

// What one pump noted on its way.
struct Pump {
    bool buffered;      // a code went into the buffer
    bool button_down;   // a mouse button went down
    int emulated[64];   // characters built from key presses
    int n_emulated;
};

bool down(int code)
{
    return kesh_get_key_state(code) != 0;
}

bool shortcut_modifiers()
{
    return down(-5) && !down(-4) && !down(-6);
}

void append(int code)
{
    if (keshkey_buffer_pos < 32)
        keshkey_buffer[keshkey_buffer_pos++] = code;
}

[[noreturn]] void quit_now()
{
    kesh_exit();
    std::exit(0);
}

// The keyboard part of a pump: the host keyboard into keshkey, the modifier marks,
// the repeat pulse and the end of blocks.
void read_host_keys(int now)
{
    int n = 0;
    const uint8_t *host = kesh_host.keyboard_state(&n);
    uint8_t table[512] = {};
    for (int i = 0; i < n; i++) {
        if (!host[i])
            continue;
        int m = i < 512 ? cconfig.map_scancodes[i] : 0;
        int code = m > 0 && m < 512 ? m : i;
        if (code < 512)
            table[code] = 1;
    }
    int count = n < 512 ? n : 512;
    for (int c = 0; c < count; c++) {
        if (table[c] == 1 && last_keshkey[c] == 0)
            next_press_t = now + REPEAT_DELAY_MS;
        last_keshkey[c] = keshkey[c];
        keshkey[c] = table[c];
    }

    int mod = kesh_host.modifier_state();
    const struct {
        int bit, code;
    } marks[] = {{KMOD_LCTRL, SCANCODE_LCTRL}, {KMOD_RCTRL, SCANCODE_RCTRL}, {KMOD_LALT, SCANCODE_LALT},
                 {KMOD_RALT, SCANCODE_RALT},   {KMOD_LGUI, KEY_LGUI_MOD}, {KMOD_RGUI, KEY_RGUI_MOD}};
    for (const auto &m : marks)
        if (mod & m.bit)
            keshkey[m.code] = 1;

    if (now >= next_press_t) {
        for (int c = 0; c < 512; c++)
            if (keshkey[c] == 1 && !block_keshkey[c])
                keshkey[c] = 3;
        next_press_t = now + REPEAT_EVERY_MS;
    }
    for (int c = 0; c < 512; c++)
        if (keshkey[c] == 0)
            block_keshkey[c] = 0;
}

// A code from a key-down or text event on its way into the buffer; the
// framework's hotkeys act here.
void accept_code(int c, int now, Pump &pump)
{
    if (shortcut_modifiers() && now - last_ctrl_keypress_t <= DEBOUNCE_MS)
        return;
    if (c == 0)
        return;
    last_ctrl_keypress_t = now;
    if (down(SCANCODE_F11)) {
        kesh_toggle_fullscreen();
        block_keshkey[SCANCODE_F11] = 1;
        return;
    }
    if (c == 13 && down(-4) && !block_keshkey[SCANCODE_RETURN]) {
        kesh_toggle_fullscreen();
        block_keshkey[SCANCODE_RETURN] = 1;
        return;
    }
    if ((down(SCANCODE_F4) && down(-4)) || (c == 'q' && down(-5)))
        quit_now();
    if (keshkey_buffer_pos < 32) {
        append(c);
        pump.buffered = true;
    }
}

// A character of the US layout from a key code; 0 for none.
int emulated_character(int k, bool shift)
{
    if ((k >= 'a' && k <= 'z') || k == ' ')
        return k;
    if (k >= '0' && k <= '9')
        return shift ? ")!@#$%^&*("[k - '0'] : k;
    static const char plain[] = "',-./;=[\\]`";
    static const char shifted[] = "\"<_>?:+{|}~";
    const char *at = k > 0 && k < 128 ? std::strchr(plain, k) : nullptr;
    if (!at)
        return 0;
    return shift ? shifted[at - plain] : k;
}

void key_down(int s, int now, Pump &pump)
{
    if (s >= 0 && s <= 511) {
        int m = cconfig.map_scancodes[s];
        if (m > 0 && m < 512)
            s = m;
        else if (cconfig.map_scancodes_reverse[s] == 0 && keshkey[s] == 0)
            keshkey[s] = 1;  // shows even when released before the next pump
    }
    // The framework's own hotkeys, which have no code of their own.
    if (s == SCANCODE_F11) {
        if (!block_keshkey[SCANCODE_F11]) {
            kesh_toggle_fullscreen();
            block_keshkey[SCANCODE_F11] = 1;
        }
        return;
    }
    if (s == SCANCODE_F4 && down(-4))
        quit_now();

    int k = kesh_host.key_of_scancode(s);
    int c = 0;
    const int arrows[4][2] = {
        {SDLK_RIGHT, SCANCODE_RIGHT}, {SDLK_LEFT, SCANCODE_LEFT}, {SDLK_DOWN, SCANCODE_DOWN}, {SDLK_UP, SCANCODE_UP}};
    if (k == SDLK_BACKSPACE)
        c = 8;
    else if (k == SDLK_TAB)
        // Not the tab of an Alt+Tab that switched back to us.
        c = down(-4) || now - last_inactive_time <= DEBOUNCE_MS ? 0 : 9;
    else if (k == SDLK_RETURN || k == SDLK_KP_ENTER)
        c = 13;
    else if (k == SDLK_ESCAPE)
        c = 27;
    for (const auto &a : arrows)
        if (k == a[0] && keshkey[a[1]] == 0)
            keshkey[a[1]] = 1;

    // Ctrl with a letter or digit of the current layout reaches the
    // scancode-based shortcuts whatever the physical key.
    if (shortcut_modifiers()) {
        int own = 0;
        if (k >= 'a' && k <= 'z')
            own = 4 + (k - 'a');
        else if (k >= '1' && k <= '9')
            own = 30 + (k - '1');
        else if (k == '0')
            own = 39;
        if (own) {
            if (keshkey[own] == 0)
                keshkey[own] = 1;
            c = k;
        }
    }
    if (down(SCANCODE_RALT)) {  // AltGr is not Ctrl
        keshkey[SCANCODE_LCTRL] = 0;
        keshkey[SCANCODE_RCTRL] = 0;
    }
    if (cconfig.emulate_textinput && c == 0) {
        int e = emulated_character(k, down(-6));
        if (e && pump.n_emulated < 64) {
            pump.emulated[pump.n_emulated++] = e;
            pump.buffered = true;
        }
        return;
    }
    accept_code(c, now, pump);
}

bool is_main_window(Uint32 id)
{
    return sdl_window && SDL_GetWindowID(sdl_window) == id;
}

void window_event(const SDL_WindowEvent &e, int now)
{
    switch (e.event) {
    // The window's pixels are stale: the next frame is presented.
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        kesh_repaint_window();
        break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (is_main_window(e.windowID))
            kesh_system_active = 0;
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (e.event != SDL_WINDOWEVENT_FOCUS_GAINED)
            kesh_repaint_window();
        kesh_system_active = 1;
        last_inactive_time = now;
        if (sdl_window_display && SDL_GetWindowID(sdl_window_display) == e.windowID &&
            sdl_window)
            SDL_RaiseWindow(sdl_window);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        kesh_quit = 1;
        kesh_debugf("window closed (%d)\n", e.event);
        break;
    }
}

// The pointer moved: while locked, the movement from the window's centre
// counts and the pointer goes back there.
void mouse_motion(const SDL_MouseMotionEvent &e)
{
    int w = 0, h = 0;
    kesh_host_window_size(&w, &h);
    if (kesh_state.mouse_lock && w > 1 && h > 1) {
        int dx = e.x - w / 2, dy = e.y - h / 2;
        kesh_state.pending_locked_x += dx;
        kesh_state.pending_locked_y += dy;
        virtual_mx += dx;
        virtual_my += dy;
        virtual_mx = virtual_mx < 0 ? 0 : virtual_mx > w - 1 ? w - 1 : virtual_mx;
        virtual_my = virtual_my < 0 ? 0 : virtual_my > h - 1 ? h - 1 : virtual_my;
        kesh_host.warp_pointer(w / 2, h / 2);
    }
    kesh_state.locked_x += kesh_state.pending_locked_x;
    kesh_state.locked_y += kesh_state.pending_locked_y;
    kesh_state.pending_locked_x = 0;
    kesh_state.pending_locked_y = 0;
}

void handle_event(const SDL_Event &e, int now, Pump &pump)
{
    switch (e.type) {
    case SDL_QUIT:
        quit_now();
    case SDL_WINDOWEVENT:
        window_event(e.window, now);
        break;
    case SDL_KEYDOWN:
        key_down(e.key.keysym.scancode, now, pump);
        break;
    case SDL_TEXTINPUT:
        if (!cconfig.emulate_textinput && e.text.text[0] && !e.text.text[1])
            accept_code((signed char)e.text.text[0], now, pump);
        break;
    case SDL_MOUSEMOTION:
        mouse_motion(e.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
        pump.button_down = true;
        break;
    case SDL_MOUSEBUTTONUP:
        // A click too short for two polls is not lost.
        if (pump.button_down) {
            kesh_state.quick_click_button = e.button.button;
            kesh_state.quick_click_time = now;
        }
        break;
    case SDL_MOUSEWHEEL:
        kesh_state.wheel_x += e.wheel.x;
        kesh_state.wheel_y += e.wheel.y;
        break;
    case SDL_DROPFILE:
        if (e.drop.file) {
            std::snprintf(kesh_state.dropped_file, sizeof kesh_state.dropped_file, "%s",
                          e.drop.file);
            SDL_free(e.drop.file);
            if (sdl_window)
                SDL_RaiseWindow(sdl_window);
        }
        break;
    // Hot-plug: the joystick events come for plain joysticks and game
    // controllers alike; the controllers' own duplicates are left out.
    case SDL_JOYDEVICEADDED:
        kesh_joystick_added(e.jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED:
        kesh_joystick_removed(e.jdevice.which);
        break;
    default:
        break;
    }
}

}  // namespace

void kesh_keys_init()
{
    std::memset(keshkey, 0, sizeof keshkey);
    std::memset(last_keshkey, 0, sizeof last_keshkey);
    std::memset(block_keshkey, 0, sizeof block_keshkey);
}

void kesh_keys_exit()
{
}

int kesh_frame_sleep_ms()
{
    int ms = kesh_is_app_active() ? cconfig.foreground_sleep_ms : cconfig.background_sleep_ms;
    return ms < 0 ? 0 : ms > 200 ? 200 : ms;
}

int kesh_next_key_repeat()
{
    for (int c = 0; c < 512; c++)
        if (keshkey[c] && !block_keshkey[c])
            return next_press_t;
    return -1;
}

void kesh_wait_for_host_event(int ms)
{
    if (ms <= 0)
        return;
    // Without a window no event can come: the whole time is slept. With a
    // controller attached SDL waits by pumping every millisecond, so the
    // time is slept then too and the events wait for the next pump.
    if (kesh_sdl_loaded() && SDL_WasInit(SDL_INIT_VIDEO) && sdl_window &&
        kesh_count_joysticks() == 0)
        SDL_WaitEventTimeout(nullptr, ms);
    else
        kesh_delay(ms);
}

int kesh_handle_system_messages()
{
    if (!kesh_state.pump_slept)
        kesh_delay(kesh_frame_sleep_ms());
    kesh_state.pump_slept = 0;
    // (A headless run never loads SDL: no cursor and no events.)
    const bool host = kesh_sdl_loaded();
    if (host && SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(SDL_DISABLE);  // the application draws its own

    // A termination signal ends the frame loop like a quit request.
    if (kesh_signal_caught)
        kesh_quit = 1;
    int now = kesh_host.time();
    read_host_keys(now);
    Pump pump = {};
    SDL_Event e;
    while (host && SDL_PollEvent(&e))
        handle_event(e, now, pump);

    if (!pump.buffered)
        for (int c = 0; c < 512; c++)
            if (kesh_get_key_state(c) == 3) {
                append(-1);
                break;
            }
    if (cconfig.emulate_textinput)
        for (int i = 0; i < pump.n_emulated; i++)
            append(pump.emulated[i]);
    return 0;
}

int kesh_get_key_state(int code)
{
    auto either = [](int a, int b) {
        int v = kesh_get_key_state(a);
        return v ? v : kesh_get_key_state(b);
    };
    switch (code) {
    case -6: return either(SCANCODE_LSHIFT, SCANCODE_RSHIFT);
    case -5: {
        int v = either(SCANCODE_LCTRL, SCANCODE_RCTRL);
        return v ? v : kesh_get_key_state(-3);
    }
    case -4: return either(SCANCODE_LALT, SCANCODE_RALT);
    case -3: return either(KEY_LGUI_MOD, KEY_RGUI_MOD);
    case -2: return either(502, 503);
    }
    if (code < 0 || code > 511 || keshkey[code] == 0 || block_keshkey[code])
        return 0;
    return last_keshkey[code] != 0 && keshkey[code] != 3 ? 1 : 3;
}

int kesh_keypressed()
{
    return keshkey_buffer_pos > 0;
}

int kesh_readkey()
{
    while (keshkey_buffer_pos == 0) {
        // Nothing can arrive without a host, and a quit ends the wait.
        if (cconfig.headless || kesh_quit)
            return 0;
        kesh_handle_messages();
    }
    int key = keshkey_buffer[0];
    keshkey_buffer_pos--;
    std::memmove(keshkey_buffer, keshkey_buffer + 1, keshkey_buffer_pos * sizeof(int));
    return key;
}

int kesh_get_any_key_down()
{
    for (int c = 0; c < 512; c++)
        if (keshkey[c] && c != 57)  // Caps Lock stays down while locked
            return c;
    return 0;
}

const char *kesh_get_key_name(int code)
{
    static char name[256];
    const char *host = code >= 0 && code < 512 ? kesh_host.scancode_name(code) : "";
    if (!host || !host[0])
        host = "?";
    std::snprintf(name, sizeof name, "%s", host);
    for (char *p = name; *p; p++)
        if (*p >= 'a' && *p <= 'z')
            *p = (char)(*p - 'a' + 'A');
    return name;
}
