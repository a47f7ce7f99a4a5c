// The framework fonts and text drawing.
#include "framework/text.h"

#include "framework/gfx.h"
#include "framework/pod.h"
#include "tests/support/grid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// The shapes of codes 32-127 typed a second time, eight glyphs a line, five
// rows a glyph.
const char *const font1_rows[12] = {
    "00 00 00 00 00 / 04 04 04 00 04 / 0a 0a 00 00 00 / 0a 1f 0a 1f 0a / "
    "1f 14 1f 05 1f / 11 02 04 08 11 / 08 14 1d 12 0d / 04 04 00 00 00",
    "04 08 08 08 04 / 04 02 02 02 04 / 15 0e 1f 0e 15 / 04 04 1f 04 04 / "
    "00 00 00 08 10 / 00 00 1f 00 00 / 00 00 00 00 04 / 01 02 04 08 10",
    "1f 11 11 11 1f / 04 0c 04 04 1f / 1f 01 1f 10 1f / 1f 01 07 01 1f / "
    "11 11 1f 01 01 / 1f 10 1f 01 1f / 10 10 1f 11 1f / 1f 01 01 01 01",
    "1f 11 1f 11 1f / 1f 11 1f 01 01 / 00 04 00 04 00 / 00 04 00 04 08 / "
    "03 0c 10 0c 03 / 00 0e 00 0e 00 / 18 06 01 06 18 / 1f 01 07 00 04",
    "1f 11 1d 15 1d / 1f 11 1f 11 11 / 1e 11 1e 11 1f / 0f 10 10 10 0f / "
    "1e 11 11 11 1f / 1f 10 1c 10 1f / 1f 10 1e 10 10 / 0e 10 10 11 0f",
    "11 11 1f 11 11 / 0e 04 04 04 0e / 02 02 02 12 0c / 12 14 18 14 12 / "
    "10 10 10 10 1f / 11 1b 15 11 11 / 11 19 15 13 11 / 0e 11 11 11 0e",
    "1e 11 1e 10 10 / 1f 11 11 13 1f / 1e 11 1e 11 11 / 0f 10 0e 01 1e / "
    "1f 04 04 04 04 / 11 11 11 11 0e / 11 11 11 0a 04 / 11 11 15 1b 11",
    "11 0a 04 0a 11 / 11 11 0e 04 04 / 1f 02 04 08 1f / 0c 08 08 08 0c / "
    "10 08 04 02 01 / 06 02 02 02 06 / 04 0a 00 00 00 / 00 00 00 00 1f",
    "04 02 00 00 00 / 1f 11 1f 11 11 / 1e 11 1e 11 1f / 0f 10 10 10 0f / "
    "1e 11 11 11 1f / 1f 10 1c 10 1f / 1f 10 1e 10 10 / 0e 10 10 11 0f",
    "11 11 1f 11 11 / 0e 04 04 04 0e / 02 02 02 12 0c / 12 14 18 14 12 / "
    "10 10 10 10 1f / 11 1b 15 11 11 / 11 19 15 13 11 / 0e 11 11 11 0e",
    "1e 11 1e 10 10 / 1f 11 11 13 1f / 1e 11 1e 11 11 / 0f 10 0e 01 1e / "
    "1f 04 04 04 04 / 11 11 11 11 0e / 11 11 11 0a 04 / 11 11 15 1b 11",
    "11 0a 04 0a 11 / 11 11 0e 04 04 / 1f 02 04 08 1f / 04 04 08 04 04 / "
    "04 04 04 04 04 / 04 04 02 04 04 / 05 0a 00 00 00 / 00 00 00 00 1f",
};

// Walks every hex word of font1_rows in order, skipping the "/" separators, and compares each with
// the next byte of kesh_font1_dat, so i runs glyph by glyph at five rows a glyph; the failure
// message maps i back to a code and a row, e.g. i = 167 gives code 32 + 33 = 65, row 2.
TEST(FontData, MatchesASecondCopy)
{
    int i = 0;
    for (const char *line : font1_rows) {
        std::istringstream in(line);
        for (std::string word; in >> word;) {
            if (word == "/")
                continue;
            // Stops the test before the read goes past the 96 * 5 = 480 bytes compared, should the
            // rows hold more words than that.
            ASSERT_LT(i, 96 * 5);
            // std::stoi with base 16 reads each two-digit word as the byte's value.
            EXPECT_EQ(kesh_font1_dat[i], std::stoi(word, nullptr, 16))
                << "code " << 32 + i / 5 << " row " << i % 5;
            i++;
        }
    }
    // Catches rows that hold too few words, which the loop alone would let pass.
    EXPECT_EQ(i, 96 * 5);
}

// The built-in fonts between kesh_text_init and kesh_text_exit, spacing 1.
class Text : public testing::Test {
protected:
    // Every test reads kesh_font1 and kesh_font2 only after kesh_text_init.
    void SetUp() override { kesh_text_init(); }
    void TearDown() override
    {
        kesh_text_exit();
        // WidthAndSpacing changes the global spacing, so it is put back to 1 here, and the next
        // test starts from the spacing the class comment describes.
        kesh_set_text_spacing(1);
    }
};

// A font pod keeps the 8-bit glyph of a code at item code and the 32-bit glyph at 256 + code, as
// the built-font test checks.
KeshBitmap *glyph(KeshPod *font, int item)
{
    return (KeshBitmap *)cpod_get_item(font, item, KESH_ITEM_BITMAP);
}

// Row y of an 8-bit bitmap as grid text.
std::string row_of(const KeshBitmap *b, int y)
{
    // Calling getline y + 1 times leaves the newline-separated row y of the grid text in line.
    std::string grid = grid_of(b);
    std::istringstream in(grid);
    std::string line;
    for (int i = 0; i <= y; i++)
        std::getline(in, line);
    return line;
}

// One built font: width is its glyph width, lit32 the 32-bit value of a lit pixel, and a the
// expected 8-bit grid of 'A'.
struct BuiltCase {
    const char *name;
    KeshPod **font;
    int width;
    uint32_t lit32;
    const char *a;  // glyph 'A' in 8 bits
};

TEST_F(Text, BuiltFontsHoldBothDepthsWithBlanksOfTheirOwnSize)
{
    const BuiltCase cases[] = {
        {"font1", &kesh_font1, 5, 0xFFC0C0C0, "#####\n#...#\n#####\n#...#\n#...#"},
        {"font2, lit columns doubled", &kesh_font2, 6, 0xFFFFFFFF,
         "######\n##..##\n######\n##..##\n##..##"},
    };
    for (const BuiltCase &c : cases) {
        SCOPED_TRACE(c.name);
        KeshPod *font = *c.font;
        ASSERT_NE(font, nullptr);
        // 512 items: 256 glyphs of 8 bits, then 256 of 32 bits.
        ASSERT_EQ(font->count, 512);
        EXPECT_EQ(grid_of(glyph(font, 'A')), c.a);
        KeshBitmap *a32 = glyph(font, 256 + 'A');
        ASSERT_EQ(a32->bits, 32);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < c.width; x++)
                EXPECT_EQ(pixel32(a32, x, y), c.a[y * (c.width + 1) + x] == '#' ? c.lit32 : 0u)
                    << x << "," << y;
        // Every item has the font's size, and codes outside 32-127 are blank at both depths,
        // checked over width * height * bits / 8 bytes, e.g. 6 * 5 * 32 / 8 = 120 bytes for a
        // 32-bit glyph of font2.
        for (int item = 0; item < 512; item++) {
            KeshBitmap *g = glyph(font, item);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->bits, item < 256 ? 8 : 32);
            EXPECT_EQ(g->width, c.width);
            EXPECT_EQ(g->height, 5);
            int code = item & 255;
            if (code < 32 || code >= 128) {
                for (int i = 0; i < g->width * g->height * g->bits / 8; i++)
                    ASSERT_EQ(g->pixels[i], 0) << "code " << code;
            }
        }
    }
}

TEST_F(Text, TwoCapitalsSixPixelsApart)
{
    KeshBitmap *b = kesh_create_bitmap(12, 5, 8);
    // The call returns the y of its last drawn line, which for a single line is the y argument, 0.
    EXPECT_EQ(kesh_draw_text_ex(b, "AB", kesh_font1, 0, 0, 0, 0), 0);
    // Each capital is 5 wide and spacing is 1, so B starts at x 6 and the twelfth column stays
    // clear.
    EXPECT_EQ(grid_of(b), "#####.####..\n"
                          "#...#.#...#.\n"
                          "#####.####..\n"
                          "#...#.#...#.\n"
                          "#...#.#####.");
    kesh_destroy_bitmap(b);
}

// The 32-bit set blends over the target, whose alpha byte stays; one colour
// takes the 8-bit set's shapes and writes the colour as it is.
TEST_F(Text, ThirtyTwoBitTargets)
{
    KeshBitmap *b = kesh_create_bitmap(5, 5, 32);
    // Alpha 0x12 over zero colour shows which bytes the blend writes and that the alpha byte is
    // kept.
    for (int i = 0; i < 25; i++)
        ((uint32_t *)b->pixels)[i] = 0x12000000;
    kesh_draw_text(b, "-", kesh_font1, 0, 0);
    // The lit 32-bit value of font1 is 0xFFC0C0C0, as the built-font test expects; its colour
    // bytes land and the target's alpha 0x12 stays.
    EXPECT_EQ(pixel32(b, 0, 2), 0x12C0C0C0u);
    EXPECT_EQ(pixel32(b, 4, 2), 0x12C0C0C0u);
    EXPECT_EQ(pixel32(b, 0, 1), 0x12000000u);
    // Only the pixels of '|' change: column 2 takes 0x00ABCDEF, top byte included, while (1, 2)
    // keeps the blended '-'.
    kesh_draw_text_ex(b, "|", kesh_font1, 0, 0, KESH_TEXT_COLOUR, 0x00ABCDEF);
    EXPECT_EQ(pixel32(b, 2, 0), 0x00ABCDEFu);
    EXPECT_EQ(pixel32(b, 2, 2), 0x00ABCDEFu);
    EXPECT_EQ(pixel32(b, 1, 2), 0x12C0C0C0u);
    EXPECT_EQ(pixel32(b, 1, 1), 0x12000000u);
    kesh_destroy_bitmap(b);
}

// A font of 8-bit glyphs, fully lit: 96 items (codes 32-127, 3 x 5) or
// 256 (codes below 0x80 3 x 5, from 0x80 7 x 5).
KeshPod *test_font(int items)
{
    KeshPod *font = kesh_create_pod(items);
    for (int i = 0; i < items; i++) {
        // Glyphs below 0x80 are 3 wide and the others 7, so a text can mix the two widths; these
        // fonts hold no 32-bit set.
        KeshBitmap *g = kesh_create_bitmap(i < 0x80 ? 3 : 7, 5, 8);
        // At 8 bits a pixel is one byte, so width * 5 bytes light the whole glyph.
        std::fill(g->pixels, g->pixels + g->width * 5, 255);
        cpod_add_item(font, KESH_ITEM_BITMAP, g);
    }
    return font;
}

TEST_F(Text, WithoutASetOfTheTargetsDepthOneColourIsUsed)
{
    KeshPod *font = test_font(256);
    KeshBitmap *b = kesh_create_bitmap(4, 5, 32);
    // No KESH_TEXT_COLOUR flag is given, yet the 32-bit target has no set of its own depth, so the
    // colour 0x00345678 is written; column 3 lies past the 3-wide 'A' and stays 0.
    kesh_draw_text_ex(b, "A", font, 0, 0, 0, 0x00345678);
    EXPECT_EQ(pixel32(b, 2, 4), 0x00345678u);
    EXPECT_EQ(pixel32(b, 3, 4), 0u);
    kesh_destroy_bitmap(b);
    kesh_destroy_pod(font);
}

// x and flags go to kesh_draw_text_ex at y 0 with colour 7, and only row 2 of the result is
// compared.
struct LayoutCase {
    const char *name;
    const char *text;
    int items;  // of test_font(), or 0 for kesh_font1
    int x, flags;
    const char *row2;  // row 2 of a 24 x 5 target
};

TEST_F(Text, LayoutFlags)
{
    // Worked offsets: "--" is 5 + 1 + 5 = 11 wide, so centring at 12 starts at 7 and
    // right-aligning at 12 starts at 1; "\x80-\x81" in the 256-item font is 7 + 1 + 3 + 1 + 7 =
    // 19, so right at 20 starts at 1; in the 96-item font only the two dashes count, drawn at 3
    // and 7.
    const LayoutCase cases[] = {
        {"plain", "--", 0, 3, 0, "...#####.#####.........."},
        {"blank glyphs advance", "-\x80-", 0, 3, 0, "...#####.......#####...."},
        {"96 codes: others neither draw nor advance", "-\x01\x80\xff-", 96, 3, 0,
         "...###.###.............."},
        {"centred: width 11 moves back 5", "--", 0, 12, KESH_TEXT_CENTRE,
         ".......#####.#####......"},
        {"right-aligned", "--", 0, 12, KESH_TEXT_RIGHT, ".#####.#####............"},
        {"right-aligned, glyphs from 0x80 counted", "\x80-\x81", 256, 20, KESH_TEXT_RIGHT,
         ".#######.###.#######...."},
        {"fitted when it fits: unchanged", "--", 0, 3, KESH_TEXT_FIT,
         "...#####.#####.........."},
        {"one colour", "--", 0, 0, KESH_TEXT_COLOUR, "77777.77777............."},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Test fonts are built per case and destroyed after it; kesh_font1 is left to the fixture.
        KeshPod *font = c.items ? test_font(c.items) : kesh_font1;
        KeshBitmap *b = kesh_create_bitmap(24, 5, 8);
        EXPECT_EQ(kesh_draw_text_ex(b, c.text, font, c.x, 0, c.flags, 7), 0);
        EXPECT_EQ(row_of(b, 2), c.row2);
        kesh_destroy_bitmap(b);
        if (c.items)
            kesh_destroy_pod(font);
    }
}

// Too wide for the room up to the clip's right edge: the text ends at the
// clip's edge, its first 15 pixels stay free for "..", and the clip comes
// back as it was.
TEST_F(Text, FittedTextEndsAtTheClipAfterDots)
{
    KeshBitmap *b = kesh_create_bitmap(26, 5, 8);
    // Room runs from x 1 to the right edge 25.
    kesh_set_clip(b, 1, 0, 25, 5);
    // "----" is 23 wide, and starting at 10 it would end at 33, past 25, so KESH_TEXT_FIT applies.
    kesh_draw_text_ex(b, "----", kesh_font1, 10, 0, KESH_TEXT_FIT, 0);
    EXPECT_EQ(b->clip_x0, 1);
    // The text ends at 25, so it starts at 25 - 23 = 2 with dashes at 2, 8, 14 and 20; the left
    // edge moved to 1 + 15 = 16 hides all but columns 16-18 of the third, and the pixels of the
    // dots show at 3 and 9.
    EXPECT_EQ(grid_of(b), "..........................\n"
                          "..........................\n"
                          "................###.#####.\n"
                          "..........................\n"
                          "...#.....#................");
    kesh_destroy_bitmap(b);
}

TEST_F(Text, LinesBreakAtLineFeedsAndWhenWrappingAtTheClip)
{
    KeshBitmap *b = kesh_create_bitmap(12, 12, 8);
    // Two dashes fill x 0-10; the third would need x 12-16, past the 12-pixel width, so it wraps
    // to the next line, at y 6, which the call returns.
    EXPECT_EQ(kesh_draw_text_ex(b, "---", kesh_font1, 0, 0, KESH_TEXT_WRAP, 0), 6);
    EXPECT_EQ(row_of(b, 2), "#####.#####.");
    EXPECT_EQ(row_of(b, 8), "#####.......");
    kesh_clear_bitmap(b);
    // Later lines start at the x argument, not where centring moved the first.
    // The width counts every line and the line feed's blank glyph: 24, so
    // the first line moves back 11.
    EXPECT_EQ(kesh_draw_text_ex(b, "--\n-", kesh_font1, 6, 1, KESH_TEXT_CENTRE, 0), 7);
    // The first line starts at 6 - 11 = -5, so its first dash falls left of the bitmap and the
    // second lands at x 1-5.
    EXPECT_EQ(row_of(b, 3), ".#####......");
    EXPECT_EQ(row_of(b, 9), "......#####.");
    kesh_destroy_bitmap(b);
}

TEST_F(Text, PhatDrawsNineOutlinesThenTheText)
{
    KeshBitmap *b = kesh_create_bitmap(7, 7, 8);
    // Each lit pixel of the text gets a 3 x 3 block of the outline colour 3 around it, with the
    // text colour 9 drawn last at its centre.
    kesh_draw_text_phat(b, ".", kesh_font1, 1, 1, 0, 3, 9);
    EXPECT_EQ(grid_of(b), ".......\n"
                          ".......\n"
                          ".......\n"
                          ".......\n"
                          "..333..\n"
                          "..393..\n"
                          "..333..");
    kesh_destroy_bitmap(b);
}

struct WidthCase {
    const char *text;
    int spacing;
    int items;  // of test_font(), or 0 for kesh_font1
    int width;
};

TEST_F(Text, WidthAndSpacing)
{
    // Worked widths: "AB" at spacing 1 is 5 + 1 + 5 = 11, at -3 the spacing is 0 and gives 10, at
    // 2 it gives 12; four 5-wide glyphs with three gaps give 23; in the 96-item font only A and B
    // count, 3 + 1 + 3 = 7; the empty text gives -1.
    const WidthCase cases[] = {
        {"", 1, 0, -1},
        {"AB", 1, 0, 11},
        {"AB", -3, 0, 10},
        {"AB", 2, 0, 12},
        {"A\x80" "B\x1f", 1, 0, 23},  // blank glyphs are counted
        {"A\x80" "B\x1f", 1, 96, 7},  // codes outside the set are not
        {"\x80-", 1, 256, 11},
        {"\x7f\xff", 0, 256, 10},
    };
    for (const WidthCase &c : cases) {
        SCOPED_TRACE(c.text);
        KeshPod *font = c.items ? test_font(c.items) : kesh_font1;
        EXPECT_EQ(kesh_set_text_spacing(c.spacing), 0);
        // A negative spacing is stored as 0, which the -3 row's width of 10 confirms.
        EXPECT_EQ(kesh_get_text_spacing(), std::max(c.spacing, 0));
        EXPECT_EQ(kesh_get_text_width(c.text, font), c.width);
        if (c.items)
            kesh_destroy_pod(font);
    }
}

TEST_F(Text, NullArgumentsDrawNothing)
{
    KeshBitmap *b = kesh_create_bitmap(4, 4, 8);
    // With a null text, font or target, nothing is drawn and the y argument comes back as it was.
    EXPECT_EQ(kesh_draw_text_ex(b, nullptr, kesh_font1, 0, 3, 0, 0), 3);
    EXPECT_EQ(kesh_draw_text_ex(b, "A", nullptr, 0, 3, 0, 0), 3);
    EXPECT_EQ(kesh_draw_text_ex(nullptr, "A", kesh_font1, 0, 3, 0, 0), 3);
    kesh_draw_text_phat(b, nullptr, kesh_font1, 0, 0, 0, 1, 2);
    // A null text has width 0, unlike "", whose width is -1.
    EXPECT_EQ(kesh_get_text_width(nullptr, kesh_font1), 0);
    EXPECT_EQ(grid_of(b), "....\n....\n....\n....");
    kesh_destroy_bitmap(b);
}

}  // namespace
