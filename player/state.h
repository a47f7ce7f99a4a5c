// The player application's state: its settings, command-line options,
// start-up items, frame-update flags, pause menu, download client and
// browser. One global record, app: the fields of app (and of pstate) that
// only the player writes and reads; the layers below keep the rest.
#pragma once

#include <cstdint>
#include <cstdio>

struct KeshBitmap;
struct KeshThread;

struct VoletaApp {
    // The player's settings, read from config.txt and written back at exit
    // (player/options.h gives their defaults and keys); the layers below
    // keep the settings they read.
    int32_t live_notes;
    int32_t cursor_snap;
    int32_t record_activity_log;
    int32_t allow_function_keys;
    int32_t check_for_cart_updates;
    int32_t flip_ampersand;
    int32_t auto_hide_mouse_cursor;
    int32_t aggressive_backups;
    int32_t periodic_backups;
    int32_t transform_screen;
    int32_t gfx_grid_lines;
    int32_t shift_glyphs;
    int32_t show_backup_messages;
    int32_t gpio_base;

    // Set by command-line options only.
    int32_t kiosk, kiosk_icons;
    int32_t glitch_test;
    int32_t accept_future;
    int32_t tv_frame;
    char export_args[1024];
    char url_code[2048], url_gfx[2048];
    char cart_id[256];
    char cart_name[1024];
    FILE *input_file;   // -i, open for reading
    FILE *output_file;  // -o, open for writing

    // Start-up: the GIF recorder's source frame (128x128, owned), whether
    // the command-line cart loaded, the play-source number of cart fetches,
    // and whether URL data was loaded.
    KeshBitmap *capture_frame;
    int32_t cart_loaded;
    int32_t play_src;
    int32_t url_data_loaded;

    // The machine's frames: the boot step and the busy spinner's frames.
    int32_t boot_frame;
    int32_t busy_frames;
    // The frame update: set while a slice runs, and the glitch test's
    // screenshots.
    int32_t in_slice;
    int32_t glitch_shots;
    // The pause menu: set to show the cart-update page (its page and
    // selection are pstate.pause_state and prun.pause_selection).
    int32_t pause_rebuild_request;
    // The performance overlay (ctrl-p).
    int32_t perf_overlay;

    // The download client (player/download.h; its state is
    // prun.download_state): the worker, when the download started, its
    // purpose (0, or 1 and 2 for .nfo files), the request, the file it
    // writes, where a first list page is kept, and the title of the cart
    // being fetched.
    KeshThread *worker;
    int32_t download_start_ms;
    int32_t download_purpose;
    char download_url[1024];
    char download_target[1024];
    char download_permanent[1024];
    char fetch_title[128];
};

extern VoletaApp app;

// Empties app, every field zero, as the player starts.
void voleta_clear_app();
