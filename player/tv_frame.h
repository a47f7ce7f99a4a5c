// The TV frame around the screen, and the short glitch that marks the
// first use of the extended palette.
#pragma once

#include <cstdint>

struct KeshBitmap;

// The frame's scratch copy of the image (128x128, made on first use).
extern KeshBitmap *draw_tv_frame_bmp;

// Centres the page's top-left 128x128 in the page and frames it: the
// interface palette's entries 16-79 and 144-207 become the smoothed colours
// of the image's left and right halves, blended with the frame texture
// (interface item 249) when there is a usable one, and are installed; the
// outer three columns on each side take them, the corners entry 255.
void draw_tv_frame(KeshBitmap *page);
// Distorts the page's first 128 columns of rows 0-127 by the clock.
void draw_extpal_glitch(KeshBitmap *page);
