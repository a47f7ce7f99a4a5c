// Sprites, stretched sprites, map cells and textured lines.
#include "console/gfx_sprite.h"
#include "console/registers.h"
#include "console/state.h"
#include "tests/support/picture.h"

namespace {

// Drawn colours cover 0-15: the target's background is 16.
constexpr int BG = 16;

class Sprites : public DrawTest {
protected:
    KeshBitmap *sheet = nullptr;
    void SetUp() override
    {
        DrawTest::SetUp();
        sheet = pstate.ram_cart->sprite_sheet;
        fill_picture(target, BG);
    }
};

TEST_F(Sprites, BlitsAndSprites)
{
    paint_picture(sheet, 0, 0, "1230\n4560");
    paint_picture(sheet, 120, 0, "12345678\n9abcdef0");
    KeshBitmap *scratch = kesh_create_bitmap(16, 2, 8);
    // Flipped at the sheet's right edge: the eight columns that exist,
    // mirrored among themselves; colour 0 becomes the transparent 16.
    fill_picture(scratch, 16);
    voleta_blit(sheet, scratch, 120, 0, 0, 0, 16, 2, 1, 0, pstate.draw_pal);
    EXPECT_TRUE(picture_is(scratch, 16, 0, 0, "87654321\n.fedcba9"));
    voleta_draw_sprite(scratch, target, 0, 0, 0, 0, 16, 2);
    // Flipped upside down.
    fill_picture(scratch, 16);
    voleta_blit(sheet, scratch, 0, 0, 0, 0, 4, 2, 0, 1, pstate.draw_pal);
    voleta_draw_sprite(scratch, target, 0, 0, 16, 0, 4, 2);
    // A source rectangle starting left of the sheet moves right with it;
    // drawn directly, colour 0 is a colour.
    voleta_draw_sprite(sheet, target, -2, 0, 10, 0, 4, 2);
    // Through a palette: entries with bit 4 or 5 set are transparent.
    int32_t pal[16] = {0x10, 1, 0x12, 9, 4, 0x25, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    voleta_draw_sprite_pal(sheet, target, 0, 0, 22, 0, 4, 2, pal);
    EXPECT_TRUE(picture_is(target, BG, 0, 0, R"(
        87654321....12..456...1.9.
        .fedcba9....45..123...4.6.)"));
    kesh_destroy_bitmap(scratch);
}

// A flipped copy mirrors the rectangle as far as the source reaches; the
// target's clip then only cuts it.
TEST_F(Sprites, FlipsMirrorTheSourcePartNotTheClippedPart)
{
    paint_picture(sheet, 0, 0, "1234\n5678");
    set_clip_registers(2, 0, 128, 1);
    voleta_blit(sheet, target, 0, 0, 0, 0, 4, 2, 1, 1, pstate.draw_pal);
    voleta_blit(sheet, target, -1, 0, 5, 0, 4, 2, 1, 0, pstate.draw_pal);
    EXPECT_TRUE(picture_is(target, BG, 0, 0, "..65..321"));
}

TEST_F(Sprites, StretchSampling)
{
    KeshBitmap *src = kesh_create_bitmap(4, 4, 8);
    paint_picture(src, 0, 0, "1234\n5678\n9abc\ndef0");
    voleta_stretch_blit(src, target, 0, 0, 8, 8);   // every pixel doubled
    voleta_stretch_blit(src, target, 9, 0, 2, 2);   // columns and rows 1, 3
    voleta_stretch_blit(src, target, 12, 0, 3, 3);  // columns and rows 0, 1, 3
    voleta_stretch_blit(src, target, 20, 0, -4, 4);
    voleta_stretch_blit(src, target, 20, 0, 4, 0);
    voleta_stretch_blit(nullptr, target, 20, 0, 4, 4);
    EXPECT_TRUE(picture_is(target, BG, 0, 0, R"(
        11223344.68.124
        11223344.e0.568
        55667788....de0
        55667788
        99aabbcc
        99aabbcc
        ddeeff00
        ddeeff00)"));
    kesh_destroy_bitmap(src);
}

// Sprite-pattern mode: colours from the secondary palette by the target's
// pattern bit, indexed by the draw-palette colour.
TEST_F(Sprites, PatternMode)
{
    KeshBitmap *src = kesh_create_bitmap(4, 2, 8);
    paint_picture(src, 0, 0, "2222\n3333");
    poke(REG_SECOND_PAL + 2, 0x5a);
    poke(REG_SECOND_PAL + 3, 0x7c);
    set_fill_pattern(0x28421);  // the diagonal of every 4x4 cell
    voleta_draw_sprite(src, target, 0, 0, 1, 0, 4, 2);
    int32_t pal[16] = {0x10, 1, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    voleta_draw_sprite_pal(src, target, 0, 0, 6, 0, 4, 1, pal);
    set_fill_pattern(0x38421);
    voleta_draw_sprite(src, target, 0, 0, 11, 0, 4, 2);
    set_fill_pattern(0x3FFFF);
    voleta_draw_sprite(src, target, 0, 0, 16, 0, 4, 2);
    voleta_stretch_blit(src, target, 16, 0, 8, 2);
    voleta_draw_sprite_pal(src, target, 0, 0, 16, 0, 4, 2, pal);
    EXPECT_TRUE(picture_is(target, BG, 0, 0, R"(
        .aaa5.cc7c.a.aa
        .7ccc......cc.c)"));
    kesh_destroy_bitmap(src);
}

class Tlines : public Sprites {
protected:
    void SetUp() override
    {
        Sprites::SetUp();
        // Sprite 0 at columns 0-7, 1 at 8-15, 2 at 16-23; sprite 1's first
        // column runs 1-8 downwards.
        paint_picture(sheet, 0, 0, R"(
            fedcba98123456789abc1234
            ........2
            ........3
            ........4
            ........5
            ........6
            ........7
            ........8)");
        paint_picture(pstate.ram_cart->map, 0, 0, "1201\n2");
    }
};

// Horizontal textured lines along row 0, each from (0, 0) to (x1, 0).
TEST_F(Tlines, TextureSteppingAndRegisters)
{
    struct Case {
        const char *name;
        int x1;
        int32_t mx, my, mdx;
        int precision, layers;
        int r36, r38, r39, r3a, r3b;
        int32_t pattern;
        void (*setup)();
        const char *row;
    } cases[] = {
        {"one pixel a step", 11, 0, 0, 0x2000, 13, 0, 0, 0, 0, 0, 0, 0, nullptr, "123456789abc"},
        {"half steps", 7, 0, 0, 0x1000, 13, 0, 0, 0, 0, 0, 0, 0, nullptr, "11223344"},
        {"precision 10", 11, 0, 0, 0x400, 10, 0, 0, 0, 0, 0, 0, 0, nullptr, "123456789abc"},
        {"precision 12", 7, 0, 0, 0x2000, 12, 0, 0, 0, 0, 0, 0, 0, nullptr, "13579b13"},
        {"negative precision is 13", 11, 0, 0, 0x2000, -1, 0, 0, 0, 0, 0, 0, 0, nullptr, "123456789abc"},
        {"start inside a cell", 4, 0x16000, 0, 0x2000, 13, 0, 0, 0, 0, 0, 0, 0, nullptr, "c1234"},
        {"cell 0 skipped", 23, 0, 0, 0x2000, 13, 0, 0, 0, 0, 0, 0, 0, nullptr, "123456789abc1234"},
        {"cell 0 drawn", 23, 0, 0, 0x2000, 13, 0, 8, 0, 0, 0, 0, 0, nullptr, "123456789abc1234fedcba98"},
        {"x mask of one cell", 15, 0, 0, 0x2000, 13, 0, 0, 1, 0, 0, 0, 0, nullptr, "1234567812345678"},
        {"x mask of two cells", 23, 0, 0, 0x2000, 13, 0, 0, 2, 0, 0, 0, 0, nullptr, "123456789abc123412345678"},
        {"x offset", 15, 0, 0, 0x2000, 13, 0, 0, 1, 0, 1, 0, 0, nullptr, "9abc12349abc1234"},
        {"y mask", 7, 0, 0x30000, 0x2000, 13, 0, 0, 0, 1, 0, 0, 0, nullptr, "12345678"},
        {"y offset", 7, 0, 0, 0x2000, 13, 0, 0, 0, 1, 0, 1, 0, nullptr, "9abc1234"},
        {"layers", 15, 0, 0, 0x2000, 13, 2, 0, 0, 0, 0, 0, 0,
         [] {
             pstate.ram_cart->sprite_flags[1] = 1;
             pstate.ram_cart->sprite_flags[2] = 3;
         },
         "........9abc1234"},
        {"transparent palette entry", 7, 0, 0, 0x2000, 13, 0, 0, 0, 0, 0, 0, 0,
         [] { poke(REG_DRAW_PAL + 3, 0x13); }, "12.45678"},
        // The secondary palette by the sprite's own colour, not the draw
        // palette's: 1 (drawn as 9) takes entry 1; pixel (1, 0) has the
        // pattern bit, so colour 2 takes the high nibble of entry 2 (0x12).
        {"secondary palette by sprite colour", 1, 0, 0, 0x2000, 13, 0, 0, 0, 0, 0, 0, 0x24000,
         [] {
             poke(REG_DRAW_PAL + 1, 9);
             poke(REG_SECOND_PAL + 1, 0x0e);
             poke(REG_SECOND_PAL + 9, 0x0d);
         },
         "e1"},
        {"precision past 31", 3, 0, 0, 0x2000, 40, 0, 0, 0, 0, 0, 0, 0, nullptr, "1111"},
        {"largest precision", 3, -1, -1, 0x2000, 0x7FFFFFFF, 0, 8, 0, 0, 0, 0, 0, nullptr, "...."},
    };
    for (const Case &c : cases) {
        reset_draw_registers();
        pstate.ram_cart->sprite_flags[1] = pstate.ram_cart->sprite_flags[2] = 0;
        fill_picture(target, BG);
        poke(REG_FEATURES, c.r36);
        poke(REG_TLINE_MASK_X, c.r38);
        poke(REG_TLINE_MASK_Y, c.r39);
        poke(REG_TLINE_OFFSET_X, c.r3a);
        poke(REG_TLINE_OFFSET_Y, c.r3b);
        set_fill_pattern(c.pattern);
        if (c.setup)
            c.setup();
        EXPECT_EQ(draw_tline(target, 0, 0, c.x1 << 16, 0, c.mx, c.my, c.mdx, 0, c.layers, c.precision),
                  c.x1 + 1) << c.name;
        EXPECT_TRUE(picture_is(target, BG, 0, 0, c.row)) << c.name;
    }
}

// Drawn upwards, the texture runs from its far end backwards: the same
// pixels as the line drawn downwards from the other end of the texture.
TEST_F(Tlines, UpwardLinesTakeTheTextureFromItsFarEnd)
{
    EXPECT_EQ(draw_tline(target, 2 << 16, 7 << 16, 2 << 16, 0, 0, 0, 0, 0x2000, 0, 13), 8);
    EXPECT_EQ(draw_tline(target, 4 << 16, 0, 4 << 16, 7 << 16, 0, 7 * 0x2000, 0, -0x2000, 0, 13), 8);
    EXPECT_EQ(draw_tline(target, 6 << 16, 0, 6 << 16, 7 << 16, 0, 0, 0, 0x2000, 0, 13), 8);
    EXPECT_TRUE(picture_is(target, BG, 0, 0, R"(
        ..8.8.1
        ..7.7.2
        ..6.6.3
        ..5.5.4
        ..4.4.5
        ..3.3.6
        ..2.2.7
        ..1.1.8)"));
}

// Far-off lines and sizes: positions and products that would pass 32 bits
// stay defined, and nothing lands outside the clip.
TEST_F(Tlines, FarOffArgumentsStayInsideTheClip)
{
    set_clip_registers(10, 10, 20, 20);
    poke(REG_FEATURES, FEATURE_MAP_CELL_0);
    EXPECT_EQ(draw_tline(target, INT32_MIN, 12 << 16, INT32_MAX, 12 << 16, INT32_MAX, INT32_MIN,
                         INT32_MAX, INT32_MAX, 0, 13), 10);
    EXPECT_EQ(draw_tline(target, 15 << 16, INT32_MAX, 15 << 16, INT32_MIN, INT32_MIN, 5,
                         INT32_MIN, -7, 0, 2000), 10);
    EXPECT_LE(draw_tline(target, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN + 0x30000, 0, 0, 1, 1, 0, 13), 0);
    KeshBitmap *src = kesh_create_bitmap(4, 4, 8);
    paint_picture(src, 0, 0, "1234\n5678\n9abc\ndef0");
    voleta_stretch_blit(src, target, -32768, -32768, 32767, 32767);
    voleta_stretch_blit(src, target, -32768, 5, 32767 + 32767, 40);
    voleta_stretch_blit(src, target, 19, 19, 32767, 32767);
    voleta_stretch_blit(src, target, 32767, 32767, 32767, 32767);
    for (int y = 0; y < 128; y++) {
        for (int x = 0; x < 128; x++) {
            if (x < 10 || x >= 20 || y < 10 || y >= 20) {
                ASSERT_EQ(target->rows[y][x], BG) << x << "," << y;
            }
        }
    }
    EXPECT_NE(target->rows[19][19], BG);
    EXPECT_NE(target->rows[12][10], BG);
    kesh_destroy_bitmap(src);
}

}  // namespace
