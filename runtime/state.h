// The cart run's state: what the next update does, the run's frames and
// slices, its parameters, the cart's pause-menu items and cart data, the
// shell's listing and clipboards, and the settings the run reads. One global
// record, prun: the fields of pstate and app that the runtime writes or reads.
#pragma once

#include <cstdint>

#include "audio/history.h"

struct KeshBitmap;

// prun.pending_action: what the next update does. The update tests each
// in this order, so that one action may request another.
enum VoletaPendingAction {
    ACTION_NONE = 0,
    ACTION_RUN = 1,           // run the cart
    ACTION_STOP = 2,          // stop the program (suspend_program)
    ACTION_REBOOT = 3,        // reboot the machine
    ACTION_STOP_ERROR = 4,    // stop, reset the VM and print the error
    ACTION_REBOOT_LATE = 5,   // reboot, tested after ACTION_STOP_ERROR
    ACTION_RESET_VM = 6,      // reset the VM
};

// prun.listing_state: the paged directory listing's step.
enum VoletaListingState {
    LISTING_NONE = 0,
    LISTING_FOLDERS = 1,
    LISTING_FOLDERS_DONE = 2,
    LISTING_FILES = 3,
};

// prun.sub_mode: a screen of the player's over the console.
enum VoletaSubMode {
    SUB_MODE_NONE = 0,
    SUB_MODE_KEYCONFIG = 1,  // key configuration
    SUB_MODE_BROWSER = 2,    // cartridge browser
};

// prun.main_loop_mode: what drives the frames.
enum VoletaMainLoopMode {
    MAIN_LOOP_TOP_LEVEL = 0,  // the program's top level only
    MAIN_LOOP_CART = 1,       // the cart's _mainloop
    MAIN_LOOP_GENERATED = 2,  // the generated loop
};

// prun.clipboard_kind: what the last note or sfx copy held.
enum VoletaClipboardKind {
    CLIPBOARD_NONE = 0,
    CLIPBOARD_NOTES = 1,
    CLIPBOARD_SFX = 2,
    CLIPBOARD_PATTERNS = 3,
};

// prun.download_state: the download client's state word.
enum VoletaDownloadState {
    DOWNLOAD_BACKGROUND = -1,  // running in the background, with no time-out
    DOWNLOAD_IDLE = 0,
    DOWNLOAD_RUNNING = 1,
    DOWNLOAD_DONE = 2,
    DOWNLOAD_FAILED = 3,
};

struct VoletaRun {
    // What the next update does, the player's screen over the console and
    // what drives the frames (the enums above).
    int32_t pending_action;
    int32_t sub_mode;
    int32_t main_loop_mode;

    // The machine's frames: cart time (1/60 s), the frame hold of
    // holdframe, and the logical rate (30 or 60, 15 when halved).
    int32_t cart_ticks;
    int32_t hold_frame;
    int32_t fps;
    // The frame update: logical frames due (16.16), the request to halve
    // the rate, the mixer snapshot that stat() answers from, and how long
    // the draw took up to the message line (ms).
    int32_t frame_accumulator;
    int32_t halve_fps_request;
    KeshMixerState mixer_cache[4];
    KeshMixerState mixer_cache_music;
    int32_t draw_ms;

    // A run (program start and frame slices): the frame-rate adaptation's
    // host samples (oldest first), the _mark_cpu marks (cycles since flip
    // and milliseconds), the load of the last frame (16.16 of a frame's
    // budget) and the falls; frames in which the memory limit was passed;
    // whether __refund_cpu__ may refund; the running file (relative to the
    // root folder).
    int32_t fps_history[30];
    int32_t mark_cycles[3], mark_ms[3];
    int32_t frame_load;
    int32_t fps_drop_level, fps_drop_ms;
    int32_t memory_strikes;
    int32_t refund_allowed;
    char running_file[1024];
    // Whether the stopped program can be resumed, whether its text holds
    // " _draw", single-frame stepping, the status of the last load
    // (stat(107)).
    int32_t program_resumable;
    int32_t program_has_draw;
    int32_t frame_step;
    int32_t load_status;
    // The message of the last failed assert (at most 254 characters), and
    // the code editor's remembered error line (nothing shows it).
    char assert_message[256];
    int32_t error_line;
    // The player's exit status: 1 once a command-line run failed.
    int32_t exit_status;
    // Set when the command line asked to run the cart (-run).
    int32_t run_flag;

    // The parameter the next run hands its program (-param), and the forum
    // id of the running cart.
    char next_run_param[1025];
    char running_bbs_id[1024];

    // Cart data (the words are console memory, pstate.cart_data): the
    // folder of cart data files (ends with "/"), the cart-data id of the
    // run and the last autosave.
    char cdata_path[1024];
    char cart_data_id[1024];
    int32_t cart_data_saved_ms;

    // The cart's pause-menu items 1-5 (index 0-4): label, button filter and
    // the choice waiting to be read (0 none); the entries on the menu's page
    // and its selection.
    char cart_menu_label[5][64];
    uint8_t cart_menu_filter[5];
    int8_t cart_menu_choice[5];
    int32_t pause_item_count;
    int32_t pause_selection;

    // Input the run reads: typed characters queued for the cart; 1 x moved,
    // 2 y moved, 4 buttons changed (devkit mouse).
    int32_t typed_count;
    uint8_t typed_chars[256];
    int32_t devkit_mouse_bits;

    // The shell: the paged directory listing's step (VoletaListingState),
    // the lines it may still print and its filter (empty, or "*" to list
    // every file); 1 after save has asked "overwrite? [y/n]": the next save
    // goes on.
    int32_t listing_state;
    int32_t listing_lines_left;
    char listing_filter[2];
    int32_t save_overwrite_asked;
    // The note clipboard (6 columns x 32 notes, 255 for nothing; null until
    // the first note copy), the kind of the last copy (VoletaClipboardKind)
    // and an sfx range marked to move at the next sfx paste
    // (runtime/sfx_clipboard.h).
    KeshBitmap *note_clipboard;
    int32_t clipboard_kind;
    int32_t sfx_move_pending, sfx_move_first, sfx_move_last;
    // The text last pasted or sent to "@clip" by printh, in its escaped
    // form (owned, kesh_malloc; null none); the time of the last reset
    // (ctrl-r, extcmd "reset").
    char *clipboard_text;
    int32_t last_reset_ms;
    // The download client's state (VoletaDownloadState; player/download.h
    // holds the rest of the client).
    int32_t download_state;

    // Settings the run reads; the player reads them from config.txt and
    // the command line, and the config command changes some of them.
    int32_t volume;  // 0..256; 0 follows the framework's sound volume
    int32_t gif_reset_mode;
    int32_t host_framerate_control;
    int32_t vantry_filter;
    int32_t gui_theme;
    int32_t tab_width;
    int32_t draw_tabs;
    int32_t enable_gpio;
    int32_t global_api;
    int32_t displays_x, displays_y;
};

extern VoletaRun prun;

// Zeroes prun.
void voleta_reset_run_state();
