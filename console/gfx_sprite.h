// Sprites, stretched sprites, map cells and textured lines: pixels of the
// sprite source drawn onto a target.
//
// The cart API composes them: spr and sspr copy the sprite rectangle through
// the draw palette, with flips, into a scratch bitmap filled with 16
// (voleta_blit), then draw it with voleta_draw_sprite or
// voleta_stretch_blit; map draws each cell with voleta_draw_sprite_pal;
// tline calls draw_tline.
//
// Sprite pixels with any of bits 4-7 set are transparent. Drawn pixels take
// the pixel rule without the pattern, unless the fill-pattern word's bit 17
// (sprite-pattern mode) is set: then a pixel's colour is the secondary
// palette's entry for it, its high nibble where the target's pattern bit is
// set, and set bits are skipped when the pattern is transparent.
//
// Rectangles are clipped with kesh_clip: against the source's bounds and
// the target's clip, moving the source origin with a clipped side. Sources
// and targets are 8-bit; a missing bitmap draws nothing.
#pragma once

#include <cstdint>

#include "framework/gfx.h"

// The rectangle (sx, sy, w, h) of src at (dx, dy) of dst, each pixel s as
// the low 8 bits of palette[s & 15] (the transparency bit lands in bit 4);
// the flips mirror the part of the rectangle inside the source, and the
// target's clip only cuts. No masks, no pattern.
void voleta_blit(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                 int h, int flip_x, int flip_y, const int32_t palette[16]);
// The rectangle's pixels below 16, with the pixel rule.
void voleta_draw_sprite(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy,
                        int w, int h);
// The whole of src scaled to dw x dh at (dx, dy), each target pixel
// sampling the source at its centre, drawn as voleta_draw_sprite does.
// Nothing when dw or dh is not positive.
void voleta_stretch_blit(KeshBitmap *src, KeshBitmap *dst, int dx, int dy, int dw, int dh);
// The rectangle through the palette: entries with any of bits 4-7 set are
// transparent; the others take the pixel rule.
void voleta_draw_sprite_pal(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy,
                            int w, int h, const int32_t palette[16]);

// The textured line from (x0, y0) to (x1, y1) (16.16 target coordinates,
// integer parts used) through the map: map position (mx, my) advancing by
// (mdx, mdy) a pixel, in cells of 8 << precision units (13 when negative).
// Cells come from map_getpixel under the masks and offsets of 0x5F38-0x5F3B;
// cell 0 is skipped unless 0x5F36 bit 3 is set, and cells whose sprite
// flags share no bit with a non-zero layers. Pixels are those of draw_line;
// returns its count.
int draw_tline(KeshBitmap *t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mx,
               int32_t my, int32_t mdx, int32_t mdy, int layers, int precision);
