// Program assembly, run_program's checks and words, frame slices, the CPU
// budget and stopping a run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "console/registers.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "runtime/api_bindings.h"
#include "runtime/program.h"
#include "runtime/state.h"
#include "runtime/texts.h"
#include "tests/runtime/run_fixture.h"
#include "vm/lua.h"

namespace {

using ProgramTest = RunTest;
using SliceTest = RunTest;

TEST_F(ProgramTest, ProgramLineNIsBufferLineNPlusTwo)
{
    // In both API modes the user's code must follow exactly two prelude lines, so a program line
    // maps to buffer line plus two; only the non-global mode adds the local time binding.
    for (int global_api : {0, 1}) {
        prun.global_api = global_api;
        ASSERT_TRUE(start("a=1\nb=2"));
        const char *p = strstr(lua_code_buffer, "a=1\nb=2");
        ASSERT_NE(p, nullptr);
        int newlines = 0;
        for (const char *q = lua_code_buffer; q < p; q++)
            newlines += *q == '\n';
        EXPECT_EQ(newlines, 2) << global_api;
        EXPECT_EQ(strncmp(lua_code_buffer, "-- voleta header\n", 17), 0);
        EXPECT_EQ((strstr(lua_code_buffer, "local time") != nullptr), !global_api);
    }
}

TEST_F(ProgramTest, LimitsRefuseBeforeCompiling)
{
    // 65536 characters are accepted and one more is refused; the leading x=1 keeps the padded text
    // a real program.
    std::string exact(65536, ' ');
    exact.replace(0, 3, "x=1");
    ASSERT_TRUE(start(exact.c_str()));
    // The attempts below are each expected to fail from console mode, not from a running machine.
    pstate.machine_mode = MACHINE_CONSOLE;
    std::string over = exact + " ";
    EXPECT_FALSE(start(over.c_str()));
    std::string tokens;
    // 4200 copies of three tokens make 12600 tokens in only 16800 characters, so this is refused
    // for its tokens and not its length.
    for (int i = 0; i < 4200; i++)
        tokens += "a=1 ";  // three tokens each
    EXPECT_FALSE(start(tokens.c_str()));
    EXPECT_FALSE(start("#include other.lua"));
}

TEST_F(ProgramTest, FailedAttemptsEndAHeadlessRunWithStatusOne)
{
    // A headless run turns a failed compile into exit status 1 and a quit; the flag is turned off
    // again before the test ends.
    pstate.headless_run = 1;
    EXPECT_FALSE(start("x=("));
    EXPECT_EQ(prun.exit_status, 1);
    EXPECT_EQ(kesh_quit, 1);
    pstate.headless_run = 0;
}

TEST_F(ProgramTest, ShellWordsOnlyForOneLinePrograms)
{
    // A single line that starts with a shell word becomes a call with the rest of the line as one
    // quoted string, backslashes doubled; dir becomes ls; a second line leaves the text as plain
    // Lua.
    struct Case {
        const char *code;
        const char *expect;  // in the buffer after the prelude
        bool compiles;
    } cases[] = {
        {"ls", "ls()", true},
        {"dir", "ls()", true},
        {"cls (", "cls(\"(\")", true},
        {"run = 0", "run(\"= 0\")", true},
        {"load a\\b", "load(\"a\\\\b\")", true},
        {"run = 0\nx = 1", "run = 0\nx = 1", true},
        {"cls ()\nx = 1", "cls ()\nx = 1", true},
        {"config = {}\nx = 1", "config = {}\nx = 1", true},
    };
    for (const Case &c : cases) {
        reset_lua_machine();
        EXPECT_EQ(start(c.code), c.compiles) << c.code;
        // The search starts after the prelude so that text inside the prelude itself cannot match.
        EXPECT_NE(strstr(lua_code_buffer + strlen(voleta_prelude), c.expect), nullptr) << c.code;
    }
    reset_lua_machine();
    // On a multi-line program, config = {} is an ordinary assignment and runs; x reads as 1 << 16,
    // which is 1 in raw Fix16.
    ASSERT_TRUE(run("config = {}\nx = 1"));
    EXPECT_EQ(number("x"), 1 << 16);
}

TEST_F(ProgramTest, ConfigTakesAOneLineProgramWithItsLineEnds)
{
    // A cart's code ends in line ends; a second line keeps it a program.
    const struct {
        const char *code;
        int volume;
    } cases[] = {
        {"config volume 100", 100},
        {"config volume 100\n\n", 100},
        {"config volume 100\r\n", 100},
        {"config volume\n", 50},
        {"config volume 100\nx = 1", 50},
        {"config volume 100\n\nx = 1\n", 50},
    };
    // volume starts at 50 each time, so 100 shows that config ran; config volume with no value
    // leaves it at 50.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        reset_lua_machine();
        prun.volume = 50;
        start(c.code);
        EXPECT_EQ(prun.volume, c.volume);
    }
}

TEST_F(ProgramTest, RecordsWhatTheTextHolds)
{
    ASSERT_TRUE(start("function _draw() end"));
    // refund_allowed stays 1 unless the text names __refund_cpu__, and program_has_draw follows a
    // _draw definition; the recorded code size is expected in whole steps of 12.
    EXPECT_EQ(prun.refund_allowed, 1);
    EXPECT_EQ(prun.program_has_draw, 1);
    EXPECT_GT(pstate.cart_code_size, 0);
    EXPECT_EQ(pstate.cart_code_size % 12, 0);
    reset_lua_machine();
    ASSERT_TRUE(start("x=__refund_cpu__"));
    EXPECT_EQ(prun.refund_allowed, 0);
    EXPECT_EQ(prun.program_has_draw, 0);
}

TEST_F(ProgramTest, AnEscapeByteStartsNoPrecompiledChunk)
{
    // Text that starts with the escape byte is refused instead of being run as a precompiled
    // chunk, and the machine stays in console mode.
    ASSERT_FALSE(start("\x1bLua"));
    EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
}

// Refusals of the host from the k-th allocation of a machine's set-up on:
// the machine is made whole or not at all (the run then says "out of
// memory"); a memory error outside a protected call would abort.
int allocations_seen;
int refuse_from;

// Counts every allocation and refuses the refuse_from-th one and all after it; with INT32_MAX none
// is refused, which is how the set-up's allocations are counted.
bool refuse_from_kth(size_t)
{
    return ++allocations_seen >= refuse_from;
}

// The hook for one scope.
struct RefusingHost {
    RefusingHost() { kesh_refuse_allocation = refuse_from_kth; }
    ~RefusingHost() { kesh_refuse_allocation = nullptr; }
};

TEST_F(ProgramTest, MachineSetUpRefusedLeavesNoHalfMachine)
{
    // Closed first so that the counted reset builds a machine from nothing.
    close_lua_machine();
    allocations_seen = 0;
    refuse_from = INT32_MAX;
    std::optional<RefusingHost> host(std::in_place);
    reset_lua_machine();
    int set_up = allocations_seen;
    ASSERT_GT(set_up, 100) << "the API's closures and names";
    // For each k the machine must end up with all three states and L0 on the cart state, or with
    // none of them.
    for (int k = 1; k <= set_up; k++) {
        SCOPED_TRACE("refused from allocation " + std::to_string(k) + " of " +
                     std::to_string(set_up));
        allocations_seen = 0;
        refuse_from = k;
        reset_lua_machine();
        if (L0_cart)
            EXPECT_TRUE(L0_command && L0_collector && L0 == L0_cart);
        else
            EXPECT_TRUE(!L0_command && !L0_collector && !L0);
    }
    // The hook still refuses everything from the last k on, so start cannot compile.
    EXPECT_FALSE(start("x = 1"));
    host.reset();
    ASSERT_TRUE(run("x = 1"));
    EXPECT_EQ(number("x"), 1 << 16);
}

TEST_F(ProgramTest, ResumeWordsNeedAResumableProgram)
{
    // r is a resume word; with no resumable program it leaves the console in place, and once
    // program_resumable is set, resume starts running.
    run_program("r", 0);
    EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
    prun.program_resumable = 1;
    run_program("resume", 0);
    EXPECT_EQ(pstate.machine_mode, MACHINE_RUNNING);
}

TEST_F(SliceTest, ReturningStopsAndClearsResumable)
{
    // Set before the run; a program that returns from its top level clears it and goes back to the
    // console.
    prun.program_resumable = 1;
    ASSERT_TRUE(run("x=1"));
    EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
    EXPECT_EQ(prun.program_resumable, 0);
}

TEST_F(SliceTest, BudgetEndsASliceAndTheNextResumes)
{
    // The endless loop never returns, so each of the three slices must end on its cycle budget
    // while the machine stays running.
    ASSERT_TRUE(start("f=0 while true do f=(f+1)&0xff end"));
    EXPECT_EQ(frames(3), 3);
    EXPECT_EQ(pstate.machine_mode, MACHINE_RUNNING);
    EXPECT_GT(cpu_cycles_slice, CPU_CYCLES_PER_FRAME_30 - 64);  // every slice ends by budget
}

TEST_F(SliceTest, MemoryFreedInTheSameFrameContinuesKeptStops)
{
    ASSERT_TRUE(run("for i=1,40 do local t={} for j=1,4000 do t[j]=j end end done=1", 3));
    EXPECT_EQ(number("done"), 1 << 16);
    reset_lua_machine();
    ASSERT_TRUE(run("t={} for i=1,30000 do t[i]={i} end", 5));
    EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
    EXPECT_EQ(prun.memory_strikes, 0) << "the fresh state starts a new count";
}

TEST_F(SliceTest, StopPutsBackWhat5F2EDoesNotKeep)
{
    for (int keep : {0, 0xFF}) {
        reset_lua_machine();
        ASSERT_TRUE(start("x=1"));
        pstate.ram[REG_STOP_KEEPS] = keep;
        pstate.screen_pal[3] = 9;
        pstate.pen = 12;
        pstate.fill_pattern = 0x5A5A;
        pstate.camera_x = 5;
        pstate.cursor_y = 127;
        pstate.cursor_x = 40;
        frames(1);
        EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
        EXPECT_EQ(pstate.screen_pal[3], keep ? 9 : 3);
        EXPECT_EQ(pstate.pen, keep ? 12 : 6);
        EXPECT_EQ(pstate.fill_pattern, keep ? 0x5A5A : 0);
        EXPECT_EQ(pstate.camera_x, 0);
        EXPECT_EQ(pstate.cursor_y, 122);
        EXPECT_EQ(pstate.cursor_x, 0);
    }
}

TEST_F(SliceTest, SetFpsKeepsTheRateUsable)
{
    struct Case {
        const char *code;
        int fps;
    } cases[] = {
        {"_set_fps(0)", 30}, {"_set_fps(-5)", 30}, {"_set_fps(15)", 15}, {"_set_fps(30)", 30},
        {"_set_fps(60)", 60}, {"_set_fps(1000)", 60},
    };
    for (const Case &c : cases) {
        // After the top level the loop sets its own rate: read it in _init.
        reset_lua_machine();
        ASSERT_TRUE(run((std::string("function _init() ") + c.code + " end function _update() end").c_str()));
        EXPECT_EQ(prun.fps, 30) << "the loop's own rate for _update";
        // vt_set_fps is then called directly on the command state with the number parsed from the
        // case text; for example, atoi of "-5)" gives -5.
        LuaState *L = L0_command;
        lua_settop(L, 0);
        lua_pushinteger(L, atoi(strchr(c.code, '(') + 1));
        vt_set_fps(L);
        lua_settop(L, 0);
        EXPECT_EQ(prun.fps, c.fps) << c.code;
        EXPECT_EQ(pstate.target_fps, c.fps) << c.code;
    }
}

TEST_F(SliceTest, FrameCapacityIsComputedIn64Bits)
{
    pstate.target_fps = 30;
    // A full 30 fps budget gives 0x10000 and 139810 cycles give 0x8000; at 60 fps the same 139810
    // cycles fill a frame, and a target of 0 gives the same result as 30.
    EXPECT_EQ(cycles_2_frame_capacity(CPU_CYCLES_PER_FRAME_30), 0x10000);
    EXPECT_EQ(cycles_2_frame_capacity(139810), 0x8000);
    pstate.target_fps = 0;
    EXPECT_EQ(cycles_2_frame_capacity(CPU_CYCLES_PER_FRAME_30), 0x10000);
    pstate.target_fps = 60;
    EXPECT_EQ(cycles_2_frame_capacity(139810), 0x10000);
}

TEST_F(SliceTest, FrameRateFallsOnASlowHostOnlyUnderHostControl)
{
    // A host that managed 40 frames a second lately.
    for (int control : {0, 1, 2}) {
        // Only host_framerate_control 2 lets the 40 fps history pull a 60 fps target down, here to
        // 30; with 0 and 1 the rate stays at 60.
        for (int &f : prun.fps_history)
            f = 40;
        prun.host_framerate_control = control;
        prun.fps = pstate.target_fps = 60;
        prun.mark_cycles[0] = 0;
        prun.mark_cycles[2] = 1000;
        update_frame_rate();
        EXPECT_EQ(prun.fps, control < 2 ? 60 : 30) << control;
    }
    // Without host control a light load restores the target at once.
    prun.host_framerate_control = 0;
    prun.fps = 30;
    update_frame_rate();
    EXPECT_EQ(prun.fps, 60);
}

TEST_F(SliceTest, MapDisplayNeedsTheMultiDisplayBit)
{
    // Only the request for 1 is expected to fail here; 0 and the negative value both succeed.
    ASSERT_TRUE(run("a=_map_display(1) b=_map_display(0) c=_map_display(-3)"));
    lua_getglobal(L0_cart, "a");
    EXPECT_FALSE(lua_toboolean(L0_cart, -1));
    lua_getglobal(L0_cart, "b");
    EXPECT_TRUE(lua_toboolean(L0_cart, -1));
    lua_getglobal(L0_cart, "c");
    EXPECT_TRUE(lua_toboolean(L0_cart, -1));
    lua_pop(L0_cart, 3);
}

TEST_F(SliceTest, RefundsOnlyWithinTheirRange)
{
    LuaState *L = L0_command;
    prun.refund_allowed = 1;
    lua_reset_cpu_cycles();
    // The three calls together leave -66 in the slice count; once refund_allowed is 0, a further
    // call changes nothing.
    for (int n : {-16, -18, -17}) {
        lua_settop(L, 0);
        lua_pushinteger(L, n);
        vt_refund_cpu(L);
    }
    EXPECT_EQ(cpu_cycles_slice, -32 - 34);
    prun.refund_allowed = 0;
    vt_refund_cpu(L);
    EXPECT_EQ(cpu_cycles_slice, -32 - 34);
    lua_settop(L, 0);
}

}  // namespace
