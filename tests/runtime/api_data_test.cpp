// Memory, string and number bindings and stat, called in a VM state: the
// cycles each charges and refunds, and stat's answers from faked sources.
#include <cstring>
#include <string>

#include "audio/control.h"
#include "audio/history.h"
#include "cart/state.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"
#include "framework/sha1.h"
#include "runtime/api_args.h"
#include "runtime/api_stat.h"
#include "runtime/state.h"
#include "tests/runtime/api_fixture.h"
#include "tests/support/error_text.h"
#include "vm/lauxlib.h"
#include "vm/lua.h"

namespace {

int fast_yardstick(LuaState *)
{
    return 0;
}

int ordinary_yardstick(LuaState *)
{
    return 0;
}

}  // namespace

// Each test starts with the two yardsticks defined as globals in the cart state, so any cart code
// run by exec can call them.
class ApiData : public ApiTest {
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        // The two yardsticks are pushed as different kinds of function. A case marked fast is
        // measured against a call that costs the same as a fast binding, and any other case
        // against an ordinary C call.
        lua_pushfastfunction(L0_cart, fast_yardstick);
        lua_setglobal(L0_cart, "fast_yardstick");
        lua_pushcfunction(L0_cart, ordinary_yardstick);
        lua_setglobal(L0_cart, "ordinary_yardstick");
    }

    // A stack grown past the heap limit leaves an end of slice pending.
    void TearDown() override
    {
        // TearDown runs for every test, so the pending end of slice is cleared before the counters
        // are zeroed, whichever test left it.
        lua_cpu_prepare_for_resume();
        lua_reset_cpu_cycles();
        ApiTest::TearDown();
    }

    // The value of an expression as text: booleans by name, other values by
    // their type's name.
    std::string value(const std::string &expression)
    {
        // Only the first value is kept, because the pcall asks for one result. A nil result comes
        // out as "nil" through lua_typename, which is how the stat cases below expect nil.
        LuaState *L = L0_cart;
        int top = lua_gettop(L);
        std::string out;
        // "return" is put in front so that a call such as stat(6), or an operator expression such
        // as #stat(6), gives its value. A load or run failure gives "error" instead of a value.
        if (luaL_loadstring(L, ("return " + expression).c_str()) || lua_pcall(L, 0, 1, 0))
            out = "error";
        else if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
            out = lua_tostring(L, -1);
        else if (lua_type(L, -1) == LUA_TBOOLEAN)
            out = lua_toboolean(L, -1) ? "true" : "false";
        else
            out = lua_typename(L, lua_type(L, -1));
        // Restoring the saved top pops the result or error message, so repeated calls leave the
        // stack as they found it.
        lua_settop(L, top);
        return out;
    }

    // The cycles a statement adds to the slice and to the API count.
    void cost(const std::string &code, int &slice, int &api)
    {
        // Both counters are sampled around exec. The differences include exec's own overhead,
        // which ChargesAndRefunds cancels by measuring a yardstick the same way.
        int s = cpu_cycles_slice, a = pstate.api_cycles;
        exec(code.c_str());
        slice = cpu_cycles_slice - s;
        api = pstate.api_cycles - a;
    }
};

// Each binding is measured, then a do-nothing yardstick is measured with the same argument text.
// Their difference is the cycles the binding alone adds or refunds, so a negative number is a
// refund.
TEST_F(ApiData, ChargesAndRefunds)
{
    // Worked numbers from the table: reload(0, 0, 10) gives 160 = 10 × 16. reload(0, 0, 5000) is
    // cut to 4096, giving 4096 × 16 = 65536. cstore charges 128 per byte, so 10 bytes give 1280
    // and the 4096 cap gives 524288. sqrt(4) gives 28 = 2 × (6 + 8), and sqrt(-4) gives 12 = 2 ×
    // 6.
    struct Case {
        const char *name;  // called with args, against the yardstick of its kind
        const char *args;
        bool fast;
        int slice, api;    // cycles the binding itself adds
    } cases[] = {
        // peek: refund 2 with any argument, charge n - 1.
        {"peek", "0x4300", false, 0, 2},
        {"peek", "0x4300, 4", false, 4, 6},
        {"peek", "", false, 2, 2},
        {"peek", "0x4300, 0", false, -2, 0},
        {"peek", "0x4300, -1", false, -2, 0},
        {"peek", "0x4300, 0x8000", false, -2, 0},
        {"peek2", "0x4300, 3", false, 2, 4},
        {"peek4", "0x4300, 2", false, 0, 2},
        // poke: refund 2 with two or more arguments, charge n - 2 (0 below 2).
        {"poke", "", true, 2, 2},
        {"poke", "0x4300", true, 2, 2},
        {"poke", "0x4300, 1", true, 0, 2},
        {"poke", "0x4300, 1, 2, 3", true, 2, 4},
        {"poke", "0x6000, 1, 2, 3", true, 2, 4},
        {"poke2", "0x4300, 1, 2", true, 0, 2},
        {"poke4", "0x7ffc, 1, 2", true, 0, 2},
        // memcpy and memset: (len + 1) >> 2, only when copied or done.
        {"memcpy", "0x4300, 0x4400, 10", false, 4, 4},
        {"memcpy", "0x4300, 0x4400, 1", false, 2, 2},
        {"memcpy", "0x4300, 0x4300, 10", false, 0, 0},
        {"memcpy", "0x4300, 0x4400, 0", false, 0, 0},
        {"memset", "0x4300, 1, 7", false, 4, 4},
        {"memset", "0x4300, 1, -5", false, 0, 0},
        // reload and cstore: with three or more arguments by the length
        // (4096 at most), else the whole.
        {"reload", "0, 0, 10", false, 160, 160},
        {"reload", "0, 0, 5000", false, 65536, 65536},
        {"reload", "0, 0, -3", false, 0, 0},
        {"reload", "", false, 65536, 65536},
        {"reload", "0, 0", false, 65536, 65536},
        {"reload", "0, 0, 2, 'a.vt'", false, 32, 32},
        {"reload", "0, 0, 2, '__a'", false, 32, 32},
        {"cstore", "0, 0, 10", false, 1280, 1280},
        {"cstore", "0, 0, 9999, '__a'", false, 524288, 524288},
        {"cstore", "", false, 524288, 524288},
        // Rounding, bits and shifts: refund 1 per argument.
        {"flr", "1.5", true, -1, 0},
        {"flr", "1.5, 2", true, -2, 0},
        {"ceil", "1.5", true, -1, 0},
        {"band", "1, 2", true, -2, 0},
        {"bor", "1", true, -1, 0},
        {"bxor", "1, 2, 3", true, -3, 0},
        {"bnot", "", true, 0, 0},
        {"shl", "1, 2", true, -2, 0},
        {"shr", "1, 2", true, -2, 0},
        {"lshr", "1, 2", true, -2, 0},
        {"rotl", "1, 2", true, -2, 0},
        {"rotr", "1, 2", true, -2, 0},
        {"abs", "-1", true, 0, 0},
        {"sgn", "-1", true, 0, 0},
        {"mid", "1, 2, 3", true, 0, 0},
        {"min", "1, 2", true, 0, 0},
        {"max", "1, 2", true, 0, 0},
        {"sin", "0.1", true, 0, 0},
        {"cos", "0.1", true, 0, 0},
        {"atan2", "1, 2", true, 0, 0},
        // sqrt charges 6 and the square root's 8; none for a negative value.
        {"sqrt", "4", true, 28, 28},
        {"sqrt", "-4", true, 12, 12},
        {"srand", "1", true, 16, 16},
        {"rnd", "", false, 8, 8},
        {"rnd", "{1, 2}", false, 8, 8},
        // Strings.
        {"sub", "'hello', 2, 4", false, 2, 2},
        {"sub", "'hello'", false, 4, 4},
        {"sub", "'hello', 2, 2", false, 2, 2},
        {"sub", "'hello', 4, 2", false, 0, 0},
        {"sub", "{}", false, 0, 0},
        {"split", "'a,b,c'", false, 10, 10},
        {"split", "''", false, 2, 2},
        {"chr", "65, 66, 67", false, 6, 6},
        {"chr", "", false, 2, 2},
        {"ord", "'abc', 1, 3", false, 6, 6},
        {"ord", "'abc'", false, 2, 2},
        {"ord", "'abc', 1, -2", false, 0, 0},
        {"tostr", "1", false, 4, 4},
        {"tonum", "'5'", false, 4, 4},
        {"tonum", "'ff', 1", false, 4, 4},
        {"tonum", "5", false, 0, 0},
        {"tonum", "true", false, 0, 0},
        {"type", "1", false, 0, 0},
        {"stat", "5", false, 32, 32},
        {"stat", "16", false, 32, 32},
        {"stat", "", false, 32, 32},
    };
    for (const Case &c : cases) {
        std::string call = std::string(c.name) + "(" + c.args + ")";
        // The yardstick kind follows c.fast, so the call overhead subtracted matches how the
        // binding itself is registered.
        std::string yard = std::string(c.fast ? "fast_yardstick(" : "ordinary_yardstick(") +
                           c.args + ")";
        int slice, api, yard_slice, yard_api;
        cost(call, slice, api);
        cost(yard, yard_slice, yard_api);
        // The cases run in order on one state, and each subtraction cancels whatever the shared
        // exec path charges.
        EXPECT_EQ(slice - yard_slice, c.slice) << call;
        EXPECT_EQ(api - yard_api, c.api) << call;
    }
}

namespace {
// This value is copied into prun.pause_item_count whenever the fake menu builder below runs.
int fake_menu_items;
// Installed as voleta_build_paused_menu during StatAnswersFromItsSources; it only sets the item
// count.
void fake_build_paused_menu()
{
    prun.pause_item_count = fake_menu_items;
}
}  // namespace

// Every source field gets a distinct value, so each stat index can be matched to the one field it
// reads.
TEST_F(ApiData, StatAnswersFromItsSources)
{
    // With these settings, stat(7) reads prun.fps as 60, stat(8) reads target_fps as 30, stat(10)
    // reads the drop level as 2 and stat(3) reads cur_display as 3.
    prun.fps = 60;
    pstate.target_fps = 30;
    prun.fps_drop_level = 2;
    pstate.cur_display = 3;
    prun.devkit_mouse_bits = 5;
    pstate.vbank_mode[1] = 1;
    // The longest parameter -p stages: 1024 characters, all in stat(6)
    // and stat(106).
    memset(pcart.run_param, 'p', 1024);
    // The terminator sits at index 1024, so run_param must have at least 1025 bytes.
    pcart.run_param[1024] = 0;
    // These are 40 hex digits, the length of a SHA-1 in text.
    strcpy(pcart.loaded_hash, "0123456789abcdef0123456789abcdef01234567");
    char hash[41];
    // stat(106) is expected to be the SHA-1 of the run parameter followed by the loaded hash. The
    // hash is written as 40 hex characters plus a terminator, hence 41 bytes.
    std::string joined = std::string(pcart.run_param) + pcart.loaded_hash;
    kesh_sha1(joined.data(), (int)joined.size(), hash);
    fake_menu_items = 3;
    // The hook is reset to nullptr at the end of this test so no other test calls the fake.
    voleta_build_paused_menu = fake_build_paused_menu;
    VoletaSfx *sfx = pstate.ram_cart->sfx;
    // Snapshot slot 0 stays empty, so stat(46) gives -1. Slots 1 and 2 give stat(47) = 5 and
    // stat(48) = 63, the indices of the sfx they point at. Slot 2's note gives stat(52) = 7.
    prun.mixer_cache[1].sfx = &sfx[5];
    prun.mixer_cache[2].sfx = &sfx[63];
    prun.mixer_cache[2].note = 7;
    // The music snapshot's fields show up as stat(56) = 9, stat(54) = 3 and stat(55) = 2.
    prun.mixer_cache_music = KeshMixerState{9, 0, &sfx[1], 0, 3, 2};
    struct Case {
        const char *call;
        std::string want;
    } cases[] = {
        {"stat(3)", "3"},
        {"stat(5)", "42"},
        {"stat(6)", pcart.run_param},
        {"#stat(6)", "1024"},
        {"stat(7)", "60"},
        {"stat(8)", "30"},
        {"stat(10)", "2"},
        {"stat(12)", "23"},
        {"stat(13)", "47"},
        {"stat(14)", "104"},
        {"stat(15)", "80"},
        {"stat(46)", "-1"},  // no snapshot, no live sfx
        {"stat(47)", "5"},
        {"stat(48)", "63"},
        {"stat(50)", "-1"},
        {"stat(52)", "7"},
        {"stat(54)", "3"},
        {"stat(55)", "2"},
        {"stat(56)", "9"},
        {"stat(57)", "false"},
        {"stat(37)", "5"},
        {"stat(37)", "0"},
        {"stat(64)", "nil"},
        {"stat(100)", "nil"},
        {"stat(101)", "nil"},
        {"stat(103)", pcart.loaded_hash},
        {"stat(104)", "false"},
        {"stat(106)", hash},
        {"stat(107)", "0"},
        {"stat(110)", "false"},
        {"stat(190)", "0"},
        {"stat(191) == 0x0.0001", "true"},
        {"stat(102)", "0"},
        {"stat(105)", "0"},
        {"stat(200)", "0"},
    };
    // The cases run in table order, and that order matters: stat(37) first gives
    // devkit_mouse_bits' 5, then 0 on the second read.
    for (const Case &c : cases)
        EXPECT_EQ(value(c.call), c.want) << c.call;
    voleta_build_paused_menu = nullptr;
}

// stat(99) and stat(0) are reported in KiB. 0x300000 bytes of program is 3 MiB, above the cap, so
// both read 2048.
TEST_F(ApiData, StatMemoryAndCpuInSixtyFourBits)
{
    pstate.target_fps = 30;
    // Heap and program together, capped at 2 MiB; never below 0.
    pstate.cart_code_size = 0x300000;
    EXPECT_EQ(exec("return stat(99)"), "2048");
    EXPECT_EQ(exec("return stat(0)"), "2048");
    // A negative program size far below the heap usage still reads 0, not a negative amount.
    pstate.cart_code_size = -0x10000000;
    EXPECT_EQ(exec("return stat(99)"), "0");
    // The API's cycles of a whole frame: far past 32768 cycles.
    pstate.api_cycles = CPU_CYCLES_PER_FRAME_30 - 32;
    EXPECT_EQ(exec("return stat(2)"), "1");
    pstate.api_cycles = 2 * CPU_CYCLES_PER_FRAME_30 - 32;
    EXPECT_EQ(exec("return stat(2)"), "2");
}

// Setting the forum id alone does not make stat(101) report it. The machine must also be in the
// running mode with a cart running.
TEST_F(ApiData, StatRunningCartAndDate)
{
    strcpy(prun.running_bbs_id, "game-1");
    EXPECT_EQ(exec("return stat(101)"), "nil");
    pstate.machine_mode = MACHINE_RUNNING;
    pstate.cart_running = 1;
    EXPECT_EQ(value("stat(101)"), "game-1");
    KeshDateTime utc, local;
    // The second argument picks UTC (0) or local time (1), matching stat(80)-(81) for UTC and
    // stat(90)-(92) for local time.
    kesh_get_datetime(&utc, 0);
    kesh_get_datetime(&local, 1);
    EXPECT_EQ(exec("return stat(80)"), std::to_string(utc.year));
    EXPECT_EQ(exec("return stat(81)"), std::to_string(utc.month));
    EXPECT_EQ(exec("return stat(90)"), std::to_string(local.year));
    EXPECT_EQ(exec("return stat(92)"), std::to_string(local.day));
}

// With the devkit register 0, the mouse reads give 0 or false. With only bit 0 set, stat(28)
// ignores a missing or non-numeric key, and stat(28, 4) reports false.
TEST_F(ApiData, StatDevkitReadsAndTheirNoticeOnce)
{
    struct Case {
        int reg;  // 0x5F2D
        const char *call;
        const char *want;
    } cases[] = {
        {0, "stat(28, 4)", "false"},
        {0, "stat(32)", "0"},
        {0, "stat(36)", "0"},
        {1, "stat(28)", "0"},
        {1, "stat(28, 'x')", "0"},
        {1, "stat(28, 4)", "false"},
        {1, "stat(38)", "0"},
        {5, "stat(38)", "0"},
        {1, "stat(40)", "0"},
    };
    for (const Case &c : cases) {
        // The register is written before each call, since the cases change it from row to row.
        poke(REG_DEVKIT, c.reg);
        EXPECT_EQ(value(c.call), c.want) << c.call;
    }
    // A forum cart's first devkit read shows the notice once a run.
    strcpy(prun.running_bbs_id, "game-1");
    pstate.machine_mode = MACHINE_RUNNING;
    pstate.cart_running = 1;
    // The notice flag is cleared so the first devkit read in this run can show its message.
    devkit_notice_shown = 0;
    // With the devkit off, a read neither marks the notice as shown nor writes a message.
    poke(REG_DEVKIT, 0);
    exec("stat(32)");
    EXPECT_EQ(devkit_notice_shown, 0);
    EXPECT_STREQ(pstate.message_text, "");
    poke(REG_DEVKIT, 1);
    exec("stat(32)");
    EXPECT_STREQ(pstate.message_text, "devkit mouse enabled");
    // After the message is cleared, more devkit reads in the same run leave it empty, because the
    // notice is shown only once.
    pstate.message_text[0] = 0;
    exec("stat(28, 4) stat(33)");
    EXPECT_STREQ(pstate.message_text, "");
    // Clearing the flag again lets the next read show its notice. A keyboard read (stat(30)) shows
    // the keyboard text rather than the mouse one.
    devkit_notice_shown = 0;
    exec("stat(30)");
    EXPECT_STREQ(pstate.message_text, "devkit keyboard enabled");
}

TEST_F(ApiData, StatTypedCharactersComeOffTheQueueInOrder)
{
    auto queue = [](const std::string &text) {
        // The bytes are copied without a terminator, and the count alone tells the bindings how
        // many are queued.
        std::memcpy(prun.typed_chars, text.data(), text.size());
        prun.typed_count = (int)text.size();
    };
    // drain loops while stat(30) reports a waiting character and appends each stat(31), as a
    // cart's input loop would.
    exec("function drain() local s = '' while stat(30) do s = s .. stat(31) end return s end");
    // The devkit keyboard off: nothing is reported and nothing taken.
    queue("ab\x80");
    // With the keyboard off, stat(30) is false, stat(31) is empty and the queue keeps all 3 bytes.
    poke(REG_DEVKIT, 0);
    EXPECT_EQ(value("stat(30)"), "false");
    EXPECT_EQ(value("stat(31)"), "");
    EXPECT_EQ(prun.typed_count, 3);
    // On: the usual loop reads every character once, oldest first, and ends.
    poke(REG_DEVKIT, 1);
    EXPECT_EQ(value("stat(30)"), "true");
    EXPECT_EQ(value("drain()"), "ab\x80");
    EXPECT_EQ(prun.typed_count, 0);
    EXPECT_EQ(value("stat(31)"), "");
    EXPECT_EQ(value("stat(30)"), "false");
    // A full queue drains in order too.
    std::string full;
    // 1 + i % 250 keeps every byte in 1..250, so none is a zero byte that could end the text
    // early.
    for (int i = 0; i < 256; i++)
        full += (char)(1 + i % 250);
    queue(full);
    EXPECT_EQ(value("drain()"), full);
    EXPECT_EQ(prun.typed_count, 0);
}

TEST_F(ApiData, StatClipboardGivesThePastedOrPrintedTextAsGlyphs)
{
    EXPECT_EQ(value("stat(4)"), "");
    // Text sent by printh comes back as the same glyph bytes.
    exec("printh('\\128x\\150', '@clip')");
    EXPECT_EQ(value("stat(4)"), "\x80x\x96");
    // A pasted text: its four-byte letter is one glyph, a character without
    // a glyph stays as its bytes.
    const char pasted[] = "ab\xF0\x9D\x98\xA2\xC3\xA9";
    // The current clipboard text is freed before it is replaced. The new buffer is sized to
    // include the terminator of pasted.
    kesh_free(prun.clipboard_text);
    prun.clipboard_text = (char *)kesh_calloc(sizeof pasted);
    std::memcpy(prun.clipboard_text, pasted, sizeof pasted);
    // In the expectation, the four-byte sequence becomes the single byte 'A', while the two-byte
    // sequence passes through as its two bytes.
    EXPECT_EQ(value("stat(4)"), "abA\xC3\xA9");
    // The text is freed and the pointer nulled so the fixture's later teardown finds no stale
    // buffer.
    kesh_free(prun.clipboard_text);
    prun.clipboard_text = nullptr;
}

TEST_F(ApiData, StatLiveAudioAndTheSnapshotFallback)
{
    VoletaSfx *sfx = pstate.ram_cart->sfx;
    // Both sounds are given a speed, so they are still playing when the stats are read.
    sfx[5].speed = sfx[9].speed = 4;
    // The call returns the channel it used. Channel 1 shows up as stat(17) and music channel 6 as
    // stat(18).
    ASSERT_EQ(kesh_play_sfx_ex(&sfx[5], 3, 0, pstate.ram_cart, 1), 1);
    // Channel 6 is the music channel of console slot 2.
    ASSERT_EQ(kesh_play_sfx_ex(&sfx[9], 0, 0, pstate.ram_cart, 6), 6);
    // The notes are taken from the mixer rather than written as constants, because the playing
    // position is the mixer's.
    std::string note5 = std::to_string(kesh_get_sfx_playing_note(&sfx[5]));
    std::string note9 = std::to_string(kesh_get_sfx_playing_note(&sfx[9]));
    struct Case {
        const char *call;
        std::string want;
    } cases[] = {
        {"stat(16)", "-1"}, {"stat(17)", "5"}, {"stat(18)", "9"}, {"stat(19)", "-1"},
        {"stat(20)", "-1"}, {"stat(21)", note5}, {"stat(22)", note9}, {"stat(24)", "-1"},
        {"stat(26)", "-1"},
        // An empty snapshot falls back to the live values.
        {"stat(47)", "5"}, {"stat(48)", "9"}, {"stat(51)", note5}, {"stat(54)", "-1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(value(c.call), c.want) << c.call;
    // Once snapshot slot 1 holds an sfx, stat(47) and stat(51) report it instead of the live
    // channel.
    prun.mixer_cache[1].sfx = &sfx[7];
    prun.mixer_cache[1].note = 2;
    EXPECT_EQ(value("stat(47)"), "7");
    EXPECT_EQ(value("stat(51)"), "2");
    // After every sound stops, the live channel read goes back to -1.
    kesh_stop_all_sounds();
    EXPECT_EQ(value("stat(17)"), "-1");
}

// Each binding is asked for 30000 results on a stack already near its limit. Without reset_glitch
// this is an error; with reset_glitch 3 the call returns no results.
TEST_F(ApiData, TooManyResultsWhenTheStackCannotGrow)
{
    LuaState *L = L0_cart;
    struct Case {
        const char *name, *text;
        int reset_glitch;
        const char *want;  // the error, or the results' count
    } cases[] = {
        {"peek", nullptr, 0, "too many peek results"},
        {"peek4", nullptr, 0, "too many peek results"},
        {"ord", "abc", 0, "too many ord results"},
        {"peek", nullptr, 3, "0 results"},
        {"ord", "abc", 3, "0 results"},
    };
    for (const Case &c : cases) {
        // Each case sets its own glitch value, and the value is put back to 0 after the loop.
        pstate.reset_glitch = c.reset_glitch;
        int top = lua_gettop(L);
        // Fill the stack to a little below the VM's limit.
        int filled = 0;
        // Nils are pushed in blocks of 1000 while lua_checkstack grants room, up to 990000, so the
        // 30000 results cannot fit.
        while (filled < 990000 && lua_checkstack(L, 1000)) {
            for (int i = 0; i < 1000; i++)
                lua_pushnil(L);
            filled += 1000;
        }
        // The results are counted from this base, above the filler.
        int base = lua_gettop(L);
        lua_getglobal(L, c.name);
        if (c.text) {
            lua_pushstring(L, c.text);
            api_push_int(L, 1);
        } else {
            api_push_int(L, 0x4300);
        }
        api_push_int(L, 30000);
        std::string got;
        // peek takes two arguments (address and count), ord three (text, start and count), and
        // every result is kept.
        if (lua_pcall(L, c.text ? 3 : 2, LUA_MULTRET, 0) != LUA_OK)
            got = without_position(lua_tostring(L, -1));
        else
            got = std::to_string(lua_gettop(L) - base) + " results";
        EXPECT_EQ(got, c.want) << c.name << " glitch " << c.reset_glitch;
        // Dropping back to the saved top removes both the filler and any results.
        lua_settop(L, top);
    }
    pstate.reset_glitch = 0;
}
