// The legacy upgrade: music channel swaps, volume limits, silent slides, the
// "@@" warning, the injected API block (run by the VM), and the version
// guess for code files.
#include "cart/legacy.h"
#include "cart/text.h"
#include "console/state.h"
#include "vm/lauxlib.h"
#include "vm/lua.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class LegacyUpgrade : public ::testing::Test {
protected:
    // Each test gets a fresh cart. Headless mode sends the upgrade's console lines to standard
    // output, where upgrade() captures them. message_text is cleared because the @@ warning is
    // left there instead.
    void SetUp() override
    {
        pstate.headless_run = 1;  // console lines go to standard output
        pstate.message_text[0] = 0;
        cart = kesh_create_voleta_cart();
    }
    void TearDown() override { kesh_destroy_voleta_cart(cart); }

    // The upgrade's console lines.
    std::string upgrade(int version)
    {
        // Rules apply by version: the channel swap and API block at 4 but not 5, silent-slide
        // clearing at 10 but not 11, and the @@ warning at 20 but not 42.
        cart->version = version;
        testing::internal::CaptureStdout();
        apply_legacy_changes(cart);
        return testing::internal::GetCapturedStdout();
    }

    void set_sfx(int n, int speed, int loop_start, int loop_end)
    {
        cart->sfx[n].speed = speed;
        cart->sfx[n].loop_start = loop_start;
        cart->sfx[n].loop_end = loop_end;
    }

    VoletaCart *cart;
};

TEST_F(LegacyUpgrade, ChannelZeroGivesWayToTheLongestPlainChannel)
{
    // Ticks are speed times 32, so sfx 2 runs 8 * 32 = 256 and sfx 3 runs 32 * 32 = 1024. Sfx 1
    // loops, so it does not count.
    set_sfx(1, 16, 0, 8);  // loops
    set_sfx(2, 8, 0, 0);   // 256 ticks
    set_sfx(3, 32, 0, 0);  // 1024 ticks, the longest
    int32_t swapped[4] = {1, 2, 3, 0x44};
    int32_t kept[4] = {3, 2, 0x42, 1};
    std::memcpy(cart->music[5], swapped, sizeof swapped);
    std::memcpy(cart->music[6], kept, sizeof kept);
    // In pattern 5 the longest plain sfx, 3, sits in channel 2, so channels 0 and 2 trade places
    // and the swap is reported. Pattern 6 already has it in channel 0 and is left alone.
    EXPECT_EQ(upgrade(4), "legacy: pat 5 swap chan: 0 2\n");
    EXPECT_EQ(cart->legacy_applied, 1);
    EXPECT_EQ(cart->music[5][0], 3);
    EXPECT_EQ(cart->music[5][2], 1);
    EXPECT_EQ(cart->music[6][0], 3);
    EXPECT_EQ(cart->music[6][3], 1);
    // Version 5 is past the rule.
    std::memcpy(cart->music[5], swapped, sizeof swapped);
    EXPECT_EQ(upgrade(5), "");
    EXPECT_EQ(cart->music[5][0], 1);
}

TEST_F(LegacyUpgrade, WaveformSixIsLimitedToVolumeFive)
{
    // Each row gives waveform, volume before and volume after. Only waveform 6 above volume 5 is
    // lowered, to 5.
    const int cases[][3] = {{6, 7, 5}, {6, 6, 5}, {6, 5, 5}, {6, 2, 2}, {5, 7, 7}};
    for (int i = 0; i < 5; i++) {
        cart->sfx[3].notes[i][NOTE_WAVEFORM] = cases[i][0];
        cart->sfx[3].notes[i][NOTE_VOLUME] = cases[i][1];
    }
    upgrade(4);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(cart->sfx[3].notes[i][NOTE_VOLUME], cases[i][2]) << i;
}

TEST_F(LegacyUpgrade, SilentSlidesAreClearedUnlessCustomNotesOrLongLoops)
{
    struct Case {
        const char *name;
        int version;
        int custom;      // a custom note in sfx 40
        int loop_start;  // of sfx 41
        int cleared;
    };
    // Version 10 clears the slide unless sfx 40 has a custom note (0x80 in NOTE_CUSTOM) or sfx 41
    // loops from past 63. A loop starting at 63 still clears.
    const Case cases[] = {
        {"version 10", 10, 0, 0, 1},  {"version 11", 11, 0, 0, 0}, {"custom note", 10, 1, 0, 0},
        {"loop past 63", 10, 0, 64, 0}, {"loop at 63", 10, 0, 63, 1},
    };
    for (const Case &c : cases) {
        kesh_destroy_voleta_cart(cart);
        cart = kesh_create_voleta_cart();
        // Note 3 is a slide at volume 0 and should be cleared. Note 4 has volume 3 and must keep
        // its effect in every case.
        cart->sfx[7].notes[3][NOTE_EFFECT] = 1;  // silent: volume 0
        cart->sfx[7].notes[4][NOTE_EFFECT] = 1;
        cart->sfx[7].notes[4][NOTE_VOLUME] = 3;
        cart->sfx[40].notes[0][NOTE_CUSTOM] = c.custom ? 0x80 : 0;
        cart->sfx[41].loop_start = c.loop_start;
        upgrade(c.version);
        EXPECT_EQ(cart->sfx[7].notes[3][NOTE_EFFECT], c.cleared ? 0 : 1) << c.name;
        EXPECT_EQ(cart->sfx[7].notes[4][NOTE_EFFECT], 1) << c.name;
    }
}

TEST_F(LegacyUpgrade, DeprecatedOperatorWarningOnly)
{
    std::strcpy(cart->code, "x=@@y print(\"quorlin\",98,34,7)");
    cart->sfx[0].notes[0][NOTE_EFFECT] = 1;
    // At version 20 only the warning is set. Nothing is printed, the silent slide stays, and the
    // API block is not injected even though the call is in the code.
    EXPECT_EQ(upgrade(20), "");
    EXPECT_STREQ(pstate.message_text, "warning: possible deprecated @@");
    EXPECT_EQ(cart->sfx[0].notes[0][NOTE_EFFECT], 1);
    pstate.message_text[0] = 0;
    EXPECT_EQ(upgrade(42), "");
    EXPECT_STREQ(pstate.message_text, "");
    EXPECT_EQ(std::string(cart->code), "x=@@y print(\"quorlin\",98,34,7)");
}

TEST_F(LegacyUpgrade, ApiBlockGoesBeforeTheCodeOnLineSeven)
{
    const char *code = "print(\"quorlin\",98,34,7)\nx=1";
    std::strcpy(cart->code, code);
    EXPECT_EQ(upgrade(4), "legacy: 0.1.1 api injected\n");
    std::string text = cart->code;
    std::string dashes(32, '-');
    // The block opens with a 32-dash line, a 29-byte title line and another dash line, 33 + 29 +
    // 33 bytes in all.
    EXPECT_EQ(text.substr(0, 33 + 29 + 33), dashes + "\n-- legacy 0.1.1 api injected\n" + dashes + "\n");
    size_t line7 = 0;
    // Skipping six line breaks lands on line seven, where the original code must start unchanged.
    // The 39 bytes before it, 5 + 33 + 1, close the block with nd=0, a dash line and an empty
    // line.
    for (int i = 0; i < 6; i++)
        line7 = text.find('\n', line7) + 1;
    EXPECT_EQ(text.substr(line7), code);
    EXPECT_EQ(text.substr(line7 - 39, 39), "nd=0\n" + dashes + "\n\n");
    // Written slightly differently, it is not the call.
    std::strcpy(cart->code, "print(\"quorlin\", 98,34,7)");
    EXPECT_EQ(upgrade(4), "");
}

TEST_F(LegacyUpgrade, BlockIsLeftOutWhenTheCodeWouldPassItsLimit)
{
    std::string call = "print(\"quorlin\",98,34,7)";
    for (int extra : {0, 1}) {
        // With extra 0, the code plus legacy_api_block_length is exactly 65536 bytes and the block
        // goes in. With extra 1 the total would reach 65537, so the upgrade prints nothing and
        // leaves the code as it was.
        int length = 65536 - legacy_api_block_length + extra;
        std::string code = call + std::string((size_t)length - call.size(), ' ');
        std::memcpy(cart->code, code.c_str(), code.size() + 1);
        EXPECT_EQ(upgrade(4), extra ? "" : "legacy: 0.1.1 api injected\n") << extra;
        EXPECT_EQ(std::strlen(cart->code), extra ? code.size() : 65536u);
    }
}

// The block run by the VM, with cases from its behaviour table.
TEST(LegacyApiBlock, TableFunctions)
{
    struct Case {
        const char *script;  // sets r to a string of results
        const char *expected;
    };
    // In these cases count stops at the first nil, so {1,nil,3} counts 1. del removes the entry
    // equal to its value and shifts the rest down: {7,8,9} minus 8, plus 4, gives 7,9,4. Each
    // function accepts nil, with count giving 0 and add and del giving nil.
    const Case cases[] = {
        {"local t={1,2,3} r=count(t)..','..t._max..','..t._min", "3,3,4"},
        {"local t={} r=add(t,5)..','..count(t)..','..t[1]", "5,1,5"},
        {"local t={1,nil,3} r=count(t)..' '..tostr(t._max)", "1 1"},
        {"local t={7,8,9} del(t,8) add(t,4) r=t[1]..t[2]..t[3]..count(t)", "7493"},
        {"local t={7,8,9} del(t,5) r=count(t)..t._max", "33"},
        {"local t={7,8} del(t,8) del(t,6) r=count(t)..t._max", "11"},
        {"local t={1,2,3,4} local s='' foreach(t,function(v) s=s..v if v==2 then del(t,v) end end) "
         "r=s..count(t)..tostr(t[2])",
         "12343nil"},
        {"local t={1,2,3} local s='' for v in all(t) do s=s..v if v==1 then del(t,1) end end "
         "r=s..count(t)",
         "1232"},
        {"local t={5,6,7} count(t) t[2]=nil local s='' for v in all(t) do s=s..v end r=s", "57"},
        {"r=count(nil)..tostr(add(nil,1))..tostr(del(nil,1)) foreach(nil,print) "
         "for v in all(nil) do r='x' end",
         "0nilnil"},
        // The current entry is deleted only when it holds the value.
        {"local t={10,20,30} foreach(t,function(v) end) del(t,3) r=count(t)..tostr(t[3])", "330"},
    };
    for (const Case &c : cases) {
        LuaState *L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
        // tostr and print as the few library functions the cases need.
        std::string program = std::string(legacy_api_block) +
                              "function tostr(v) if v==nil then return 'nil' end return ''..v end "
                              "function print() end " +
                              c.script;
        // The program loads as text only ('t') under the chunk name =legacy. A load or runtime
        // error fails the case with the VM's message.
        ASSERT_EQ(luaL_loadbufferx(L, program.data(), program.size(), "=legacy", "t"), LUA_OK)
            << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << c.script << ": " << lua_tostring(L, -1);
        lua_getglobal(L, "r");
        const char *r = lua_tostring(L, -1);
        EXPECT_EQ(std::string(r ? r : "(none)"), c.expected) << c.script;
        lua_close(L);
    }
}

TEST(CartVersionGuess, Rules)
{
    const struct {
        const char *code;
        int version;
    } cases[] = {
        {nullptr, 8},
        {"", 8},
        {"x=1", 8},
        {"[[long]]", 9},
        {"x=[[s]]", 9},
        {"--[[ comment ]]", 8},
        {"--[[ a ]] y=[[b]]", 9},
        {"printh(\"a\")", 8},
        {"printh \n (\"a\")", 8},
        {"printh \"a\"", 10},
        {"printh", 10},
        {"printh(\"a\",\"f\")", 10},
        {"printh(f(a,b))", 8},
        {"printh(\"(\",x)", 8},   // the quoted "(" opens a level
        {"printh(\"a,b\")", 10},  // text inside quotes is scanned like the rest
        {"printh(\"a\") printh(1,2)", 10},
    };
    // Version 8 is the default, also for null. A long bracket string outside a comment gives 9.
    // printh gives 10 when it is bare, called with a string without parentheses, or given a comma
    // at its own depth. Quotes are not skipped, so a quoted ( nests the next comma and a quoted
    // comma counts.
    for (const auto &c : cases)
        EXPECT_EQ(kesh_determine_cart_version(c.code), c.version) << (c.code ? c.code : "null");
}

} // namespace
