// Sprites, the transparent copy loops and colour conversion.
#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/platform/video.h"
#include "tests/support/grid.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a 32-bit bitmap of one row.
KeshBitmap *row32(std::initializer_list<uint32_t> words)
{
    // The bitmap is one row of words.size() pixels at 32 bits, so copying 4 bytes a word fills
    // exactly that row, in the given order.
    KeshBitmap *b = kesh_create_bitmap((int)words.size(), 1, 32);
    std::memcpy(b->pixels, words.begin(), words.size() * 4);
    return b;
}

TEST(Sprite, DrawSkipsIndexZeroAndClipsTheSource)
{
    KeshBitmap *src = bitmap_of("1204\n5608");
    KeshBitmap *dst = bitmap_of("999999\n999999");
    // From sx = -3: source column 0 lands at dx + 3, the width reduced by 3.
    kesh_draw_sprite(src, dst, -3, 0, 1, 0, 4, 2);
    EXPECT_EQ(grid_of(dst), "999919\n999959");
    // From sx = 0 at dx = 2 the whole source lands in columns 2 to 5; its index 0 in column 4 is
    // skipped, so the 1 and 5 from the first draw stay there.
    kesh_draw_sprite(src, dst, 0, 0, 2, 0, 4, 2);
    EXPECT_EQ(grid_of(dst), "991214\n995658");
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);
}

// dx, dy place the glyph on the target, flags 1 mirrors it left to right, and grid is the expected
// target.
struct GlyphCase {
    const char *name;
    int dx, dy, flags;
    const char *grid;
};

// A 3 x 2 glyph "11." / "1.." drawn onto an empty 5 x 3 bitmap.
TEST(Sprite, OneColourGlyphsMirrorAndClipOnEverySide)
{
    // Mirroring turns the rows into ".11" and "..1" before placing; at dx = 3 only the first row's
    // middle 1 lands, in column 4, and at dy = -1 only the second row shows, on target row 0.
    const GlyphCase cases[] = {
        {"plain", 1, 0, 0, ".77..\n.7...\n....."},
        {"plain, left overhang", -1, 0, 0, "7....\n.....\n....."},
        {"mirrored", 1, 0, 1, "..77.\n...7.\n....."},
        {"mirrored, left overhang", -1, 0, 1, "77...\n.7...\n....."},
        {"mirrored, right overhang", 3, 0, 1, "....7\n.....\n....."},
        {"mirrored, top overhang", 1, -1, 1, "...7.\n.....\n....."},
        {"mirrored, bottom overhang", 1, 2, 1, ".....\n.....\n..77."},
    };
    KeshBitmap *glyph = bitmap_of("11.\n1..");
    for (const GlyphCase &c : cases) {
        SCOPED_TRACE(c.name);
        KeshBitmap *dst = kesh_create_bitmap(5, 3, 8);
        // Every nonzero glyph pixel takes the colour and '.' pixels leave the target alone; an
        // 8-bit target gets only the low byte of 0x107, shown as 7.
        kesh_draw_sprite_col(glyph, dst, 0, 0, c.dx, c.dy, 3, 2, 0x107, c.flags);
        EXPECT_EQ(grid_of(dst), c.grid);
        kesh_destroy_bitmap(dst);
    }
    // A 32-bit target takes the whole colour word.
    KeshBitmap *dst = kesh_create_bitmap(3, 1, 32);
    // With h = 1 only the first row is drawn, mirrored to ".11"; its two lit pixels get the colour
    // word as it stands, alpha byte included, unblended.
    kesh_draw_sprite_col(glyph, dst, 0, 0, 0, 0, 3, 1, 0x80FF0102, 1);
    EXPECT_EQ(pixel32(dst, 0), 0u);
    EXPECT_EQ(pixel32(dst, 1), 0x80FF0102u);
    EXPECT_EQ(pixel32(dst, 2), 0x80FF0102u);
    kesh_destroy_bitmap(dst);
    kesh_destroy_bitmap(glyph);
}

TEST(Sprite, TablesRecolourTheSpriteOrWhatLiesUnderIt)
{
    uint8_t table[256];
    for (int i = 0; i < 256; i++)
        table[i] = (uint8_t)(15 - i);
    KeshBitmap *src = bitmap_of("1.2");
    KeshBitmap *dst = bitmap_of("345");
    // The palette draw writes table[source] where the source is nonzero: 1 gives e, 2 gives d, and
    // the '.' keeps the 4 below.
    kesh_draw_sprite_pal(src, dst, 0, 0, 0, 0, 3, 1, table);
    EXPECT_EQ(grid_of(dst), "e4d");
    kesh_destroy_bitmap(dst);
    dst = bitmap_of("345");
    // The shadow draw writes table[target] under each nonzero source pixel instead: 3 gives c and
    // 5 gives a.
    kesh_draw_sprite_shadow(src, dst, 0, 0, 0, 0, 3, 1, table);
    EXPECT_EQ(grid_of(dst), "c4a");
    kesh_destroy_bitmap(dst);
    kesh_destroy_bitmap(src);
}

TEST(Sprite, MirroredCopies)
{
    // The copy loop: bytes 1, 0, 3 written right to left.
    KeshBitmap *src = bitmap_of("103");
    KeshBitmap *dst = bitmap_of("999");
    kesh_draw_sprite8_h(src, dst, 0, 0, 0, 0, 3, 1);
    EXPECT_EQ(grid_of(dst), "391");
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);

    // The rectangle is taken in the mirrored image "4321".
    src = bitmap_of("1234");
    dst = bitmap_of("....");
    // Columns 1 and 2 of "4321" are 3 and 2, written at target columns 0 and 1.
    kesh_draw_sprite_h(src, dst, 1, 0, 0, 0, 2, 1);
    EXPECT_EQ(grid_of(dst), "32..");
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);

    // Two 32-bit bitmaps: mirrored word by word, blended by the source's
    // alpha over the target, whose alpha byte stays.
    KeshBitmap *src32 = row32({0xFF0000FF, 0xFFFF0000, 0x00123456});
    KeshBitmap *dst32 = row32({0x12000000, 0x12000000, 0x12000000});
    // Word 2 lands first with alpha 0, so pixel 0 is unchanged; words 1 and 0 have alpha 0xFF and
    // replace the colour while the target's 0x12 alpha byte stays.
    kesh_draw_sprite_h(src32, dst32, 0, 0, 0, 0, 3, 1);
    EXPECT_EQ(pixel32(dst32, 0), 0x12000000u);
    EXPECT_EQ(pixel32(dst32, 1), 0x12FF0000u);
    EXPECT_EQ(pixel32(dst32, 2), 0x120000FFu);
    // Mixed depths draw nothing.
    KeshBitmap *src8 = bitmap_of("111");
    kesh_draw_sprite_h(src8, dst32, 0, 0, 0, 0, 3, 1);
    EXPECT_EQ(pixel32(dst32, 0), 0x12000000u);
    kesh_destroy_bitmap(src8);
    kesh_destroy_bitmap(src32);
    kesh_destroy_bitmap(dst32);
}

TEST(Sprite, ThirtyTwoBitSpritesBlendAndKeepTheTargetAlpha)
{
    // The weight 0 gives the first colour and 255 the second, with the alpha byte cleared; at 128
    // red goes from 0 to 0x80 and blue from 0xFF to 0x7F.
    EXPECT_EQ(kesh_blend32(0x000000FF, 0x00FF0000, 128), 0x0080007Fu);
    EXPECT_EQ(kesh_blend32(0xAA123456, 0xBB654321, 0), 0x00123456u);
    EXPECT_EQ(kesh_blend32(0xAA123456, 0xBB654321, 255), 0x00654321u);

    // Red at alpha 128 over black whose alpha byte is 18.
    KeshBitmap *src = row32({0x80FF0000, 0x00FFFFFF});
    KeshBitmap *dst = row32({0x12000000, 0x12345678});
    // Pixel 0 puts red 0xFF over 0 at alpha 0x80, giving red 0x80 under the kept 0x12; pixel 1's
    // source alpha is 0, so it stays.
    kesh_draw_sprite(src, dst, 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(pixel32(dst, 0), 0x12800000u);
    EXPECT_EQ(pixel32(dst, 1), 0x12345678u);
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);
}

// Saves the framework palette before each test and restores it after, since the fade test writes
// into kesh_palette.
class Colours : public ::testing::Test {
protected:
    void SetUp() override { std::memcpy(&saved, kesh_palette, sizeof saved); }
    void TearDown() override { kesh_set_palette(&saved); }
    KeshPalette saved;
};

void set_entry(KeshPalette &p, int i, int r, int g, int b)
{
    p.rgb[i][0] = (uint8_t)r;
    p.rgb[i][1] = (uint8_t)g;
    p.rgb[i][2] = (uint8_t)b;
}

TEST_F(Colours, NearestColourTakesTheFirstBest)
{
    KeshPalette p{};
    set_entry(p, 0, 255, 255, 255);
    set_entry(p, 3, 10, 20, 30);
    set_entry(p, 5, 10, 20, 30);
    set_entry(p, 6, 100, 100, 100);
    set_entry(p, 7, 100, 100, 101);
    // Entries 3 and 5 match exactly and the lower index wins; for 101, 100, 100 entry 6 is at
    // squared distance 1 and entry 7 at 2; unset entries are black, so the 250s pick white entry
    // 0.
    EXPECT_EQ(kesh_find_colour(10, 20, 30, &p), 3);
    EXPECT_EQ(kesh_find_colour(101, 100, 100, &p), 6);
    EXPECT_EQ(kesh_find_colour(250, 250, 250, &p), 0);
}

TEST_F(Colours, ConvertThirtyTwoToEightTakesTheFirstNearEnoughEntry)
{
    KeshPalette p{};
    for (int i = 0; i < 256; i++)
        set_entry(p, i, 200, 0, 200);
    set_entry(p, 4, 0, 0, 0);
    set_entry(p, 7, 13, 14, 10);  // at distance 25 from 10, 10, 10
    set_entry(p, 9, 10, 10, 10);  // at distance 0
    KeshBitmap *src = row32({0xFF0A0A0A, 0xFF0A0A0A, 0xFFC800C8});
    KeshBitmap *dst = bitmap_of("fff");
    kesh_set_clip(src, 0, 0, 1, 1);  // pixels outside the source's clip read as black
    kesh_set_clip(dst, 0, 0, 2, 1);  // and the target's clip is kept
    // Pixel 0 takes entry 7 although 9 is exact, as 7 is the first close enough; pixel 1 reads
    // black and takes entry 4; pixel 2 keeps f.
    kesh_convert_bitmap(src, dst, &p);
    EXPECT_EQ(grid_of(dst), "74f");
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);
}

TEST_F(Colours, ConvertEightToThirtyTwoMakesIndexZeroTransparent)
{
    KeshPalette p{};
    set_entry(p, 0, 1, 2, 3);
    set_entry(p, 5, 0x50, 0x60, 0x70);
    KeshBitmap *src = bitmap_of("05");
    KeshBitmap *dst = kesh_create_bitmap(2, 1, 32);
    // Index 0 keeps its palette colour but gets alpha 0; index 5 gets alpha 0xFF.
    kesh_convert_bitmap(src, dst, &p);
    EXPECT_EQ(pixel32(dst, 0), 0x00010203u);
    EXPECT_EQ(pixel32(dst, 1), 0xFF506070u);
    // Sizes must match.
    KeshBitmap *wide = kesh_create_bitmap(3, 1, 32);
    // The 3-wide target doesn't match the 2-wide source, so nothing is written.
    kesh_convert_bitmap(src, wide, &p);
    EXPECT_EQ(pixel32(wide, 1), 0u);
    kesh_destroy_bitmap(wide);
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);
}

TEST_F(Colours, FadeMixesTwoPalettesIntoTheFrameworkPalette)
{
    KeshPalette a{}, b{};
    set_entry(a, 1, 200, 0, 100);
    set_entry(b, 1, 0, 200, 100);
    struct {
        int t;
        int r, g, bl;
    } cases[] = {{-5, 200, 0, 100}, {0, 200, 0, 100}, {128, 100, 100, 100}, {300, 0, 200, 100}};
    for (const auto &c : cases) {
        kesh_fade_palette_moment(&a, &b, c.t);
        EXPECT_EQ(kesh_palette->rgb[1][0], c.r) << c.t;
        EXPECT_EQ(kesh_palette->rgb[1][1], c.g) << c.t;
        EXPECT_EQ(kesh_palette->rgb[1][2], c.bl) << c.t;
    }
}

}  // namespace
