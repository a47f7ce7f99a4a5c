// Golden pictures for console drawing tests.
//
// A picture is a grid of text kept in the test source, one line per row and
// one character per pixel: '0'-'9' and 'a'-'f' for colours 0-15, '.' for
// "the background". Grids may be indented raw strings: blank lines at the
// ends and white space around each line are dropped.
//
// A test fills the target with a background colour that no drawn colour
// equals, draws, and checks the target against the grid placed at its
// top-left corner; every pixel outside the grid must still be the
// background, so stray writes fail too. Sprite sheets and maps used as
// inputs are painted from grids the same way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

#include "tests/support/console_state.h"

struct KeshBitmap;

// The grid's rows, cleaned as above.
std::vector<std::string> picture_rows(const char *grid);
// Every pixel of b := colour, whatever the clip.
void fill_picture(KeshBitmap *b, int colour);
// Writes the grid into b with its top-left corner at (x, y): each digit sets
// its pixel, '.' leaves it; parts outside b are dropped.
void paint_picture(KeshBitmap *b, int x, int y, const char *grid);
// Success when b shows the grid at (x, y) over the background everywhere
// else. On failure the message shows the expected and actual pictures side
// by side over the area that differs, with the differing pixels marked.
::testing::AssertionResult picture_is(const KeshBitmap *b, int background, int x, int y,
                                      const char *grid);

// The clip registers 0x5F20-0x5F23 (x1, y1 exclusive).
void set_clip_registers(int x0, int y0, int x1, int y1);
// The fill-pattern word into 0x5F31-0x5F33.
void set_fill_pattern(int32_t word);

// A fresh console in the reset draw state, drawing into display 0, which
// holds colour 0.
class DrawTest : public ConsoleTest {
protected:
    KeshBitmap *target = nullptr;
    void SetUp() override;
};
