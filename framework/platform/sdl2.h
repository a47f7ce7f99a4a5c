// The SDL2 platform layer: starting and stopping the host, fatal errors,
// the displays and their log, game controllers and the audio device; and
// the host seam through which the event pump and the mouse read the host.
#pragma once

#include <cstdint>

// What the event pump and the mouse read of the host, as one table of
// functions: SDL's by default, replaced by tests (events injected into the
// host's queue do not move its own key table).
struct KeshHost {
    // The host's key table, one entry per scancode, 1 while down; *count
    // receives the number of entries.
    const uint8_t *(*keyboard_state)(int *count);
    // The host's modifier bits (SDL's KMOD_ values).
    int (*modifier_state)();
    // The host's key code (SDL keycode) of a scancode under the current
    // keyboard layout.
    int (*key_of_scancode)(int scancode);
    // The host's name of a scancode; "" when it has none.
    const char *(*scancode_name)(int scancode);
    // The pointer's position in the window; the host's button bits (SDL's:
    // 1 left, 2 middle, 4 right).
    uint32_t (*pointer_state)(int *x, int *y);
    // Moves the pointer to a position in the window.
    void (*warp_pointer)(int x, int y);
    // Milliseconds since start.
    int (*time)();
};

extern KeshHost kesh_host;

// Puts SDL behind every entry of kesh_host again.
void kesh_host_use_sdl();

// Starts SDL: every subsystem but audio (the device code starts it), none
// when headless, nor video in framebuffer mode; logs the versions and the
// video driver. A host that cannot start is a fatal error, and so is one
// with no display, where SDL falls back to a driver that shows nothing
// (unless SDL_VIDEODRIVER names it). Returns 0.
int kesh_system_init();
// Nothing, but on 32-bit Raspberry Pi boards, which stop the video
// subsystem. Returns 0.
int kesh_system_exit();
// Prints the host's pending error and the message to standard output, logs
// it, runs the exit sequence and exits with status 1.
[[noreturn]] void kesh_fatal_error(const char *message);
// 1 in framebuffer mode, while the window is shown and focused, or when the
// keyboard focus is on one of our windows.
int kesh_is_app_active();

// The names of the linked SDL2's video drivers, at most max of them, into
// names (valid before SDL starts); their number.
int kesh_video_driver_names(const char **names, int max);

// Displays.
// The number of displays (0 when the host cannot tell).
int kesh_num_video_displays();
// The external display that offers a mode of exactly width x height, best
// one whose name contains the pattern; -1 when there is none (or fewer than
// two displays). A positive ext_display setting is the answer unchanged.
int kesh_choose_display(const char *pattern, int width, int height);
// The same choice over a list: names[i] of display i, offers[i] non-zero
// when it offers the mode; ext is the ext_display setting.
int kesh_choose_display_among(const char *const *names, const int *offers, int count,
                              const char *pattern, int ext);
// Opens a borderless window over the display (a width or height of 0 takes
// the display's own). Returns 0; a window that cannot be made is logged.
int kesh_open_display(int display, int width, int height);
// Logs the video drivers, render drivers, the current renderer and every
// display with its modes.
void log_system_info();
// The log's name of a host pixel format; "0x%8.8x" of the value when it has
// none (written into a buffer that lives until the next call).
const char *kesh_pixel_format_name(uint32_t format);

// Game controllers (framework/platform/joystick.h has the rest).
// Once: adds the mappings, opens the devices present into slots 0-7.
void kesh_joystick_init();
// Once: closes every slot's device and empties the slots.
void kesh_joystick_exit();
