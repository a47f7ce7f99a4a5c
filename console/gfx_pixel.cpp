// The pixel rule, spans and filled rectangles.
#include "console/gfx_pixel.h"

#include <algorithm>
#include <cstring>

#include "console/map.h"

namespace {

constexpr int TRANSPARENT_CHOICE = 16;

// Sixteen pixel bytes, written and read as one (unaligned) block.
typedef uint8_t Block __attribute__((vector_size(16)));

// The colour of each of the four pattern columns for one row or column's
// nibble (its bit 3 for column 0): the first colour for a clear bit, the
// second for a set one, or the transparent marker.
void pattern_choices(const VoletaInk &ink, int nibble, int colour, int choice[4])
{
    bool transparent = ink.pattern & PATTERN_TRANSPARENT;
    for (int k = 0; k < 4; k++) {
        bool set = nibble >> (3 - k) & 1;
        choice[k] = !set ? colour & 15 : transparent ? TRANSPARENT_CHOICE : colour >> 4 & 15;
    }
}

// What spans of the colour write on rows of pattern row y & 3.
VoletaSpanRow span_row(const VoletaInk &ink, int y, int colour)
{
    VoletaSpanRow r;
    int nibble = ink.pattern >> 4 * (3 - (y & 3)) & 15, choice[4];
    pattern_choices(ink, nibble, colour, choice);
    r.transparent = (ink.pattern & PATTERN_TRANSPARENT) && nibble;
    for (int k = 0; k < 16; k++)
        r.colours[k] = (uint8_t)(choice[k & 3] & ink.rw);
    for (int k = 0; k < 4; k++)
        r.choice[k] = (int8_t)choice[k];
    return r;
}

// Pixels x0..x1 (ordered, inside the bitmap) of a row. Without transparent
// positions the row repeats every four pixels: after single pixels up to a
// multiple of four it is written a block of sixteen at a time, then four,
// then the tail pixel by pixel.
void write_row(const VoletaInk &ink, const VoletaSpanRow &r, uint8_t *row, int x0, int x1)
{
    if (r.transparent) {
        for (int x = x0; x <= x1; x++) {
            if (r.choice[x & 3] != TRANSPARENT_CHOICE)
                voleta_write(ink, row + x, r.choice[x & 3]);
        }
        return;
    }
    Block colours;
    std::memcpy(&colours, r.colours, 16);
    const uint8_t keep = ink.keep;
    int x = x0;
    for (; x <= x1 && (x & 3); x++)
        row[x] = colours[x & 3] | (row[x] & keep);
    uint8_t *p = row + x;
    int n = x1 + 1 - x;
    if (keep == 0) {
        for (; n >= 16; n -= 16, p += 16)
            std::memcpy(p, &colours, 16);
        for (; n >= 4; n -= 4, p += 4)
            std::memcpy(p, &colours, 4);
    } else {
        Block kept;
        std::memset(&kept, keep, 16);
        for (; n >= 16; n -= 16, p += 16) {
            Block old;
            std::memcpy(&old, p, 16);
            old = (old & kept) | colours;
            std::memcpy(p, &old, 16);
        }
    }
    for (int k = 0; k < n; k++)
        p[k] = colours[k & 3] | (p[k] & keep);
}

// The complement of xa..xb (ordered) in row y's clipped part.
int write_row_inv(const VoletaInk &ink, const VoletaSpanRow &r, KeshBitmap *t, int xa, int xb, int y)
{
    int count = 0;
    int left = std::min(xa - 1, t->clip_x1 - 1), right = std::max(t->clip_x0, xb + 1);
    if (t->clip_x0 <= left) {
        write_row(ink, r, t->rows[y], t->clip_x0, left);
        count += left - t->clip_x0 + 1;
    }
    if (right <= t->clip_x1 - 1) {
        write_row(ink, r, t->rows[y], right, t->clip_x1 - 1);
        count += t->clip_x1 - right;
    }
    return count;
}

// The part of xa..xb (ordered) inside the clip columns, or false.
bool clip_columns(const KeshBitmap *t, int &xa, int &xb)
{
    xa = std::max(xa, t->clip_x0);
    xb = std::min(xb, t->clip_x1 - 1);
    return xa <= xb;
}

}  // namespace

int voleta_clip_span(const KeshBitmap *t, int &xa, int &xb, int y)
{
    if (y < t->clip_y0 || y >= t->clip_y1)
        return 0;
    if (xb < xa)
        std::swap(xa, xb);
    return clip_columns(t, xa, xb) ? xb - xa + 1 : 0;
}

int voleta_span(const VoletaInk &ink, KeshBitmap *t, int xa, int xb, int y, int colour)
{
    int n = voleta_clip_span(t, xa, xb, y);
    if (n)
        write_row(ink, span_row(ink, y, colour), t->rows[y], xa, xb);
    return n;
}

int voleta_span_inv(const VoletaInk &ink, KeshBitmap *t, int xa, int xb, int y, int colour)
{
    if (y < t->clip_y0 || y >= t->clip_y1)
        return 0;
    return write_row_inv(ink, span_row(ink, y, colour), t, std::min(xa, xb), std::max(xa, xb), y);
}

int voleta_span_rows(const VoletaInk &ink, KeshBitmap *t, int xa, int ya, int xb, int yb,
                     int colour)
{
    return voleta_brush_rows(voleta_brush(ink, colour), t, xa, ya, xb, yb);
}

VoletaBrush voleta_brush(const VoletaInk &ink, int colour)
{
    VoletaBrush b;
    b.ink = ink;
    for (int k = 0; k < 4; k++)
        b.rows[k] = span_row(ink, k, colour);
    return b;
}

int voleta_brush_span(const VoletaBrush &b, KeshBitmap *t, int xa, int xb, int y)
{
    int n = voleta_clip_span(t, xa, xb, y);
    if (n)
        write_row(b.ink, b.rows[y & 3], t->rows[y], xa, xb);
    return n;
}

int voleta_brush_span_inv(const VoletaBrush &b, KeshBitmap *t, int xa, int xb, int y)
{
    if (y < t->clip_y0 || y >= t->clip_y1)
        return 0;
    return write_row_inv(b.ink, b.rows[y & 3], t, std::min(xa, xb), std::max(xa, xb), y);
}

int voleta_brush_rows(const VoletaBrush &b, KeshBitmap *t, int xa, int ya, int xb, int yb)
{
    if (xb < xa)
        std::swap(xa, xb);
    if (yb < ya)
        std::swap(ya, yb);
    // Rows outside the clip add nothing: only the clipped ones are visited.
    ya = std::max(ya, t->clip_y0);
    yb = std::min(yb, t->clip_y1 - 1);
    if (ya > yb || !clip_columns(t, xa, xb))
        return 0;
    for (int y = ya; y <= yb; y++)
        write_row(b.ink, b.rows[y & 3], t->rows[y], xa, xb);
    return (xb - xa + 1) * (yb - ya + 1);
}

void putpixel(KeshBitmap *t, int x, int y, int colour, int32_t pattern)
{
    VoletaInk ink = voleta_ink();
    ink.pattern = pattern;
    voleta_note_drawn(t);
    voleta_plot(ink, t, x, y, colour);
}

void putpixel_noclip(KeshBitmap *t, int x, int y, int colour, int32_t pattern)
{
    if (x < 0 || y < 0 || x >= t->width || y >= t->height)
        return;
    VoletaInk ink = voleta_ink();
    ink.pattern = pattern;
    voleta_note_drawn(t);
    voleta_write_patterned(ink, t->rows[y] + x, x, y, colour);
}

int draw_hline(KeshBitmap *t, int xa, int xb, int y, int colour)
{
    voleta_note_drawn(t);
    return voleta_span(voleta_ink(), t, xa, xb, y, colour);
}

int draw_hline_inv(KeshBitmap *t, int xa, int xb, int y, int colour)
{
    voleta_note_drawn(t);
    return voleta_span_inv(voleta_ink(), t, xa, xb, y, colour);
}

int draw_vline(KeshBitmap *t, int x, int ya, int yb, int colour)
{
    if (x < t->clip_x0 || x >= t->clip_x1)
        return 0;
    if (yb < ya)
        std::swap(ya, yb);
    ya = std::max(ya, t->clip_y0);
    yb = std::min(yb, t->clip_y1 - 1);
    if (ya > yb)
        return 0;
    voleta_note_drawn(t);
    VoletaInk ink = voleta_ink();
    // The column's bits of the four pattern rows, as a nibble (row 0 in bit 3).
    int bits = ink.pattern >> (3 - (x & 3));
    int nibble = (bits >> 9 & 8) | (bits >> 6 & 4) | (bits >> 3 & 2) | (bits & 1);
    int choice[4];
    pattern_choices(ink, nibble, colour, choice);
    uint8_t *p = t->rows[ya] + x;
    for (int y = ya; y <= yb; y++, p += t->width) {
        if (choice[y & 3] != TRANSPARENT_CHOICE)
            voleta_write(ink, p, choice[y & 3]);
    }
    return yb - ya + 1;
}

int draw_rectfill(KeshBitmap *t, int xa, int ya, int xb, int yb, int colour)
{
    voleta_note_drawn(t);
    return voleta_span_rows(voleta_ink(), t, xa, ya, xb, yb, colour);
}
