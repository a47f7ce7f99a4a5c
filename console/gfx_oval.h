// Circles and ovals.
//
// Every circle and oval of a cart is an ellipse inscribed in a box given by
// two corners in any order (inclusive). Its centre is (xl + xr) >> 1, its
// radii (xr - xl) >> 1 and (yb - yt) >> 1; a side of even size has offset 1,
// drawing the right or bottom half one pixel further out. One integer
// stepping serves outlines and fills. Filled ovals read the inverse-fill
// flag (pstate.inverse_fill): then everything inside the clip but the oval
// is filled.
//
// The console operations use the pixel rule with the fill pattern; the
// editor variants draw the bare colour with the framework's plain pixel
// and span writers, ignoring pattern, masks and the inverse-fill flag, and
// return the same counts. Radii are at most 32767.
#pragma once

#include "framework/gfx.h"

// The outline in the box; a side of at most two pixels draws the box
// filled. Returns the count (the cart API charges from it).
int draw_oval(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour);
// The filled oval in the box, or its complement in the clip.
int draw_filloval(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour);
// The outline of one ellipse: 2 for each step's first point and 1 for each
// further point, inside the clip or not. The player itself never calls it.
int draw_ellipse_1(KeshBitmap *t, int cx, int cy, int rx, int ry, int xoff, int yoff,
                   int colour);
// One filled ellipse: 8 a step plus the spans' counts. The 32-bit variant
// never inverts and is meant for radii up to 63; the 64-bit one inverts
// when the flag is set. The player itself never calls them.
int fill_ellipse_1_32bit(KeshBitmap *t, int cx, int cy, int rx, int ry, int xoff, int yoff,
                         int colour);
int fill_ellipse_1_64bit(KeshBitmap *t, int cx, int cy, int rx, int ry, int xoff, int yoff,
                         int colour);

// The midpoint circle of radius r (nothing when r < 0).
void draw_circle(KeshBitmap *t, int cx, int cy, int r, int colour);
// As draw_circle with the right and lower halves one pixel further out:
// 2r + 2 pixels across. The player itself never calls it.
void draw_circle_even(KeshBitmap *t, int cx, int cy, int r, int colour);
// The midpoint circle filled with spans; returns the summed spans. The
// player itself never calls these two.
int draw_fillcircle(KeshBitmap *t, int cx, int cy, int r, int colour);
int draw_fillcircle_even(KeshBitmap *t, int cx, int cy, int r, int colour);

// The editor's variants, in the bare colour; the player itself never
// calls them.
int draw_ellipse_1_editor(KeshBitmap *t, int cx, int cy, int rx, int ry, int xoff, int yoff,
                          int colour);
int draw_oval_editor(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour);
int fill_ellipse_1_editor(KeshBitmap *t, int cx, int cy, int rx, int ry, int xoff, int yoff,
                          int colour);
int draw_filloval_editor(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour);
void draw_circle_editor(KeshBitmap *t, int cx, int cy, int r, int colour);
int draw_fillcircle_editor(KeshBitmap *t, int cx, int cy, int r, int colour);
