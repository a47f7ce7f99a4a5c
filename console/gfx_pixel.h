// The console's pixel rule and the spans built on it: one pixel, horizontal
// spans and their complement, vertical spans, filled rectangles.
//
// Every console drawing operation takes target pixel coordinates (the cart
// API has subtracted the camera) and a colour byte: bits 0-3 the first
// colour, bits 4-7 the second, which set fill-pattern bits select. A pixel
// then becomes ((colour & R & W) | (old & ~W)) & 15, W and R being the write
// and read masks of 0x5F5E. The fill-pattern word's bit 15 is the top-left
// pixel of every 4x4 cell of the target; bit 16 makes set bits transparent.
//
// The operations return the count the cart API charges from: the number of
// positions visited inside the clip, transparent ones included.
#pragma once

#include <cstdint>

#include "console/state.h"

// What an operation reads of the draw state when it starts.
struct VoletaInk {
    int32_t pattern;  // the fill-pattern word
    uint8_t rw;       // R & W: the colour bits that are written
    uint8_t keep;     // ~W & 15: the old bits that stay
};

// Fill-pattern word flags.
constexpr int32_t PATTERN_TRANSPARENT = 0x10000;
constexpr int32_t PATTERN_SPRITES = 0x20000;

// The fill pattern and masks in force now.
inline VoletaInk voleta_ink()
{
    return {pstate.fill_pattern, (uint8_t)(pstate.bitplane_read_mask & pstate.bitplane_write_mask & 15),
            (uint8_t)(~pstate.bitplane_write_mask & 15)};
}

// The pattern bit (0 or 1) of target pixel (x, y).
inline int voleta_pattern_bit(int32_t pattern, int x, int y)
{
    return pattern >> (15 - 4 * (y & 3) - (x & 3)) & 1;
}

// The rule for one pixel byte, the colour already chosen.
inline void voleta_write(const VoletaInk &ink, uint8_t *p, int colour)
{
    *p = (uint8_t)((colour & ink.rw) | (*p & ink.keep));
}

// The rule with the pixel's own pattern bit: the first colour, the second,
// or no write where the bit is set and the pattern transparent. No clip.
inline void voleta_write_patterned(const VoletaInk &ink, uint8_t *p, int x, int y, int colour)
{
    if (voleta_pattern_bit(ink.pattern, x, y)) {
        if (!(ink.pattern & PATTERN_TRANSPARENT))
            voleta_write(ink, p, colour >> 4);
    } else {
        voleta_write(ink, p, colour);
    }
}

// As voleta_write_patterned, inside the target's clip only.
inline void voleta_plot(const VoletaInk &ink, KeshBitmap *t, int x, int y, int colour)
{
    if (x >= t->clip_x0 && x < t->clip_x1 && y >= t->clip_y0 && y < t->clip_y1)
        voleta_write_patterned(ink, t->rows[y] + x, x, y, colour);
}

// What spans of one colour write on rows of one pattern row (y & 3): each
// pattern column's colour bits, repeated over 16 bytes (byte k for
// x & 3 = k & 3), each column's colour or 16 where it is transparent, and
// whether any column is.
struct VoletaSpanRow {
    uint8_t colours[16];
    int8_t choice[4];
    bool transparent;
};

// A colour made ready for the many spans of one operation.
struct VoletaBrush {
    VoletaInk ink;
    VoletaSpanRow rows[4];  // by y & 3
};

// Orders the span xa..xb of row y and cuts it to t's clip; returns its
// length then, 0 when nothing is left.
int voleta_clip_span(const KeshBitmap *t, int &xa, int &xb, int y);
// The horizontal span xa..xb (inclusive, either order) of row y, clipped;
// returns its clipped length.
int voleta_span(const VoletaInk &ink, KeshBitmap *t, int xa, int xb, int y, int colour);
// The parts of row y inside the clip but outside xa..xb; returns their length.
int voleta_span_inv(const VoletaInk &ink, KeshBitmap *t, int xa, int xb, int y, int colour);
// Rows ya..yb (either order) of spans xa..xb, clipped; returns the sum.
int voleta_span_rows(const VoletaInk &ink, KeshBitmap *t, int xa, int ya, int xb, int yb,
                     int colour);

// The same with a brush made once.
VoletaBrush voleta_brush(const VoletaInk &ink, int colour);
int voleta_brush_span(const VoletaBrush &b, KeshBitmap *t, int xa, int xb, int y);
int voleta_brush_span_inv(const VoletaBrush &b, KeshBitmap *t, int xa, int xb, int y);
int voleta_brush_rows(const VoletaBrush &b, KeshBitmap *t, int xa, int ya, int xb, int yb);

// The operations: the fill pattern and masks come from pstate, and the
// target must be an 8-bit bitmap.
// One pixel inside the clip, with the pattern word given.
void putpixel(KeshBitmap *t, int x, int y, int colour, int32_t pattern);
// The same without the clip test; pixels outside the bitmap are still left
// alone. The player itself never calls it.
void putpixel_noclip(KeshBitmap *t, int x, int y, int colour, int32_t pattern);
// The span xa..xb of row y, ends in either order; 0 when nothing lies inside.
int draw_hline(KeshBitmap *t, int xa, int xb, int y, int colour);
// The parts of row y inside the clip but outside xa..xb; 0 when the row is
// outside the clip. The player itself never calls it.
int draw_hline_inv(KeshBitmap *t, int xa, int xb, int y, int colour);
// The span ya..yb of column x, ends in either order.
int draw_vline(KeshBitmap *t, int x, int ya, int yb, int colour);
// Rows ya..yb of spans xa..xb, corners in either order; the summed spans.
int draw_rectfill(KeshBitmap *t, int xa, int ya, int xb, int yb, int colour);
