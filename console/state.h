// The console machine's state: the raw 64 KiB of console memory, the decoded
// copies that drawing, the map, the mixer and input use directly, the
// displays and banks, the buttons and the input mapping, the message line
// and error text, and the cart heap's accounting. One global record,
// pstate: the fields of pstate (and of app) that the console writes or
// reads; the layers above keep theirs in editors/state.h, cart/state.h,
// runtime/state.h and player/state.h.
#pragma once

#include <cstdint>

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "record/cart.h"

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

    // The machine: the player runs a cart while machine_mode is
    // MACHINE_RUNNING and cart_running is set (0 for a typed command).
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
    // The pause menu's hold on the buttons: its page (VoletaPauseState), and
    // set while it closes into a resumed cart. The player's menu sets them.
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
