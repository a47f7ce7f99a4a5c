// The pixel rule, spans and filled rectangles.
#include "console/gfx_pixel.h"

#include <algorithm>
#include <cstring>

#include "console/map.h"

namespace {

constexpr int TRANSPARENT_CHOICE = 16;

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

// Pixels x0..x1 (ordered, inside the bitmap) of row y. Without transparent
// positions the row is a repeating four-byte word, written eight bytes at a
// time between a head and a tail of single pixels.
void fill_span(const VoletaInk &ink, uint8_t *row, int x0, int x1, int y, int colour)
{
    int nibble = ink.pattern >> 4 * (3 - (y & 3)) & 15;
    int choice[4];
    pattern_choices(ink, nibble, colour, choice);
    if ((ink.pattern & PATTERN_TRANSPARENT) && nibble) {
        for (int x = x0; x <= x1; x++) {
            if (choice[x & 3] != TRANSPARENT_CHOICE)
                voleta_write(ink, row + x, choice[x & 3]);
        }
        return;
    }
    uint8_t v[8];
    for (int k = 0; k < 8; k++)
        v[k] = (uint8_t)(choice[k & 3] & ink.rw);
    const uint8_t keep = ink.keep;
    int x = x0;
    for (; x <= x1 && (x & 3); x++)
        row[x] = v[x & 3] | (row[x] & keep);
    uint64_t word;
    std::memcpy(&word, v, 8);
    uint8_t *p = row + x;
    int n = x1 + 1 - x;
    if (keep == 0) {
        for (; n >= 8; n -= 8, p += 8)
            std::memcpy(p, &word, 8);
        if (n >= 4) {
            std::memcpy(p, v, 4);
            n -= 4;
            p += 4;
        }
    } else {
        const uint64_t keep8 = 0x0101010101010101u * keep;
        for (; n >= 8; n -= 8, p += 8) {
            uint64_t old;
            std::memcpy(&old, p, 8);
            old = (old & keep8) | word;
            std::memcpy(p, &old, 8);
        }
        if (n >= 4) {
            uint32_t old;
            std::memcpy(&old, p, 4);
            old = (old & (uint32_t)keep8) | (uint32_t)word;
            std::memcpy(p, &old, 4);
            n -= 4;
            p += 4;
        }
    }
    for (int k = 0; k < n; k++)
        p[k] = v[k] | (p[k] & keep);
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
        fill_span(ink, t->rows[y], xa, xb, y, colour);
    return n;
}

int voleta_span_inv(const VoletaInk &ink, KeshBitmap *t, int xa, int xb, int y, int colour)
{
    if (y < t->clip_y0 || y >= t->clip_y1)
        return 0;
    if (xb < xa)
        std::swap(xa, xb);
    int count = 0;
    int left = std::min(xa - 1, t->clip_x1 - 1), right = std::max(t->clip_x0, xb + 1);
    if (t->clip_x0 <= left) {
        fill_span(ink, t->rows[y], t->clip_x0, left, y, colour);
        count += left - t->clip_x0 + 1;
    }
    if (right <= t->clip_x1 - 1) {
        fill_span(ink, t->rows[y], right, t->clip_x1 - 1, y, colour);
        count += t->clip_x1 - right;
    }
    return count;
}

int voleta_span_rows(const VoletaInk &ink, KeshBitmap *t, int xa, int ya, int xb, int yb,
                     int colour)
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
        fill_span(ink, t->rows[y], xa, xb, y, colour);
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
