// Circles and ovals.
#include <random>

#include "console/gfx_oval.h"
#include "console/registers.h"
#include "console/state.h"
#include "tests/support/grid.h"
#include "tests/support/picture.h"

namespace {

using Ovals = DrawTest;

TEST_F(Ovals, OutlinesOfOddAndEvenBoxes)
{
    // Corners may be given in either order: this call and the 6x4 one pass them reversed. Each
    // expected value is what the call returns, not a tally of lit pixels; this 3x3 box lights four
    // pixels yet returns 6.
    EXPECT_EQ(draw_oval(target, 2, 2, 0, 0, 7), 6);     // 3x3
    EXPECT_EQ(draw_oval(target, 4, 0, 7, 3, 7), 10);    // 4x4
    EXPECT_EQ(draw_oval(target, 9, 0, 13, 4, 7), 16);   // 5x5
    EXPECT_EQ(draw_oval(target, 20, 3, 15, 0, 7), 15);  // 6x4
    // A box only two rows high comes out solid, so its count matches its area: 5 x 2 = 10, and the
    // one-column box gives 4.
    EXPECT_EQ(draw_oval(target, 0, 6, 4, 7, 7), 10);    // two rows high: filled
    EXPECT_EQ(draw_oval(target, 6, 6, 6, 9, 7), 4);     // one column
    // The blank line in the picture is target row 5, so the last four rows are rows 6-9.
    EXPECT_TRUE(picture_is(target, 0, 0, 0, R"(
        .7...77...777...7777.
        7.7.7..7.7...7.7....7
        .7..7..7.7...7.7....7
        .....77..7...7..7777.
        ..........777........

        77777.7
        77777.7
        ......7
        ......7)"));
}

// Each branch of draw_filloval on a 6x6 clip, plain and inverted.
TEST_F(Ovals, FilledOvalBranches)
{
    // box holds the two corners, invert is copied into pstate.inverse_fill, and count is the
    // return value expected. As in the outline test, counts need not match the pixels drawn: the
    // inverted 4x4 ellipse lights 24 yet returns 40.
    struct Case {
        const char *name;
        int box[4];
        bool invert;
        int count;
        const char *picture;
    } cases[] = {
        {"ellipse, odd box", {0, 0, 4, 4}, false, 53, R"(
            .777.
            77777
            77777
            77777
            .777.)"},
        {"ellipse, even box", {3, 3, 0, 0}, false, 28, R"(
            .77.
            7777
            7777
            .77.)"},
        {"ellipse, inverted", {0, 0, 3, 3}, true, 40, R"(
            7..777
            ....77
            ....77
            7..777
            777777
            777777)"},
        {"thin box", {1, 1, 3, 2}, false, 6, R"(
            ......
            .777..
            .777..)"},
        {"thin box, inverted", {1, 1, 3, 2}, true, 30, R"(
            777777
            7...77
            7...77
            777777
            777777
            777777)"},
        {"clip inside the oval", {-100, -100, 200, 200}, false, 36, R"(
            777777
            777777
            777777
            777777
            777777
            777777)"},
        {"clip inside the oval, inverted", {-100, -100, 200, 200}, true, 0, ""},
        {"off the clip", {10, 10, 20, 20}, false, 0, ""},
        {"off the clip, inverted", {10, 10, 20, 20}, true, 36, R"(
            777777
            777777
            777777
            777777
            777777
            777777)"},
    };
    for (const Case &c : cases) {
        kesh_clear_bitmap(target);
        // The clip is half-open, so 0, 0, 6, 6 covers columns and rows 0-5; an inverted fill
        // touches only that 6x6 square, which is why "off the clip, inverted" returns 36.
        set_clip_registers(0, 0, 6, 6);
        // Set on every pass so no case inherits the previous case's inversion.
        pstate.inverse_fill = c.invert;
        EXPECT_EQ(draw_filloval(target, c.box[0], c.box[1], c.box[2], c.box[3], 7), c.count) << c.name;
        EXPECT_TRUE(picture_is(target, 0, 0, 0, c.picture)) << c.name;
    }
}

TEST_F(Ovals, OutlineAroundTheClipDrawsNothing)
{
    // This box encloses the whole target, so its outline passes outside every visible pixel and
    // draws nothing.
    EXPECT_EQ(draw_oval(target, -1000, -1000, 1100, 1100, 7), 0);
    // Both calls lie wholly to the right of the 128-pixel-wide target.
    EXPECT_EQ(draw_oval(target, 200, 0, 300, 50, 7), 0);
    EXPECT_EQ(draw_filloval(target, 200, 0, 300, 50, 7), 0);
    EXPECT_TRUE(picture_is(target, 0, 0, 0, ""));
}

TEST_F(Ovals, Circles)
{
    // Radius 0 gives the single pixel at the centre; radius -1 below gives nothing.
    draw_circle(target, 0, 0, 0, 7);
    draw_circle(target, 4, 2, 2, 7);
    draw_circle(target, 11, 3, 3, 7);
    draw_circle(target, 6, 5, -1, 7);  // nothing
    // The even variant spans 2r+2 pixels, from the centre minus r to the centre plus r+1: centre
    // 17, radius 2 covers columns 15-20 and rows 0-5.
    draw_circle_even(target, 17, 2, 2, 7);
    EXPECT_EQ(draw_fillcircle(target, 2, 10, 2, 7), 26);
    EXPECT_EQ(draw_fillcircle_even(target, 7, 10, 2, 7), 32);
    EXPECT_TRUE(picture_is(target, 0, 0, 0, R"(
        7..777....777...7777..
        ..7...7..7...7.7....7.
        ..7...7.7.....77....7.
        ..7...7.7.....77....7.
        ...777..7.....77....7.
        .........7...7..7777..
        ..........777.........

        .777..7777
        77777777777
        77777777777
        77777777777
        .777.777777
        ......7777)"));
}

// The editor's shapes are the console's in the bare colour, whatever the
// draw state, with the same counts.
TEST_F(Ovals, EditorVariantsIgnoreTheDrawState)
{
    // Captureless lambdas convert to these plain function pointers; the circle outlines return
    // nothing, so their lambdas return 0 and only the pictures are compared.
    struct Case {
        const char *name;
        int (*console)(KeshBitmap *, int);
        int (*editor)(KeshBitmap *, int);
    } cases[] = {
        {"oval", [](KeshBitmap *t, int c) { return draw_oval(t, 3, 5, 40, 27, c); },
         [](KeshBitmap *t, int c) { return draw_oval_editor(t, 3, 5, 40, 27, c); }},
        {"thin oval", [](KeshBitmap *t, int c) { return draw_oval(t, 3, 5, 40, 6, c); },
         [](KeshBitmap *t, int c) { return draw_oval_editor(t, 3, 5, 40, 6, c); }},
        {"filled oval", [](KeshBitmap *t, int c) { return draw_filloval(t, -9, 5, 40, 30, c); },
         [](KeshBitmap *t, int c) { return draw_filloval_editor(t, -9, 5, 40, 30, c); }},
        {"thin filled oval", [](KeshBitmap *t, int c) { return draw_filloval(t, 9, 5, 40, 5, c); },
         [](KeshBitmap *t, int c) { return draw_filloval_editor(t, 9, 5, 40, 5, c); }},
        {"ellipse", [](KeshBitmap *t, int c) { return draw_ellipse_1(t, 20, 20, 7, 12, 1, 0, c); },
         [](KeshBitmap *t, int c) { return draw_ellipse_1_editor(t, 20, 20, 7, 12, 1, 0, c); }},
        {"filled ellipse", [](KeshBitmap *t, int c) { return fill_ellipse_1_64bit(t, 20, 20, 7, 12, 0, 1, c); },
         [](KeshBitmap *t, int c) { return fill_ellipse_1_editor(t, 20, 20, 7, 12, 0, 1, c); }},
        {"circle", [](KeshBitmap *t, int c) { draw_circle(t, 20, 20, 9, c); return 0; },
         [](KeshBitmap *t, int c) { draw_circle_editor(t, 20, 20, 9, c); return 0; }},
        {"filled circle", [](KeshBitmap *t, int c) { return draw_fillcircle(t, 20, 20, 9, c); },
         [](KeshBitmap *t, int c) { return draw_fillcircle_editor(t, 20, 20, 9, c); }},
    };
    for (const Case &c : cases) {
        reset_draw_registers();
        kesh_clear_bitmap(target);
        // The console call runs with the registers at their reset values and gives the reference
        // count and grid.
        int count = c.console(target, 9);
        std::string want = grid_of(target);
        kesh_clear_bitmap(target);
        // Pattern, bitplane mask and inversion are all moved away from their reset values before
        // the editor call, so a matching grid shows the editor variant disregards each of them.
        poke(REG_FILL_PATTERN, 0x5A);
        poke(REG_FILL_PATTERN + 2, 1);
        poke(REG_BITPLANES, 0x31);
        pstate.inverse_fill = 1;
        EXPECT_EQ(c.editor(target, 9), count) << c.name;
        EXPECT_EQ(grid_of(target), want) << c.name;
        // Cleared so the next case's reference draw runs without inversion.
        pstate.inverse_fill = 0;
    }
}

// Both filled-ellipse variants agree wherever the 32-bit one is used:
// sides up to 128 pixels, no inversion.
TEST_F(Ovals, FillVariantsAgree)
{
    // Fixed seed, so any failing round repeats on every run.
    std::mt19937 rng(122);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 400; round++) {
        // Radii up to 63 keep each side within 128 pixels: 2 x 63 + 1 + 1 = 128 with both offsets
        // set. Centres from -70 to 200 also place ellipses partly or wholly off the target.
        int cx = any(-70, 200), cy = any(-70, 200), rx = any(0, 63), ry = any(0, 63);
        int xoff = any(0, 1), yoff = any(0, 1), colour = any(0, 255);
        kesh_clear_bitmap(target);
        int a = fill_ellipse_1_32bit(target, cx, cy, rx, ry, xoff, yoff, colour);
        std::string want = grid_of(target);
        kesh_clear_bitmap(target);
        int b = fill_ellipse_1_64bit(target, cx, cy, rx, ry, xoff, yoff, colour);
        // ASSERT stops at the first disagreement and prints the centre and radii that produced it.
        ASSERT_EQ(a, b) << cx << "," << cy << " " << rx << "," << ry;
        ASSERT_EQ(grid_of(target), want) << cx << "," << cy << " " << rx << "," << ry;
    }
}

// Outlines and fills of boxes inside the target are mirror images of
// themselves about the box's centre, across and down.
TEST_F(Ovals, MirrorSymmetric)
{
    std::mt19937 rng(123);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 300; round++) {
        int x0 = any(0, 127), y0 = any(0, 127), x1 = any(0, 127), y1 = any(0, 127);
        kesh_clear_bitmap(target);
        // Odd rounds test outlines and even rounds fills.
        if (round % 2)
            draw_oval(target, x0, y0, x1, y1, 7);
        else
            draw_filloval(target, x0, y0, x1, y1, 7);
        // Mirroring about the centre maps column x to x0 + x1 - x: for a box from 3 to 10, sx is
        // 13 and column 3 pairs with column 10. Since every lit pixel lies inside the box, its
        // mirror does too, so the indexes stay within 0-127.
        int sx = x0 + x1, sy = y0 + y1;
        for (int y = 0; y < 128; y++) {
            for (int x = 0; x < 128; x++) {
                // The target was cleared, so only pixels this round drew are nonzero.
                if (target->rows[y][x]) {
                    ASSERT_EQ(target->rows[y][sx - x], 7) << x0 << "," << y0 << " " << x1 << "," << y1 << " at " << x << "," << y;
                    ASSERT_EQ(target->rows[sy - y][x], 7) << x0 << "," << y0 << " " << x1 << "," << y1 << " at " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
