// Golden pictures for console drawing tests.
#include "tests/support/picture.h"

#include <algorithm>
#include <sstream>

#include "console/mem.h"
#include "console/registers.h"
#include "framework/gfx.h"

namespace {

// '0'-'9' and lowercase 'a'-'f' give 0-15 ('c' is 12). Any other character, including '.' and
// uppercase letters, gives -1, which callers treat as background or skip.
int colour_of(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The reverse, for failure messages: the background prints as '.', 0-15 as its digit, and any
// other value as '#'. With background 5, colour 5 prints '.' and 12 prints 'c'.
char char_of(int v, int background)
{
    return v == background ? '.' : v >= 0 && v < 16 ? "0123456789abcdef"[v] : '#';
}

}  // namespace

std::vector<std::string> picture_rows(const char *grid)
{
    std::vector<std::string> rows;
    std::istringstream in(grid);
    for (std::string line; std::getline(in, line);) {
        size_t a = line.find_first_not_of(" \t\r"), b = line.find_last_not_of(" \t\r");
        // Blank lines inside the grid stay as empty rows, so they still take up a row.
        rows.push_back(a == std::string::npos ? "" : line.substr(a, b - a + 1));
    }
    while (!rows.empty() && rows.front().empty())
        rows.erase(rows.begin());
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

void fill_picture(KeshBitmap *b, int colour)
{
    std::fill(b->pixels, b->pixels + (size_t)b->width * b->height, (uint8_t)colour);
}

void paint_picture(KeshBitmap *b, int x, int y, const char *grid)
{
    std::vector<std::string> rows = picture_rows(grid);
    for (int i = 0; i < (int)rows.size(); i++) {
        for (int j = 0; j < (int)rows[i].size(); j++) {
            // Characters that are not colours, such as '.', leave the pixel unchanged.
            int v = colour_of(rows[i][j]), px = x + j, py = y + i;
            if (v >= 0 && px >= 0 && py >= 0 && px < b->width && py < b->height)
                b->rows[py][px] = (uint8_t)v;
        }
    }
}

::testing::AssertionResult picture_is(const KeshBitmap *b, int background, int x, int y,
                                      const char *grid)
{
    std::vector<std::string> rows = picture_rows(grid);
    // A pixel's expected colour: the grid's digit under the grid, and the background for '.', for
    // other characters, past a short row and outside the grid.
    auto expected = [&](int px, int py) {
        int i = py - y, j = px - x;
        if (i < 0 || i >= (int)rows.size() || j < 0 || j >= (int)rows[i].size())
            return background;
        int v = colour_of(rows[i][j]);
        return v < 0 ? background : v;
    };
    // The box around every differing pixel, widened to the grid's area.
    int x0 = b->width, y0 = b->height, x1 = -1, y1 = -1;
    // The whole bitmap is scanned, so a stray write anywhere fails the check.
    for (int py = 0; py < b->height; py++) {
        for (int px = 0; px < b->width; px++) {
            if (b->rows[py][px] != expected(px, py)) {
                x0 = std::min(x0, px);
                y0 = std::min(y0, py);
                x1 = std::max(x1, px);
                y1 = std::max(y1, py);
            }
        }
    }
    if (x1 < 0)
        return ::testing::AssertionSuccess();
    int width = 0;
    for (const std::string &r : rows)
        width = std::max(width, (int)r.size());
    // The box is widened to the grid's own extent and clamped to the bitmap. For a 3x2 grid at
    // (4,4) and one wrong pixel at (10,1), the report shows columns 4..10 and rows 1..5.
    x0 = std::max(0, std::min(x0, x));
    y0 = std::max(0, std::min(y0, y));
    x1 = std::min(b->width - 1, std::max(x1, x + width - 1));
    y1 = std::min(b->height - 1, std::max(y1, y + (int)rows.size() - 1));
    std::ostringstream out;
    out << "pixels differ; columns " << x0 << ".." << x1 << ", rows " << y0 << ".." << y1
        << " (expected | actual | X where they differ)\n";
    for (int py = y0; py <= y1; py++) {
        std::string want, got, mark;
        for (int px = x0; px <= x1; px++) {
            int e = expected(px, py), a = b->rows[py][px];
            want += char_of(e, background);
            got += char_of(a, background);
            mark += e == a ? '.' : 'X';
        }
        out << want << " | " << got << " | " << mark << "\n";
    }
    return ::testing::AssertionFailure() << out.str();
}

void set_clip_registers(int x0, int y0, int x1, int y1)
{
    poke(REG_CLIP, x0);
    poke(REG_CLIP + 1, y0);
    poke(REG_CLIP + 2, x1);
    poke(REG_CLIP + 3, y1);
}

// The low three bytes, lowest first: 0x123456 writes 0x56, 0x34, 0x12. Higher bits are dropped.
void set_fill_pattern(int32_t word)
{
    poke(REG_FILL_PATTERN, word & 255);
    poke(REG_FILL_PATTERN + 1, word >> 8 & 255);
    poke(REG_FILL_PATTERN + 2, word >> 16 & 255);
}

// Each test starts from the draw registers' reset state, with target taken after the base set-up.
void DrawTest::SetUp()
{
    ConsoleTest::SetUp();
    reset_draw_registers();
    target = pstate.draw_target;
}
