// Drawing API bindings: defaults, charges, results and the draw state.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "console/gfx_line.h"
#include "console/gfx_oval.h"
#include "console/gfx_pixel.h"
#include "console/gfx_sprite.h"
#include "console/map.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/registers.h"
#include "framework/mem.h"
#include "runtime/api_draw.h"
#include "tests/runtime/api_fixture.h"
#include "tests/support/picture.h"
#include "vm/math.h"

namespace {

using ApiDraw = ApiTest;

// What a call leaves behind: the target's pixels, the registers as read
// back, the decoded flags no register holds, its results and its charge.
struct Outcome {
    // Pixels and registers are copied out, so each call's outcome survives the next fresh().
    std::vector<uint8_t> pixels;
    std::vector<int> registers;
    int inverse_fill, tline_precision;
    std::string results;
    int charge;
    // The defaulted comparison covers every field, so a difference in any of them fails the check.
    bool operator==(const Outcome &) const = default;
};

// Sprites 0-3 hold distinct colours; map cells (1, 1), (15, 15) and
// (16, 1) name sprites 1, 2 and 3, and sprite 1 has flag 0.
const char *SHEET_AND_MAP =
    "for y=0,7 do for x=0,31 do sset(x,y,1+(x+y)%15) end end "
    "mset(1,1,1) mset(15,15,2) mset(16,1,3) fset(1,0,true)";

// The primitives' n for the same shape called directly, as spend_cpu
// counts it.
int units(int n)
{
    // A clipped call whose primitive counts 0 still charges 1 unit, and a negative count charges
    // nothing. CallsThatDrawNothing depends on this 1.
    return n < 0 ? 0 : n == 0 ? 1 : n;
}

KeshBitmap *T()
{
    return pstate.draw_target;
}

// What voleta_print_text charges for "ab" in the pen's colour at the cursor.
int engine_print_charge(int mode)
{
    // A direct print of "ab" in colour 6 is measured around the api_cycles counter. Halving the
    // change gives the units that a case's charge is compared with.
    int before = pstate.api_cycles;
    voleta_print_text(pstate.draw_target, "ab", 2, mode, 6);
    return (pstate.api_cycles - before) / 2;
}

// The expectation runs on its own freshly set-up state, after the calls' outcomes are recorded.
struct ChargeCase {
    const char *setup;
    std::vector<const char *> calls;  // the first with defaults left out
    std::function<int()> expect;       // units, worked on the set-up state
    std::function<void()> prepare = [] {};  // before the set-up code
};

TEST_F(ApiDraw, DefaultsGiveTheSameOutcomeAndChargesFollowThePrimitives)
{
    constexpr int pen = 6;  // the pen after reset, drawn through the reset palette as 6
    // Traced example: with camera(3, -2), circ(20, 20, 10.5) spans x 17 ± 10 = 7..27 and y 22 ± 10
    // = 12..32. The radius counts as 10, and the camera is subtracted before the primitive.
    const ChargeCase cases[] = {
        {"", {"cls()", "cls(0)"}, [] { return 1024; }},
        {"", {"pset(5,5)", "pset(5,5,6)"}, [] { return 0; }},
        {"pset(5,5,9)", {"return pget(5,5)", "return pget(5,5)"}, [] { return 0; }},
        {"", {"rect(2,3,20,10)", "rect(2,3,20,10,6)", "rect(20,10,2,3,6)"},
         [] {
             // The four edges' counts are summed before the division by 16, so the charge is for
             // the rectangle as a whole.
             int n = draw_hline(T(), 2, 20, 3, pen) + draw_hline(T(), 2, 20, 10, pen) +
                     draw_vline(T(), 2, 4, 9, pen) + draw_vline(T(), 20, 4, 9, pen);
             return units(n / 16);
         }},
        {"", {"rect(4,4,4,30)"}, [] { return units(draw_vline(T(), 4, 4, 30, pen) / 16); }},
        {"", {"rectfill(2,3,20,10)", "rectfill(20,10,2,3,6)"},
         [] { return units(draw_rectfill(T(), 2, 3, 20, 10, pen) / 16); }},
        {"", {"circ(64,64)", "circ(64,64,4)", "circ(64,64,4,6)"},
         [] { return units(draw_oval(T(), 60, 60, 68, 68, pen) / 2); }},
        {"", {"circfill(64,64)", "circfill(64,64,4,6)"},
         [] { return units(draw_filloval(T(), 60, 60, 68, 68, pen) / 16); }},
        {"camera(3,-2)", {"circ(20,20,10.5)", "circ(20,20,10.5,6)"},
         [] { return units(draw_oval(T(), 7, 12, 27, 32, pen) / 2); }},
        {"", {"oval(10,20,30,25)", "oval(30,25,10,20,6)"},
         [] { return units(draw_oval(T(), 10, 20, 30, 25, pen) / 2); }},
        {"", {"ovalfill(10,20,30,25)", "ovalfill(30,25,10,20,6)"},
         [] { return units(draw_filloval(T(), 10, 20, 30, 25, pen) / 16); }},
        {"", {"line(1,2,30,40)", "line(1,2,30,40,6)"},
         [] { return units(draw_line(T(), 1, 2, 30, 40, pen) / 2); }},
        {"", {"line(1,5,30,5)", "line(1,5,30,5,6)"},
         [] { return units(draw_hline(T(), 1, 30, 5, pen) / 16); }},
        // The axis test looks at the integer parts before the camera.
        {"camera(0,3)", {"line(7.5,1,7.25,50)", "line(7,1,7,50,6)"},
         [] { return units(draw_vline(T(), 7, -2, 47, pen) / 16); }},
        {"line() line(10,10)", {"line(20,20)", "line(20,20,6)"},
         [] { return units(draw_line(T(), 20, 20, 10, 10, pen) / 2); }},
        {"line()", {"line(10,10)", "line(10,10,6)"}, [] { return 0; }},
        {"line(1,1,9,9)", {"line()", "line(6)"}, [] { return 0; }},
        {SHEET_AND_MAP, {"spr(1,10,10)", "spr(1,10,10,1,1)", "spr(1,10,10,1,1,false,false)"},
         [] { return 64; }},
        {SHEET_AND_MAP, {"spr(1,-4,10)", "spr(1,-4,10,1,1)"}, [] { return 32; }},
        {SHEET_AND_MAP, {"spr(0,10,10,1.5,2)"}, [] { return 12 * 16; }},
        {SHEET_AND_MAP,
         {"sspr(0,0,8,8,20,20)", "sspr(0,0,8,8,20,20,8,8)", "sspr(0,0,8,8,20,20,8,8,false,false)"},
         [] { return 64; }},
        {SHEET_AND_MAP, {"sspr(0,0,8,8,124,20,16,16)"}, [] { return 4 * 16; }},
        {SHEET_AND_MAP, {"map()", "map(0,0,0,0,128,64)", "map(0,0,0,0,nil,nil,0)"},
         [] { return 128; }},
        // The default size from the map registers: 16 wide, 8192 / 16 rows.
        {SHEET_AND_MAP, {"map()", "map(0,0,0,0,16,512)"}, [] { return 64 + 64; },
         [] { poke(REG_MAP_WIDTH, 16); }},
        {SHEET_AND_MAP, {"map(0,0,0,0,nil,2)", "map(0,0,0,0,15,2)"}, [] { return 64; },
         [] { poke(REG_MAP_WIDTH, 15); }},
        {SHEET_AND_MAP, {"map(0,0,0,0,nil,nil,1)"}, [] { return 64; }},
        {SHEET_AND_MAP, {"tline(0,0,20,0)", "tline(0,0,20,0,0,0,0.125,0,0)"},
         [] {
             // 20 << 16 and 0x2000 are 20 and 0.125 in 16.16 fixed point, and 13 is the default
             // precision that tline() reports.
             return units(2 * draw_tline(T(), 0, 0, 20 << 16, 0, 0, 0, 0x2000, 0, 0, 13));
         }},
        {"", {"pal()", "pal(-1)"}, [] { return 0; }},
        {"pal(2,3)", {"pal(0)"}, [] { return 0; }},
        {"", {"pal({[0]=1,2,3})", "pal({[0]=1,2,3},0)"}, [] { return 6; }},
        {"", {"pal({[0]=1,x=2,y=3},2)"}, [] { return 6; }},
        {"", {"pal(1,2)", "pal(1,2,0)"}, [] { return 0; }},
        {"", {"return palt()"}, [] { return 0; }},
        {"", {"return palt(0x8000)"}, [] { return 2; }},
        {"", {"return palt(3,true)"}, [] { return 0; }},
        {"fillp(0x5a5a)", {"return fillp()", "return fillp(0)"}, [] { return 0; }},
        {"camera(5,5)", {"return camera()", "return camera(0,0)"}, [] { return 0; }},
        {"clip(5,5,5,5)", {"return clip()", "return clip(0,0,128,128)"}, [] { return 0; }},
        {"cursor(9,9)", {"return cursor()", "return cursor(0,0)"}, [] { return 0; }},
        {"color(3)", {"return color()", "return color(6)"}, [] { return 0; }},
        // The print engine's own charges, as for the same text printed directly.
        {"", {"return print('ab')", "return print('ab',6)"},
         [] { return engine_print_charge(PRINT_SCROLL | PRINT_WRAP); }},
        {"", {"return print('ab',10,20)", "return print('ab',10,20,6)"},
         [] {
             // The cursor and home x are put where the binding's print would begin, so the direct
             // print costs the same.
             draw_reg(REG_CURSOR_X, 10);
             draw_reg(REG_PRINT_HOME_X, 10);
             draw_reg(REG_CURSOR_Y, 20);
             return engine_print_charge(0);
         }},
        {"camera(4,4) pal(3,4)", {"reset()"}, [] { return 16; }},
        {"", {"sset(1,1)", "sset(1,1,6)"}, [] { return 0; }},
        {SHEET_AND_MAP, {"return sget(1,1),mget(1,1),fget(1),fget(1,0)"}, [] { return 0; }},
    };
    // The counters are zeroed after the set-up, so the charge covers only the call under test.
    auto outcome = [&](const ChargeCase &c, const char *call) {
        fresh();
        c.prepare();
        exec(c.setup);
        lua_reset_cpu_cycles();
        pstate.api_cycles = 0;
        Outcome o;
        o.results = exec(call);
        o.charge = charged();
        const KeshBitmap *t = T();
        o.pixels.assign(t->pixels, t->pixels + t->width * t->height);
        for (int a = ADDR_REGISTERS; a < REG_END; a++)
            if (a < REG_RAND_SEED || a >= REG_BUTTONS)  // not the random generator
                o.registers.push_back(peek(a));
        // Only whether inverse fill is on is compared, not the flag's raw value.
        o.inverse_fill = pstate.inverse_fill != 0;
        o.tline_precision = pstate.tline_precision;
        return o;
    };
    for (const ChargeCase &c : cases) {
        // Each alternative call must leave exactly what the first call leaves, which shows the
        // left-out arguments take the defaults given.
        Outcome first = outcome(c, c.calls[0]);
        for (size_t i = 1; i < c.calls.size(); i++)
            EXPECT_TRUE(outcome(c, c.calls[i]) == first) << c.calls[0] << " vs " << c.calls[i];
        // The primitives in expect draw into the target, so they get their own identical state
        // rather than the one the calls left.
        fresh();
        c.prepare();
        exec(c.setup);
        EXPECT_EQ(first.charge, c.expect()) << c.setup << " " << c.calls[0];
    }
}

// Calls that draw nothing by their arguments charge nothing; calls that
// reach their primitive and are clipped away are charged for a count of 0,
// except rectfill.
TEST_F(ApiDraw, CallsThatDrawNothing)
{
    struct Case {
        const char *call;
        int units;
    } cases[] = {
        {"spr(256,0,0)", 0},
        {"spr(-1,0,0)", 0},
        {"spr(1,0,0,0.1,1)", 0},
        {"spr(1,10,10,2)", 0},
        {"sspr(0,0,0,8,0,0)", 0},
        {"sspr(0,0,129,8,0,0)", 0},
        {"sspr(0,0,8,8,0,0,0,8)", 0},
        {"sspr(0,0,8,8,0,0,8)", 0},
        {"circ(5)", 0},
        {"circ(64,64,-1)", 0},
        {"circfill(64,64,-0.5)", 0},
        {"map(0,0,0,0,0,4)", 0},
        {"map(0,0,0,0,4,-1)", 0},
        {"rectfill(-10,-10,-5,-5)", 0},
        {"spr(1,-50,-50)", 1},
        {"sspr(0,0,8,8,200,0)", 1},
        {"circ(-100,-100,2)", 1},
        {"circfill(-100,-100,2)", 1},
        {"oval(-20,-20,-10,-10)", 1},
        {"line(-10,-10,-5,-20)", 1},
        {"line(-10,-10,-10,-20)", 1},
        {"rect(-10,-10,-5,-5)", 1},
        {"tline(-10,-10,-5,-20)", 1},
        {"map(0,0,-100,-100,4,4)", 1},
    };
    // Each case starts from a screen of 0 with the sheet and map set. Any pixel left non-zero
    // would show that something was drawn.
    for (const Case &c : cases) {
        fresh();
        exec(SHEET_AND_MAP);
        lua_reset_cpu_cycles();
        pstate.api_cycles = 0;
        exec(c.call);
        EXPECT_EQ(charged(), c.units) << c.call;
        for (int i = 0; i < 128 * 128; i++)
            ASSERT_EQ(T()->pixels[i], 0) << c.call;
    }
}

TEST_F(ApiDraw, ResultsAndState)
{
    // Example: clip(10, 10, 200, 200) is clamped to 118 × 118, and clip(0, 0, 50, 50, true)
    // intersects with it to give 40 × 40. camera(-10, 5) stores -10 as the bytes 246 and 255.
    // color(0x10c.5) keeps only the low byte, giving 12.
    struct Case {
        const char *code;
        const char *results;
    } cases[] = {
        {"return tline()", "13"},
        {"return tline(5)", "13"},
        {"tline(5) return tline()", "5"},
        {"tline(0) return tline(7), tline()", "13,7"},
        {"return cursor(5,6)", "0,0,6"},
        {"cursor(5,6) return cursor(7,8,9)", "5,6,6"},
        {"cursor(5,6) cursor(7,8,9) return @0x5f25, @0x5f24, @0x5f26, @0x5f27", "9,7,7,8"},
        {"clip(10,10,200,200) return clip(0,0,50,50,true)", "10,10,118,118"},
        {"clip(10,10,200,200) clip(0,0,50,50,true) return clip()", "10,10,40,40"},
        {"clip(20,20,10,10) return clip(0,0,100,100,true)", "20,20,10,10"},
        {"return clip(-5,-5,300,8)", "0,0,128,128"},
        {"clip(-5,-5,300,8) return clip()", "0,0,128,3"},
        {"camera(-10,5) return camera()", "-10,5"},
        {"camera(-10,5) return @0x5f28, @0x5f29, @0x5f2a", "246,255,5"},
        {"return color(9), @0x5f25", "6,9"},
        {"color(3) return color(), @0x5f25", "3,6"},
        {"return color(0x10c.5), @0x5f25", "6,12"},
        {"return pal(1,2), pal(1,9)", "1,2"},
        {"palt(1,true) return pal(1,2), @0x5f01", "1,18"},
        {"return pal(1,2,3), pal(1,2,-1), @0x5f01", "0,0,1"},
        {"return pal(1,2,1), pal(1,7,1), @0x5f11", "1,2,7"},
        {"return pal(1,2,2), @0x5f61", "1,2"},
        {"return pal(17,2), @0x5f01", "1,2"},
        {"pal(1,2) pal(1,3,1) pal(1,4,2) pal(1) return @0x5f01, @0x5f11, @0x5f61", "2,1,4"},
        {"pal(1,2) pal(1,3,1) pal(1,4,2) pal('x') return @0x5f01, @0x5f11, @0x5f61", "1,1,1"},
        {"pal(1,2) pal(1,3,1) pal(1,4,2) pal(5) return @0x5f01, @0x5f11, @0x5f61", "2,3,4"},
        {"pal({[2]=7,[3]=8},1) return @0x5f12, @0x5f13, @0x5f02", "7,8,2"},
        {"return palt(0x8000), palt()", "-32768,-32768"},
        {"return palt(0x0001), palt(), @0x5f0f", "-32768,1,15"},
        {"return palt(3,true), palt(3,false), palt(3,false)", "false,true,false"},
        {"palt(0,false) return palt()", "0"},
        {"fillp(0x5a5a.8) return fillp(), fillp()", "23130.5,0"},
        {"fillp(0x1.4) return fillp(), @0x5f33", "1.25,0"},
        {"fillp(0x1.2) return @0x5f31, @0x5f33, fillp()", "1,4,1.125"},
        {"fillp(-1) return fillp()", "-1"},
        {"return fillp(0x1234.e)", "0"},
        {"fset(3,0x1ff) return fget(3)", "255"},
        {"fset(3,2,true) return fget(3,2), fget(3,1), fget(3,8), fget(256), fget(-1,0)",
         "true,false,false,0,false"},
        {"fset(3,2,true) fset(3,2,false) fset(3,8,true) fset(256,1) return fget(3), fget()", "0"},
        {"return pget(200,0), sget(-1,0), mget(-1,0)", "0,0,0"},
        {"pset(3,4,9) return pget(3,4), pget(3), pget(), @0x5f25", "9,0,0,9"},
        {"pset(3,4) return pget(3,4)", "6"},
        {"sset(3,4,25) return sget(3,4), @(2*64*2+1), @0x5f25", "9,144,6"},
        {"sset(200,4,5) sset(-1,0,5) return sget(-1,0)", "0"},
        {"mset(2,3,257) return mget(2,3), mget(2,3.9), mget(200,0)", "1,1,0"},
        {"cls(17) return pget(5,5), @0x6000", "1,17"},
        {"cursor(5,6) print('x') return @0x5f26, @0x5f27, @0x5f24", "5,12,5"},
    };
    // Each case gets a fresh state, so none depends on one before it.
    for (const Case &c : cases) {
        fresh();
        EXPECT_EQ(exec(c.code), c.results) << c.code;
    }
}

TEST_F(ApiDraw, OutOfRangeDefaultsAndGlitch)
{
    // With the feature on, an out-of-range pget reads 9 from REG_PRINT_OFFSET, sget reads 7 from
    // REG_PRINT_SIZE and mget reads 8 from REG_PRINT_WIDE.
    poke(REG_FEATURES, FEATURE_OUT_OF_RANGE);
    poke(REG_PRINT_SIZE, 7);
    poke(REG_PRINT_WIDE, 8);
    poke(REG_PRINT_OFFSET, 9);
    EXPECT_EQ(exec("return pget(200,0), pget(0,-1), sget(128,0), sget(0,-1), mget(-1,0), mget(0,64)"),
              "9,9,7,7,8,8");
    // Inside 0..127 but outside the clip: the pixel rule's 0.
    EXPECT_EQ(exec("clip(0,0,10,10) return pget(20,20)"), "0");
    // pget(100, 0) under camera(-100, 0) is screen x 0, which is in range, yet it reads the
    // default 9.
    EXPECT_EQ(exec("camera(-100,0) return pget(100,0)"), "9") << "screen coordinates decide";
    EXPECT_EQ(extpal_glitch_calls, 0);
    // Colour 129 in palette 1 goes through the extended palette path once and is stored unchanged.
    EXPECT_EQ(exec("return pal(1,129,1)"), "1");
    EXPECT_EQ(extpal_glitch_calls, 1);
    EXPECT_EQ(pstate.screen_pal[1], 129);
    // Palette 3 returns 0 and leaves the screen palette as it was.
    EXPECT_EQ(exec("return pal(1,2,3)"), "0");
    EXPECT_EQ(pstate.screen_pal[1], 129);
}

TEST_F(ApiDraw, FillPatternWordFromFillpAndColourArguments)
{
    // The fraction .8 is 0.5, which becomes bit 0x10000 above the pattern 0x5a5a. Likewise .4
    // gives 0x20000 and .2 gives 0x40000.
    exec("fillp(0x5a5a.8)");
    EXPECT_EQ(pstate.fill_pattern, 0x15A5A);
    for (int flag : {0x10000, 0x20000, 0x40000}) {
        pstate.fill_pattern = 0;
        std::string v = flag == 0x10000 ? "0x1.8" : flag == 0x20000 ? "0x1.4" : "0x1.2";
        exec(("fillp(" + v + ")").c_str());
        EXPECT_EQ(pstate.fill_pattern, 1 | flag) << v;
        // fillp() returns the same number that was given, with its fraction.
        EXPECT_EQ(exec("return fillp()"), exec(("return " + v).c_str())) << v;
    }
    // A colour argument with 0x1000 and mode bit 0: pattern from the
    // fraction, the flags from integer bits 0x100-0x400; the raw bytes agree.
    poke(REG_COLOUR_ARG_MODE, 1);
    // In 0x1107.8, 0x1000 marks a pattern, bit 0x100 gives flag 0x10000 and .8 gives pattern
    // 0x8000, so the word is 0x18000 and the pen is 7.
    exec("rectfill(0,0,3,3,0x1107.8)");
    EXPECT_EQ(pstate.fill_pattern, 0x18000);
    EXPECT_EQ(pstate.pen, 7);
    EXPECT_EQ(pstate.ram[REG_PEN], 7);
    EXPECT_EQ(pstate.ram[REG_FILL_PATTERN + 1], 0x80);
    EXPECT_EQ(pstate.ram[REG_FILL_PATTERN + 2], 1);
    // With no flag bits in the integer part, only the pattern 0x8000 remains, and the pen is 0.
    exec("circ(10,10,2,0x1000.8)");
    EXPECT_EQ(pstate.fill_pattern, 0x8000);
    EXPECT_EQ(pstate.pen, 0);
    EXPECT_EQ(pstate.ram[REG_FILL_PATTERN], 0);
}

TEST_F(ApiDraw, ResetKeepsTheCursorAndReseeds)
{
    exec("cursor(12,34) camera(5,6) clip(1,2,3,4) color(9) fillp(3) pal(2,3) palt(0x0001)");
    poke(REG_AUDIO_EFFECTS, 5);
    uint32_t seed = get_rand_seed(1);
    // After reset, the cursor and home x stay at 12, 34 and 12. The pen goes back to 6, pal(2) to
    // 2, and transparency to 16, where only colour 0 is transparent.
    EXPECT_EQ(exec("reset() return @0x5f26, @0x5f27, @0x5f24, @0x5f25, @0x5f02, @0x5f00"),
              "12,34,12,6,2,16");
    EXPECT_EQ(pstate.camera_x, 0);
    EXPECT_EQ(pstate.fill_pattern, 0);
    EXPECT_EQ(audio_regs[0], 0);
    EXPECT_EQ(pstate.draw_target->clip_x1, 128);
    EXPECT_NE(get_rand_seed(1), seed);
    // Apart from the kept print position and the random/button range, every register matches its
    // initial value.
    for (int a = ADDR_REGISTERS; a < REG_END; a++) {
        if ((a < REG_PRINT_HOME_X || a > REG_CURSOR_Y) && (a < REG_RAND_SEED || a >= REG_BUTTONS)) {
            EXPECT_EQ(pstate.ram[a], initial_state[a - ADDR_REGISTERS]) << std::hex << a;
        }
    }
}

TEST_F(ApiDraw, PrintResultsAndModes)
{
    // The largest cursor seen: at a position, the cursor ends on the next
    // line at the print home x.
    EXPECT_EQ(exec("return print('ab',10,20)"), "18,26");
    EXPECT_EQ(exec("return @0x5f26, @0x5f27, @0x5f24"), "10,26,10");
    // "true" is 16 pixels from home x 10, giving 26, one line below 26 at 32.
    EXPECT_EQ(exec("return print(true)"), "26,32") << "at the cursor, from its home x";
    EXPECT_EQ(exec("return print()"), "");
    EXPECT_EQ(exec("return print({},0,100)"), "28,106") << "\"[table]\"";
    // A text that waits ends the frame as flip does and returns nothing.
    pstate.api_cycles = 77;
    EXPECT_EQ(exec("return print('a\\0061b',0,0)"), "");
    EXPECT_EQ(pstate.api_cycles, 0);
    EXPECT_NE(print_context.text, nullptr) << "the rest waits for the next slice";
    // print("a", nil): the given nil is colour 0, and the pen follows.
    exec("color(7) print('a', nil)");
    EXPECT_EQ(pstate.pen, 0);
}

TEST_F(ApiDraw, ScratchBitmapsAreKeptWhileTheSizeStays)
{
    exec(SHEET_AND_MAP);
    // Host allocations of a loop of n calls, the chunk's own included.
    auto allocations = [&](const char *body, int n) {
        // Each loop runs twice, and only the second run is counted, so a scratch bitmap made on
        // the first run is not included.
        std::string code = "for i=1," + std::to_string(n) + " do " + body + " end";
        exec(code.c_str());  // the first run may make the scratch
        int64_t before = kesh_total_mallocs;
        exec(code.c_str());
        return kesh_total_mallocs - before;
    };
    // Equal counts for 50 and 5 iterations show that no call in the loop allocates once the size
    // is known.
    EXPECT_EQ(allocations("spr(1,i,0,2,2)", 50), allocations("spr(1,i,0,2,2)", 5));
    EXPECT_EQ(allocations("sspr(0,0,8,8,i,20,16,16,true)", 50),
              allocations("sspr(0,0,8,8,i,20,16,16,true)", 5));
    EXPECT_EQ(allocations("spr(1,i,0,2,2) sspr(0,0,5,5,i,20)", 50),
              allocations("spr(1,i,0,2,2) sspr(0,0,5,5,i,20)", 5));
    // The control: a size that changes every call makes a bitmap each time.
    EXPECT_GT(allocations("spr(1,i,0,1+i%2,1)", 50), allocations("spr(1,i,0,1+i%2,1)", 5));
}

// Extreme arguments stay inside the bitmaps (the sanitizer builds check).
TEST_F(ApiDraw, ExtremeArgumentsStayInside)
{
    exec(SHEET_AND_MAP);
    const char *calls[] = {
        "pset(32767,-32768,7) pget(-32768,32767) rect(-32768,-32768,32767,32767)",
        "rectfill(-32768,-32768,32767,32767) rectfill(32767,32767,-32768,-32768,0x1800)",
        "line(-32768,-32768,32767,32767) line(32767,-32768) line(-32768,5,32767,5)",
        "circ(0,0,32767) circfill(64,64,32767) oval(-32768,-32768,32767,32767)",
        "ovalfill(-32768,0,32767,1) circ(32767,32767,32767.5)",
        "spr(255,-32768,32767,32767,32767,true,true) spr(0,120,120,-32768,5)",
        "sspr(-32768,-32768,128,128,-32768,-32768,32767,32767,true,true)",
        "sspr(120,120,128,128,100,100,-32768,-32768)",
        "map(-32768,-32768,-32768,-32768,32767,32767,255) map(32767,32767,32767,32767)",
        "tline(-32768,-32768,32767.99,32767.99,-32768,-32768,32767,32767,255)",
        "tline(0,0,127,127,32767,32767,-32768,-32768) tline(-1) tline(0,0,5,5,0,0,1,1)",
        "tline(40) tline(0,0,127,127,100,100,3,3)",
        "camera(32767,-32768) rectfill(0,0,127,127) map() spr(1,0,0) line(0,0,9,9) camera()",
        "clip(100,100,-50,-50) cls() clip(100,100,-50,-50) rectfill(0,0,127,127) "
        "circfill(64,64,30) spr(1,90,90) map() sspr(0,0,8,8,90,90,20,20) print('x',95,95) "
        "line(0,0,127,127) tline(0,0,127,127) pset(95,95) rect(0,0,127,127)",
        "poke=nil sset(32767,32767) mset(-32768,32767,1) fset(-32768,1) fget(32767,7)",
        "print('abc',32767,-32768) cursor(-32768,32767) print('\\n\\n\\n') clip(0,0,128,128)",
    };
    // The calls run in order on one state, so each inherits the camera, clip and line end that the
    // one before it left.
    for (const char *c : calls)
        exec(c);
    // Page 0x80 puts the map at 0x8000, and width 0 is taken as 256: 0x8000 + 127 × 256 + 255 =
    // 0xFFFF, the last RAM byte.
    poke(REG_MAP_PAGE, 0x80);
    poke(REG_MAP_WIDTH, 0);
    exec("map(250,120,0,0) mset(255,127,3) mset(256,0,1) tline(0,0,127,0,255.9,127.9,0.5,0.5)");
    EXPECT_EQ(exec("return mget(255,127)"), "3");
    EXPECT_EQ(pstate.ram[0xFFFF], 3);
}

}  // namespace
