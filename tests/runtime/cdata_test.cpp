// Cart data: the file's exact bytes, the tolerant reader over damaged
// files, the id rule, and saves that fail and are retried.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>

#include "framework/platform/p_common.h"
#include "runtime/cdata.h"
#include "runtime/state.h"
#include "tests/runtime/api_fixture.h"
#include "tests/support/error_text.h"
#include "tests/support/temp_folder.h"
#include "vm/lauxlib.h"

namespace {

std::set<std::string> entries(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::string words_text(const int32_t w[64], int n)
{
    std::string s;
    char b[16];
    for (int i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%s%x", i ? " " : "", (uint32_t)w[i]);
        s += b;
    }
    return s;
}

}  // namespace

TEST(CdataFormat, WritesEightLinesOfEightRawWords)
{
    int32_t w[64] = {};
    w[0] = -0x10000;   // -1
    w[1] = 0x8000;     // 0.5
    w[7] = -0x8000;    // -0.5
    w[8] = 0x7FFFFFFF;
    w[63] = 0x12AB;
    char out[CDATA_FILE_SIZE + 1];
    cdata_format(w, out);
    std::string want = "ffff0000" "00008000" "00000000" "00000000" "00000000" "00000000"
                       "00000000" "ffff8000\n"
                       "7fffffff" + std::string(56, '0') + "\n";
    for (int line = 2; line < 7; line++)
        want += std::string(64, '0') + "\n";
    want += std::string(56, '0') + "000012ab\n";
    EXPECT_EQ(std::string(out), want);
    EXPECT_EQ(strlen(out), 520u);
}

TEST(CdataReader, DamagedContentLoadsWhatItsDigitsGive)
{
    std::string digits100;
    for (int i = 0; i < 100; i++)
        digits100 += "0123456789abcdef"[i % 16];
    std::string big(100000, 'f');
    std::string noise;
    for (int i = 0; i < 4096; i++)
        noise += (char)((i * 37 + 11) & 0xFF);
    struct Case {
        const char *name;
        std::string bytes;
        int shown;
        const char *want;
    } cases[] = {
        {"empty", "", 2, "0 0"},
        {"a few bytes", "12", 2, "12 0"},
        {"a cut-off line", "0000000100000002000", 4, "1 2 0 0"},
        {"spaces and capitals between words", "0000000A 0000000b\n0000000C", 4, "a b c 0"},
        {"non-hex bytes count nothing", "zz00xx00-00..0001q2", 3, "0 12 0"},
        {"100 digits: 12 full groups, the 13th from 4 digits", digits100, 14,
         "1234567 89abcdef 1234567 89abcdef 1234567 89abcdef 1234567 89abcdef 1234567 "
         "89abcdef 1234567 89abcdef 123 0"},
        {"100 KB of digits: only 512 count", big, 64, nullptr},
        {"binary noise", noise, 1, nullptr},
    };
    for (const Case &c : cases) {
        int32_t w[64];
        std::memset(w, 0x55, sizeof w);
        cdata_read_words((const uint8_t *)c.bytes.data(), c.bytes.size(), w);
        if (c.want) {
            EXPECT_EQ(words_text(w, c.shown), c.want) << c.name;
        }
    }
    int32_t w[64];
    cdata_read_words((const uint8_t *)big.data(), big.size(), w);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(w[i], -1) << i;
    // Only the first 1024 bytes count: 1000 spaces, then 24 digits read and
    // the rest dropped.
    std::string late = std::string(1000, ' ') + std::string(100, '1');
    cdata_read_words((const uint8_t *)late.data(), late.size(), w);
    EXPECT_EQ(words_text(w, 4), "11111111 11111111 11111111 0");
}

// A running cart with its cart-data folder in a temporary folder.
class Cdata : public ApiTest {
protected:
    TempFolder dir;
    std::string cdata;

    void SetUp() override
    {
        ApiTest::SetUp();
        cdata = dir / "cdata";
        mkdir(cdata.c_str(), 0755);
        snprintf(prun.cdata_path, sizeof prun.cdata_path, "%s/", cdata.c_str());
        pstate.machine_mode = MACHINE_RUNNING;
        pstate.cart_running = 1;
    }

    // Frames run here may leave an end of slice pending for the next test.
    void TearDown() override
    {
        lua_cpu_prepare_for_resume();
        lua_reset_cpu_cycles();
        ApiTest::TearDown();
    }

    // The message a call raised, or its results.
    std::string call(const std::string &code)
    {
        LuaState *L = L0_cart;
        int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, 1, 0)) {
            const char *e = lua_tostring(L, -1);
            // The message without the chunk's name and line.
            out = without_position(e ? e : "?");
        } else {
            out = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            if (lua_type(L, -1) == LUA_TBOOLEAN)
                out = lua_toboolean(L, -1) ? "true" : "false";
        }
        lua_settop(L, top);
        return out;
    }
};

TEST_F(Cdata, IdRule)
{
    std::string id64(64, 'a'), id65(65, 'a'), huge(5000, 'b');
    struct Case {
        std::string arg;  // a cart-language expression
        const char *want;
    } cases[] = {
        {"\"a\"", "false"},
        {"\"" + id64 + "\"", "false"},
        {"\"" + id65 + "\"", "cart data id too long"},
        {"\"\"", "cart data id too long"},
        {"\"" + huge + "\"", "cart data id too long"},
        {"\"Abc\"", "cart data id: bad char"},
        {"\"a.b\"", "cart data id: bad char"},
        {"\"a b\"", "cart data id: bad char"},
        {"\"a/b\"", "cart data id: bad char"},
        {"\"../x\"", "cart data id: bad char"},
        {"\"..\"", "cart data id: bad char"},
        {"\"a\\0b\"", "cart data id: bad char"},
        {"\"ok\\0\"", "cart data id: bad char"},
        {"\"a\\xe9\"", "cart data id: bad char"},
        // Reserved device names can never name the file, in any case of
        // their letters (only lower case passes the character rule).
        {"\"con\"", "cart data id: bad char"},
        {"\"nul\"", "cart data id: bad char"},
        {"\"aux\"", "cart data id: bad char"},
        {"\"prn\"", "cart data id: bad char"},
        {"\"com0\"", "cart data id: bad char"},
        {"\"lpt9\"", "cart data id: bad char"},
        {"\"CON\"", "cart data id: bad char"},
        {"\"con1\"", "false"},
        {"\"lpt10\"", "false"},
        {"\"z-9_0\"", "false"},
        {"42", "false"},  // a number's text is an id
        {"nil", "nil"},
        {"{}", "nil"},
    };
    for (const Case &c : cases) {
        prun.cart_data_id[0] = 0;
        EXPECT_EQ(call("return cartdata(" + c.arg + ")"), c.want) << c.arg;
        if (strcmp(c.want, "false")) {
            EXPECT_EQ(prun.cart_data_id[0], 0) << c.arg;
        }
        save_cdata();
    }
    // Only the ids that passed left files, all in the cart-data folder.
    EXPECT_EQ(entries(cdata),
              (std::set<std::string>{"a.vtd.txt", id64 + ".vtd.txt", "con1.vtd.txt",
                                     "lpt10.vtd.txt", "z-9_0.vtd.txt", "42.vtd.txt"}));
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"cdata"});
}

TEST_F(Cdata, OncePerRunAndNotBefore)
{
    EXPECT_EQ(call("return dget(0)"), "dget called before cartdata()");
    EXPECT_EQ(call("return dset(0, 1)"), "dset called before cartdata()");
    EXPECT_EQ(call("return cartdata('one')"), "false");
    EXPECT_EQ(call("return cartdata('two')"), "cartdata() can only be called once");
    EXPECT_STREQ(prun.cart_data_id, "one");
    // While the reset glitch runs the errors are swallowed: no result, no effect.
    prun.cart_data_id[0] = 0;
    pstate.reset_glitch = 3;
    EXPECT_EQ(call("return dget(0)"), "nil");
    EXPECT_EQ(call("dset(1, 5) return 1"), "1");
    EXPECT_EQ(pstate.cart_data[1], 0);
    EXPECT_EQ(call("return cartdata('Bad')"), "false");
    EXPECT_EQ(prun.cart_data_id[0], 0);
    pstate.reset_glitch = 0;
    // Without a running cart no id is taken.
    pstate.cart_running = 0;
    EXPECT_EQ(call("return cartdata('x')"), "false");
    EXPECT_EQ(prun.cart_data_id[0], 0);
}

TEST_F(Cdata, WordsRoundTripAndDirtyOnlyOnChange)
{
    EXPECT_EQ(call("return cartdata('t1')"), "false");
    EXPECT_EQ(call("dset(0, -1) dset(1, 0.5) dset(63, 7) dset(64, 9) dset(-1, 9) return 1"),
              "1");
    EXPECT_TRUE(pstate.cart_data_dirty);
    EXPECT_EQ(save_cdata(), 0);
    EXPECT_FALSE(pstate.cart_data_dirty);
    call("dset(0, -1)");
    EXPECT_FALSE(pstate.cart_data_dirty);
    EXPECT_EQ(call("return dget(0)..' '..dget(1)..' '..dget(63)..' '..dget(64)..' '..dget(-1)"),
              "-1 0.5 7 0 0");
    std::string file = read_file(cdata + "/t1.vtd.txt");
    EXPECT_EQ(file.size(), 520u);
    EXPECT_EQ(file.substr(0, 16), "ffff000000008000");
    EXPECT_EQ(file.substr(448 + 7, 64), std::string(56, '0') + "00070000");
    // Read back by the next run.
    prun.cart_data_id[0] = 0;
    std::memset(pstate.cart_data, 0, sizeof pstate.cart_data);
    EXPECT_EQ(call("return cartdata('t1')"), "true");
    EXPECT_EQ(call("return dget(0)..' '..dget(1)..' '..peek4(0x5e04)..' '..dget(63)"),
              "-1 0.5 0.5 7");
}

TEST_F(Cdata, DamagedFilesLoad)
{
    struct Case {
        const char *name;
        std::string bytes;
        int32_t want[3];  // words 0-2, raw
    } cases[] = {
        {"empty", "", {0, 0, 0}},
        {"short", "0001", {1, 0, 0}},
        {"cut-off line", "000100000002", {0x10000, 2, 0}},
        {"noise", std::string("\x00\xff\x10zz\x01", 6) + "00010000", {0x10000, 0, 0}},
    };
    for (const Case &c : cases) {
        write_file(cdata + "/d.vtd.txt", c.bytes);
        prun.cart_data_id[0] = 0;
        EXPECT_EQ(call("return cartdata('d')"), "true") << c.name;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(pstate.cart_data[i], c.want[i]) << c.name << " word " << i;
    }
    // A folder in place of the file is no regular file: it is not read,
    // and the words start at 0.
    mkdir((cdata + "/f.vtd.txt").c_str(), 0755);
    prun.cart_data_id[0] = 0;
    pstate.cart_data[0] = 5;
    EXPECT_EQ(call("return cartdata('f')"), "false");
    EXPECT_EQ(pstate.cart_data[0], 0);
    // and it is never replaced by a save.
    call("dset(0, 1)");
    EXPECT_EQ(save_cdata(), 1);
}

TEST_F(Cdata, FailedAutosaveKeepsTheOldFileAndIsRetried)
{
    ASSERT_TRUE(start("cartdata('keep') n=0 function _update() n+=1 dset(0,n) end"));
    // The clock is moved by the last autosave's time: each frame below is
    // more than a second after it.
    auto frame = [&] {
        prun.cart_data_saved_ms = kesh_get_time() - 2000;
        frames(1);
    };
    frame();
    frame();
    std::string old = read_file(cdata + "/keep.vtd.txt");
    ASSERT_EQ(old.size(), 520u);
    ASSERT_FALSE(pstate.cart_data_dirty);

    // Files may not grow past 100 bytes: the write fails part way.
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 100;
    sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    frame();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);

    EXPECT_EQ(read_file(cdata + "/keep.vtd.txt"), old);
    EXPECT_EQ(entries(cdata), std::set<std::string>{"keep.vtd.txt"});
    EXPECT_TRUE(pstate.cart_data_dirty);  // retried at the next autosave

    // Within the second nothing is written.
    prun.cart_data_saved_ms = kesh_get_time();
    int32_t n = pstate.cart_data[0];
    frames(1);
    EXPECT_EQ(read_file(cdata + "/keep.vtd.txt"), old);
    frame();
    EXPECT_FALSE(pstate.cart_data_dirty);
    char want[9];
    snprintf(want, sizeof want, "%08x", (uint32_t)pstate.cart_data[0]);
    EXPECT_GT(pstate.cart_data[0], n);
    EXPECT_EQ(read_file(cdata + "/keep.vtd.txt").substr(0, 8), want);
}

TEST_F(Cdata, RestartSavesTheWordsFirst)
{
    ASSERT_TRUE(start("cartdata('rs') dset(3, 12.5) function _update() end"));
    prun.cart_data_saved_ms = kesh_get_time() + 100000;  // no autosave
    frames(2);
    ASSERT_EQ(pstate.machine_mode, MACHINE_RUNNING);
    EXPECT_TRUE(pstate.cart_data_dirty);
    run_cart();
    EXPECT_EQ(prun.cart_data_id[0], 0);
    std::string file = read_file(cdata + "/rs.vtd.txt");
    ASSERT_EQ(file.size(), 520u);
    EXPECT_EQ(file.substr(24, 8), "000c8000");
}
