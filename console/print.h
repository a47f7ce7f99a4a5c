// The print engine: text drawn into a draw target with a bit-mask font,
// interpreted one item at a time (a glyph, or a control code with its
// parameter bytes: console/print_codes.cpp), pausing for frames and resuming
// on later slices.
//
// A font is 2048 bytes: glyph c is bytes 8c .. 8c + 7, one byte per row from
// the top, bit j lighting column j (bit 0 the leftmost). Glyph 0's place is
// the header: 0 character width, 1 width of characters 128-255, 2 character
// height, 3 x offset, 4 y offset, 5 flags, 6 tab width (0: 16). With flag
// FONT_ADJUST each character c has a nibble in byte c / 2 (the low one for
// even c): bits 0-2 a signed width adjustment, bit 3 raises the glyph a row.
// The default font is built from the system-font pod (font_pod); a cart's
// own font lives at console memory 0x5600.
#pragma once

#include <cstdint>

struct KeshBitmap;
struct KeshPod;

// Font header flags (byte 5).
constexpr int FONT_ADJUST = 1;      // per-character width adjustments
constexpr int FONT_TAB_HOME = 2;    // tab stops measured from the print home x
// Mode flags of voleta_print_text.
constexpr int PRINT_WRAP = 0x10;    // a new line at the right margin
constexpr int PRINT_SCROLL = 0x20;  // scroll the screen at the bottom
constexpr int PRINT_SLICED = 0x40;  // a cart's print: stops with the slice's budget
constexpr int PRINT_OUT_OF_SLICE = -1;  // voleta_print_text: a PRINT_SLICED print stopped
// Draw flags of draw_character.
constexpr int GLYPH_PAD = 1;    // the pad column and row apply
constexpr int GLYPH_RAISE = 8;  // drawn one row higher

// The single print in progress; a paused print keeps its text here until a
// later slice resumes it. Zeroed at start-up and by every new print.
struct VoletaPrintContext {
    uint8_t *text;          // the copy: the text, a newline or 0, three more 0; owned
    int32_t pos;            // the item being interpreted, an index into text
    int32_t end;            // the end of the given text
    const uint8_t *font;    // 2048 bytes: bitwise_font_dat or console memory 0x5600
    int32_t scroll;         // PRINT_SCROLL given
    int32_t wrap;           // wrap at right_margin
    int32_t right_margin;   // the target's clip x1 at the start
    int32_t home_x;         // where a new line starts
    int32_t home_y;
    int32_t foreground;
    int32_t background;
    KeshBitmap *target;
    int32_t line_height;    // the tallest glyph of the current line, 0 none
    int32_t delay_frames;   // frames still to wait
    int32_t wide, tall, stripey, dotted, pad, solid, invert;
    int32_t char_w;         // character width
    int32_t wide_w;         // width of characters 128-255
    int32_t char_h;
    int32_t saved_x, saved_y;  // origin of the last glyph drawn
    int32_t last_advance;      // width of the last glyph drawn
    int32_t tab_w;             // 0: the font's
    int32_t decoration;        // the next glyph is drawn off the cursor, which then returns
    int32_t repeat;            // further interpretations of the current item
    int32_t offset_x, offset_y;
    int32_t char_delay;        // frames to wait after each glyph
    int32_t sliced;            // PRINT_SLICED given
};

extern VoletaPrintContext print_context;
// The largest cursor x and y seen during a print; the caller seeds them.
extern int32_t print_max_x, print_max_y;
// The system-font pod (256 glyph bitmaps) the default font is built from;
// null leaves every glyph blank.
extern KeshPod *font_pod;
// The default font, built once from font_pod.
extern uint8_t bitwise_font_dat[2048];
extern int bitwise_font_inited;

// Zeroes the print context (start-up), freeing a text copy.
void init_print_context();
// Builds bitwise_font_dat from font_pod the first time it is called: rows
// of 8 bits from the items' non-zero pixels, then header bytes 0-4 :=
// 4, 8, 6, 0, 0. Missing or non-bitmap items leave their glyphs blank.
void init_bitwise_font();
// Loads the print attributes (0x5F58-0x5F5B, unless 0x5F36 bit 4), the font
// and its sizes into the print context.
void reset_print_context();

// Prints length bytes of text into the target at the console cursor; mode
// PRINT_WRAP, PRINT_SCROLL and PRINT_SLICED; colours: low nibble
// foreground, high nibble background. A paused print in progress is
// abandoned. 0 when the text is done (also for a null text or a copy that
// cannot be had); non-zero when it paused, to be resumed by
// continue_print_text: PRINT_OUT_OF_SLICE when a PRINT_SLICED print has
// charged more than the slice holds (no frame to end; the next slice goes
// on with it).
int voleta_print_text(KeshBitmap *target, const char *text, int length, int mode, int colours);
// Called at the start of every slice: 0 when no print is pending or it has
// finished now; non-zero while it is still paused.
int continue_print_text();
// Frees the text copy: a paused print is dropped.
void destroy_print_buffer();

// Interprets the item at the context's position (console/print_codes.cpp)
// and moves past it. Non-zero when the print must pause.
int voleta_print_char(VoletaPrintContext *p);
// Draws character c of the font in use at the cursor: its width (the wide
// width from 128, adjusted with FONT_ADJUST), the character height and its
// rows. draw_character's result.
int print_glyph(VoletaPrintContext *p, int c);
// Draws one glyph of 8 row bytes, w x h before scaling, at the cursor
// (wrapping and scrolling first) and moves the cursor past it. 1 when the
// print must pause after it (per-character delay), else 0.
int draw_character(VoletaPrintContext *p, const uint8_t *rows, int w, int h, int flags);
// The tab width: the context's, else the font's byte 6, else 16.
int get_active_print_tab_w(const VoletaPrintContext *p);
