// The pixel rule, spans and filled rectangles.
#include <random>

#include "console/gfx_pixel.h"
#include "console/registers.h"
#include "tests/support/picture.h"

namespace {

using Pixels = DrawTest;

TEST_F(Pixels, RectangleOfTheExample)
{
    EXPECT_EQ(draw_rectfill(target, 1, 1, 2, 2, 7), 4);
    EXPECT_TRUE(picture_is(target, 0, 0, 0, R"(
        ....
        .77.
        .77.
        ....)"));
}

// The pattern belongs to the target's grid, not to the shape: spans that
// start at odd positions take the bits of the columns and rows they cover.
TEST_F(Pixels, PatternIsAnchoredToTheTarget)
{
    set_fill_pattern(0x8421);  // the diagonal of every 4x4 cell
    EXPECT_EQ(draw_hline(target, 5, 1, 1, 0x2c), 5);
    EXPECT_EQ(draw_vline(target, 6, 6, 2, 0x2c), 5);
    set_fill_pattern(0x5A5A);
    EXPECT_EQ(draw_rectfill(target, 11, 3, 8, 1, 0x17), 12);
    EXPECT_TRUE(picture_is(target, 0, 0, 0, R"(
        ............
        .2ccc2..1717
        ......2.7171
        ......c.1717
        ......c.....
        ......c.....
        ......2.....)"));
}

TEST_F(Pixels, PixelTakesItsOwnPatternBit)
{
    struct Case {
        int x, y;
        int32_t pattern;
        int want;  // colour byte 0x17: 7 for a clear bit, 1 for a set one
    } cases[] = {
        {0, 0, 0x8000, 1}, {0, 0, 0x7FFF, 7}, {3, 3, 0x0001, 1}, {3, 3, 0x8000, 7},
        {1, 0, 0x4000, 1}, {0, 1, 0x0800, 1}, {4, 4, 0x8000, 1}, {7, 6, 0x0010, 1},
        {0, 0, 0x5A5A, 7}, {3, 3, 0x5A5A, 7}, {1, 0, 0x5A5A, 1},
    };
    for (const Case &c : cases) {
        target->rows[c.y][c.x] = 0;
        putpixel(target, c.x, c.y, 0x17, c.pattern);
        EXPECT_EQ(target->rows[c.y][c.x], c.want) << c.x << "," << c.y << " " << std::hex << c.pattern;
    }
}

TEST_F(Pixels, TransparentPatternSkipsSetBitsButCountsThem)
{
    fill_picture(target, 5);
    set_fill_pattern(0x15A5A);
    EXPECT_EQ(draw_rectfill(target, 0, 0, 5, 1, 0x17), 12);
    EXPECT_EQ(draw_vline(target, 7, 0, 3, 0x17), 4);
    putpixel(target, 8, 0, 0x17, 0x18000);
    putpixel(target, 9, 0, 0x17, 0x18000);
    set_fill_pattern(0x1FFFF);
    EXPECT_EQ(draw_hline(target, 0, 127, 3, 0x17), 128);
    EXPECT_TRUE(picture_is(target, 5, 0, 0, R"(
        7.7.7....7
        .7.7.7.7
        ........
        .......7)"));
}

// The bitplane register 0x5F5E: the write mask W its low nibble, the read
// mask R its high one. Each case runs through the word path of a long span
// and through a single pixel.
TEST_F(Pixels, BitplaneMasks)
{
    struct Case {
        int bitplanes, old, colour, want;
    } cases[] = {
        {0xF0, 5, 9, 5},    // W 0: nothing changes
        {0x8F, 3, 7, 0},    // R 8: 7 reads as 0
        {0x8F, 3, 9, 8},
        {0xF3, 12, 5, 13},  // W 3: the old high bits stay
        {0x3C, 5, 14, 1},
        {0xFF, 21, 6, 6},   // bits above 15 go
        {0xF0, 21, 6, 5},
    };
    for (const Case &c : cases) {
        poke(REG_BITPLANES, c.bitplanes);
        fill_picture(target, c.old);
        draw_hline(target, 0, 127, 0, c.colour);
        putpixel(target, 0, 1, c.colour, 0);
        EXPECT_EQ(target->rows[0][77], c.want) << std::hex << c.bitplanes;
        EXPECT_EQ(target->rows[1][0], c.want) << std::hex << c.bitplanes;
    }
}

TEST_F(Pixels, CountsAndClipEdges)
{
    struct Case {
        const char *name;
        int clip[4];
        int32_t pattern;
        int (*draw)(KeshBitmap *);
        int count;
    } cases[] = {
        {"descending ends", {0, 0, 128, 128}, 0, [](KeshBitmap *t) { return draw_hline(t, 10, 2, 5, 7); }, 9},
        {"row at clip y1", {0, 0, 128, 100}, 0, [](KeshBitmap *t) { return draw_hline(t, 0, 9, 100, 7); }, 0},
        {"left of the clip", {20, 0, 128, 128}, 0, [](KeshBitmap *t) { return draw_hline(t, 0, 19, 5, 7); }, 0},
        {"partly clipped", {20, 0, 30, 128}, 0, [](KeshBitmap *t) { return draw_hline(t, 25, -400, 5, 7); }, 6},
        {"complement covering the clip", {10, 0, 50, 128}, 0, [](KeshBitmap *t) { return draw_hline_inv(t, 60, 5, 5, 7); }, 0},
        {"complement inside", {10, 0, 50, 128}, 0, [](KeshBitmap *t) { return draw_hline_inv(t, 20, 30, 5, 7); }, 29},
        {"complement off the clip rows", {0, 10, 128, 20}, 0, [](KeshBitmap *t) { return draw_hline_inv(t, 20, 30, 5, 7); }, 0},
        {"transparent everywhere", {0, 0, 128, 128}, 0x1FFFF, [](KeshBitmap *t) { return draw_hline(t, -5, 200, 5, 7); }, 128},
        {"vertical, descending", {0, 0, 128, 128}, 0, [](KeshBitmap *t) { return draw_vline(t, 3, 9, 2, 7); }, 8},
        {"vertical, right of the clip", {0, 0, 10, 128}, 0, [](KeshBitmap *t) { return draw_vline(t, 10, 0, 9, 7); }, 0},
        {"rectangle of the whole range", {0, 0, 128, 128}, 0, [](KeshBitmap *t) { return draw_rectfill(t, 32767, 32767, -32768, -32768, 7); }, 16384},
        {"rectangle in an empty clip", {40, 0, 40, 128}, 0, [](KeshBitmap *t) { return draw_rectfill(t, 0, 0, 127, 127, 7); }, 0},
    };
    for (const Case &c : cases) {
        set_clip_registers(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        set_fill_pattern(c.pattern);
        EXPECT_EQ(c.draw(target), c.count) << c.name;
    }
}

// The per-pixel rule written plainly, one pixel at a time, for the checks
// against the span writers.
void reference_pixel(KeshBitmap *t, int x, int y, int colour, int32_t pattern, int masks)
{
    int b = pattern >> (15 - 4 * (y & 3) - (x & 3)) & 1;
    if (b && (pattern & 0x10000))
        return;
    int c = b ? colour >> 4 : colour;
    int w = masks & 15, r = masks >> 4;
    uint8_t &p = t->rows[y][x];
    p = (uint8_t)(((c & r & w) | (p & ~w)) & 15);
}

// Random spans, patterns, colours and masks over random contents: each
// writer gives the pixels and count of the rule applied position by
// position.
TEST_F(Pixels, SpansEqualThePerPixelRule)
{
    std::mt19937 rng(11);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    KeshBitmap *want = kesh_create_bitmap(128, 128, 8);
    for (int round = 0; round < 3000; round++) {
        int op = round % 3;
        int32_t pattern = any(0, 0xFFFF) | (any(0, 1) ? 0x10000 : 0);
        if (any(0, 3) == 0)
            pattern = (pattern & 0x10000) | (any(0, 1) ? 0xFFFF : 0);
        int colour = any(0, 255), masks = any(0, 3) ? 0xFF : any(0, 255);
        int cx0 = any(0, 127), cy0 = any(0, 127);
        set_clip_registers(cx0, cy0, any(cx0, 128), any(cy0, 128));
        set_fill_pattern(pattern);
        poke(REG_BITPLANES, masks);
        int y = any(0, 127), x = any(0, 127);
        for (int i = 0; i < 128; i++)
            target->rows[y][i] = want->rows[y][i] = (uint8_t)any(0, 31);
        for (int i = 0; i < 128; i++)
            target->rows[i][x] = want->rows[i][x] = (uint8_t)any(0, 31);
        int a = any(-40, 170), b = any(-40, 170);
        int lo = std::min(a, b), hi = std::max(a, b);
        int count = 0, got = 0;
        if (op == 0 || op == 1) {
            bool row_in = y >= target->clip_y0 && y < target->clip_y1;
            for (int i = target->clip_x0; row_in && i < target->clip_x1; i++) {
                if ((i >= lo && i <= hi) == (op == 0)) {
                    reference_pixel(want, i, y, colour, pattern, masks);
                    count++;
                }
            }
            got = op == 0 ? draw_hline(target, a, b, y, colour) : draw_hline_inv(target, a, b, y, colour);
        } else {
            bool column_in = x >= target->clip_x0 && x < target->clip_x1;
            for (int i = std::max(lo, target->clip_y0); column_in && i <= hi && i < target->clip_y1; i++) {
                reference_pixel(want, x, i, colour, pattern, masks);
                count++;
            }
            got = draw_vline(target, x, a, b, colour);
        }
        ASSERT_EQ(got, count) << "round " << round;
        ASSERT_EQ(0, memcmp(target->pixels, want->pixels, 128 * 128)) << "round " << round;
    }
    kesh_destroy_bitmap(want);
}

}  // namespace
