// Slanted lines, backdrops and the editor's line.
#include "console/gfx_line.h"

#include <algorithm>
#include <cstdlib>

#include "console/gfx_pixel.h"
#include "console/map.h"
#include "framework/platform/keys0.h"

// Each rank 0-15 appears exactly once, so the histogram below counts every pixel in one rank.
const int col_to_b[16] = {0, 1, 3, 5, 4, 2, 11, 15, 7, 12, 13, 9, 8, 6, 10, 14};

namespace {

// (a / s) rounded down, for a, s > 0, as the fixed-point quotient it is
// taken from: ((a * 65536) / s) >> 16.
int64_t steps_to(int64_t a, int64_t s)
{
    return (a * 65536 / s) >> 16;
}

}  // namespace

VoletaLineSteps voleta_line_steps(const KeshBitmap *t, int x0, int y0, int x1, int y1)
{
    // Running downward keeps dy and ystep non-negative; only xstep can be negative.
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int64_t dx = (int64_t)x1 - x0, dy = (int64_t)y1 - y0;
    // The longer axis moves one whole pixel a step: (0,0)-(3,1) gives n = 3, xstep 65536, ystep
    // 21845.
    int64_t n = std::max<int64_t>(dx < 0 ? -dx : dx, dy);
    // n = 0 is a single point with zero steps.
    int64_t xstep = n ? dx * 65536 / n : 0, ystep = n ? dy * 65536 / n : 0;
    VoletaLineSteps s = {(int32_t)n, 0, 0, 0, 0, (int32_t)xstep, (int32_t)ystep};
    const int64_t cx0 = t->clip_x0, cy0 = t->clip_y0, cx1 = t->clip_x1, cy1 = t->clip_y1;
    if (y1 < cy0 || y0 >= cy1 || (x0 < cx0 && x1 < cx0) || (x0 >= cx1 && x1 >= cx1))
        return s;
    // Pixel centres; every range below is the exact set of steps whose
    // pixel lies inside on that side (the divisors are never 0 here).
    int64_t X = (int64_t)x0 * 65536 + 32768, Y = (int64_t)y0 * 65536 + 32768;
    int64_t first = 0, last = n;
    // The first step whose y reaches cy0: y0 = 0, cy0 = 2, ystep 65536 gives steps_to(98303,
    // 65536) + 1 = 2, and step 2 lies at y 163840, pixel row 2.
    if (y0 < cy0)
        first = std::max<int64_t>(0, steps_to(cy0 * 65536 - Y - 1, ystep) + 1);
    // The last step still above row cy1.
    if (y1 >= cy1)
        last = std::min(last, steps_to(cy1 * 65536 - Y - 1, ystep));
    // A line starting left of the clip enters at its left edge, one starting right of it at its
    // right edge, where -xstep keeps the divisor positive.
    if (x0 < cx0)
        first = std::max(first, steps_to(cx0 * 65536 - X - 1, xstep) + 1);
    else if (x0 >= cx1)
        first = std::max(first, steps_to(X - cx1 * 65536, -xstep) + 1);
    // Then the step at which it leaves through the opposite edge, if it reaches it.
    if (x0 < cx1 && x1 >= cx1)
        last = std::min(last, steps_to(cx1 * 65536 - X - 1, xstep));
    if (x0 >= cx0 && x1 < cx0)
        last = std::min(last, steps_to(X - cx0 * 65536, -xstep));
    s.first = (int32_t)first;
    // The count is 0 or negative when the ranges miss each other, as for a line passing outside a
    // corner of the clip.
    s.count = (int32_t)(last - first + 1);
    if (s.count > 0) {
        s.x = (int32_t)(X + first * xstep);
        s.y = (int32_t)(Y + first * ystep);
    }
    return s;
}

int draw_line(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour)
{
    VoletaLineSteps s = voleta_line_steps(t, x0, y0, x1, y1);
    // Nothing is marked drawn when no step is visible.
    if (s.count <= 0)
        return s.count;
    voleta_note_drawn(t);
    const VoletaInk ink = voleta_ink();
    int32_t x = s.x, y = s.y;
    for (int i = 0; i < s.count; i++, x += s.xstep, y += s.ystep) {
        // The shifts floor the 16.16 position to its pixel; the solved range keeps px and py
        // inside the clip.
        int px = x >> 16, py = y >> 16;
        voleta_write_patterned(ink, t->rows[py] + px, px, py, colour);
    }
    return s.count;
}

void draw_tinted_rect_adaptive(KeshBitmap *t, int x0, int y0, int x1, int y1, int mode)
{
    if (x1 < x0 || y1 < y0)
        return;
    // Kept inside the bitmap: a rectangle reaching past it darkens its part.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, t->width - 1);
    y1 = std::min(y1, t->height - 1);
    if (x1 < x0 || y1 < y0)
        return;
    // Tables are indexed by colour, not by rank: plain turns 0-5 into 0 and 6-15 into 1.
    static const uint8_t plain[16] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    static const uint8_t lighter[16] = {0, 0, 0, 0, 0, 0, 1, 5, 1, 5, 5, 5, 1, 1, 1, 5};
    uint8_t adaptive[16];
    const uint8_t *table = plain;
    if (mode == 1 && keshkey[SCANCODE_LSHIFT]) {
        table = lighter;
    } else if (mode == 1) {
        // About two thirds of the area, its darker colours, become 0.
        int by_rank[16] = {};
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                by_rank[col_to_b[t->rows[y][x] & 15]]++;
        // A 10 x 9 rectangle has a goal of 60 of its 90 pixels.
        int goal = (x1 - x0 + 1) * (y1 - y0 + 1) * 2 / 3;
        // Ranks below best become 0; best starts at 2, covering ranks 0 and 1, and each later f
        // strictly closer to the goal replaces it, so the first of equal misses wins.
        int below = by_rank[0] + by_rank[1], best = 2, best_miss = std::abs(below - goal);
        for (int f = 3; f <= 15; f++) {
            below += by_rank[f - 1];
            if (std::abs(below - goal) < best_miss) {
                best = f;
                best_miss = std::abs(below - goal);
            }
        }
        for (int c = 0; c < 16; c++)
            adaptive[c] = col_to_b[c] < best ? 0 : 1;
        table = adaptive;
    }
    voleta_note_drawn(t);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            t->rows[y][x] = table[t->rows[y][x] & 15];
}

int draw_line_editor(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour)
{
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int64_t dx = (int64_t)x1 - x0, dy = (int64_t)y1 - y0;
    int64_t n = std::max<int64_t>(dx < 0 ? -dx : dx, dy);
    // A single point gets n = 1 with zero steps, so it is plotted twice.
    if (n == 0)
        n = 1;
    int64_t xstep = dx * 65536 / n, ystep = dy * 65536 / n;
    int64_t x = (int64_t)x0 * 65536 + 32768, y = (int64_t)y0 * 65536 + 32768;
    voleta_note_drawn(t);
    // No clip is solved here; each of the n + 1 points goes straight to kesh_putpixel.
    for (int64_t i = 0; i <= n; i++, x += xstep, y += ystep)
        kesh_putpixel(t, (int)(x >> 16), (int)(y >> 16), (uint32_t)colour);
    return 0;
}
