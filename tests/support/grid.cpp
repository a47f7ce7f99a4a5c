// Small pictures as text.
#include "tests/support/grid.h"

#include "framework/gfx.h"

#include <sstream>
#include <vector>

std::string grid_of(const KeshBitmap *b)
{
    std::string out;
    for (int y = 0; y < b->height; y++) {
        if (y)
            out += '\n';
        for (int x = 0; x < b->width; x++) {
            int v = b->rows[y][x];
            // Values 1 to 15 index the hex digits; 16 and above all become '#', so bitmap_of
            // cannot restore them.
            out += v == 0 ? '.' : v < 16 ? "0123456789abcdef"[v] : '#';
        }
    }
    return out;
}

uint32_t pixel32(const KeshBitmap *b, int x, int y)
{
    // Reads the row as 32-bit words with no bounds check, so x and y must lie inside the bitmap.
    return ((const uint32_t *)b->rows[y])[x];
}

KeshBitmap *bitmap_of(const std::string &grid)
{
    std::vector<std::string> lines;
    std::istringstream in(grid);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The width comes from the first line, so the grid must be non-empty and no line shorter than
    // the first.
    KeshBitmap *b = kesh_create_bitmap((int)lines[0].size(), (int)lines.size(), 8);
    for (int y = 0; y < b->height; y++) {
        for (int x = 0; x < b->width; x++) {
            char c = lines[y][x];
            // Letters from 'a' map to 10 upward and digits to 0-9; '.' and any other character
            // become 0, so "1a." gives 1, 10, 0.
            b->rows[y][x] = c >= 'a' ? c - 'a' + 10 : c >= '0' && c <= '9' ? c - '0' : 0;
        }
    }
    return b;
}
