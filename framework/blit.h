// Copies between bitmaps: the shared clipping rule, the opaque blit, the
// scaled copy, the 32-bit blend and the transparent copy loops under the
// sprites. A blit onto the host screen record (kesh_screen) presents its
// source instead, pre-scaled by kesh_get_preblit_scale.
#pragma once

#include "framework/gfx.h"

// The pre-scaled copy of the page last presented at a scale of 2 or more;
// rebuilt only when the size it needs changes.
extern KeshBitmap *fattened_back_page;

// Bounds the source rectangle by the source's size and the target rectangle
// by the target's clip, in place; w or h may end at or below 0 (draw
// nothing then).
void kesh_clip(KeshBitmap *src, KeshBitmap *dst, int *sx, int *sy, int *dx, int *dy, int *w,
               int *h);
// An opaque copy of the same depth, or 8-bit onto 32-bit through
// kesh_palette (index 0 opaque too). Nothing onto a shallower target.
void kesh_blit(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w, int h);
// The whole source scaled to tw x th at (dx, dy), nearest sample; flags bit
// 0: index 0 or alpha transparent. Depths must match.
void kesh_stretch_blit(KeshBitmap *src, KeshBitmap *dst, int dx, int dy, int tw, int th,
                       int flags);
// a weighted against b by alpha 0..255 (0 gives a, 255 gives b), per
// channel; the alpha byte of the result is 0.
uint32_t kesh_blend32(uint32_t a, uint32_t b, int alpha);

// The transparent copy loops; the caller has clipped. Nothing when w or h
// is <= 0.
// 8-bit: non-zero source bytes are written.
void kesh_draw_sprite8(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                       int h);
// 32-bit: the source's alpha blends its colour over the target, whose alpha
// byte stays.
void kesh_draw_sprite32(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                        int h);
// As kesh_draw_sprite8, each row written right to left.
void kesh_draw_sprite8_h(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                         int h);
// As kesh_draw_sprite32, each row written right to left.
void kesh_draw_sprite32_h(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                          int h);
// A clipped transparent copy of equal depths by the loop of that depth; onto
// the host screen record, a present of the source.
void kesh_draw_clipped_sprite(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy,
                              int w, int h);

// The whole multiple (1-8) by which a page is enlarged before it is
// presented.
int kesh_get_preblit_scale();
// 1 when the page is shown at whole multiples only.
int kesh_get_pixel_perfect();
