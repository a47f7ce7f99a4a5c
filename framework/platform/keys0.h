// The event pump and the keyboard.
//
// Keys are host scancodes 0-511 (USB HID usage numbers: 4 'A' .. 29 'Z',
// 30 '1' .. 39 '0', 40 Return, 41 Escape, 58 F1 .. 69 F12, 79-82 the
// arrows, 224-231 the modifiers) and the framework's 500 and 501, the left
// and right GUI keys as the modifier state shows them. Each pump turns the
// host keyboard into keshkey (through the user's scancode map), key and text
// events into the typed-key buffer, and carries out the framework's hotkeys.
#pragma once

#include <cstdint>

// Scancodes the framework, the console and the player name.
constexpr int SCANCODE_F = 9;
constexpr int SCANCODE_M = 16;
constexpr int SCANCODE_6 = 35;
constexpr int SCANCODE_0 = 39;
constexpr int SCANCODE_RETURN = 40;
constexpr int SCANCODE_ESCAPE = 41;
constexpr int SCANCODE_BACKSPACE = 42;
constexpr int SCANCODE_MINUS = 45;
constexpr int SCANCODE_EQUALS = 46;
constexpr int SCANCODE_F1 = 58;
constexpr int SCANCODE_F4 = 61;
constexpr int SCANCODE_F11 = 68;
constexpr int SCANCODE_HOME = 74;
constexpr int SCANCODE_PAGEUP = 75;
constexpr int SCANCODE_DELETE = 76;
constexpr int SCANCODE_END = 77;
constexpr int SCANCODE_PAGEDOWN = 78;
constexpr int SCANCODE_RIGHT = 79;
constexpr int SCANCODE_LEFT = 80;
constexpr int SCANCODE_DOWN = 81;
constexpr int SCANCODE_UP = 82;
constexpr int SCANCODE_LCTRL = 224;
constexpr int SCANCODE_LSHIFT = 225;
constexpr int SCANCODE_LALT = 226;
constexpr int SCANCODE_RCTRL = 228;
constexpr int SCANCODE_RSHIFT = 229;
constexpr int SCANCODE_RALT = 230;

extern uint8_t keshkey[512];        // 0 up, 1 held, 3 newly down or repeated
extern uint8_t last_keshkey[512];   // keshkey before the latest pump
extern uint8_t block_keshkey[512];  // 1: the press was consumed; reads as up until released
extern int next_press_t;            // the next auto-repeat pulse, one for all keys
extern int keshkey_buffer[32];      // typed keys, oldest first: a character or -1
extern int keshkey_buffer_pos;      // entries in the buffer
extern int last_ctrl_keypress_t;    // when the last code was accepted
extern int last_inactive_time;      // when the window was last activated
extern int kesh_system_active;      // 1 while the window is shown and focused

// Clears the three key tables.
void kesh_keys_init();
// Does nothing.
void kesh_keys_exit();
// The milliseconds each pump sleeps: the foreground or background sleep,
// held to 0..200.
int kesh_frame_sleep_ms();
// When a key is held (and not blocked): the kesh_get_time() of its next
// repeat pulse; -1 when no key is held.
int kesh_next_key_repeat();
// Waits up to ms for a host event to arrive, leaving it queued; sleeps the
// whole time when there is no window or a controller is attached.
void kesh_wait_for_host_event(int ms);
// One pump: sleeps the frame's idle time, reads the host keyboard and takes
// every pending event. Returns 0.
int kesh_handle_system_messages();

// 0 up (or blocked), 1 held, 3 in the frame the key went down and at each
// repeat pulse. Virtual codes: -6 shift, -5 ctrl (the GUI keys count), -4
// alt, -3 gui, -2 the codes 502/503; any other code outside 0..511 is 0.
int kesh_get_key_state(int code);
constexpr int KEY_SHIFT = -6, KEY_CTRL = -5, KEY_ALT = -4, KEY_GUI = -3;
// 1 when the typed-key buffer holds an entry.
int kesh_keypressed();
// Takes the oldest typed key, pumping while the buffer is empty; 0 when no
// key can come (headless) or kesh_quit is set while it waits.
int kesh_readkey();
// The lowest code that is not up, Caps Lock left out; 0 when none.
int kesh_get_any_key_down();
// The host's name of a scancode, letters in upper case, in a buffer shared
// by every call; "?" when the host has no name for it.
const char *kesh_get_key_name(int code);
