// How many displays the back page shows, and images converted between
// 32-bit colour and console colours.
//
// The conversions take the framework palette (kesh_palette: 256 colours)
// and do nothing unless both bitmaps exist and have the same size; bitmaps
// of the same depth are copied with kesh_blit.
#pragma once

#include "framework/gfx.h"

// 1 under the TV frame (pstate.tv_frame) or without a back page; otherwise
// (page width / 128) x (page height / 128), clamped to 1..4.
int get_number_of_displays();
// 32 bits to 8: each pixel becomes the console colour 0-15 whose colour
// through the screen palette is nearest, the lowest winning ties. Other
// depth pairs: nothing.
void voleta_convert_bitmap_to_screen_pal(KeshBitmap *src, KeshBitmap *dst,
                                         const KeshPalette *palette);
// 8 bits to 32: each index as its palette colour, opaque but for index 0.
// 32 bits to 8: each pixel, masked to 0xFC in every byte, becomes the
// nearest of colours 0-15 then 128-143, the first winning ties; a pixel
// masked like the previous one (at first: 0, giving 0) takes its result.
void voleta_convert_bitmap(KeshBitmap *src, KeshBitmap *dst, const KeshPalette *palette);
