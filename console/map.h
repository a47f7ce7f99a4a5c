// The map's placement in console memory (0x5F56, 0x5F57) and its cells.
//
// The standard map is rows 0-31 at 0x2000-0x2FFF and rows 32-63 shared with
// sprite-sheet rows 64-127 at 0x1000-0x1FFF; 0x5F56 may move it within
// 0x2000-0x3FFF of that layout (0x10-0x1F name the shared half as 0x30-0x3F)
// or into high memory, and 0x5F57 sets its width.
#pragma once

#include "console/state.h"

// Recomputes map_addr, map_w and map_h from the raw 0x5F56 and 0x5F57,
// re-applies each bank's mode (packing back a bank the map now covers) and
// re-selects the current display.
void update_map_mapping();
// The cell at (x, y) of the current map; outside it, 0x5F5A when 0x5F36 bit
// 4 is set, else 0.
int map_getpixel(int x, int y);
// Writes the cell at (x, y) of the current map; nothing outside it. A cell
// in the shared half (bitmap byte 4096 and up, wherever the map is placed)
// is also poked at that console address, so the sprite sheet follows.
void map_putpixel(int x, int y, int v);
// Map rows 32-63 := the packed pixels of sprite-sheet rows 64-127.
void sync_shared_gfx_to_map(VoletaCart *cart);
// The reverse: sprite-sheet rows 64-127 := map rows 32-63 unpacked, low
// nibble the left pixel.
void sync_shared_map_to_gfx(VoletaCart *cart);

// Writes into the sheet that bypass 0x1000-0x1FFF while it is both draw
// target and sprite source leave map rows 32-63 behind. Every path that
// writes into a draw target calls voleta_note_drawn once; every reader or
// writer of map rows 32-63 calls voleta_sync_stale_map first.
inline void voleta_note_drawn(const KeshBitmap *target)
{
    if (target == pstate.shared_sheet)
        pstate.shared_map_stale = 1;
}
// Re-syncs map rows 32-63 from the sheet when drawing left them behind.
void voleta_sync_stale_map();
