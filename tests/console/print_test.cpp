// Print geometry: pad, scale, width adjustments, wrapping, scrolling, tab
// stops, masks and pattern, the attribute registers. Pictures use the
// diagonal test font of print_fixture.h in colour 7 on background 5.
#include "console/registers.h"
#include "tests/console/print_fixture.h"

namespace {

using PrintGeometry = PrintTest;

// Without bit 0 of 0x5F58 a glyph has a pad column and row, seen only under
// a background or inversion; with it, 0x5F58 sets pad, solid and invert.
// (Codes 2 and 6 turn the background and inversion on in print_codes_test.)
TEST_F(PrintGeometry, PadShowsOnlyUnderBackgroundOrInvert)
{
    struct Case {
        const char *name;
        int attrs;
        const char *picture;
        int at;  // the picture's origin, (at, at)
    } cases[] = {
        {"plain", 0, diagonal[0], 1},
        {"solid with pad", 0x13, padded_on_5, 0},
        {"inverted with pad", 0x23, inverted_padded, 0},
        {"solid, no pad", 0x11, R"(
            7555
            5755
            5575
            5557
            7555
            5755)", 1},
        {"inverted, no pad", 0x21, R"(
            .777
            7.77
            77.7
            777.
            .777
            7.77)", 1},
    };
    no_newline();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fill_picture(target, 0);
        poke(REG_PRINT_ATTRS, c.attrs);
        cursor(1, 1);
        EXPECT_EQ(print("\x10"), 0);
        EXPECT_TRUE(picture_is(target, 0, c.at, c.at, c.picture));
        EXPECT_EQ(pstate.cursor_x, 5);
    }
}

// Every row of the scale table, on glyphs of 4 x 3 (0x5F59) without pad.
TEST_F(PrintGeometry, ScaleTable)
{
    struct Case {
        const char *name;
        int attrs;
        std::string text;
        int advance, height;
        const char *picture;
    } cases[] = {
        {"neither", 0x01, "\x10", 4, 3, R"(
            7...
            .7..
            ..7.)"},
        {"wide", 0x05, "\x10", 8, 3, R"(
            77......
            ..77....
            ....77..)"},
        {"wide, stripey", 0x45, "\x10", 8, 3, R"(
            7.......
            ..7.....
            ....7...)"},
        {"tall", 0x09, "\x10", 4, 6, R"(
            7...
            7...
            .7..
            .7..
            ..7.
            ..7.)"},
        {"tall, stripey", 0x49, "\x10", 4, 6, R"(
            7...
            ....
            .7..
            ....
            ..7.)"},
        {"wide and tall", 0x0D, "\x10", 8, 6, R"(
            77......
            77......
            ..77....
            ..77....
            ....77..
            ....77..)"},
        {"wide and tall, stripey", 0x4D, "\x10", 8, 6, R"(
            7.......
            ........
            ..7.....
            ........
            ....7...)"},
        {"dotted", 0x01, "\x06p\x10", 8, 6, R"(
            7.......
            ........
            ..7.....
            ........
            ....7...)"},
    };
    no_newline();
    poke(REG_PRINT_SIZE, 0x34);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fill_picture(target, 0);
        poke(REG_PRINT_ATTRS, c.attrs);
        cursor(0, 0);
        print(c.text);
        EXPECT_TRUE(picture_is(target, 0, 0, 0, c.picture));
        EXPECT_EQ(pstate.cursor_x, c.advance);
        EXPECT_EQ(print_context.line_height, c.height);
    }
}

// Font flag bit 0: each character's nibble widens or narrows it by -4..3
// and its bit 3 raises the glyph a row.
TEST_F(PrintGeometry, WidthAdjustmentsAndRaise)
{
    struct Case {
        int c, nibble, advance;
    } cases[] = {
        {0x41, 0x0, 4}, {0x41, 0x7, 3}, {0x41, 0x3, 7}, {0x41, 0xB, 7},
        {0x41, 0x4, 0}, {0x90, 0x6, 6}, {0x90, 0x1, 9},
    };
    uint8_t *font = pstate.ram + 0x5600;
    make_test_font(font);
    font[5] = FONT_ADJUST;
    poke(REG_PRINT_ATTRS, 0x81);
    no_newline();
    auto set_nibble = [&](int c, int nibble) {
        uint8_t &b = font[c / 2];
        b = c & 1 ? (uint8_t)((b & 0x0F) | nibble << 4) : (uint8_t)((b & 0xF0) | nibble);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nibble);
        set_nibble(c.c, c.nibble);
        cursor(0, 0);
        print(std::string(1, (char)c.c));
        EXPECT_EQ(pstate.cursor_x, c.advance);
    }
    fill_picture(target, 0);
    set_nibble(0x41, 0xF);  // raised, one narrower
    cursor(1, 2);
    print("\x41");
    EXPECT_TRUE(picture_is(target, 0, 0, 0, R"(
        .....
        ..7..
        ...7.
        .....
        .7...
        ..7..
        ...7.)"));
}

// With wrapping, a glyph that would pass the right margin (the clip's x1)
// starts a new line at the print home x before it is drawn; without, it is
// drawn and clipped.
TEST_F(PrintGeometry, WrapsAtTheRightMargin)
{
    no_newline();
    poke(REG_CLIP + 2, 10);
    poke(REG_PRINT_HOME_X, 2);
    cursor(2, 0);
    print("\x10\x10\x10", PRINT_WRAP);
    EXPECT_TRUE(picture_is(target, 0, 0, 0, R"(
        ..7...7...
        ...7...7..
        ....7...7.
        .....7...7
        ..7...7...
        ...7...7..
        ..7
        ...7
        ....7
        .....7
        ..7
        ...7)"));
    EXPECT_EQ(pstate.cursor_x, 6);
    EXPECT_EQ(pstate.cursor_y, 6);

    fill_picture(target, 0);
    cursor(2, 0);
    print("\x10\x10\x10");
    EXPECT_EQ(pstate.cursor_x, 14);
    EXPECT_EQ(pstate.cursor_y, 0);
    EXPECT_EQ(target->rows[3][9], 7);
    EXPECT_EQ(target->rows[0][10], 0);
}

// A glyph that would pass camera y + 128 scrolls the screen up first.
TEST_F(PrintGeometry, ScrollsAtTheBottomWithACamera)
{
    no_newline();
    poke(REG_CAMERA_Y, 10);
    paint_picture(target, 0, 124, "..........33\n\n\n......3");
    cursor(0, 134);
    print("\x10", PRINT_SCROLL);
    EXPECT_EQ(pstate.cursor_y, 132);
    EXPECT_TRUE(picture_is(target, 0, 0, 120, R"(
        ............
        ............
        7.........33
        .7..........
        ..7.........
        ...7..3.....
        7...........
        .7..........)"));
    EXPECT_EQ(units(), 1 + 12 + 0x10000);
}

// Tab stops every tab width, from x 0 or (font flag bit 1) from the print
// home x register; the remainder takes the sign of x.
TEST_F(PrintGeometry, TabStops)
{
    struct Case {
        const char *name;
        int flags, font_tab, attr_tab, home_x, x, want;
    } cases[] = {
        {"16 when the font gives none", 0, 0, 0, 0, 5, 16},
        {"from a stop to the next", 0, 0, 0, 0, 16, 32},
        {"the font's width", 0, 10, 0, 0, 5, 10},
        {"0x5F5A's high nibble first", 0, 10, 0x10, 0, 5, 8},
        {"measured from the home x", FONT_TAB_HOME, 0, 0, 3, 5, 19},
        {"home x ignored without the flag", 0, 0, 0, 3, 5, 16},
        {"negative x, small", 0, 0, 0, 0, -3, 0},
        {"negative x", 0, 0, 0, 0, -40, -16},
        {"left of the home x", FONT_TAB_HOME, 0, 0, 3, 1, 3},
    };
    uint8_t *font = pstate.ram + 0x5600;
    make_test_font(font);
    poke(REG_PRINT_ATTRS, 0x81);
    no_newline();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        font[5] = (uint8_t)c.flags;
        font[6] = (uint8_t)c.font_tab;
        poke(REG_PRINT_WIDE, c.attr_tab);
        poke(REG_PRINT_HOME_X, c.home_x);
        cursor(c.x, 0);
        print("\x09");
        EXPECT_EQ(pstate.cursor_x, c.want);
    }
}

// Glyph pixels take the bitplane masks but not the fill pattern; the
// background takes both. Pattern 0xA5A5 with set bits transparent; write
// mask 3 over colour 12: glyph pixels 7 become 15, background 5 becomes 13.
TEST_F(PrintGeometry, GlyphPixelsTakeTheMasksButNotThePattern)
{
    no_newline();
    fill_picture(target, 12);
    poke(REG_FILL_PATTERN, 0xA5);
    poke(REG_FILL_PATTERN + 1, 0xA5);
    poke(REG_FILL_PATTERN + 2, 0x01);
    poke(REG_BITPLANES, 0xF3);
    poke(REG_PRINT_ATTRS, 0x11);
    cursor(0, 0);
    print("\x10");
    EXPECT_TRUE(picture_is(target, 12, 0, 0, R"(
        fd.d
        dfd.
        .dfd
        d.df
        fd.d
        dfd.)"));
}

// 0x5F59-0x5F5B replace the font's sizes nibble by nibble (0 keeps the
// font's), unless 0x5F36 bit 4 is set.
TEST_F(PrintGeometry, AttributeNibbles)
{
    struct Case {
        int size, wide, offset, flags;
        int char_w, char_h, wide_w, tab_w, offset_x, offset_y;
    } cases[] = {
        {0x00, 0x00, 0x00, 0, 4, 6, 8, 0, 0, 0},
        {0x73, 0x25, 0x12, 0, 3, 7, 5, 12, 2, 1},
        {0x70, 0x05, 0x10, 0, 4, 7, 5, 0, 0, 1},
        {0x73, 0x25, 0x12, 0x10, 4, 6, 8, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        poke(REG_PRINT_SIZE, c.size);
        poke(REG_PRINT_WIDE, c.wide);
        poke(REG_PRINT_OFFSET, c.offset);
        poke(REG_FEATURES, c.flags);
        reset_print_context();
        const VoletaPrintContext &p = print_context;
        EXPECT_EQ(p.char_w, c.char_w);
        EXPECT_EQ(p.char_h, c.char_h);
        EXPECT_EQ(p.wide_w, c.wide_w);
        EXPECT_EQ(p.tab_w, c.tab_w);
        EXPECT_EQ(p.offset_x, c.offset_x);
        EXPECT_EQ(p.offset_y, c.offset_y);
    }
    // The offsets move the glyph, not the cursor.
    poke(REG_PRINT_SIZE, 0);
    poke(REG_PRINT_WIDE, 0);
    poke(REG_FEATURES, FEATURE_NO_NEWLINE);
    cursor(0, 0);
    print("\x10");
    EXPECT_EQ(pstate.cursor_x, 4);
    EXPECT_TRUE(picture_is(target, 0, 0, 0, R"(
        ......
        ..7...
        ...7..
        ....7.
        .....7
        ..7...
        ...7..)"));
}

TEST_F(PrintGeometry, EdgeCases)
{
    // A custom font of zeros: 8 x 8 characters that draw nothing.
    no_newline();
    poke(REG_PRINT_ATTRS, 0x81);
    print("\x10\x10\x0a");
    EXPECT_EQ(pstate.cursor_x, 0);
    EXPECT_EQ(pstate.cursor_y, 8);
    EXPECT_TRUE(picture_is(target, 0, 0, 0, ""));

    // Characters from 128 advance by the wide width.
    poke(REG_PRINT_ATTRS, 0);
    cursor(0, 0);
    print("\x80");
    EXPECT_EQ(pstate.cursor_x, 8);

    // Without 0x5F36 bit 2 the cursor goes to the next line.
    no_newline(false);
    cursor(0, 0);
    print("\x10");
    EXPECT_EQ(pstate.cursor_x, 0);
    EXPECT_EQ(pstate.cursor_y, 6);
}

}  // namespace
