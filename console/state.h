// The console state: the raw 64 KiB of console memory, the decoded copies
// that drawing, the map, the mixer and input use directly, the displays and
// banks, and the cart heap's accounting. One global record, pstate.
//
// Other subsystems add their own fields here as they are built.
#pragma once

#include <cstdint>

#include "audio/history.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "record/cart.h"

struct KeshThread;

// Formats of the 256-byte pages of console memory (mem_section): how a
// block operation reaches a page's bytes.
enum {
    MEM_BYTE_PATH = 0,     // through voleta_poke and voleta_peek
    MEM_SPRITE_SOURCE = 1, // the record's sprite source, two pixels a byte
    MEM_DRAW_TARGET = 2,   // draw_target, two pixels a byte
    MEM_BANK_BITMAP = 4,   // 4 + b: vbank_bitmap[b], two pixels a byte
    MEM_MAP = 8,           // the record's map, one cell a byte
    MEM_RAM_LOW = 9,       // ram itself: general-purpose memory
    MEM_RAM_HIGH = 10,     // ram itself: a raw bank
};
// Formats with this bit keep one byte per console byte.
constexpr int MEM_BYTE_STORAGE = 8;

// pstate.machine_mode: what the machine shows and runs.
enum VoletaMachineMode {
    MACHINE_CONSOLE = 0,  // the console's text screen: typed commands, a stopped program
    MACHINE_RUNNING = 1,  // a program runs (a cart while cart_running is set)
    MACHINE_BOOT = 2,     // the boot sequence
    MACHINE_SPLASH = 3,   // the splash picture before the boot
};

// pstate.pause_state: the pause menu's page, which holds the buttons
// while it is open.
enum VoletaPauseState {
    PAUSE_MENU_CLOSED = 0,
    PAUSE_MENU_MAIN = 1,
    PAUSE_MENU_KEYS = 2,      // key configuration
    PAUSE_MENU_CONTROLS = 3,
    PAUSE_MENU_OPTIONS = 4,
};

struct VoletaState {
    // Console memory. Every state-form write stores its byte in ram first;
    // where a decoded copy exists, reads come from the copy.
    uint8_t ram[0x10000];
    uint8_t mem_section[256];  // the format of each page

    VoletaCart *ram_cart;          // the record behind 0x0000-0x42FF, owned
    KeshBitmap *displays[4];       // 128x128, owned
    int32_t cur_display;           // 0-3
    KeshBitmap *draw_target;       // what 0x6000-0x7FFF and drawing address
    KeshBitmap *vbank_bitmap[4];   // bank b: 0x8000 + 0x2000 b, owned
    int32_t vbank_mode[4];         // non-zero while the bitmap holds the bank

    // Map placement, from 0x5F56 and 0x5F57. Below 0x8000 map_addr is an
    // offset into the map bitmap plus 0x2000; from 0x8000 the map is ram.
    int32_t map_addr, map_w, map_h;
    // The sheet while it is both draw target and sprite source, else null:
    // drawing into it leaves map rows 32-63 behind (shared_map_stale) until
    // voleta_sync_stale_map brings them up to date.
    KeshBitmap *shared_sheet;
    int32_t shared_map_stale;

    // Registers 0x5F00-0x5F7F, decoded.
    int32_t draw_pal[16];
    int32_t screen_pal[16];
    int32_t clip_rect[4];  // x0, y0, x1, y1; the ends exclusive
    int32_t print_home_x;
    int32_t pen;
    int32_t cursor_x, cursor_y;
    int32_t camera_x, camera_y;
    int32_t screen_mode;
    int32_t fill_pattern;  // bits 0-15 the pattern, 16-23 flags
    int32_t colour_arg_mode;
    int32_t line_pending;
    int32_t line_end_x, line_end_y;
    int32_t button_state[8][8];  // player, button: held 0/1
    int32_t bitplane_raw, bitplane_write_mask, bitplane_read_mask;
    int32_t second_pal[16];
    // Rows the console's carriage return moves down: 6 outside a print.
    int32_t print_line_height;

    // Drawing: the inverse-fill flag of filled ovals, which the cart API
    // sets for each call, and the player's TV-frame option (one display).
    int32_t inverse_fill;
    int32_t tv_frame;
    // tline's cell size in bits of the map position (8 << it); 0 means 13.
    int32_t tline_precision;

    // Cart data words behind 0x5E00-0x5EFF; dirty once a write changes one.
    int32_t cart_data[64];
    int32_t cart_data_dirty;

    // Cart heap: charges of live VM blocks, the compiled program's charge,
    // and the flags the allocator raises.
    int32_t cart_heap_used;
    int32_t cart_code_size;
    int32_t compiling_program;
    int32_t out_of_memory_pending;
    int32_t host_alloc_error;

    // Cycles charged through spend_cpu since the last flip.
    int32_t api_cycles;

    // The machine: the player runs a cart while machine_mode is 1 and
    // cart_running is set (0 for a typed command).
    int32_t machine_mode;
    int32_t cart_running;

    // The player's reset-glitch frame counter: writes to 0x4300-0x5EFF are
    // dropped while it is above 0.
    int32_t reset_glitch;

    // The cart-swap indicator: the other cart file last reached by a
    // partial reload or store, and the indicator's counters.
    char last_reload_file[1024];
    int32_t load_pause_frames;
    int32_t reload_heat;

    // A run without window or sound (-x): console text goes to standard output.
    int32_t headless_run;

    // Display 0 after the screen palette: what is presented and captured.
    KeshBitmap *composed_screen;

    // The machine's frames: the boot step and the busy spinner's frames.
    int32_t boot_frame;
    int32_t busy_frames;
    // The rate the program asked for (prun.fps is the one in force): the
    // buttons' repeats follow it.
    int32_t target_fps;

    // Buttons (console/buttons.h), player by button like button_state, the
    // held array: the held array of the last update, blocked until seen
    // released, newly pressed or repeating (btnp), and frames until the
    // next repeat. The wheel and locked-pointer totals of the last frame.
    int32_t button_previous[8][8];
    int32_t button_blocked[8][8];
    int32_t button_btnp[8][8];
    int32_t button_repeat[8][8];
    int32_t mouse_wheel_x, mouse_wheel_y;
    int32_t mouse_locked_x, mouse_locked_y;
    // The input mapping the player sets from its settings: scancodes of
    // the buttons, 0 for the built-in key (player 0 buttons 0-5, player 1
    // buttons 0-5, the pause button, players 2 and 3); the first controller
    // and how many controllers merge into player 0; buttons 0-5 of every
    // player pressed at random each frame (tests set it).
    int32_t button_keys[25];
    int32_t joystick_index;
    int32_t merge_joysticks;
    int32_t random_buttons;
    // The pause menu's hold on the buttons: its page (0 closed, 1 main page,
    // 2 key configuration, 3 controls, 4 options), and set while it closes
    // into a resumed cart. The player's menu sets them.
    int32_t pause_state, pause_resuming;

    // The message line: its text (at most 255 characters), when it started
    // and ends (kesh_get_time milliseconds) and its colour; the hover text
    // shows only while no message does and is emptied by every draw.
    char message_text[256];
    int32_t message_start_ms, message_end_ms, message_colour;
    char message_hover[256];
    // Every error line of the last run, each with a newline; created on
    // first use, discarded at each compile.
    KeshStream *error_text;
    // When the extended-palette glitch of the frame draw ends (0 none).
    int32_t extpal_glitch_ms;
};

extern VoletaState pstate;

// The player application's record. Other subsystems add their fields.
struct VoletaApp {
    // The player's settings, read from config.txt and written back at exit
    // (player/options.h gives their defaults and keys).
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
    // prun.download_state): the board's address (empty: no board), the worker, when the download started, its purpose
    // (0, or 1 and 2 for .nfo files), the request, the file it writes, where
    // a first list page is kept, and the title of the cart being fetched.
    char bbs_address[256];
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

// A cart's program runs (not a typed command, not the boot or stopped screen).
inline bool voleta_cart_runs()
{
    return pstate.machine_mode == MACHINE_RUNNING && pstate.cart_running;
}

// Zeroes pstate (and the audio registers) and builds the console: its cart
// record, four displays (display 0 the draw target), four raw banks, the
// start page formats, and a new empty loaded cart in entry 0 of the cart
// slot. 0 on success; 1 when memory runs out (nothing is left allocated
// then).
int voleta_create_console_state();
// Frees what voleta_create_console_state made, the loaded cart included,
// and zeroes pstate (and the audio registers).
void voleta_destroy_console_state();

// Stops the record's music and sound effects so the mixer reads it no more,
// then frees it (kesh_free_voleta_cart). Destroying the console's own record
// clears pstate.ram_cart. Null is ignored.
void kesh_destroy_voleta_cart(VoletaCart *cart);
