// Pausing prints: frame delays and the per-character delay, resumed slice by
// slice with continue_print_text, and what each slice charges.
#include <utility>
#include <vector>

#include "tests/console/print_fixture.h"
#include "vm/lua.h"

namespace {

using PrintPause = PrintTest;
using Slice = std::pair<int, int>;  // the call's result (0 or 1), the cursor x after it

// The print's own slice, then continue_print_text until it returns 0.
std::vector<Slice> slices(int first)
{
    std::vector<Slice> out = {{first != 0, pstate.cursor_x}};
    for (int n = 0; out.back().first && n < 1000; n++) {
        int more = continue_print_text();
        out.push_back({more != 0, pstate.cursor_x});
    }
    return out;
}

// Code 6 with k in 1-9 pauses for 2^(k-1) frames: the print's own slice,
// then 2^(k-1) - 1 slices that only wait.
TEST_F(PrintPause, FrameDelays)
{
    struct Case {
        char k;
        int waits;
    } cases[] = {{'1', 0}, {'3', 3}, {'9', 255}};
    no_newline();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.k);
        cursor(10, 20);
        std::vector<Slice> got = slices(print(std::string("\x10\x06") + c.k + "\x11"));
        std::vector<Slice> want(c.waits + 1, Slice{1, 14});
        want.push_back({0, 18});
        EXPECT_EQ(got, want);
    }
}

TEST_F(PrintPause, PerCharacterDelay)
{
    no_newline();
    cursor(10, 20);
    EXPECT_EQ(slices(print("\x06" "d2\x10\x11\x12")),
              (std::vector<Slice>{{1, 14}, {1, 14}, {1, 18}, {1, 18}, {1, 22}, {1, 22}, {0, 22}}));
    cursor(10, 20);
    EXPECT_EQ(slices(print("\x06" "d2\x10\x06" "d0\x11\x12")), (std::vector<Slice>{{1, 14}, {1, 14}, {0, 22}}));
}

// A new print drops the paused one, and so does destroy_print_buffer.
TEST_F(PrintPause, NewPrintAbandonsAPausedOne)
{
    no_newline();
    cursor(0, 0);
    EXPECT_NE(print("\x06" "9\x10"), 0);
    cursor(0, 0);
    EXPECT_EQ(print("\x11"), 0);
    EXPECT_EQ(continue_print_text(), 0);
    EXPECT_TRUE(picture_is(target, 0, 0, 0, diagonal[1]));

    EXPECT_NE(print("\x06" "9\x10"), 0);
    destroy_print_buffer();
    EXPECT_EQ(continue_print_text(), 0);
    EXPECT_EQ(pstate.cursor_x, 4);
}

// One unit per byte the position moves (at least one per item) and the
// glyph's (w x L x x scale + 1) / 2, charged in the slice that does the work.
TEST_F(PrintPause, ChargesFallInTheirSlices)
{
    no_newline();
    EXPECT_NE(print("\x10\x06" "2\x11"), 0);
    EXPECT_EQ(units(), 13 + 2);
    EXPECT_NE(continue_print_text(), 0);
    EXPECT_EQ(units(), 13 + 2);
    EXPECT_EQ(continue_print_text(), 0);
    EXPECT_EQ(units(), 13 + 2 + 13);
    EXPECT_EQ(continue_print_text(), 0);
    EXPECT_EQ(units(), 13 + 2 + 13);
}

// A cart's print (PRINT_SLICED) that has charged more than its slice holds
// stops there and goes on in the next slice, item by item with a slice of
// no cycles; any other print runs to its end.
TEST_F(PrintPause, ASlicedPrintStopsWithTheSlice)
{
    no_newline();
    const std::string text = "\x01" "9\x10\x11";  // glyph 0x10 nine times, then 0x11
    int saved_max = cpu_cycles_slice_max;
    lua_set_cpu_cycles_slice_max(0);
    lua_cpu_prepare_for_slice();
    cursor(0, 0);
    std::vector<int> xs;
    int more = print(text, PRINT_SLICED);
    EXPECT_EQ(more, PRINT_OUT_OF_SLICE);
    for (int n = 0; more && n < 100; n++) {
        xs.push_back(pstate.cursor_x);
        lua_cpu_prepare_for_slice();
        more = continue_print_text();
    }
    xs.push_back(pstate.cursor_x);
    EXPECT_EQ(xs, (std::vector<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40}));

    cursor(0, 0);
    EXPECT_EQ(print(text), 0);
    EXPECT_EQ(pstate.cursor_x, 40);
    lua_set_cpu_cycles_slice_max(saved_max);
}

}  // namespace
