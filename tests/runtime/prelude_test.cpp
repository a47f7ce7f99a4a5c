// The prelude, glyph constants and API locals, by small programs.
#include <string>

#include "runtime/texts.h"
#include "tests/runtime/run_fixture.h"

namespace {

using PreludeTest = RunTest;

// printh writes each argument's text followed by a newline into printed, so 1+2 comes out as
// "3\n". A program with no main loop falls back to MACHINE_CONSOLE.
TEST_F(PreludeTest, PrintsFromTheTopLevel)
{
    ASSERT_TRUE(run("printh('hello') printh(1+2)"));
    EXPECT_EQ(printed, "hello\n3\n");
    EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);  // the program returned
}

TEST(PreludeText, KeepsItsLayout)
{
    std::string prelude = voleta_prelude;
    // rfind with a start position of 0 can only match at position 0, so this checks that the
    // prelude begins with the header line.
    ASSERT_EQ(prelude.rfind("-- voleta header\n", 0), 0u);
    EXPECT_EQ(prelude.find('\n'), prelude.rfind('\n'));  // exactly two lines
    // Neither of these texts may contain a line break, so whatever line they are placed on stays a
    // single line.
    EXPECT_EQ(std::string(voleta_glyph_constants).find('\n'), std::string::npos);
    EXPECT_EQ(std::string(voleta_api_locals).find('\n'), std::string::npos);
    // The epilogue opens with a line break, so it cannot join the last line it follows.
    EXPECT_EQ(voleta_epilogue[0], '\n');
    // Glyph names became glyph bytes.
    EXPECT_NE(std::string(voleta_glyph_constants).find('\x80'), std::string::npos);
}

// Each global is named by the single byte 0x80+i. It must hold values[i] in 16.16 fixed point, so
// 0.5 becomes 32768.
TEST_F(PreludeTest, GlyphGlobalsHoldTheirValues)
{
    // Typed from the table of glyph values: bytes 0x80-0x99.
    const double values[26] = {
        0.5, 23130.5, 20767.5, 3, 32125.5, -18402.5, -1632.5, 20927.5, -19008.5,
        -26208.5, -20192.5, 0, -24351.5, -25792.5, 4, -20032.5, -2560.5, 1,
        -20128.5, 6943.5, 2, -2624.5, 31455.5, 5, 3855.5, 21845.5,
    };
    // A trivial program is run only so that the prelude has defined its globals.
    ASSERT_TRUE(run("x=1"));
    for (int i = 0; i < 26; i++) {
        // A one-byte name followed by its terminator.
        char name[2] = {(char)(0x80 + i), 0};
        EXPECT_EQ(number(name), (Fix16)(values[i] * 65536)) << "glyph " << 0x80 + i;
    }
}

TEST_F(PreludeTest, ApiLocalsKeepTheBindingsAndRandStaysNil)
{
    // time is a local of the chunk: assigning it leaves the global binding.
    ASSERT_TRUE(run("time=nil b=rand==nil"));
    // Assigning time changed only the chunk's local, so the global binding is still set. rand==nil
    // being true shows that rand is not defined.
    EXPECT_FALSE(is_nil("time"));
    // lua_getglobal pushes b, and the pop restores the stack for the next test.
    lua_getglobal(L0_cart, "b");
    EXPECT_TRUE(lua_toboolean(L0_cart, -1));
    lua_pop(L0_cart, 1);
}

TEST_F(PreludeTest, DoubleUnderscoreGlobalsAreGone)
{
    // The prelude's double-underscore helpers must be cleared once it has run. The names in the
    // second list must stay defined.
    ASSERT_TRUE(run("x=1"));
    for (const char *name : {"__refund_cpu__", "__ipairs__", "__pairs__", "__tostr", "__stop", "__print",
                             "__printh", "__load", "__extcmd", "__tostring__", "__yielded_to_escape_slice",
                             "__coresume", "__select", "__superyield"})
        EXPECT_TRUE(is_nil(name)) << name;
    for (const char *name : {"__flip", "__type", "_menuitem", "_get_menu_item_selected", "all", "foreach"})
        EXPECT_FALSE(is_nil(name)) << name;
}

TEST_F(PreludeTest, AllSurvivesDeletionAndRefunds)
{
    // Deleting 2 while all(t) is on it still visits 3, 4 and 5, giving "12345". all(nil), all({}),
    // pairs(nil) and ipairs(nil) each loop zero times, so no x, y, z or w is added. foreach sums
    // 7+8 into c.
    ASSERT_TRUE(run("t={1,2,3,4,5} s='' for v in all(t) do s=s..v if v==2 then del(t,v) end end "
                    "u={} for v in all(nil) do s=s..'x' end for v in all(u) do s=s..'y' end "
                    "for k in pairs(nil) do s=s..'z' end for k in ipairs(nil) do s=s..'w' end "
                    "c=0 foreach({7,8},function(v) c+=v end)"));
    EXPECT_EQ(text("s"), "12345");
    // 15 in 16.16 fixed point.
    EXPECT_EQ(number("c"), 15 << 16);
}

TEST_F(PreludeTest, PrintWithoutArgumentsPrintsNothingAndNilPrintsItsText)
{
    // printh() with no argument prints nothing, not even a newline. nil, true and a table print
    // "[nil]", "true" and "[table]".
    ASSERT_TRUE(run("printh() printh(nil) printh(true) printh({})"));
    EXPECT_EQ(printed, "[nil]\ntrue\n[table]\n");
}

TEST_F(PreludeTest, TostrBranches)
{
    // A second argument of true, or a flag with bit 1 set, gives the hex form of the 16.16 value:
    // 1.5 becomes 0x0001.8000 and -1 becomes 0xffff.0000. Flag 3 adds bit 2, which drops the dot
    // (0x00010000). Flag 2 alone prints the raw value 65536. A __tostring metamethod is honoured.
    ASSERT_TRUE(run("a=tostr() b=tostr(nil) c=tostr(1.5) d=tostr(1.5,true) e=tostr(-1,1) f=tostr(1,3) "
                    "g=tostr(1,2) h=tostr(false) i=tostr('s') j=tostr(setmetatable({},{__tostring=function() return 'mt' end})) "
                    "k=sub(tostr({},1),1,6) l=tostr(print) m=tostr(0.5,false)"));
    struct Case {
        const char *name, *text;
    } cases[] = {
        {"a", ""}, {"b", "[nil]"}, {"c", "1.5"}, {"d", "0x0001.8000"}, {"e", "0xffff.0000"},
        {"f", "0x00010000"}, {"g", "65536"}, {"h", "false"}, {"i", "s"}, {"j", "mt"},
        {"l", "[function]"}, {"m", "0.5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text(c.name), c.text) << c.name;
}

TEST_F(PreludeTest, MenuitemTakesTheLowByteOfItsIndex)
{
    // 0x101 keeps only its low byte, so the item lands in slot 1. menuitem(6,'six') has no
    // callback and leaves slot 6 nil.
    ASSERT_TRUE(run("menuitem(6,'six') menuitem(0x101,'one',function() end) a=_pausemenu[6]==nil b=_pausemenu[1].label"));
    lua_getglobal(L0_cart, "a");
    EXPECT_TRUE(lua_toboolean(L0_cart, -1));
    lua_pop(L0_cart, 1);
    EXPECT_EQ(text("b"), "one");
}

TEST_F(PreludeTest, CoresumeHidesBudgetYieldsButReturnsExplicitOnes)
{
    // start loads the program without running it to completion, so frames can drive it. The
    // 300,000 empty inner iterations exceed one frame's cycle budget and force budget yields.
    ASSERT_TRUE(start("co=cocreate(function() local n=0 for i=1,300 do for j=1,1000 do end n+=1 end yield(n) return 7 end) "
                      "ok,a=coresume(co) ok2,b=coresume(co)"));
    EXPECT_GT(frames(20), 1);  // the loop outlasts a frame's budget
    EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
    // coresume resumes across the hidden budget yields, so a is the explicit yield's 300.
    EXPECT_EQ(number("a"), 300 << 16);  // not the budget yield's nothing
    EXPECT_EQ(number("b"), 7 << 16);
}

}  // namespace
