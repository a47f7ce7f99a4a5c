// The console text screen: carriage return and scrolling of the draw
// target.
#include "console/print_screen.h"
#include "console/registers.h"
#include "tests/console/print_fixture.h"

namespace {

using TextScreen = PrintTest;

// Down by the line height; past camera y + 122 the cursor goes back 6 and
// the screen scrolls 6 rows, unless a running cart set 0x5F36 bit 6.
TEST_F(TextScreen, CarriageReturn)
{
    // Each case fixes the cursor y, camera y, line height, whether a cart runs and the 0x5F36
    // value, then gives the expected cursor y and whether a 6-row scroll happened.
    struct Case {
        const char *name;
        int y, camera_y, line_height;
        bool cart_runs;
        int flags;
        int want_y;
        bool scrolls;
    } cases[] = {
        {"inside the screen", 100, 0, 6, false, 0, 106, false},
        {"onto row 122", 116, 0, 6, false, 0, 122, false},
        {"past row 122", 117, 0, 6, false, 0, 117, true},
        {"the camera moves the bottom", 117, 10, 6, false, 0, 123, false},
        {"a taller line still scrolls 6", 117, 0, 12, false, 0, 123, true},
        {"a running cart that asked for no scrolling", 117, 0, 6, true, 0x40, 123, false},
        {"a running cart", 117, 0, 6, true, 0, 117, true},
        {"bit 6 without a cart", 117, 0, 6, false, 0x40, 117, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fill_picture(target, 0);
        // A marker pixel at row 10 shows a scroll: a 6-row scroll moves it to row 4.
        target->rows[10][0] = 3;
        // Clears the counter so units() reports only the charge of this cursor_cr.
        pstate.api_cycles = 0;
        pstate.machine_mode = pstate.cart_running = c.cart_runs;
        poke(REG_FEATURES, c.flags);
        poke(REG_CAMERA_Y, c.camera_y);
        pstate.print_line_height = c.line_height;
        cursor(0, c.y);
        cursor_cr();
        EXPECT_EQ(pstate.cursor_y, c.want_y);
        // Example: y 117 plus 6 is 123, past 122, so the cursor returns to 117 and the marker
        // lands on row 4.
        EXPECT_EQ(target->rows[c.scrolls ? 4 : 10][0], 3);
        // A scroll charges 0x10000 units; staying put charges none.
        EXPECT_EQ(units(), c.scrolls ? 0x10000 : 0);
    }
}

TEST_F(TextScreen, ScrollsTheDrawTarget)
{
    struct Case {
        int n;
        const char *picture;
    } cases[] = {
        {2, "3\n.\n.\n.\n.\n."},
        {128, ""},
        {300, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        fill_picture(target, 0);
        // Rows 0-2 hold 1, 2, 3; a scroll of 2 leaves only the 3 at row 0.
        paint_picture(target, 0, 0, "1\n2\n3");
        target->rows[127][0] = 4;
        cursor(0, 50);
        scroll_immediate_mode_screen(c.n);
        EXPECT_EQ(pstate.cursor_y, 50 - c.n);
        // Row 127's marker reaches row 125 only when n is 2; larger scrolls clear it.
        EXPECT_EQ(target->rows[125][0], c.n == 2 ? 4 : 0);
        // Clearing the marker lets picture_is check only the top rows.
        target->rows[125][0] = 0;
        EXPECT_TRUE(picture_is(target, 0, 0, 0, c.picture));
    }
    // A running cart with FEATURE_SCREEN_STILL leaves both the picture and the cursor, still 50 -
    // 300 from the last case, untouched.
    pstate.machine_mode = pstate.cart_running = 1;
    poke(REG_FEATURES, FEATURE_SCREEN_STILL);
    paint_picture(target, 0, 0, "1");
    scroll_immediate_mode_screen(1);
    EXPECT_EQ(pstate.cursor_y, 50 - 300);
    EXPECT_TRUE(picture_is(target, 0, 0, 0, "1"));
}

// Printing 21 lines of height 6 from the top scrolls the screen by 6 rows
// when the cursor passes row 122.
TEST_F(TextScreen, TwentyOneLinesScrollOnce)
{
    cursor(0, 0);
    for (int line = 1; line <= 21; line++) {
        print("\x10", PRINT_SCROLL);
        EXPECT_EQ(pstate.cursor_y, line <= 20 ? 6 * line : 120);
    }
    std::string lines;
    for (int line = 0; line < 20; line++)
        lines += "7...\n.7..\n..7.\n...7\n7...\n.7..\n";
    EXPECT_TRUE(picture_is(target, 0, 0, 0, lines.c_str()));
}

}  // namespace
