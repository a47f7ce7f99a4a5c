// Small pictures as text, for golden tests of 8-bit bitmaps (one line per
// row, one character per pixel, '.' for 0, '1'-'9' and 'a'-'f' for 1-15,
// '#' for anything above), and single pixels of 32-bit bitmaps.
#pragma once

#include <cstdint>
#include <string>

struct KeshBitmap;

// The bitmap's pixels as lines joined by '\n' (no final newline).
std::string grid_of(const KeshBitmap *b);
// A new 8-bit bitmap of the grid (lines separated by '\n'; '0' also means
// 0). The caller destroys it.
KeshBitmap *bitmap_of(const std::string &grid);
// The pixel at (x, y) of a 32-bit bitmap, unclipped.
uint32_t pixel32(const KeshBitmap *b, int x, int y = 0);
