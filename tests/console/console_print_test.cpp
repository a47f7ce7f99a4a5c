// Console print: where a message lands and what it clears, scrolling at the
// bottom, the cart's no-scroll bit, long messages, headless runs and the
// error text.
#include <cstring>

#include "console/registers.h"
#include "tests/support/console_text_fixture.h"

namespace {

// The fixture's block font draws each character in a 4-pixel-wide cell (three lit columns and one
// gap) and six rows tall, so 32 characters fill the 128-pixel width exactly.
class ConsolePrint : public ConsoleTextTest {
protected:
    void SetUp() override
    {
        ConsoleTextTest::SetUp();
        use_block_font();
        // Filling with 3 lets a check tell pixels the print cleared to 0 apart from pixels it
        // never touched.
        fill_picture(target, 3);
    }
    int at(int x, int y) { return target->rows[y][x]; }
    // The message of n characters (colour c) shows its text row r at y:
    // five lit rows over the characters and a cleared sixth row.
    void expect_text_row(int y, int chars, int c, const char *what)
    {
        for (int dy = 0; dy < 6; dy++)
            for (int x = 0; x < 128; x++) {
                // Worked example with chars 2: x 5 gives 5/4 = 1 < 2 and 5%4 = 1 < 3, so it is
                // lit; x 7 has 7%4 = 3 and is the gap; x 8 and beyond are past the text.
                bool lit = dy < 5 && x / 4 < chars && x % 4 < 3;
                // Rows past the bottom of the 128-row bitmap are skipped, so a text row that runs
                // off the screen checks only its visible part.
                if (y + dy < 128) {
                    ASSERT_EQ(at(x, y + dy), lit ? c : 0) << what << " at " << x << "," << y + dy;
                }
            }
    }
};

TEST_F(ConsolePrint, PlacesAndClearsByLengthAndRow)
{
    // cursor_after is the cursor row after printing and top is the row where the first text row
    // lands; a message reaching the bottom scrolls the screen up so that it ends at its start row,
    // as with 100 characters from row 120: four text rows, top 96.
    struct Case {
        int length, row, cursor_after, top;
    } cases[] = {
        {1, 0, 6, 0},      {32, 0, 6, 0},      {33, 0, 12, 0},     {64, 0, 12, 0},
        {65, 0, 18, 0},    {100, 0, 24, 0},    {1, 60, 66, 60},    {32, 60, 66, 60},
        {33, 60, 72, 60},  {64, 60, 72, 60},   {65, 60, 78, 60},   {100, 60, 84, 60},
        {1, 120, 120, 114}, {32, 120, 120, 114}, {33, 120, 120, 108}, {64, 120, 120, 108},
        {65, 120, 120, 102}, {100, 120, 120, 96}, {1, 122, 122, 116}, {32, 122, 122, 116},
        {33, 122, 122, 110}, {64, 122, 122, 110}, {65, 122, 122, 104}, {100, 122, 122, 98},
    };
    for (const Case &c : cases) {
        std::string what = std::to_string(c.length) + " chars from row " + std::to_string(c.row);
        fill_picture(target, 3);
        pstate.cursor_x = 0;
        pstate.cursor_y = c.row;
        voleta_print_col(std::string(c.length, 'a').c_str(), 9);
        EXPECT_EQ(pstate.cursor_y, c.cursor_after) << what;
        // The row count is the length divided by 32, rounded up: 100 characters give 4 rows, and
        // the last row holds 100 - 96 = 4 characters.
        int rows = (c.length - 1) / 32 + 1;
        for (int r = 0; r < rows; r++)
            expect_text_row(c.top + 6 * r, r < rows - 1 ? 32 : c.length - 32 * r, 9, what.c_str());
        // The row just above the message still holds the fill colour, so printing clears nothing
        // above where it lands.
        if (c.top > 0) {
            EXPECT_EQ(at(0, c.top - 1), 3) << what;
        }
        // The row just below the message must not be in the message colour.
        if (c.top + 6 * rows < 128) {
            EXPECT_NE(at(0, c.top + 6 * rows), 9) << what;
        }
    }
}

// Each of the first 20 lines moves the cursor down by 6, ending at 120 with no cost. The 21st line
// at row 120 scrolls the screen once by one text row, which charges 2 * 0x10000 api cycles.
TEST_F(ConsolePrint, TwentyOneLinesFromTheTopScrollOnce)
{
    pstate.cursor_y = 0;
    for (int i = 0; i < 20; i++)
        voleta_print_col(std::string(i + 1, 'a').c_str(), 7);
    EXPECT_EQ(pstate.cursor_y, 120);
    EXPECT_EQ(pstate.api_cycles, 0);
    expect_text_row(0, 1, 7, "first line before the scroll");
    voleta_print_col(std::string(21, 'a').c_str(), 7);
    EXPECT_EQ(pstate.cursor_y, 120);
    EXPECT_EQ(pstate.api_cycles, 2 * 0x10000);
    expect_text_row(0, 2, 7, "second line after the scroll");
    expect_text_row(114, 21, 7, "last line");
    // Rows 120-121 were below the last line; the scroll cleared 122-127.
    for (int y = 120; y < 128; y++)
        EXPECT_EQ(at(0, y), y < 122 ? 3 : 0) << y;
}

// With the no-scroll feature set while a cart runs, the cursor keeps going below the screen: 30
// lines of 6 rows reach 180, and no scroll is charged.
TEST_F(ConsolePrint, RunningCartWithNoScrollBitNeverScrolls)
{
    pstate.machine_mode = MACHINE_RUNNING;
    pstate.cart_running = 1;
    poke(REG_FEATURES, FEATURE_SCREEN_STILL);
    pstate.cursor_y = 0;
    for (int i = 0; i < 30; i++)
        voleta_print_col("ab", 7);
    EXPECT_EQ(pstate.cursor_y, 180);
    EXPECT_EQ(pstate.api_cycles, 0);
    expect_text_row(0, 2, 7, "first line stays");
    // A long message below the screen draws nothing on it.
    fill_picture(target, 3);
    // From row 180 even a four-row message lands wholly below the bitmap, so the picture stays
    // entirely colour 3.
    voleta_print_col(std::string(100, 'a').c_str(), 7);
    EXPECT_TRUE(picture_is(target, 3, 0, 0, ""));
}

// 8191 characters are 256 rows: the screen shows the last ones and nothing
// is written outside the bitmap.
TEST_F(ConsolePrint, MessageTallerThanTheScreenStaysInside)
{
    // 8191 characters need 256 text rows, and the last row holds 8191 - 255 * 32 = 31 characters;
    // it ends at row 120 like any scrolled message.
    pstate.cursor_y = 0;
    voleta_print_col(std::string(8191, 'a').c_str(), 11);
    EXPECT_EQ(pstate.cursor_y, 120);
    expect_text_row(114, 31, 11, "last row");
    expect_text_row(0, 32, 11, "a full row");
}

TEST_F(ConsolePrint, HeadlessWritesLinesToStandardOutputOnly)
{
    // Headless output goes to standard output one line per call, in both machine modes, with no
    // drawing and no cursor movement.
    pstate.headless_run = 1;
    for (int mode : {0, 1}) {
        pstate.machine_mode = mode;
        pstate.cart_running = mode;
        ::testing::internal::CaptureStdout();
        voleta_print("hello");
        voleta_print_2_col("%d / %d chars", 65537, 65536, 14);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "hello\n65537 / 65536 chars\n") << mode;
        EXPECT_TRUE(picture_is(target, 3, 0, 0, "")) << mode;
        EXPECT_EQ(pstate.cursor_y, 0) << mode;
    }
}

TEST_F(ConsolePrint, ErrorTextCollectsTheAppendedLines)
{
    // Only lines printed with error_voleta_print_col are kept in the error text; every print is
    // still recorded, and plain prints show colour 6.
    pstate.headless_run = 1;
    ::testing::internal::CaptureStdout();
    error_voleta_print_col("first", 14);
    voleta_print("not kept");
    voleta_print_2("%d-%d", 1, 2);
    error_voleta_print_col("second", 7);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(error_text(), "first\nsecond\n");
    EXPECT_EQ(printed(), (std::vector<Printed>{{"first", 14, true}, {"not kept", 6, false},
                                               {"1-2", 6, false}, {"second", 7, true}}));
}

} // namespace
