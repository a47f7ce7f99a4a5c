// Every binding called with the largest sizes and counts its arguments
// allow returns within a bounded amount of host CPU: a single call never
// stands the frame loop still, whatever its cycle charge.
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "cart/capture.h"
#include "cart/gif.h"
#include "cart/state.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "runtime/state.h"
#include "tests/runtime/api_fixture.h"
#include "tests/support/temp_folder.h"
#include "vm/lauxlib.h"
#include "vm/lua.h"

namespace {

// The yardstick: the host CPU that 100 frames of plain cart code take,
// measured in the same run, so that the bound holds on a slow or emulated
// machine as on a fast one.
constexpr int YARD_FRAMES = 100;
// A call may take 15 yardsticks: far above what any of these calls needs
// (at most 5, under emulation), far below what a call doing its whole count
// took.
constexpr double CALL_YARDS = 15.0;

// The calling thread's CPU time: the frame's own work, not that of a
// worker the call hands its work to.
double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

struct HostWorkCase {
    const char *name;
    const char *setup;  // run first, with an unlimited slice
    const char *call;   // measured, under one frame's budget
    // An endless call, measured over as many frames as the yardstick: its
    // host work per cycle stays within the bound of plain code's.
    bool endless = false;
    // Host state the call needs, made before the setup and removed after
    // the call (null: none).
    void (*host_setup)() = nullptr;
    void (*host_teardown)() = nullptr;
};

// Captures: a desktop folder of the test's own, a full ring of 16 seconds
// of noisy frames (the GIF writer's worst case), and the last of them on
// display 0, which the captures compose into the composed screen.
std::optional<TempFolder> capture_folder;
KeshBitmap *capture_screen;

// The ring holds frames noisy frames.
void ring_setup(int frames)
{
    capture_folder.emplace();
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s",
                  capture_folder->path().c_str());
    capture_screen = kesh_create_bitmap(128, 128, 8);
    uint32_t seed = 1;
    pcart.gif_len = 16;
    reset_video();
    for (int k = 0; k < frames; k++) {
        for (int i = 0; i < 128 * 128; i++) {
            seed = seed * 1103515245u + 12345u;
            capture_screen->pixels[i] = (uint8_t)((seed >> 16) % 16);
        }
        record_video_frame(capture_screen, prun.fps);
    }
    for (int y = 0; y < 128; y++)
        std::memcpy(pstate.displays[0]->rows[y], capture_screen->rows[y], 128);
    pstate.composed_screen = capture_screen;
}

void full_ring_setup()
{
    ring_setup(16 * 30);
}

// A short recording: a flood of GIF requests is queued whole.
void short_ring_setup()
{
    ring_setup(10);
}

// The desktop already holds 1000 screenshots under the sequential names.
void thousand_files_setup()
{
    short_ring_setup();
    std::string base = capture_folder->path() + "/" + get_output_file_name_base() + "_";
    for (int i = 0; i < 1000; i++)
        write_file(base + std::to_string(i) + ".png", "x");
}

void full_ring_teardown()
{
    capture_wait_all();
    reset_video();
    pstate.composed_screen = nullptr;
    kesh_destroy_bitmap(capture_screen);
    capture_screen = nullptr;
    cconfig.desktop_path[0] = 0;
    capture_folder.reset();
}

// Globals the setups share: s, a text of 2 MiB (1,1,1,...); t, a table of
// 32767 ones.
const char *const big_text = "s = '1,' for i = 1, 20 do s = s .. s end";
const char *const big_table = "t = {} for i = 1, 32767 do t[i] = 1 end";
// h, a heap of 32,000 tables; w, a weak-keyed table holding a chain of
// 30,000 keys from head, each key's value the next key, its keys made
// from the head on or from the tail back.
const char *const big_heap = "h = {} for i = 1, 32000 do h[i] = {} end";
const char *const chain_from_head =
    "w = setmetatable({}, {__mode = 'k'}) head = {} local k = head "
    "for i = 1, 30000 do local n = {} w[k] = n k = n end";
const char *const chain_from_tail =
    "w = setmetatable({}, {__mode = 'k'}) local n = {} "
    "for i = 1, 30000 do local k = {} w[k] = n n = k end head = n";

// Keys that share one hash chain: t, 10,000 keys of 64 bytes that differ
// only in bytes the string hash steps over, p one more; 12,000 numbers
// whose raw values are multiples of the hash part's modulus; 20,000 short
// strings of 32 bytes interned in one bucket of the string table.
const char *const long_keys =
    "b = '' for i = 1, 61 do b ..= 'a' end t = {} "
    "for i = 0, 9999 do t[b .. chr(33 + i \\ 100, 33 + i % 100) .. 'z'] = i end p = b .. '  z'";
const char *const number_keys = "t = {} for j = 1, 12000 do t[j * 0x0.3fff] = j end p = 12001 * 0x0.3fff";
const char *const short_strings =
    "b = '' for i = 1, 29 do b ..= 'a' end k = {} "
    "for i = 0, 19999 do k[i + 1] = chr(33 + i \\ 141) .. 'a' .. chr(33 + i % 141) .. b end";
// s and a copy of it, two texts of 2 MiB.
const char *const two_texts = "s = '1,' for i = 1, 20 do s = s .. s end s2 = '1,' .. sub(s, 3)";

const HostWorkCase cases[] = {
    {"serial gpio repeats", "", "serial(0, -1, 0x6000, 0x7fff)"},
    {"serial gpio bit repeats", "", "serial(0, 0, 1/8, 0x7fff)"},
    {"serial gpio widest", "", "serial(0, 0, 0x7fff.ffff, 0x7fff)"},
    {"serial channel 255", "", "serial(255, 0, 0x7fff, 0x7fff)"},
    {"serial spi", "", "serial(0x100, 0, 0x7fff.ffff, 0x7fff)"},
    {"serial pcm", "", "serial(0x808, 0, 0x7fff.ffff, 0x7fff)"},
    {"serial dropped file", "", "serial(0x800, 0, 0x7fff, 0x7fff)"},
    {"serial unused channel", "", "serial(0x500, 0, 0x7fff, 0x7fff)"},
    {"serial parameters", big_text, "serial(0, s)"},
    {"split default", big_text, "split(s)"},
    {"split empty separator", big_text, "split(s, '')"},
    {"split groups of 1", big_text, "split(s, 1)"},
    {"split no convert", big_text, "split(s, ',', false)"},
    {"sub", big_text, "sub(s, 1)"},
    {"ord", big_text, "ord(s, 1, 0x7fff)"},
    {"tonum hex", big_text, "tonum(s, 1)"},
    {"tonum decimal", big_text, "tonum(s, 2)"},
    {"tonum", big_text, "tonum(s)"},
    {"tostr", big_text, "tostr(s)"},
    {"chr", big_table, "chr(unpack(t, 1, 7000))"},
    {"peek", "", "peek(0, 0x7fff)"},
    {"peek4", "", "peek4(0, 0x7fff)"},
    {"poke", big_table, "poke(0, unpack(t, 1, 7000))"},
    {"memcpy", "", "memcpy(0, 0x8000, 0x7fff)"},
    {"memset", "", "memset(0, 7, 0x7fff)"},
    {"reload", "", "reload(0, 0, 0x7fff)"},
    {"unpack", big_table, "unpack(t)"},
    {"pack", big_table, "pack(unpack(t, 1, 7000))"},
    {"add at the front", big_table, "t[32767] = nil add(t, 2, 1)"},
    {"deli front", big_table, "deli(t, 1)"},
    {"del absent", big_table, "del(t, 2)"},
    {"count", big_table, "count(t, 2)"},
    {"print", big_text, "print(sub(s, 1, 0x7fff))"},
    {"print repeated clears", "r = chr(1, 255, 6, 99, 48) for i = 1, 12 do r = r .. r end",
     "print(r)"},
    {"print repeated glyphs", "r = chr(1, 255, 65) for i = 1, 15 do r = r .. r end", "print(r)"},
    {"printh", big_text, "printh(sub(s, 1, 0x7fff), '@clip')"},
    {"rectfill", "", "rectfill(-32768, -32768, 32767, 32767, 7)"},
    {"rect", "", "rect(-32768, -32768, 32767, 32767, 7)"},
    {"circfill", "", "circfill(64, 64, 32767, 7)"},
    {"circ", "", "circ(64, 64, 32767, 7)"},
    {"ovalfill", "", "ovalfill(-32768, -32768, 32767, 32767, 7)"},
    {"oval", "", "oval(-32768, -32768, 32767, 32767, 7)"},
    {"line", "", "line(-32768, -32768, 32767, 32767, 7)"},
    {"tline", "", "tline(-32768, -32768, 32767, 32767, 0, 0, 1/8, 1/8)"},
    {"map", "", "map(0, 0, -32768, -32768, 32767, 32767)"},
    {"spr", "", "spr(0, -32768, -32768, 32767, 32767)"},
    {"sspr", "", "sspr(0, 0, 32767, 32767, -32768, -32768, 32767, 32767)"},
    {"sspr flipped", "", "sspr(-32768, -32768, 32767, 32767, 0, 0, 32767, 32767, true, true)"},
    {"cls", "", "cls(7)"},
    {"pal table", big_table, "pal(t)"},
    {"rnd table", big_table, "rnd(t)"},
    {"screenshot at scale 32", "", "extcmd('screen', 32)", false, full_ring_setup, full_ring_teardown},
    {"video at scale 32 of a full ring", "", "extcmd('video', 32)", false, full_ring_setup,
     full_ring_teardown},
    {"label", "", "extcmd('label')", false, full_ring_setup, full_ring_teardown},
    // A flood of captures in one frame: each request is cheap however many
    // are pending or taken (naming one never searches the names taken).
    {"1000 screenshots", "", "for i = 1, 1000 do extcmd('screen', 1) end", false, short_ring_setup,
     full_ring_teardown},
    {"1000 screenshots beside 1000 files", "", "for i = 1, 1000 do extcmd('screen', 1) end", false,
     thousand_files_setup, full_ring_teardown},
    {"1000 videos", "", "for i = 1, 1000 do extcmd('video', 1) end", false, short_ring_setup,
     full_ring_teardown},
    // Work of the collector: stat(0) called many times in one frame, and a
    // full collection through a long chain of weak keys.
    {"stat 0 on a large heap", big_heap, "for i = 1, 5000 do stat(0) end"},
    {"ephemeron chain made from the head", chain_from_head, "stat(0)"},
    {"ephemeron chain made from the tail", chain_from_tail, "stat(0)"},
    // Lookups down one long hash chain and comparisons of long texts, as
    // many as the frames' budgets hold.
    {"long keys flood", long_keys, "while true do local x = t[p] end", true},
    {"long keys flood next", long_keys,
     "local i = 0 while true do i = (i + 1) % 10000 next(t, b .. chr(33 + i \\ 100, 33 + i % 100) .. 'z') end", true},
    {"number keys flood", number_keys, "while true do local x = t[p] end", true},
    {"number keys flood insert", number_keys, "local i = 0 while true do i += 1 t[i * 0x0.3fff] = i end", true},
    {"string table flood", short_strings, "while true do local x = '~a~' .. b end", true},
    {"long texts equal", two_texts, "while true do local x = s == s2 end", true},
    {"long texts ordered", two_texts, "while true do local x = s < s2 end", true},
};

class ApiHostWork : public ApiTest, public ::testing::WithParamInterface<HostWorkCase> {
protected:
    // Runs the call as cart code under one 30 fps frame's budget, each
    // yield starting a new slice, for at most max_slices slices; the host
    // CPU seconds it took.
    double run(const char *call, int max_slices, int *status_out)
    {
        LuaState *L = L0_cart;
        int top = lua_gettop(L);
        LuaState *co = lua_newthread(L);
        EXPECT_EQ(luaL_loadbuffer(co, call, std::strlen(call), "=call"), LUA_OK);
        lua_set_cpu_cycles_slice_max(CPU_CYCLES_PER_FRAME_30);
        lua_reset_cpu_cycles();
        double start = cpu_seconds();
        int status = LUA_YIELD;
        for (int i = 0; status == LUA_YIELD && i < max_slices; i++) {
            if (i > 0)
                lua_settop(co, 0);
            lua_cpu_prepare_for_slice();
            lua_cpu_prepare_for_resume();
            status = lua_resume(co, L, 0);
        }
        double spent = cpu_seconds() - start;
        *status_out = status;
        if (status != LUA_OK && status != LUA_YIELD)
            ADD_FAILURE() << call << ": " << (lua_tostring(co, -1) ? lua_tostring(co, -1) : "");
        lua_settop(L, top);
        return spent;
    }

    double measure(const char *call)
    {
        int status;
        double spent = run(call, 1000, &status);
        EXPECT_EQ(status, LUA_OK) << call << " did not end within 1000 frames";
        return spent;
    }

    double yardstick()
    {
        int status;
        double spent = run("local x = 0 while true do x = x + 1 end", YARD_FRAMES, &status);
        EXPECT_EQ(status, LUA_YIELD);
        return spent;
    }
};

TEST_P(ApiHostWork, OneCallStaysWithinBoundedHostCpu)
{
    const HostWorkCase &c = GetParam();
    if (c.host_setup)
        c.host_setup();
    exec(c.setup);
    double yard = yardstick();
    double spent;
    if (c.endless) {
        int status;
        spent = run(c.call, YARD_FRAMES, &status);
        EXPECT_EQ(status, LUA_YIELD);
    } else {
        spent = measure(c.call);
    }
    if (c.host_teardown)
        c.host_teardown();
    EXPECT_LT(spent, CALL_YARDS * yard) << c.call << ": " << spent << " s against a yardstick of " << yard << " s";
}

INSTANTIATE_TEST_SUITE_P(Bindings, ApiHostWork, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<HostWorkCase> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return name;
                         });

}  // namespace
