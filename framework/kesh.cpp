// The process skeleton: options, log, start-up, frame loop and exit.
#include "framework/kesh.h"

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/gui.h"
#include "framework/math.h"
#include "framework/mem.h"
#include "framework/platform/keys0.h"
#include "framework/platform/mouse0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/sdl2.h"
#include "framework/platform/shown.h"
#include "framework/platform/video.h"
#include "framework/signals.h"
#include "framework/text.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>

#ifndef VOLETA_RPI
#define VOLETA_RPI 0
#endif

KeshState kesh_state;
KeshAudioHooks kesh_audio_hooks;
KeshApp kesh_app;

int kesh_quit;
int kesh_inited;
int kesh_console;
int kesh_argc;
char **kesh_argv;
char kesh_argv0[512];
char app_title_pending[256] = "kesh";
int kesh_start_time;
int skip_frame;
int kesh_processing_gui;
int kesh_last_mouse_x, kesh_last_mouse_y;
int print_debug_timestamp = 1;
int kesh_debug_indentation;
std::atomic<int> kesh_items_created;
int kesh_headless_requested;

int stage_samples[4];
int64_t stage_ms[4];
int64_t stage_max_ms[4];
int perf_timing_frame;

namespace {

// What the main thread is doing: named when the process ends because the
// host refused memory that the standard library's containers asked for.
const char *main_doing = "the start-up";

// Copies text into a buffer of n bytes, cutting it to n - 1 characters.
void copy_text(char *target, const char *text, size_t n)
{
    std::snprintf(target, n, "%s", text);
}

// ---- command-line options ----

enum OptionKind { OPT_INT, OPT_TEXT, OPT_FLAG, OPT_DRAW_RECT, OPT_TIMEOUT, OPT_PREBLIT };

struct Option {
    const char *name;  // matches every word that begins with it
    OptionKind kind;
    int32_t KeshConfig::*field;        // OPT_INT, OPT_FLAG, OPT_TIMEOUT, OPT_PREBLIT
    char (KeshConfig::*text)[1024];    // OPT_TEXT
};

// Tested in this order; the last name that matches a word wins.
const Option options[] = {
    {"width", OPT_INT, &KeshConfig::window_width, nullptr},
    {"height", OPT_INT, &KeshConfig::window_height, nullptr},
    {"show_fps", OPT_INT, &KeshConfig::show_fps, nullptr},
    {"windowed", OPT_INT, &KeshConfig::windowed, nullptr},
    {"window_x", OPT_INT, &KeshConfig::window_x, nullptr},
    {"window_y", OPT_INT, &KeshConfig::window_y, nullptr},
    {"frameless", OPT_INT, &KeshConfig::frameless, nullptr},
    {"fullscreen_method", OPT_INT, &KeshConfig::fullscreen_method, nullptr},
    {"foreground_sleep_ms", OPT_INT, &KeshConfig::foreground_sleep_ms, nullptr},
    {"sound_volume", OPT_INT, &KeshConfig::sound_volume, nullptr},
    {"music_volume", OPT_INT, &KeshConfig::music_volume, nullptr},
    {"sound", OPT_INT, &KeshConfig::sound_volume, nullptr},
    {"music", OPT_INT, &KeshConfig::music_volume, nullptr},
    {"mix_buffer_size", OPT_INT, &KeshConfig::mix_buffer_size, nullptr},
    {"software_blit", OPT_INT, &KeshConfig::software_blit, nullptr},
    {"software_blitter", OPT_INT, &KeshConfig::software_blit, nullptr},
    {"fullscreen_method", OPT_INT, &KeshConfig::fullscreen_method, nullptr},
    {"home", OPT_TEXT, nullptr, &KeshConfig::home_path},
    {"desktop", OPT_TEXT, nullptr, &KeshConfig::desktop_path},
    {"pixel_perfect", OPT_INT, &KeshConfig::pixel_perfect, nullptr},
    {"draw_rect", OPT_DRAW_RECT, nullptr, nullptr},
    {"timeout", OPT_TIMEOUT, &KeshConfig::timeout, nullptr},
    {"headless", OPT_FLAG, &KeshConfig::headless, nullptr},
    {"perf_timing", OPT_INT, &KeshConfig::perf_timing, nullptr},
    {"framebuffer", OPT_FLAG, &KeshConfig::framebuffer, nullptr},
    {"x", OPT_FLAG, &KeshConfig::headless, nullptr},  // -x and any word after it
    {"background_sleep_ms", OPT_INT, &KeshConfig::background_sleep_ms, nullptr},
    {"emulate_textinput", OPT_INT, &KeshConfig::emulate_textinput, nullptr},
    {"deferred_dealloc", OPT_INT, &KeshConfig::deferred_dealloc, nullptr},
    {"ext_display", OPT_INT, &KeshConfig::ext_display, nullptr},
    {"preblit_scale", OPT_PREBLIT, &KeshConfig::preblit_scale, nullptr},
    {"display", OPT_INT, &KeshConfig::display, nullptr},
    {"log_system_info", OPT_INT, &KeshConfig::log_system_info, nullptr},
};

// A name matches every word that begins with it.
bool option_matches(const Option &o, const char *word)
{
    return std::strncmp(word, o.name, std::strlen(o.name)) == 0;
}

void store_option(const Option &o, const char *arg)
{
    KeshConfig &c = cconfig;
    if (o.kind == OPT_TEXT) {
        copy_text(c.*o.text, arg, sizeof(c.*o.text));
        return;
    }
    if (o.kind == OPT_DRAW_RECT) {
        c.draw_rect[0] = 0;
        c.draw_rect[1] = 0;
        c.draw_rect[2] = 4096;
        c.draw_rect[3] = 4096;
        std::sscanf(arg, "%d,%d,%d,%d", &c.draw_rect[0], &c.draw_rect[1], &c.draw_rect[2],
                    &c.draw_rect[3]);
        return;
    }
    int value = 0;
    std::sscanf(arg, "%d", &value);
    if (o.kind == OPT_TIMEOUT) {
        if (value > 240)
            value = 240;
        if (value <= 0)
            value = 1;
    } else if (o.kind == OPT_PREBLIT) {
        value = value < 0 ? 0 : value > 8 ? 8 : value;
    }
    c.*o.field = value;
}

// ---- the frame ----

void close_stage(int s)
{
    stage_samples[s]++;
    stage_ms[s] += kesh_timer_end() / 1000;
    int64_t ns = kesh_timer_end();
    if (ns > stage_max_ms[s])
        stage_max_ms[s] = ns;
}

void print_timing_line()
{
    double avg[4], max[4];
    for (int s = 0; s < 4; s++) {
        double samples = stage_samples[s] > 0 ? stage_samples[s] : 1;
        avg[s] = (double)stage_ms[s] / (samples * 1000.0);
        max[s] = (double)stage_max_ms[s] / 1000000.0;
    }
    // Drawn frames of host frames, then the presents among the drawn: a
    // drawn frame that shows the same picture again is not presented.
    static int64_t presents_before;
    std::printf("[kesh] %6.3f[%6.3f] %6.3f[%6.3f] %6.3f[%6.3f] %6.3f[%6.3f]   %d/%d %d\n", avg[0],
                max[0], avg[1], max[1], avg[2], max[2], avg[3], max[3], stage_samples[1],
                stage_samples[0], (int)(kesh_presents - presents_before));
    presents_before = kesh_presents;
    std::memset(stage_samples, 0, sizeof stage_samples);
    std::memset(stage_ms, 0, sizeof stage_ms);
    std::memset(stage_max_ms, 0, sizeof stage_max_ms);
}

// Pump, GUI pass, mouse and music fade: the input stage of every frame.
void input_stage()
{
    kesh_handle_system_messages();
    if (!kesh_processing_gui) {
        kesh_processing_gui = 1;
        kesh_process_gui();
        kesh_processing_gui = 0;
    }
    kesh_get_mouse(&kesh_last_mouse_x, &kesh_last_mouse_y, nullptr);
    if (kesh_audio_hooks.update)
        kesh_audio_hooks.update();
}

// The loop sleeps until the frame the application named is due instead of
// turning every few milliseconds. A headless run shows nothing and reads no
// key: one sleep takes in the pump's own, and the frame is measured from the
// start of its last stretch of the pump's length, so the frame time (and the
// frame rate read from it) is as before. A window sleeps the pump's time,
// then waits for the frame or a host event, whichever comes first, waking
// also for a held key's next repeat pulse.
void start_frame()
{
    int pump = kesh_frame_sleep_ms();
    bool due = kesh_state.wake_set;
    kesh_state.wake_set = 0;
    if (!due) {
        kesh_register_frame_start_for_fps();
        return;
    }
    if (cconfig.headless) {
        int ms = kesh_state.wake_at - kesh_get_time();
        if (ms <= pump) {
            kesh_register_frame_start_for_fps();
            return;
        }
        kesh_delay(std::min(ms, 1000));
        kesh_register_frame_start_for_fps_at(kesh_get_time() - pump);
        kesh_state.pump_slept = 1;
        return;
    }
    kesh_register_frame_start_for_fps();
    kesh_delay(pump);
    int until = kesh_state.wake_at, repeat = kesh_next_key_repeat();
    if (repeat >= 0 && repeat - until < 0)
        until = repeat;
    kesh_wait_for_host_event(std::min(until - kesh_get_time(), 1000));
    kesh_state.pump_slept = 1;
}

void run_frame()
{
    int p = cconfig.perf_timing;
    main_doing = "a frame's input";
    start_frame();
    if (p)
        kesh_timer_start();
    input_stage();
    if (p) {
        close_stage(0);
        kesh_timer_start();
    }
    skip_frame = 0;
    main_doing = "a frame's update";
    if (kesh_app.update)
        kesh_app.update();
    if (!skip_frame) {
        if (p) {
            close_stage(1);
            kesh_timer_start();
        }
        main_doing = "a frame's draw";
        if (kesh_app.draw)
            kesh_app.draw();
        if (p) {
            close_stage(2);
            kesh_timer_start();
        }
        main_doing = "a frame's presentation";
        if (!cconfig.headless)
            kesh_blit_back_page();
        if (p)
            close_stage(3);
        kesh_register_frame_end_for_fps();
    }
    if (p && ++perf_timing_frame % p == 0) {
        print_timing_line();
        perf_timing_frame = 0;
    }
}

// One text at a time, so that lines from several threads never mix; the
// log files open and close under it too, since threads of the libraries
// (the audio hot-plug watcher) may still log while the exit closes them.
std::mutex log_lock;

void open_log()
{
    char path[1024];
    kesh_prefix_with_appdata_path("log.txt", path);
    FILE *log = kesh_fopen_regular(path, "w");
    std::lock_guard<std::mutex> hold(log_lock);
    kesh_state.log_file = log;
}

void close_logs()
{
    std::lock_guard<std::mutex> hold(log_lock);
    if (kesh_state.log_file)
        std::fclose(kesh_state.log_file);
    if (kesh_state.log_file2)
        std::fclose(kesh_state.log_file2);
    kesh_state.log_file = nullptr;
    kesh_state.log_file2 = nullptr;
}

void write_log(const char *text, size_t n)
{
    if (kesh_state.log_file)
        std::fwrite(text, 1, n, kesh_state.log_file);
    if (kesh_state.log_file2)
        std::fwrite(text, 1, n, kesh_state.log_file2);
}

// Ends the process for the exception being handled, which nothing below
// the frame loop caught: memory refused through the standard library ends
// as every refusal does ("out of memory: WHAT", status 1), anything else
// as a fatal error with status 1. Neither runs the exit sequence: it would
// work on a state that the exception left half-changed.
[[noreturn]] void end_on_exception()
{
    const char *what = "an unknown exception";
    try {
        throw;
    } catch (const std::bad_alloc &) {
        kesh_out_of_memory(main_doing);
    } catch (const std::length_error &) {
        kesh_out_of_memory(main_doing);
    } catch (const std::exception &e) {
        what = e.what();
    } catch (...) {
    }
    std::printf("\n\n** FATAL ERROR: %s in %s\n\n", what, main_doing);
    std::fflush(stdout);
    kesh_debugf("\n\n** FATAL ERROR: %s in %s\n\n", what, main_doing);
    std::exit(1);
}

int run_main(int argc, char **argv)
{
    main_doing = "the start-up";
    kesh_set_argv0(argc > 0 && argv[0] ? argv[0] : "");
    kesh_argc = argc;
    kesh_argv = argv;
    // Before the host library starts, so that it installs no handler of its own.
    kesh_catch_signals();
    if (argc > 1 && std::strcmp(argv[1], "-scancodes") == 0)
        do_scancode_tester();
    if (kesh_app.init)
        kesh_app.init(argc, argv);
    kesh_quit = 0;
    // The pump turns a caught signal into kesh_quit; one caught during
    // start-up ends the run before its first frame.
    while (!kesh_quit && !kesh_signal_caught)
        run_frame();
    main_doing = "the exit";
    kesh_exit();
    return kesh_signal_status();
}

}  // namespace

// Every exception stops here, so that none ends the process through
// std::terminate (a signal, with no word said).
int kesh_main(int argc, char **argv)
{
    try {
        return run_main(argc, argv);
    } catch (...) {
        end_on_exception();
    }
}

void kesh_set_application_title(const char *title)
{
    copy_text(kesh_state.app_title, title, sizeof kesh_state.app_title);
    copy_text(app_title_pending, title, sizeof app_title_pending);
}

int kesh_console_program()
{
    kesh_console = 1;
    return 0;
}

int kesh_init()
{
    if (kesh_inited)
        return 0;
    kesh_items_created = 0;
    std::memset(&kesh_state, 0, sizeof kesh_state);
    copy_text(kesh_state.app_title, app_title_pending, sizeof kesh_state.app_title);
    kesh_set_window_title(app_title_pending);

    kesh_config_default();
    kesh_process_arguments(kesh_argc, kesh_argv);
    open_log();
    kesh_debug(">kesh_init\n");
    kesh_debugf("platform: %s\n", "Linux");
    kesh_config_load();
    cconfig0 = cconfig;
    kesh_process_arguments(kesh_argc, kesh_argv);
    if (kesh_headless_requested)
        cconfig.headless = 1;
    if (VOLETA_RPI)
        kesh_force_rpi_driver();

    if (!kesh_console) {
        kesh_debug("kesh_system_init\n");
        kesh_system_init();
        kesh_debug("kesh_reset_timer\n");
        kesh_start_time = kesh_get_time();
        kesh_debug("kesh_gui_init\n");
        kesh_gui_init();
        kesh_debug("kesh_keys_init\n");
        kesh_keys_init();
        kesh_debug("kesh_text_init\n");
        kesh_text_init();
        kesh_debug("kesh_video_init\n");
        kesh_video_init();
        kesh_debug("kesh_mouse_init\n");
        kesh_mouse_init();
        kesh_debug("kesh_joystick_init\n");
        kesh_joystick_init();
    }
    kesh_srand(0);
    // A count kept in a file the user may edit: it stops at its largest.
    if (cconfig.sessions < INT32_MAX)
        cconfig.sessions++;
    kesh_debug("<ok\n");
    kesh_inited = 1;
    return 0;
}

void kesh_force_rpi_driver()
{
    // Listing the drivers loads SDL: only when the choice is asked for.
    if (cconfig.pixel_perfect != 0)
        return;
    const char *drivers[64];
    int count = kesh_video_driver_names(drivers, 64);
    kesh_force_rpi_driver_among(drivers, count);
}

void kesh_force_rpi_driver_among(const char *const *drivers, int count)
{
    if (cconfig.pixel_perfect != 0)
        return;
    bool present = false;
    for (int i = 0; i < count; i++)
        present = present || std::strcmp(drivers[i], "rpi") == 0;
    if (!present) {
        kesh_debug("rpi video driver not available\n");
        return;
    }
    kesh_debug("forcing driver to rpi for pixel_perfect:0\n");
    setenv("SDL_VIDEODRIVER", "rpi", 0);
}

void kesh_process_arguments(int argc, char **argv)
{
    const Option *pending = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] == '&' || arg[0] == '|' || arg[0] == '>')
            break;
        if (arg[0] != '-') {
            if (pending)
                store_option(*pending, arg);
            pending = nullptr;
            continue;
        }
        for (const Option &o : options) {
            if (!option_matches(o, arg + 1))
                continue;
            if (o.kind == OPT_FLAG) {
                cconfig.*o.field = 1;
                pending = nullptr;
            } else {
                pending = &o;
            }
        }
    }
}

int kesh_option_known(const char *word)
{
    for (const Option &o : options)
        if (option_matches(o, word))
            return 1;
    return 0;
}

void kesh_set_window_title(const char *title)
{
    if (!title) {
        kesh_state.current_title = nullptr;
        return;
    }
    if (title != kesh_state.window_title)
        copy_text(kesh_state.window_title, title, sizeof kesh_state.window_title);
    kesh_state.current_title = kesh_state.window_title;
    update_sdl_window_title(kesh_state.current_title);
}

int kesh_handle_messages()
{
    input_stage();
    return 0;
}

void kesh_skip_frame()
{
    skip_frame = 1;
}

void kesh_set_next_frame_due(int at_ms)
{
    kesh_state.wake_at = at_ms;
    kesh_state.wake_set = 1;
}

// The audio thread reads the flag: written whole.
void kesh_set_paused(int flag)
{
    std::atomic_ref<int32_t>(kesh_state.paused).store(flag, std::memory_order_relaxed);
}

void kesh_set_argv0(const char *text)
{
    copy_text(kesh_argv0, text, sizeof kesh_argv0);
}

int kesh_reset_timer()
{
    kesh_start_time = kesh_get_time();
    return kesh_start_time;
}

int kesh_get_elapsed_time()
{
    int elapsed = kesh_get_time() - kesh_start_time;
    if (elapsed < 0) {
        kesh_reset_timer();
        return 0;
    }
    return elapsed;
}

int kesh_exit()
{
    if (!kesh_inited || kesh_state.scancode_viewer)
        return 0;
    kesh_inited = 0;
    kesh_debug(">kesh_exit\n");
    kesh_debug("cmusic_stop\n");
    if (kesh_audio_hooks.stop_music)
        kesh_audio_hooks.stop_music();
    kesh_debug("kesh_main_exit\n");
    if (kesh_app.exit)
        kesh_app.exit();
    kesh_debug("kesh_config_save\n");
    kesh_config_save();
    kesh_debug("kesh_sound_exit\n");
    if (kesh_audio_hooks.exit)
        kesh_audio_hooks.exit();
    kesh_debug("kesh_video_exit\n");
    kesh_video_exit();
    kesh_debug("kesh_joystick_exit\n");
    kesh_joystick_exit();
    kesh_debug("kesh_system_exit\n");
    if (!kesh_console) {
        kesh_text_exit();
        kesh_keys_exit();
        kesh_gui_exit();
        kesh_system_exit();
    }
    kesh_debugf("kesh_items_created: %d\n", kesh_items_created.load());
    kesh_debug("<ok\n");
    close_logs();
    return 0;
}

int kesh_restart()
{
    kesh_exit();
    if (kesh_app.init)
        kesh_app.init(kesh_argc, kesh_argv);
    return 0;
}

namespace {

// The scancodes that have a host name, four to a line, then the help box.
void print_scancode_listing()
{
    int listed = 0;
    for (int code = 0; code < 256; code++) {
        const char *name = kesh_host.scancode_name(code);
        if (!name || !name[0])
            continue;
        std::printf("%20s:%03d   ", kesh_get_key_name(code), code);
        if (++listed % 4 == 0)
            std::printf("\n");
    }
    std::printf("\n\n");
    static const char *const help[] = {
        "",
        "  To map key A to B (when A is pressed, it shows up as if B were pressed),",
        "  press A to get the scancode, and look up B in the list. Then, add it to",
        "  map_scancodes in config.txt. For example, to map backspace (42) as",
        "  escape (41), and also right shift(229) as right cursor key (79):",
        "",
        "  map_scancodes 42=41,229=79",
        "",
        "  Note: this does not apply to textinput events mapped via kbd layout.",
        "",
    };
    const char *rule = "============================================================================";
    std::printf("  .%s,\n", rule);
    for (const char *line : help)
        std::printf("  |%-76s|\n", line);
    std::printf("  `%s'\n\n", rule);
    std::fflush(stdout);
}

}  // namespace

void do_scancode_tester()
{
    if (!kesh_inited)
        kesh_init();
    kesh_set_screen(800, 480, 32, 4);
    kesh_state.scancode_viewer = 1;
    // Keys are shown as the host sends them.
    std::memset(cconfig.map_scancodes, 0, sizeof cconfig.map_scancodes);
    std::memset(cconfig.map_scancodes_reverse, 0, sizeof cconfig.map_scancodes_reverse);
    print_scancode_listing();
    // Without a host no event can ever end the loop.
    if (cconfig.headless)
        std::exit(0);

    uint8_t was_down[512] = {};
    while (!kesh_quit) {
        // A cell per scancode, white while its key is down, with its code.
        if (KeshBitmap *page = kesh_back_page) {
            kesh_rectfill(page, 0, 0, page->width - 1, page->height - 1, 0x111122);
            kesh_draw_text(page, ":: scancode viewer    // alt+f4 / ctrl-q to quit", kesh_font1,
                           20, 20);
            for (int code = 0; code < 512; code++) {
                int x = 22 + 24 * (code % 32), y = 56 + 24 * (code / 32);
                kesh_rectfill(page, x - 2, y - 8, x + 18, y + 12,
                              keshkey[code] ? 0xFFFFFF : 0x555052);
                char number[16];
                std::snprintf(number, sizeof number, "%03d", code);
                kesh_draw_text_ex(page, number, kesh_font1, x, y, KESH_TEXT_COLOUR,
                                  keshkey[code] ? 0x000000 : 0xAAAAAA);
            }
        }
        for (int code = 0; code < 512; code++) {
            if (keshkey[code] && !was_down[code])
                std::printf("pressed scancode:%4d    name:%16s\n", code, kesh_get_key_name(code));
            was_down[code] = keshkey[code] != 0;
        }
        std::fflush(stdout);
        input_stage();
        kesh_blit_back_page();
    }
    std::exit(kesh_signal_status());
}

void kesh_debug(const char *text)
{
    kesh_debug_at(text, kesh_get_time());
}

void kesh_debugf(const char *format, ...)
{
    // A buffer of the caller's own: any thread may log.
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    kesh_debug(text);
}

namespace {

// kesh_debug_at's work: a text over limit characters is replaced by a notice.
void log_text(const char *text, int now_ms, size_t limit)
{
    std::lock_guard<std::mutex> hold(log_lock);
    bool line_start = print_debug_timestamp == 1;
    if (line_start) {
        char stamp[32];
        int n = std::snprintf(stamp, sizeof stamp, "[%06d] ", now_ms);
        write_log(stamp, (size_t)n);
    }
    size_t n = std::strlen(text);
    if (n > limit) {
        static const char notice[] = "[debug string too long!]\n";
        write_log(notice, sizeof notice - 1);
    } else {
        if (text[0] == '<') {
            if (kesh_debug_indentation > 0)
                kesh_debug_indentation--;
            text++, n--;
        }
        // Indent only where a line starts: a line built from several texts
        // keeps its middle as it is.
        if (line_start)
            for (int i = 0; i < kesh_debug_indentation; i++)
                write_log("  ", 2);
        if (text[0] == '>') {
            kesh_debug_indentation++;
            text++, n--;
        }
        write_log(text, n);
        print_debug_timestamp = n > 0 && text[n - 1] == '\n';
    }
    if (kesh_state.log_file)
        std::fflush(kesh_state.log_file);
    if (kesh_state.log_file2)
        std::fflush(kesh_state.log_file2);
}

}  // namespace

void kesh_debug_at(const char *text, int now_ms)
{
    log_text(text, now_ms, 900);
}

void kesh_debug_long(const char *text)
{
    log_text(text, kesh_get_time(), SIZE_MAX);
}
