// The framework's process skeleton: options, log, start-up, the frame loop
// and the exit sequence.
//
// The application fills kesh_app with its callbacks; its entry point then
// hands its arguments to kesh_main and returns the result.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

struct KeshBitmap;

// The framework run state (global kesh_state); kesh_init zeroes it whole.
struct KeshState {
    char app_title[256];     // names the per-user folder
    char window_title[256];  // last title given to kesh_set_window_title
    char *current_title;     // window_title or null; new windows take it
    FILE *log_file;          // log.txt between kesh_init and kesh_exit
    FILE *log_file2;         // a second log; only the macOS build had one
    int32_t wheel_x, wheel_y;                        // wheel steps since start
    int32_t pending_locked_x, pending_locked_y;      // locked movement not yet added
    int32_t locked_x, locked_y;                      // pointer movement while locked
    int32_t quick_click_button, quick_click_time;    // press and release in one pump
    int32_t mouse_lock;
    int32_t paused;      // written by kesh_set_paused; the mixer is silent
    int32_t audio_hold;  // written by the application; the mixer is silent
    int32_t extra_lmb_key, extra_rmb_key;  // scancodes acting as mouse buttons
    int32_t fixed_window_size;             // kesh_set_window_size was called
    int32_t audio_recording;
    int32_t patterns_played, current_pattern;
    void (*present_func)(KeshBitmap *page);  // replaces the present step when set
    int32_t requested_rate, requested_channels;
    int32_t obtained_rate, obtained_channels;
    int32_t controller_added, controller_removed;  // 0x100 + index, 0 none
    char dropped_file[1024];
    int32_t scancode_viewer;  // the viewer runs; kesh_exit does nothing
    int32_t wake_at, wake_set;  // kesh_get_time() of the next frame due, when set
    int32_t pump_slept;         // the frame loop slept the next pump's sleep already
};

extern KeshState kesh_state;

extern int kesh_quit;     // ends the frame loop after the current frame
extern int kesh_inited;   // between a completed kesh_init and kesh_exit
extern int kesh_console;  // console program: no host platform
extern int kesh_argc;
extern char **kesh_argv;
extern char kesh_argv0[512];
extern char app_title_pending[256];
extern int kesh_start_time;
extern int skip_frame;
extern int kesh_processing_gui;
extern int kesh_last_mouse_x, kesh_last_mouse_y;
extern int print_debug_timestamp;     // the next log text starts a line
extern int kesh_debug_indentation;
// Live framework items; atomic, since capture workers create and destroy
// bitmaps beside the frame thread.
extern std::atomic<int> kesh_items_created;
// Set by the application before kesh_init: kesh_init turns headless after
// its option passes, before SDL starts.
extern int kesh_headless_requested;

// Per-stage CPU timing under perf_timing: 0 input, 1 update, 2 draw, 3 present.
extern int stage_samples[4];
extern int64_t stage_ms[4];      // summed microseconds
extern int64_t stage_max_ms[4];  // longest, in nanoseconds
extern int perf_timing_frame;

// The audio mixer's part of the frame and of the exit sequence, which the
// mixer fills in when it starts (kesh_sound_init); null entries do nothing.
struct KeshAudioHooks {
    void (*update)();      // one step of the music fade, every frame
    void (*stop_music)();  // stops the music at once
    int (*exit)();         // closes the sound side
};
extern KeshAudioHooks kesh_audio_hooks;

// The application's callbacks, set before kesh_main (or before an
// application's start-up run in process); null entries do nothing.
struct KeshApp {
    void (*init)(int argc, char **argv);  // start-up, which calls kesh_init
    void (*update)();
    void (*draw)();
    void (*exit)();
};
extern KeshApp kesh_app;

// The whole process: init callback, frame loop, exit sequence. Returns 0,
// or 128 + the signal when SIGINT, SIGTERM or SIGHUP ended the loop.
int kesh_main(int argc, char **argv);
// Call before kesh_init: names the application and its per-user folder.
void kesh_set_application_title(const char *title);
// Sets console-program mode (no host platform). Returns 0. The player itself never calls it.
int kesh_console_program();
// The start-up sequence, once. Returns 0.
int kesh_init();
// The framework options over argv[1..argc-1].
void kesh_process_arguments(int argc, char **argv);
// 1 when an option word, given without its "-", begins with a name of the
// framework's options (so the walk above takes it), else 0.
int kesh_option_known(const char *word);
// Null keeps the host window's title.
void kesh_set_window_title(const char *title);
// One input step outside the frame loop. Returns 0.
int kesh_handle_messages();
// The current frame is neither drawn nor presented.
void kesh_skip_frame();
// The application's next frame is due at at_ms (kesh_get_time()): the
// frame loop's next frame sleeps until then, never less than the pump's own
// sleep; with a window it wakes sooner for a host event or a key's repeat
// pulse. Named again every frame; a frame that names none keeps the pump's
// sleep alone.
void kesh_set_next_frame_due(int at_ms);
void kesh_set_paused(int flag);
void kesh_set_argv0(const char *text);
// Restarts the elapsed-time count; returns the time.
int kesh_reset_timer();
// Milliseconds since kesh_start_time (a negative span resets it: 0).
// The player itself never calls it.
int kesh_get_elapsed_time();
// The exit sequence, once. Returns 0.
int kesh_exit();
// kesh_exit, then the application's init again. Returns 0. The player itself never calls it.
int kesh_restart();
// The scancode viewer; ends the process.
[[noreturn]] void do_scancode_tester();

// Appends a text to the log; '>' at its start indents the lines after it,
// '<' outdents. Any thread may log: each text is written whole.
void kesh_debug(const char *text);
// Formats into a buffer of 4096 bytes (cut at its size) and logs it.
void kesh_debugf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// kesh_debug with the clock reading given.
void kesh_debug_at(const char *text, int now_ms);
// kesh_debug for a text that must show whole, such as a name as it was
// given: one over 900 characters is written too, where kesh_debug writes
// "[debug string too long!]" instead.
void kesh_debug_long(const char *text);

// The Raspberry Pi builds' step after the second option pass: with
// pixel_perfect 0, SDL_VIDEODRIVER becomes "rpi" unless already set, when
// the linked SDL2 has that driver (Debian's has not: SDL would fail to
// start); without it that is logged and the variable left alone.
void kesh_force_rpi_driver();
// The same over a list of the video drivers there are.
void kesh_force_rpi_driver_among(const char *const *drivers, int count);
