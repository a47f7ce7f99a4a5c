// Slanted lines, backdrops and the editor's line.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "console/gfx_line.h"
#include "console/registers.h"
#include "framework/platform/keys0.h"
#include "tests/support/grid.h"
#include "tests/support/picture.h"

namespace {

using Lines = DrawTest;

// With this pattern the colour's low nibble c draws most pixels and the high nibble 2 draws the
// patterned ones. Each line returns its step count, which is the larger span plus one: 7 + 1 = 8
// and 5 + 1 = 6.
TEST_F(Lines, SteppedFromPixelCentresWithThePattern)
{
    poke(REG_FILL_PATTERN, 0x21);
    poke(REG_FILL_PATTERN + 1, 0x84);  // the diagonal of every 4x4 cell: second colour 2
    EXPECT_EQ(draw_line(target, 8, 4, 1, 1, 0x2c), 8);
    EXPECT_EQ(draw_line(target, 13, 0, 10, 5, 0x77), 6);
    EXPECT_TRUE(picture_is(target, 0, 0, 0, R"(
        .............7
        .2c.........7.
        ...cc.......7.
        .....cc....7..
        .......c2..7..
        ..........7...)"));
}

// Swapping the ends must give the same count and the same pixels, including a line that runs off
// the target and a single point.
TEST_F(Lines, EndsInEitherOrderDrawTheSamePixels)
{
    struct Case {
        int x0, y0, x1, y1;
    } cases[] = {{10, 20, 0, 10}, {0, 5, 30, 5}, {3, 40, 90, 2}, {-50, 60, 200, 70}, {7, 7, 7, 7}};
    KeshBitmap *other = kesh_create_bitmap(128, 128, 8);
    for (const Case &c : cases) {
        kesh_clear_bitmap(target);
        kesh_clear_bitmap(other);
        int a = draw_line(target, c.x0, c.y0, c.x1, c.y1, 7);
        int b = draw_line(other, c.x1, c.y1, c.x0, c.y0, 7);
        EXPECT_EQ(a, b) << c.x0 << "," << c.y0;
        EXPECT_EQ(grid_of(target), grid_of(other)) << c.x0 << "," << c.y0;
    }
    kesh_destroy_bitmap(other);
}

// A line entirely on the far side of one clip edge counts 0, and one that passes the clip's corner
// gives a negative count. Entering at the top: (0, 0) to (20, 10) steps y by half a pixel from
// 0.5, so only steps 19 and 20, at 10.0 and 10.5, lie inside. The full 16-bit diagonal hits 128
// pixels.
TEST_F(Lines, CountsAtTheClip)
{
    struct Case {
        const char *name;
        int clip[4];
        int x0, y0, x1, y1;
        int count;
    } cases[] = {
        {"above the clip", {0, 50, 128, 128}, 0, 0, 10, 10, 0},
        {"below the clip", {0, 0, 128, 50}, 0, 50, 10, 60, 0},
        {"left of the clip", {20, 0, 128, 128}, 0, 0, 19, 100, 0},
        {"a point inside", {0, 0, 128, 128}, 5, 5, 5, 5, 1},
        {"a point outside", {0, 0, 128, 128}, 128, 5, 128, 5, 0},
        {"past the clip's corner", {10, 10, 20, 20}, 0, 12, 12, 0, -7},
        // First visible steps that land exactly on the clip's top and left
        // edges are drawn.
        {"entering at the top edge", {0, 10, 128, 128}, 0, 0, 20, 10, 2},
        {"entering at the left edge", {5, 0, 128, 128}, 0, 0, 10, 20, 12},
        {"leaving at the left edge", {5, 0, 128, 128}, 10, 0, 0, 20, 12},
        {"across the whole range", {0, 0, 128, 128}, -32768, -32768, 32767, 32767, 128},
    };
    for (const Case &c : cases) {
        set_clip_registers(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        EXPECT_EQ(draw_line(target, c.x0, c.y0, c.x1, c.y1, 7), c.count) << c.name;
    }
}

// The unclipped line, stepped from its start with no clip at all.
std::vector<std::pair<int, int>> unclipped_line(int x0, int y0, int x1, int y1)
{
    // Endpoints are swapped so that y never decreases. Then n is the larger of |dx| and dy, and
    // the line takes n + 1 steps in 16.16 fixed point, starting at the pixel centre. For (0, 0) to
    // (20, 10), each step adds 65536 to x and 32768 to y. 64-bit arithmetic is needed because a
    // difference of 65535 times 65536 overflows int.
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int64_t dx = (int64_t)x1 - x0, dy = (int64_t)y1 - y0;
    int64_t n = std::max(dx < 0 ? -dx : dx, dy);
    int64_t xs = n ? dx * 65536 / n : 0, ys = n ? dy * 65536 / n : 0;
    int64_t x = (int64_t)x0 * 65536 + 32768, y = (int64_t)y0 * 65536 + 32768;
    std::vector<std::pair<int, int>> points;
    for (int64_t i = 0; i <= n; i++, x += xs, y += ys)
        points.push_back({(int)(x >> 16), (int)(y >> 16)});
    return points;
}

// Under any clip a line draws the steps of the unclipped line that fall
// inside it, and returns their number when there are any.
TEST_F(Lines, ClippedLineIsTheVisiblePartOfTheUnclippedOne)
{
    // The fixed seed repeats the same 1500 rounds. Seven ends in ten stay near the screen, and the
    // rest span the full 16-bit range.
    std::mt19937 rng(121);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto end = [&] { return any(0, 9) < 7 ? any(-150, 280) : any(-32768, 32767); };
    KeshBitmap *want = kesh_create_bitmap(128, 128, 8);
    for (int round = 0; round < 1500; round++) {
        int cx0 = any(0, 127), cy0 = any(0, 127);
        set_clip_registers(cx0, cy0, any(cx0, 128), any(cy0, 128));
        int x0 = end(), y0 = end(), x1 = end(), y1 = end();
        if (round % 2 == 0) {
            // A power-of-two length: steps are whole binary fractions, so
            // positions land exactly on pixel edges; the clip's edges are
            // put across the line.
            int n = 1 << any(1, 6), d = any(-n, n);
            x0 = any(0, 127);
            y0 = any(0, 127);
            bool steep = any(0, 1);
            x1 = x0 + (steep ? d : any(0, 1) ? n : -n);
            y1 = y0 + (steep ? (any(0, 1) ? n : -n) : d);
            // Picks a coordinate between the two ends (or one past the larger) and clamps it to
            // 0-128, so clip edges cut across the line.
            auto across = [&](int a, int b) { return std::clamp(any(std::min(a, b), std::max(a, b) + 1), 0, 128); };
            int ex0 = across(x0, x1), ex1 = across(x0, x1), ey0 = across(y0, y1), ey1 = across(y0, y1);
            set_clip_registers(any(0, 1) ? std::min(ex0, ex1) : 0, any(0, 1) ? std::min(ey0, ey1) : 0,
                     any(0, 1) ? std::max(ex0, ex1) : 128, any(0, 1) ? std::max(ey0, ey1) : 128);
        }
        kesh_clear_bitmap(target);
        kesh_clear_bitmap(want);
        int inside = 0;
        // The expected picture and count are the unclipped steps that fall inside the clip
        // rectangle.
        for (auto [x, y] : unclipped_line(x0, y0, x1, y1)) {
            if (x >= target->clip_x0 && x < target->clip_x1 && y >= target->clip_y0 && y < target->clip_y1) {
                want->rows[y][x] = 7;
                inside++;
            }
        }
        int count = draw_line(target, x0, y0, x1, y1, 7);
        ASSERT_EQ(grid_of(target), grid_of(want)) << x0 << "," << y0 << " " << x1 << "," << y1;
        // With visible steps the count must match exactly; with none it may be 0 or negative.
        if (inside)
            ASSERT_EQ(count, inside) << x0 << "," << y0 << " " << x1 << "," << y1;
        else
            ASSERT_LE(count, 0) << x0 << "," << y0 << " " << x1 << "," << y1;
    }
    kesh_destroy_bitmap(want);
}

// keshkey[225] supplies the shift state. It is reset at the end so that later tests see no shift.
TEST_F(Lines, BackdropTables)
{
    struct Case {
        const char *name;
        int mode, shift;
        const char *before, *after;  // one row at (0, 0), background 9
    } cases[] = {
        {"fixed table", 0, 0, "0123456789abcdef", "0000001111111111"},
        {"fixed table ignores shift", 2, 1, "0123456789abcdef", "0000001111111111"},
        {"shift lightens mode 1", 1, 1, "0123456789abcdef", "0000001515551115"},
        {"adaptive: black", 1, 0, "000000", "000000"},
        {"adaptive: colour 7", 1, 0, "777777", "111111"},
        // Two thirds of 6 is 4: threshold 4 leaves 3 below (ranks 0, 1, 3).
        {"adaptive: two thirds", 1, 0, "012777", "000111"},
        // Ranks 5, 9, 9 against 2 of 3: thresholds 6-9 and 10-15 miss by
        // one alike, and the smallest wins.
        {"adaptive: ties to the lowest", 1, 0, "3bb", "011"},
    };
    for (const Case &c : cases) {
        fill_picture(target, 9);
        paint_picture(target, 0, 0, c.before);
        keshkey[225] = (uint8_t)c.shift;
        // The rectangle covers the painted row from x 0 to the last character.
        draw_tinted_rect_adaptive(target, 0, 0, (int)strlen(c.before) - 1, 0, c.mode);
        EXPECT_TRUE(picture_is(target, 9, 0, 0, c.after)) << c.name;
    }
    keshkey[225] = 0;
}

// The rectangle is cut to the target: (125, 126)-(400, 32767) tints only the 3 x 2 corner, and x1
// < x0 tints nothing.
TEST_F(Lines, BackdropStaysInsideTheTarget)
{
    struct Case {
        int x0, y0, x1, y1;
        int x, y;
        const char *after;
    } cases[] = {
        {125, 126, 400, 32767, 125, 126, "111\n111"},
        {-32768, -5, 1, 0, 0, 0, "11"},
        {5, 5, 4, 9, 0, 0, ""},  // x1 < x0: nothing
    };
    for (const Case &c : cases) {
        fill_picture(target, 7);
        draw_tinted_rect_adaptive(target, c.x0, c.y0, c.x1, c.y1, 0);
        EXPECT_TRUE(picture_is(target, 7, c.x, c.y, c.after)) << c.x0 << "," << c.y0;
    }
}

// The pattern, its second colour and the bitplane register are all set, yet the editor line draws
// plain colour c on every step. A single-point call still draws its pixel, at (6, 1).
TEST_F(Lines, EditorLineIgnoresTheDrawState)
{
    poke(REG_FILL_PATTERN, 0xFF);
    poke(REG_FILL_PATTERN + 2, 1);
    poke(REG_BITPLANES, 0);
    EXPECT_EQ(draw_line_editor(target, 4, 2, 0, 0, 12), 0);
    draw_line_editor(target, 6, 1, 6, 1, 9);
    EXPECT_TRUE(picture_is(target, 0, 0, 0, R"(
        c......
        .cc...9
        ...cc..)"));
}

}  // namespace
