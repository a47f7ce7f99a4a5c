// The print engine: the default font, the print context, the print call and
// its resumption, and glyph drawing.
#include "console/print.h"

#include <algorithm>
#include <cstring>

#include "console/gfx_pixel.h"
#include "console/map.h"
#include "console/mem.h"
#include "console/print_screen.h"
#include "console/registers.h"
#include "console/run.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "vm/lua.h"

// The one print in progress. Its text buffer is heap memory freed by destroy_print_buffer.
VoletaPrintContext print_context;
int32_t print_max_x, print_max_y;
KeshPod *font_pod;
// The default font in the cart font's layout: 8 bytes for each of 256 glyphs, with the header
// written over glyph 0.
uint8_t bitwise_font_dat[2048];
int bitwise_font_inited;

namespace {

int peek(int address)
{
    return voleta_peek(&pstate, pstate.ram_cart, address);
}

// Runs items until the text ends or one pauses; the print's result.
int run_print(VoletaPrintContext *p)
{
    // Each item may consume several bytes. The loop stops early when an item pauses or when a
    // sliced print runs out of cycles.
    while (p->text[p->pos]) {
        int from = p->pos;
        int paused = voleta_print_char(p);
        // Charges one cycle per byte the item consumed, with a minimum of one.
        spend_cpu(std::max(1, p->pos - from));
        // A paused print keeps its buffer so that continue_print_text can resume it.
        if (paused)
            return paused;
        // Repeats and scrolls cost the host far more than the text's
        // length: a cart's print that has charged more than the slice
        // holds carries on in the next slice, before the program does.
        if (p->sliced && p->text[p->pos] && cpu_cycles_slice > cpu_cycles_slice_max)
            return PRINT_OUT_OF_SLICE;
    }
    // Once finished, the buffer is freed, and continue_print_text then returns 0.
    destroy_print_buffer();
    return 0;
}

}  // namespace

void init_print_context()
{
    destroy_print_buffer();
    print_context = VoletaPrintContext{};
}

void init_bitwise_font()
{
    // Built only once, so later changes to font_pod are not picked up.
    if (bitwise_font_inited)
        return;
    bitwise_font_inited = 1;
    std::memset(bitwise_font_dat, 0, sizeof bitwise_font_dat);
    // Without font_pod, every glyph stays blank. Each glyph bitmap becomes up to 8 row bytes, with
    // bit x set when column x is lit.
    for (int c = 0; font_pod && c < 256; c++) {
        const KeshBitmap *b = (const KeshBitmap *)cpod_get_item(font_pod, c, KESH_ITEM_BITMAP);
        if (!b)
            continue;
        int w = std::min(b->width, 8), h = std::min(b->height, 8);
        for (int y = 0; y < h; y++) {
            int bits = 0;
            for (int x = 0; x < w; x++) {
                // 32-bit bitmaps are read as words and all others as bytes. Any non-zero pixel
                // counts as lit.
                bool lit = b->bits == 32 ? ((const uint32_t *)b->rows[y])[x] != 0 : b->rows[y][x] != 0;
                bits |= lit << x;
            }
            bitwise_font_dat[8 * c + y] = (uint8_t)bits;
        }
    }
    // Header in glyph 0's place, matching the five bytes read by reset_print_context: width 4,
    // wide width 8, height 6, offsets 0 and 0.
    const uint8_t header[5] = {4, 8, 6, 0, 0};
    std::memcpy(bitwise_font_dat, header, sizeof header);
}

void reset_print_context()
{
    VoletaPrintContext *p = &print_context;
    int attrs = peek(REG_PRINT_ATTRS);
    p->font = bitwise_font_dat;
    // Bit 0 enables bits 1-7 of the attributes register. Bit 7 switches to the cart's font at
    // 0x5600 in ram.
    if (attrs & 1) {
        p->pad = attrs >> 1 & 1;
        p->wide = attrs >> 2 & 1;
        p->tall = attrs >> 3 & 1;
        p->solid = attrs >> 4 & 1;
        p->invert = attrs >> 5 & 1;
        p->stripey = attrs >> 6 & 1;
        if (attrs & 0x80)
            p->font = pstate.ram + ADDR_CUSTOM_FONT;
    } else {
        p->pad = 1;
        p->wide = p->tall = p->solid = p->invert = p->stripey = 0;
    }
    p->dotted = 0;
    p->tab_w = 0;
    p->char_w = p->font[0];
    p->wide_w = p->font[1];
    p->char_h = p->font[2];
    p->offset_x = p->font[3];
    p->offset_y = p->font[4];
    // A font whose first three bytes are all zero falls back to 8x8.
    if (!p->char_w && !p->wide_w && !p->char_h)
        p->char_w = p->wide_w = p->char_h = 8;
    // With this feature bit set, the size, wide and offset registers are ignored.
    if (peek(REG_FEATURES) & FEATURE_OUT_OF_RANGE)
        return;
    int size = peek(REG_PRINT_SIZE), wide = peek(REG_PRINT_WIDE), offset = peek(REG_PRINT_OFFSET);
    // Each nibble overrides only when it is non-zero: size 0x76 gives width 6 and height 7.
    if (size & 15)
        p->char_w = size & 15;
    if (size >> 4)
        p->char_h = size >> 4;
    if (wide & 15)
        p->wide_w = wide & 15;
    // The high nibble n sets the tab width to 4n + 4, so 3 gives 16.
    if (wide >> 4)
        p->tab_w = 4 * (wide >> 4) + 4;
    if (offset & 15)
        p->offset_x = offset & 15;
    if (offset >> 4)
        p->offset_y = offset >> 4;
}

int voleta_print_text(KeshBitmap *target, const char *text, int length, int mode, int colours)
{
    if (!text || !target)
        return 0;
    init_bitwise_font();
    destroy_print_buffer();
    VoletaPrintContext *p = &print_context;
    *p = VoletaPrintContext{};
    length = std::max(length, 0);
    // The spare bytes leave room for the newline written at text[length].
    p->text = (uint8_t *)kesh_malloc((size_t)length + 4);
    if (!p->text)
        return 0;
    std::memcpy(p->text, text, (size_t)length);
    reset_print_context();
    p->pos = 0;
    p->end = length;
    p->target = target;
    p->scroll = mode & PRINT_SCROLL;
    p->wrap = mode & PRINT_WRAP;
    p->sliced = mode & PRINT_SLICED;
    // Wrapping uses the target's right clip edge as its margin. Home x comes from the state, and
    // home y from the current cursor.
    p->right_margin = target->clip_x1;
    p->home_x = pstate.print_home_x;
    p->home_y = pstate.cursor_y;
    p->foreground = colours & 15;
    p->background = colours >> 4 & 15;
    p->last_advance = p->char_w;
    // Unless the feature bit forbids it, a '\n' follows the text.
    if (!(peek(REG_FEATURES) & FEATURE_NO_NEWLINE))
        p->text[length] = '\n';
    return run_print(p);
}

int continue_print_text()
{
    VoletaPrintContext *p = &print_context;
    if (!p->text)
        return 0;
    // A character delay holds the print: each call returns 1, still busy, until delay_frames
    // reaches 0.
    if (p->delay_frames > 0) {
        p->delay_frames--;
        return 1;
    }
    return run_print(p);
}

void destroy_print_buffer()
{
    kesh_free(print_context.text);
    print_context.text = nullptr;
}

int get_active_print_tab_w(const VoletaPrintContext *p)
{
    if (p->tab_w)
        return p->tab_w;
    // The register's width is used first, then font byte 6, then 16.
    return p->font[6] ? p->font[6] : 16;
}

int print_glyph(VoletaPrintContext *p, int c)
{
    // Glyphs 128 and up use the wide width.
    int w = c >= 128 ? p->wide_w : p->char_w;
    int flags = GLYPH_PAD;
    if (p->font[5] & FONT_ADJUST) {
        // With the adjust flag in font byte 5, glyph c has a nibble at byte c/2 (the high nibble
        // for odd c). Bits 0-2 change the width by -4 to 3, and bit 3 raises the glyph one pixel.
        // Nibble 6 gives ((6 + 4) & 7) - 4 = -2.
        int nibble = p->font[c / 2] >> (c & 1) * 4 & 15;
        w += ((nibble + 4) & 7) - 4;
        if (nibble & 8)
            flags |= GLYPH_RAISE;
    }
    // Glyph c's row bytes begin at byte 8c.
    return draw_character(p, p->font + 8 * c, w, p->char_h, flags);
}

int draw_character(VoletaPrintContext *p, const uint8_t *rows, int w, int h, int flags)
{
    KeshBitmap *t = p->target;
    // Decorations skip wrapping, scrolling and saving the cursor. Afterwards the cursor returns to
    // where the last ordinary glyph was drawn.
    if (!p->decoration) {
        p->saved_x = pstate.cursor_x;
        p->saved_y = pstate.cursor_y;
        // Wraps when the glyph would cross the margin. The line advances by the tallest glyph
        // drawn on it, or by char_h when none was.
        if (p->wrap && pstate.cursor_x > p->right_margin - w) {
            pstate.cursor_x = p->home_x;
            pstate.cursor_y += p->line_height ? p->line_height : p->char_h;
            p->line_height = 0;
        }
        if (p->scroll) {
            int tall_h = p->tall || p->dotted ? 2 * h : h;
            // Scrolls the screen so the glyph fits within the 128 rows below camera_y.
            int limit = pstate.camera_y + 128 - tall_h - p->offset_y;
            if (pstate.cursor_y > limit)
                scroll_immediate_mode_screen(pstate.cursor_y - limit);
        }
    }
    const VoletaInk ink = voleta_ink();
    const int colour = pstate.draw_pal[p->foreground & 15];

    // Scale and step: x scale xs, y scale ys, drawing every x step-th column
    // and y step-th row (stripey and dotted leave gaps).
    int xs = 1, ys = 1, xstep = 1, ystep = 1;
    if (p->dotted) {
        xs = ys = xstep = ystep = 2;
    } else {
        int step = p->stripey ? 2 : 1;
        if (p->wide)
            xs = 2, xstep = step;
        if (p->tall)
            ys = 2, ystep = step;
    }
    const int drawn_w = w * xs, drawn_h = h * ys;
    const int pad = flags & GLYPH_PAD ? p->pad : 0;
    const int pad_x = pad * xs, pad_y = pad * ys;
    const int ox = pstate.cursor_x + p->offset_x - pstate.camera_x;
    const int oy = pstate.cursor_y + p->offset_y - pstate.camera_y - (flags & GLYPH_RAISE ? 1 : 0);

    // The background also covers the pad column to the left and the pad row above.
    if (p->solid && drawn_w + pad_x > 0 && drawn_h + pad_y > 0)
        draw_rectfill(t, ox - pad_x, oy - pad_y, ox + drawn_w - 1, oy + drawn_h - 1,
                      pstate.draw_pal[p->background & 15]);

    // Glyph pixels: column c (from -pad_x) reads bit ((c + 8 xs) / xs) mod 32
    // of the row byte shifted to bits 8..15, so the pad column reads bit 7
    // and columns past 8 read bits 16 and up: unlit unless inverted.
    const int rows_used = std::min(h, 8);
    // Limits are in glyph-local coordinates, clipped to the target.
    const int y0 = std::max(-pad_y, t->clip_y0 - oy), y1 = std::min(drawn_h, t->clip_y1 - oy);
    const int x0 = std::max(-pad_x, t->clip_x0 - ox), x1 = std::min(drawn_w, t->clip_x1 - ox);
    const int xshift = xs - 1, yshift = ys - 1;
    // Without inversion and narrower than 24 columns only the row byte's set
    // bits light anything: visit just those.
    const bool sparse = !p->invert && drawn_w <= 24 * xs;
    int r = -pad_y;
    if (r < y0)
        r += (y0 - r + ystep - 1) / ystep * ystep;
    for (; r < y1; r += ystep) {
        // With ys 2, drawn rows 0 and 1 read source row 0, while rows -1 and -2 read -1, the blank
        // pad row.
        int src = ((r + ys) >> yshift) - 1;
        uint8_t *row = t->rows[oy + r];
        if (sparse) {
            unsigned byte = src >= 0 && src < rows_used ? rows[src] : 0;
            for (; byte; byte &= byte - 1) {
                // Set bit b lights columns b*xs to b*xs + xs - 1. byte &= byte - 1 clears the
                // lowest set bit.
                int c0 = __builtin_ctz(byte) * xs;
                for (int c = c0; c < c0 + xs; c += xstep)
                    if (c >= x0 && c < x1)
                        voleta_write(ink, row + (ox + c), colour);
            }
            continue;
        }
        uint32_t bits = src >= 0 && src < rows_used ? (uint32_t)rows[src] << 8 : 0;
        if (p->invert)
            bits = ~bits;
        int c = -pad_x;
        if (c < x0)
            c += (x0 - c + xstep - 1) / xstep * xstep;
        for (; c < x1; c += xstep)
            if (bits >> (((c + 8 * xs) >> xshift) & 31) & 1)
                voleta_write(ink, row + (ox + c), colour);
    }
    voleta_note_drawn(t);
    // Charges half the drawn area, rounding up: a 4x6 glyph costs 12.
    spend_cpu((w * drawn_h * xs + 1) / 2);

    p->last_advance = drawn_w;
    pstate.cursor_x += drawn_w;
    p->line_height = std::max(p->line_height, drawn_h);
    if (p->decoration) {
        pstate.cursor_x = p->saved_x;
        pstate.cursor_y = p->saved_y;
        p->decoration = 0;
    }
    // With a character delay, this glyph ends the run and returns 1. If char_delay is 3, the next
    // two continue_print_text calls wait and the third resumes.
    if (p->char_delay > 0) {
        p->delay_frames = p->char_delay - 1;
        return 1;
    }
    return 0;
}
