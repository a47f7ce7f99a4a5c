// Registration of the cart API, the argument conventions and the colour
// argument.
#include <cstring>
#include <string>

#include "runtime/api_args.h"
#include "runtime/api_bindings.h"
#include "runtime/api_register.h"
#include "tests/runtime/run_fixture.h"
#include "vm/lauxlib.h"

namespace {

using RegisterTest = RunTest;

// Scans voleta_api_table in order and returns the first entry whose name matches exactly, so with
// duplicate names the earlier entry wins; returns nullptr when no name matches.
const VoletaApiEntry *find_entry(const char *name)
{
    for (const VoletaApiEntry &e : voleta_api_table)
        if (!strcmp(e.name, name))
            return &e;
    return nullptr;
}

TEST(ApiTable, HoldsTheEntriesInOrderWithTheirKinds)
{
    // listed is 0 or 1 per entry, so it adds up as a count; fast counts the entries whose kind is
    // API_FAST.
    int listed = 0, fast = 0;
    for (const VoletaApiEntry &e : voleta_api_table) {
        EXPECT_NE(e.binding, nullptr) << e.name;
        listed += e.listed;
        fast += e.kind == API_FAST;
    }
    EXPECT_EQ(listed, 111);
    EXPECT_EQ(fast, 28);
    EXPECT_STREQ(voleta_api_table[0].name, "deli");
    EXPECT_STREQ(voleta_api_table[4].name, "flip");
    // The API table's last entry has the same name as the system table's first, checked just
    // below.
    EXPECT_STREQ(voleta_api_table[VOLETA_API_ENTRIES - 1].name, "__refund_cpu__");
    const VoletaApiEntry *sys = voleta_system_table();
    EXPECT_STREQ(sys[0].name, "__refund_cpu__");
    EXPECT_STREQ(sys[14].name, "__yielded_to_escape_slice");
    EXPECT_STREQ(sys[VOLETA_SYSTEM_ENTRIES - 1].name, "import");
    // Every system entry is a plain C binding that stays out of the listed names.
    for (int i = 0; i < VOLETA_SYSTEM_ENTRIES; i++) {
        EXPECT_EQ(sys[i].kind, API_C) << sys[i].name;
        EXPECT_EQ(sys[i].listed, 0) << sys[i].name;
    }
}

TEST(ApiTable, AliasesShareOneBinding)
{
    // Each pair names two table entries that must hold the same binding pointer, found through
    // find_entry.
    const char *pairs[][2] = {
        {"flip", "__flip"}, {"holdframe", "_startframe"}, {"time", "t"}, {"map", "mapdraw"},
        {"ls", "dir"}, {"shutdown", "exit"}, {"tostr", "__tostr"}, {"printh", "__printh"},
        {"__trace", "trace"},
    };
    for (auto &p : pairs)
        EXPECT_EQ(find_entry(p[0])->binding, find_entry(p[1])->binding) << p[0];
    // Beyond sharing, these pin the binding itself: t must be vt_time, and _update_framerate must
    // be vt_update_frame_rate despite the different spelling.
    EXPECT_EQ(find_entry("t")->binding, vt_time);
    EXPECT_EQ(find_entry("_update_framerate")->binding, vt_update_frame_rate);
}

TEST(ApiTable, StatIsListedAndOrdinaryPsetListedAndFastHoldframeUnlisted)
{
    EXPECT_EQ(find_entry("stat")->kind, API_C);
    EXPECT_EQ(find_entry("stat")->listed, 1);
    EXPECT_EQ(find_entry("pset")->kind, API_FAST);
    EXPECT_EQ(find_entry("pset")->listed, 1);
    EXPECT_EQ(find_entry("holdframe")->listed, 0);
    EXPECT_EQ(find_entry("_startframe")->listed, 0);
}

TEST_F(RegisterTest, TheNameListIsRebuiltByEveryRegistration)
{
    // Registering a second time leaves the count at 111 instead of 222, so add_c_functions
    // rebuilds api_function_names rather than appending to it.
    EXPECT_EQ(api_function_names, 111);
    add_c_functions(L0_cart);
    EXPECT_EQ(api_function_names, 111);
    EXPECT_STREQ(api_function_name[0], "deli");
    EXPECT_STREQ(api_function_name[110], "select")
        << "the list keeps registration order";
}

TEST_F(RegisterTest, ToStringExistsOnlyOnceAProgramCompiled)
{
    // Before any program compiles, neither tostring nor __stop is defined; compiling x=1 defines
    // tostring.
    EXPECT_TRUE(is_nil("tostring"));
    EXPECT_TRUE(is_nil("__stop"));
    ASSERT_TRUE(start("x=1"));
    EXPECT_FALSE(is_nil("tostring"));
}

TEST_F(RegisterTest, ACartMayReplaceABindingForTheRestOfTheRun)
{
    // The global assignment replaces the t binding, so x reads 5 in 16.16 form (5 << 16 = 327680);
    // after reset_lua_machine, t is the time binding again and reads 0.
    ASSERT_TRUE(run("t=5 x=t"));
    EXPECT_EQ(number("x"), 5 << 16);
    reset_lua_machine();
    ASSERT_TRUE(run("x=t()"));
    EXPECT_EQ(number("x"), 0);
}

// Argument helpers on missing, nil, numeric-string, negative fractional and
// out-of-range arguments.
static int probe(LuaState *L)
{
    // Reports for argument 1, in order: whether it was given, its number, its whole part, its
    // flag, and its text or "(none)" when api_text yields null.
    lua_pushboolean(L, api_given(L, 1));
    lua_pushnumber(L, api_number(L, 1));
    api_push_int(L, api_int(L, 1));
    lua_pushboolean(L, api_flag(L, 1));
    const char *t = api_text(L, 1);
    lua_pushstring(L, t ? t : "(none)");
    return 5;
}

TEST_F(RegisterTest, ArgumentHelpersFollowTheConventions)
{
    lua_pushcfunction(L0_cart, probe);
    lua_setglobal(L0_cart, "probe");
    ASSERT_TRUE(run("a1,a2,a3,a4,a5=probe() b1,b2,b3,b4,b5=probe(nil) c1,c2,c3,c4,c5=probe('12.5') "
                    "d1,d2,d3,d4,d5=probe(-0.5) e1,e2,e3,e4,e5=probe({}) f1,f2,f3,f4,f5=probe(0)"));
    // As the cases show, a given nil counts as given but its flag is false; a table's flag is
    // true, with number 0 and no text; '12.5' becomes 0xC8000 (12.5 × 65536), whole 12; -0.5
    // becomes -0x8000, whole -1.
    struct Case {
        char p;
        bool given;
        Fix16 number;
        int whole;
        bool flag;
        const char *text;
    } cases[] = {
        {'a', false, 0, 0, false, "(none)"},
        {'b', true, 0, 0, false, "(none)"},
        {'c', true, 0xC8000, 12, true, "12.5"},
        {'d', true, -0x8000, -1, true, "-0.5"},
        {'e', true, 0, 0, true, "(none)"},
        {'f', true, 0, 0, true, "0"},
    };
    for (const Case &c : cases) {
        std::string p(1, c.p);
        lua_getglobal(L0_cart, (p + "1").c_str());
        EXPECT_EQ(lua_toboolean(L0_cart, -1) != 0, c.given) << c.p;
        lua_pop(L0_cart, 1);
        EXPECT_EQ(number((p + "2").c_str()), c.number) << c.p;
        // The whole part comes back as a 16.16 number, so an arithmetic shift by 16 recovers it,
        // and -1 stays -1.
        EXPECT_EQ(number((p + "3").c_str()) >> 16, c.whole) << c.p;
        lua_getglobal(L0_cart, (p + "4").c_str());
        EXPECT_EQ(lua_toboolean(L0_cart, -1) != 0, c.flag) << c.p;
        lua_pop(L0_cart, 1);
        EXPECT_EQ(text((p + "5").c_str()), c.text) << c.p;
    }
}

static int colour_probe(LuaState *L)
{
    // getp_col gets argument 1 and the truthiness of argument 2, and its colour is pushed back as
    // an integer.
    api_push_int(L, getp_col(L, 1, lua_toboolean(L, 2)));
    return 1;
}

TEST_F(RegisterTest, ColourArgumentTable)
{
    lua_pushcfunction(L0_cart, colour_probe);
    lua_setglobal(L0_cart, "col");
    struct Case {
        const char *call;
        int mode;       // 0x5F34
        int pal_entry;  // draw palette entry 3 := this
        int second;     // secondary palette entry 3 := this
        // result is the returned colour; pen, fill and inverse are the pstate values afterwards.
        // Traced examples: 0x1703.1234 gives fill 0x71234, the fraction 0x1234 plus flag nibble 7
        // at bit 16; col(0x23,true) maps both nibbles, 3 through entry 9 and 2 unchanged,
        // returning 0x29 while the pen keeps 0x23.
        int result, pen, fill, inverse;
    } cases[] = {
        {"col()", 0, 3, 0, 6, 6, 0, 0},                       // the pen, unmapped
        {"col(nil)", 0, 3, 0, 0, 0, 0, 0},                    // a given nil reads 0
        {"col(3)", 0, 3, 0, 3, 3, 0, 0},
        {"col(0x1003.8)", 1, 3, 0, 3, 3, 0x8000, 0},           // pattern from the fraction
        {"col(0x1703.1234)", 1, 3, 0, 3, 3, 0x71234, 0},       // with its three flags
        {"col(0x1003.8)", 0, 3, 0, 3, 3, 0, 0},                // mode bit 0 clear: no pattern
        {"col(0x1803,false)", 2, 3, 0, 3, 3, 0, 0x800},        // inverse fill
        {"col(0x0803)", 2, 3, 0, 3, 3, 0, 0},                  // without 0x1000 nothing
        {"col(0x23,true)", 0, 9, 0, 0x29, 0x23, 0, 0},         // mapped: both nibbles
        {"col(0x1403,true)", 1, 9, 0xAB, 0xAB, 3, 0x40000, 0}, // secondary palette
    };
    // Every case starts from pen 6, no fill or inverse, an identity draw palette except entry 3,
    // and secondary entries 3 and 9 set alike, so no case depends on the one before it.
    for (const Case &c : cases) {
        pstate.pen = 6;
        pstate.fill_pattern = 0;
        pstate.inverse_fill = 0;
        pstate.colour_arg_mode = c.mode;
        for (int i = 0; i < 16; i++)
            pstate.draw_pal[i] = i;
        pstate.draw_pal[3] = c.pal_entry;
        pstate.second_pal[9] = c.second;
        pstate.second_pal[3] = c.second;
        std::string code = "r=" + std::string(c.call);
        ASSERT_EQ(luaL_loadstring(L0_cart, code.c_str()), 0) << c.call;
        ASSERT_EQ(lua_pcall(L0_cart, 0, 0, 0), 0) << c.call;
        // The colour is compared as a whole number, its fraction dropped by the shift.
        EXPECT_EQ(number("r") >> 16, c.result) << c.call;
        EXPECT_EQ(pstate.pen, c.pen) << c.call;
        EXPECT_EQ(pstate.fill_pattern, c.fill) << c.call;
        EXPECT_EQ(pstate.inverse_fill != 0, c.inverse != 0) << c.call;
    }
}

}  // namespace
