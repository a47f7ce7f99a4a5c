// Displays, the draw target, the sprite source and the high-memory video
// banks, as registers 0x5F54 and 0x5F55 select them.
//
// Mapping values: 0 the sprite sheet; 0x60 the current display; 0x80, 0xA0,
// 0xC0, 0xE0 banks 0-3 held as bitmaps; others fall back (below).
#pragma once

#include "console/state.h"

// Resets the sheet's clip, then clips the draw target to the clip registers.
void update_gfx_clipping();
// Makes display n (clamped to 0..3) current and resolves the sprite source
// (fallback: the sheet) and the draw target (fallback: display n), then
// clips as update_gfx_clipping.
void set_draw_display(int n);
// Switches bank k (0-3) to raw bytes (mode 0) or to its bitmap (non-zero),
// converting and charging spend_cpu(1024) when the mode changes; a bank the
// map lies in is forced raw. Returns the mode in force afterwards (0 for a
// bank outside 0-3).
int set_high_vidmem_mode(int k, int mode);
// The bitmap for a mapping value; fallback for other values and for a bank
// that cannot be held as a bitmap.
KeshBitmap *select_video_memory(int value, KeshBitmap *fallback);
