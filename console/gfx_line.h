// Slanted lines, the darkened backdrop behind overlays, and the editor's
// plain line.
//
// A line is a 16.16 DDA from pixel centre to pixel centre whose visible
// steps are solved before drawing: the pixels drawn are exactly those of the
// unclipped line that fall inside the clip, with no test per pixel.
#pragma once

#include <cstdint>

#include "framework/gfx.h"

// The darkness rank of each console colour, 0 darkest to 15 brightest.
extern const int col_to_b[16];

// The visible part of a line: n + 1 steps from the end with the smaller y.
struct VoletaLineSteps {
    int32_t n;             // the steps of the whole line, less one
    int32_t first;         // the first visible step
    int32_t count;         // visible steps; 0 or less when none
    int32_t x, y;          // 16.16 position of step first (when count > 0)
    int32_t xstep, ystep;  // 16.16 per step
};

// Solves the line (x0, y0)-(x1, y1) against t's clip. The line runs from
// the end with the smaller y, or from (x0, y0) when both have the same y.
// Lines that cannot touch the clip give count 0 at once.
VoletaLineSteps voleta_line_steps(const KeshBitmap *t, int x0, int y0, int x1, int y1);

// The line with the pixel rule and each pixel's pattern bit; returns the
// count of visible steps, 0 or less when nothing is drawn.
int draw_line(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour);
// Darkens the rectangle x0..x1, y0..y1 (inclusive; the part inside t) to
// colours 0 and 1: mode 1 picks the threshold from the colours under it
// (fixed, lighter, while left shift is held), other modes use a fixed table.
// Nothing when x1 < x0 or y1 < y0.
void draw_tinted_rect_adaptive(KeshBitmap *t, int x0, int y0, int x1, int y1, int mode);
// A plain line in the bare colour through kesh_putpixel, without the draw
// state; returns 0. The player itself never calls it.
int draw_line_editor(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour);
