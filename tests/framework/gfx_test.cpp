// Bitmaps, palettes and the drawing primitives.
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/platform/video.h"
#include "tests/support/grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <random>

namespace {

// made says whether a bitmap is expected back.
struct CreateCase {
    int width, height, bits;
    bool made;
};

TEST(Bitmap, CreateRefusesEmptyAndOversizedBitmaps)
{
    // Zero or negative sides are refused, as is any size whose pixel bytes pass 1 GiB: 32768 *
    // 32769 is 32768 bytes over it. INT_MAX sides check that the size test does not overflow.
    const CreateCase cases[] = {
        {0, 10, 8, false},
        {10, 0, 8, false},
        {-1, 5, 32, false},
        {3, 2, 32, true},
        {1, 1, 8, true},
        {32768, 32769, 8, false},   // one row past 1 GiB
        {16384, 16385, 32, false},  // likewise at 4 bytes a pixel
        {INT_MAX, INT_MAX, 32, false},
    };
    for (const CreateCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        // kesh_items_created counts framework objects. A refused bitmap must leave it unchanged,
        // and each destroy must undo its create.
        int items = kesh_items_created;
        KeshBitmap *b = kesh_create_bitmap(c.width, c.height, c.bits);
        ASSERT_EQ(b != nullptr, c.made);
        if (!b) {
            EXPECT_EQ(kesh_items_created, items);
            continue;
        }
        EXPECT_EQ(kesh_items_created, items + 1);
        EXPECT_EQ(b->flags, 0);
        EXPECT_EQ(b->clip_x0, 0);
        EXPECT_EQ(b->clip_x1, c.width);
        EXPECT_EQ(b->clip_y0, 0);
        EXPECT_EQ(b->clip_y1, c.height);
        // pitch is width * bits / 8 with no padding. For 3 x 32 bits that is 12 bytes a row, so
        // row y starts at pixels + 12y.
        size_t pitch = (size_t)c.width * (size_t)c.bits / 8;
        for (int y = 0; y < c.height; y++) {
            EXPECT_EQ(b->rows[y], b->pixels + y * pitch);
            for (size_t i = 0; i < pitch; i++)
                EXPECT_EQ(b->rows[y][i], 0);
        }
        kesh_destroy_bitmap(b);
        EXPECT_EQ(kesh_items_created, items);
    }
    // Destroying a null bitmap must return quietly.
    kesh_destroy_bitmap(nullptr);
}

TEST(Bitmap, ClipIsBoundedAndMayBeEmpty)
{
    KeshBitmap *b = kesh_create_bitmap(100, 50, 8);
    // Each side is bounded to the bitmap on its own and the sides are not reordered, so y0 = 2
    // above y1 = 1 leaves an empty clip that every drawing call respects.
    kesh_set_clip(b, -5, 2, 1000, 1);
    EXPECT_EQ(b->clip_x0, 0);
    EXPECT_EQ(b->clip_x1, 100);
    EXPECT_EQ(b->clip_y0, 2);
    EXPECT_EQ(b->clip_y1, 1);
    kesh_rectfill(b, 0, 0, 99, 49, 1);
    kesh_line(b, 0, 0, 99, 49, 1);
    kesh_putpixel(b, 5, 1, 1);
    for (int i = 0; i < 100 * 50; i++)
        ASSERT_EQ(b->pixels[i], 0);

    // Saving A and then B and restoring onto A gives A the clip of B.
    KeshBitmap *small = kesh_create_bitmap(10, 10, 8);
    kesh_set_clip(small, 2, 3, 4, 5);
    // The last clip saved is the one restored, whatever bitmap it came from.
    kesh_save_clip(b);
    kesh_save_clip(small);
    kesh_restore_clip(b);
    EXPECT_EQ(b->clip_x0, 2);
    EXPECT_EQ(b->clip_x1, 4);
    EXPECT_EQ(b->clip_y0, 3);
    EXPECT_EQ(b->clip_y1, 5);

    // A clip saved from a larger bitmap is bounded by the smaller one.
    kesh_reset_clip(b);
    kesh_save_clip(b);
    kesh_restore_clip(small);
    EXPECT_EQ(small->clip_x1, 10);
    EXPECT_EQ(small->clip_y1, 10);
    // Coordinates far past the 10 x 10 bitmap stay inside it, and the span on row 9 overwrites the
    // fill at its last pixel.
    kesh_rectfill(small, 0, 0, 99, 49, 3);
    kesh_hline(small, 0, 99, 9, 4);
    EXPECT_EQ(kesh_getpixel(small, 9, 9), 4u);
    kesh_destroy_bitmap(small);
    kesh_destroy_bitmap(b);
}

TEST(Bitmap, PixelsAreWrittenAndReadInsideTheClipOnly)
{
    // An 8-bit bitmap stores only the low byte, so 0xAABBCC07 reads back as 0x07; a 32-bit one
    // keeps the whole word. The clip is half-open, so x1 itself lies outside it.
    for (int bits : {8, 32}) {
        KeshBitmap *b = kesh_create_bitmap(8, 4, bits);
        kesh_set_clip(b, 1, 1, 6, 3);
        kesh_putpixel(b, 6, 1, 0xAABBCC07);  // at clip x1: nothing
        kesh_putpixel(b, 5, 1, 0xAABBCC07);
        // With a null bitmap this call must return without writing.
        kesh_put_pixel(nullptr, 5, 1, 1);
        uint32_t written = bits == 8 ? 0x07 : 0xAABBCC07;
        EXPECT_EQ(kesh_getpixel(b, 5, 1), written);
        EXPECT_EQ(kesh_getpixel(b, 6, 1), 0u);
        // Outside the clip getpixel answers 0 even over a stored pixel.
        kesh_set_clip(b, 0, 0, 5, 3);
        EXPECT_EQ(kesh_getpixel(b, 5, 1), 0u);
        EXPECT_EQ(code_point(b, -1, -1), 3);
        EXPECT_EQ(code_point(b, 5, 3), 12);
        EXPECT_EQ(code_point(b, 4, 2), 0);
        kesh_destroy_bitmap(b);
    }
    EXPECT_EQ(kesh_getpixel(nullptr, 0, 0), 0u);
}

// grid is the expected picture in the form the cases show: one text row per pixel row, '.' for 0
// and the digit for any other value.
struct DrawCase {
    const char *name;
    std::function<void(KeshBitmap *)> draw;
    const char *grid;
};

// Each case draws on an empty 6 x 5 bitmap.
TEST(Bitmap, SpansLinesAndRectangles)
{
    // Corners may come in either order. kesh_rect_lit fills with its middle colour, then draws the
    // top and right edges in the last colour and the left and bottom edges in the first, leaving
    // the top-left and bottom-right corners in the middle colour.
    const DrawCase cases[] = {
        {"outline", [](KeshBitmap *b) { kesh_rect(b, 1, 1, 4, 3, 1); },
         "......\n"
         ".1111.\n"
         ".1..1.\n"
         ".1111.\n"
         "......"},
        {"outline from the other corner", [](KeshBitmap *b) { kesh_rect(b, 4, 3, 1, 1, 1); },
         "......\n"
         ".1111.\n"
         ".1..1.\n"
         ".1111.\n"
         "......"},
        {"filled from the other corners", [](KeshBitmap *b) { kesh_rectfill(b, 4, 1, 1, 3, 2); },
         "......\n"
         ".2222.\n"
         ".2222.\n"
         ".2222.\n"
         "......"},
        {"filled inside the clip",
         [](KeshBitmap *b) {
             // The clip is half-open, so only columns 1-3 of rows 1-2 are filled.
             kesh_set_clip(b, 1, 1, 4, 3);
             kesh_rectfill(b, -9, -9, 99, 99, 2);
         },
         "......\n"
         ".222..\n"
         ".222..\n"
         "......\n"
         "......"},
        {"horizontal span in reverse", [](KeshBitmap *b) { kesh_hline(b, 10, 2, 0, 3); },
         "..3333\n"
         "......\n"
         "......\n"
         "......\n"
         "......"},
        {"vertical span past both ends", [](KeshBitmap *b) { kesh_vline(b, 0, 7, -2, 4); },
         "4.....\n"
         "4.....\n"
         "4.....\n"
         "4.....\n"
         "4....."},
        {"bevelled rectangle",
         [](KeshBitmap *b) { kesh_rect_lit(b, 0, 0, 3, 3, 1, 2, 3); },
         "2333..\n"
         "1223..\n"
         "1223..\n"
         "1112..\n"
         "......"},
        {"stepped line", [](KeshBitmap *b) { kesh_line(b, 0, 0, 4, 2, 5); },
         "5.....\n"
         ".55...\n"
         "...55.\n"
         "......\n"
         "......"},
        {"line cut at both ends into a span", [](KeshBitmap *b) { kesh_line(b, -10, 2, 10, 2, 6); },
         "......\n"
         "......\n"
         "666666\n"
         "......\n"
         "......"},
        {"diagonal cut at the left and top edges, then stepped",
         [](KeshBitmap *b) {
             // The line is cut to the clip before stepping, so the diagonal lands only on (0,0)
             // through (4,4).
             kesh_set_clip(b, 0, 0, 5, 5);
             kesh_line(b, -10, -10, 10, 10, 7);
         },
         "7.....\n"
         ".7....\n"
         "..7...\n"
         "...7..\n"
         "....7."},
        {"both ends left of the clip", [](KeshBitmap *b) { kesh_line(b, -5, -1, -1, 3, 8); },
         "......\n"
         "......\n"
         "......\n"
         "......\n"
         "......"},
    };
    // Each case gets a fresh bitmap, so no clip or pixel carries over from one case to the next.
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(c.name);
        KeshBitmap *b = kesh_create_bitmap(6, 5, 8);
        c.draw(b);
        EXPECT_EQ(grid_of(b), c.grid);
        kesh_destroy_bitmap(b);
    }
}

// A 32-bit fill stores the whole colour word, top byte included. The 2 x 2 fill covers pixels 0,
// 1, 3 and 4; the one-pixel span sets pixel 2; pixel 5 stays 0.
TEST(Bitmap, ThirtyTwoBitFillsWriteWholeWords)
{
    KeshBitmap *b = kesh_create_bitmap(3, 2, 32);
    kesh_rectfill(b, 0, 0, 1, 1, 0x80112233);
    kesh_hline(b, 2, 2, 0, 0xFF000001);
    const uint32_t *p = (const uint32_t *)b->pixels;
    const uint32_t expected[] = {0x80112233, 0x80112233, 0xFF000001, 0x80112233, 0x80112233, 0};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(p[i], expected[i]) << i;
    kesh_clear_bitmap(b);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(p[i], 0u);
    kesh_destroy_bitmap(b);
}

// Random lines, some far outside the bitmap, onto clips of several shapes:
// every call returns, and nothing outside the clip changes.
TEST(Bitmap, LinesNeverLeaveTheClip)
{
    struct Clip {
        int x0, y0, x1, y1;
    };
    // The clips are a square, the whole bitmap, one pixel, a one-row band and a zero-width strip.
    // The last has its corners swapped, which leaves it empty because sides are not reordered.
    const Clip clips[] = {{10, 10, 30, 30}, {0, 0, 40, 40}, {20, 20, 21, 21},
                          {5, 25, 35, 26}, {25, 5, 25, 30}, {30, 30, 10, 10}};
    // A fixed seed makes any failure repeat.
    std::mt19937 rng(4);
    // The kinds are near the bitmap, up to a million away, the int extremes, and any int.
    // Differences such as INT_MAX - INT_MIN cannot be held in an int, so clipping arithmetic is
    // tried at its limits.
    auto coordinate = [&](int kind) -> int {
        switch (kind) {
        case 0: return (int)(rng() % 60) - 10;
        case 1: return (int)(rng() % 2000001) - 1000000;
        case 2: return (rng() & 1) ? INT_MAX : INT_MIN;
        default: return (int)rng();
        }
    };
    KeshBitmap *b = kesh_create_bitmap(40, 40, 8);
    for (const Clip &clip : clips) {
        kesh_clear_bitmap(b);
        kesh_set_clip(b, clip.x0, clip.y0, clip.x1, clip.y1);
        for (int i = 0; i < 20000; i++) {
            int x0 = coordinate(rng() % 4), y0 = coordinate(rng() % 4);
            int x1 = coordinate(rng() % 4), y1 = coordinate(rng() % 4);
            kesh_line(b, x0, y0, x1, y1, 1);
        }
        int inside = 0;
        for (int y = 0; y < 40; y++) {
            for (int x = 0; x < 40; x++) {
                // Compares against the clip as stored after bounding, not the values that were
                // passed in.
                if (x >= b->clip_x0 && x < b->clip_x1 && y >= b->clip_y0 && y < b->clip_y1)
                    inside += b->rows[y][x];
                else
                    ASSERT_EQ(b->rows[y][x], 0) << x << "," << y << " clip " << clip.x0;
            }
        }
        // A line cut down to one point at both ends draws nothing, so lines
        // through a one-pixel clip leave it empty but for spans.
        int area = std::max(clip.x1 - clip.x0, 0) * std::max(clip.y1 - clip.y0, 0);
        // An empty clip must stay empty, and a clip larger than one pixel must be crossed by at
        // least one of the 20000 lines.
        if (area != 1) {
            EXPECT_EQ(inside > 0, area > 1) << "clip " << clip.x0 << "," << clip.y0;
        }
    }
    kesh_destroy_bitmap(b);
}

// The host screen record has no pixels: every writer leaves it alone.
TEST(Bitmap, HostScreenRecordIsNeverWritten)
{
    // The record is copied first and restored at the end, so later tests see it unchanged. The
    // size set here gives the clip reset a 16 x 16 area to draw into.
    KeshBitmap saved = kesh_screen_actual;
    kesh_screen_actual.width = kesh_screen_actual.height = 16;
    kesh_screen_actual.bits = 8;
    kesh_reset_clip(kesh_screen);
    kesh_putpixel(kesh_screen, 1, 1, 1);
    kesh_hline(kesh_screen, 0, 9, 1, 1);
    kesh_vline(kesh_screen, 1, 0, 9, 1);
    kesh_line(kesh_screen, 0, 0, 9, 5, 1);
    kesh_rect(kesh_screen, 0, 0, 9, 9, 1);
    kesh_rectfill(kesh_screen, 0, 0, 9, 9, 1);
    kesh_rect_lit(kesh_screen, 0, 0, 9, 9, 1, 2, 3);
    kesh_clear_bitmap(kesh_screen);
    EXPECT_EQ(kesh_getpixel(kesh_screen, 1, 1), 0u);
    // All drawing calls must still leave the pixel pointer null.
    EXPECT_EQ(kesh_screen_actual.pixels, nullptr);
    kesh_screen_actual = saved;
}

TEST(Palette, CreateAndDestroyCountItems)
{
    int items = kesh_items_created;
    KeshPalette *p = kesh_create_palette();
    ASSERT_NE(p, nullptr);
    // A palette is 256 one-byte RGB triples, 768 bytes. It is created all black and counted as one
    // item.
    EXPECT_EQ(sizeof *p, 768u);
    EXPECT_EQ(kesh_items_created, items + 1);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(p->rgb[i][0] | p->rgb[i][1] | p->rgb[i][2], 0);
    kesh_destroy_palette(p);
    kesh_destroy_palette(nullptr);
    EXPECT_EQ(kesh_items_created, items);
    // Before any start-up the framework palette is a grey ramp.
    EXPECT_EQ(kesh_palette->rgb[200][0], 200);
    EXPECT_EQ(kesh_palette->rgb[200][2], 200);
}

}  // namespace
