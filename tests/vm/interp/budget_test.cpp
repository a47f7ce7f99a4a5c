// The CPU budget through the C API: the test before every instruction, the
// yield and its mark, escape_slice, superyields, the non-yieldable errors
// and the counters.
#include <gtest/gtest.h>

#include "tests/vm/interp/api_util.h"
#include "vm/ldebug.h"
#include "vm/lualib.h"

namespace {

// A program of n LOADKs (1 cycle each) assigning 1..n to locals in turn and
// publishing the last one reached through the global "reached".
std::string loadk_program(int n)
{
    std::string p = "local a\n";
    for (int i = 1; i <= n; i++) p += "a = " + std::to_string(i) + "\n";
    return p + "reached = a";
}

// Cycles of the slice run by one resume of the main thread.
int resume_slice(LuaState* L, bool fresh, int* status)
{
    if (fresh) lua_cpu_prepare_for_slice();
    lua_cpu_prepare_for_resume();
    int before = cpu_cycles_slice;
    *status = lua_resume(L, nullptr, 0);
    return cpu_cycles_slice - before;
}

TEST(Budget, TestYieldAndMark)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(5);
    ASSERT_EQ(load_text(L, loadk_program(40).c_str()), LUA_OK);
    int status;
    // 0..5 pass the test (5 > 5 is false); the seventh instruction, seeing
    // 6, yields before it runs: 6 cycles.
    EXPECT_EQ(resume_slice(L, true, &status), 6);
    EXPECT_EQ(status, LUA_YIELD);
    EXPECT_EQ(lua_gettop(L), 0);   // a budget yield carries no values
    EXPECT_EQ(L->escape_slice, 1);
    // With a fresh budget the interrupted instruction runs first; the frame
    // keeps its mark, so the first instruction over budget runs too: 7.
    EXPECT_EQ(resume_slice(L, true, &status), 7);
    EXPECT_EQ(resume_slice(L, true, &status), 7);
    // Still over budget: the mark lets exactly one instruction through.
    EXPECT_EQ(resume_slice(L, false, &status), 1);
    EXPECT_EQ(resume_slice(L, false, &status), 1);
    EXPECT_EQ(status, LUA_YIELD);
    // 6 + 7 + 7 + 1 + 1 of the LOADNIL and 40 LOADKs ran: a = 21.
    lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
    EXPECT_EQ(resume_slice(L, true, &status), 20 + 2 + 2);
    EXPECT_EQ(status, LUA_OK);
    lua_getglobal(L, "reached");
    EXPECT_EQ(lua_tointeger(L, -1), 40);
}

TEST(Budget, SuperyieldWaitsForANonNegativeCount)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(1000);
    ASSERT_EQ(load_text(L, loadk_program(200).c_str()), LUA_OK);
    cpu_cycles_slice = -100;   // refunds early in the slice
    lua_cpu_superyield();
    int status = lua_resume(L, nullptr, 0);
    EXPECT_EQ(status, LUA_YIELD);
    EXPECT_EQ(cpu_cycles_slice, 0);   // 100 instructions, then the test fired at 0
    lua_cpu_prepare_for_resume();
    EXPECT_EQ(lua_resume(L, nullptr, 0), LUA_OK);
}

// The loop folds a pending superyield into its budget test; budgets outside
// 0..2^30-1 keep the exact (superyield | count) > budget, signed.
TEST(Budget, SuperyieldWithBudgetsOutsideTheUsualRange)
{
    struct Case {
        int budget;
        int start;   // the slice's count before the resume
        int status;
        int count;   // the count when the resume returned
    };
    const Case cases[] = {
        {0x7FFFFFFF, 0, LUA_OK, 2 + 200 + 2 + 2},   // never more than the budget
        {0x40000000, 0, LUA_YIELD, 2},              // fires once the count is 1 or more
        {0x40000000, -10, LUA_YIELD, 1},            // a negative count is itself: up to 1
        {-5, -100, LUA_YIELD, -4},                  // the first count above -5
        {1000, -100, LUA_YIELD, 0},                 // the usual range: the first count of 0 or more
    };
    for (const Case& c : cases) {
        TestVm vm;
        LuaState* L = vm.L;
        BudgetScope budget(c.budget);
        ASSERT_EQ(load_text(L, loadk_program(200).c_str()), LUA_OK);
        cpu_cycles_slice = c.start;
        lua_cpu_superyield();
        EXPECT_EQ(lua_resume(L, nullptr, 0), c.status) << c.budget << " " << c.start;
        EXPECT_EQ(cpu_cycles_slice, c.count) << c.budget << " " << c.start;
    }
}

int superyield_here(LuaState*)
{
    lua_cpu_superyield();
    return 0;
}

// A C function runs to its end; its superyield takes effect at the next
// instruction of the Lua code that called it.
TEST(Budget, SuperyieldInsideACFunction)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(1000);
    lua_register(L, "sy", superyield_here);
    ASSERT_EQ(load_text(L, "sy() x = 1 x = 2"), LUA_OK);
    EXPECT_EQ(lua_resume(L, nullptr, 0), LUA_YIELD);
    EXPECT_EQ(cpu_cycles_slice, 4);   // GETTABUP 2, CALL 2
    lua_getglobal(L, "x");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    lua_cpu_prepare_for_resume();
    EXPECT_EQ(lua_resume(L, nullptr, 0), LUA_OK);
    lua_getglobal(L, "x");
    EXPECT_EQ(lua_tointeger(L, -1), 2);
}

// The thread whose test fired is marked; its resumer is not.
TEST(Budget, EscapeSliceOnlyInTheThreadThatYields)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(50);
    LuaState* co = lua_newthread(L);
    ASSERT_EQ(load_text(co, "for i = 1, 100 do end return 'done'"), LUA_OK);
    EXPECT_EQ(lua_resume(co, L, 0), LUA_YIELD);
    EXPECT_EQ(co->escape_slice, 1);
    EXPECT_EQ(L->escape_slice, 0);
    lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
    EXPECT_EQ(lua_resume(co, L, 0), LUA_OK);
    EXPECT_EQ(text_at(co, -1), "done");
}

int call_without_continuation(LuaState* L)
{
    lua_call(L, lua_gettop(L) - 1, 0);
    return 0;
}

// Lua code called back from C without a continuation cannot yield: the
// budget, like an explicit yield, raises instead, as an error of the
// running Lua function.
TEST(Budget, NonYieldableCalls)
{
    struct Case {
        const char* program;
        bool in_coroutine;
        const char* message;
        int line;   // the budget's error is the loop's; yield's a C function's
    };
    const Case cases[] = {
        {"callback(function()\n  for i = 1, 100 do end\nend)", false, "attempt to yield from outside a coroutine", 2},
        {"callback(function()\n  for i = 1, 100 do end\nend)", true, "attempt to yield across a C-call boundary", 2},
        {"callback(yield)", false, "attempt to yield from outside a coroutine", 0},
        {"callback(yield)", true, "attempt to yield across a C-call boundary", 0},
    };
    for (const Case& c : cases) {
        TestVm vm;
        LuaState* L = vm.L;
        BudgetScope budget(30);
        lua_register(L, "callback", call_without_continuation);
        lua_register(L, "yield", [](LuaState* L) { return lua_yieldk(L, 0, 0, nullptr); });
        LuaState* th = c.in_coroutine ? lua_newthread(L) : L;
        voleta_runtime_line = 0;
        ASSERT_EQ(load_text(th, c.program), LUA_OK);
        int status = lua_resume(th, c.in_coroutine ? L : nullptr, 0);
        EXPECT_EQ(status, LUA_ERRRUN) << c.program;
        EXPECT_EQ(text_at(th, -1), c.message) << c.program;
        EXPECT_EQ(voleta_runtime_line, c.line) << c.program;
    }
}

// Coroutines of the cart: a budget interruption looks like a yield of no
// values to a raw resume.
TEST(Budget, InterruptedCoroutineThroughARawResume)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(100);
    lua_register(L, "cocreate", luaB_cocreate);
    lua_register(L, "__coresume", luaB_coresume);
    ASSERT_EQ(load_text(L, "local co = cocreate(function() for i = 1, 1000 do end return 7 end)\n"
                           "first = {__coresume(co)}\n"
                           "repeat last = {__coresume(co)} until last[2]"),
              LUA_OK);
    int status;
    int slices = 0;
    do {
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
        status = lua_resume(L, nullptr, 0);
        slices++;
    } while (status == LUA_YIELD);
    ASSERT_EQ(status, LUA_OK);
    EXPECT_GT(slices, 10);
    lua_getglobal(L, "first");
    EXPECT_EQ(lua_rawlen(L, -1), 1u);   // true, and nothing else
    lua_rawgeti(L, -1, 1);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_getglobal(L, "last");
    lua_rawgeti(L, -1, 2);
    EXPECT_EQ(lua_tointeger(L, -1), 7);
}

TEST(Budget, CountersSaturate)
{
    BudgetScope budget(139810);
    cpu_cycles_frame = 0x7FFFFF00;
    cpu_cycles_slice = 0x1000;
    EXPECT_EQ(lua_get_cpu_cycles(), 0x7FFFFFFF);
    lua_cpu_prepare_for_slice();
    EXPECT_EQ(cpu_cycles_frame, 0x7FFFFFFF);
    EXPECT_EQ(cpu_cycles_slice, 0);
    lua_add_cpu_cycles(-50);   // a refund may take the slice below 0
    lua_cpu_prepare_for_slice();
    EXPECT_EQ(cpu_cycles_frame, 0x7FFFFFFF - 50);
    lua_add_cpu_cycles(0x7FFFFFFF);
    lua_add_cpu_cycles(1);   // the slice's count wraps as a 32-bit counter
    EXPECT_EQ(cpu_cycles_slice, INT32_MIN);
}

// Finalizers run by a collection that the host starts between resumes,
// with flip's superyield pending: one that errors, one that yields and one
// that the budget would yield are each dropped, and the VM goes on.
TEST(Budget, FinalizersDuringAHostCollection)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(0x7FFFFFFF);
    lua_register(L, "setmetatable", [](LuaState* L) {
        lua_settop(L, 2);
        lua_setmetatable(L, 1);
        return 1;
    });
    lua_register(L, "yield", [](LuaState* L) { return lua_yieldk(L, 0, 0, nullptr); });
    lua_register(L, "error", [](LuaState* L) -> int { lua_error(L); });
    ASSERT_EQ(load_text(L, "ran = 0\n"
                           "function garbage()\n"
                           "  setmetatable({}, {__gc = function() ran = ran + 1 error('in gc') end})\n"
                           "  setmetatable({}, {__gc = function() ran = ran + 1 yield() end})\n"
                           "  setmetatable({}, {__gc = function() ran = ran + 1 for i = 1, 100 do end end})\n"
                           "end\n"
                           "garbage()"),
              LUA_OK);
    ASSERT_EQ(lua_resume(L, nullptr, 0), LUA_OK);
    lua_cpu_superyield();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(cpu_superyield, 0x40000000);   // still pending
    lua_getglobal(L, "ran");
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    lua_pop(L, 1);

    // Again with little budget left: the long one is stopped by the budget.
    lua_getglobal(L, "garbage");
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
    lua_set_cpu_cycles_slice_max(40);
    cpu_cycles_slice = 0;
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
    ASSERT_EQ(load_text(L, "return ran"), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_GE(lua_tointeger(L, -1), 4);
    EXPECT_LE(lua_tointeger(L, -1), 6);
}

// The finalizer the sweeps below interrupt: a C call, a loop, and counts of
// its starts and ends.
const char* const finalizer_program =
    "ran, done = 0, 0\n"
    "mt = {__gc = function()\n"
    "  ran = ran + 1\n"
    "  local s = type(1)\n"
    "  for i = 1, 3 do s = s .. i end\n"
    "  done = done + 1\n"
    "end}\n";

// The cycles left before the budget test fires, set by a test before it
// collects.
int cycles_left = 0;

// A full collection with the budget cycles_left cycles from firing.
int collect_near_budget(LuaState* L)
{
    cpu_cycles_slice = cpu_cycles_slice_max - cycles_left;
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// The same collection in a protected call: its error message, or nothing.
int pcollect_near_budget(LuaState* L)
{
    lua_pushcfunction(L, collect_near_budget);
    if (lua_pcall(L, 0, 0, 0) == LUA_OK) return 0;
    return 1;
}

void register_finalizer_helpers(LuaState* L)
{
    lua_register(L, "setmetatable", luaB_setmetatable);
    lua_register(L, "type", luaB_type);
    lua_register(L, "cocreate", luaB_cocreate);
    lua_register(L, "__coresume", luaB_coresume);
    lua_register(L, "costatus", luaB_costatus);
    lua_register(L, "collect", collect_near_budget);
    lua_register(L, "pcollect", pcollect_near_budget);
}

int global_int(LuaState* L, const char* name)
{
    lua_getglobal(L, name);
    int v = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return v;
}

// Resumes L slice after slice, each with a fresh budget, until it ends.
int resume_to_end(LuaState* L, LuaState* from)
{
    int status;
    int slices = 0;
    do {
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
        status = lua_resume(L, from, 0);
    } while (status == LUA_YIELD && ++slices < 10000);
    return status;
}

// A collection in a coroutine with the budget a few cycles from firing at
// each instruction of the finalizer it runs: the finalizer cannot yield, so
// the budget does not stop it; it runs to its end whatever the budget, and
// the coroutine goes on (yielding as soon as it may). The coroutine is
// resumed by the host or by Lua code, and collects directly or through a
// protected call; afterwards the same state runs and finalizes on.
TEST(Budget, SweepThroughAFinalizerInACoroutine)
{
    struct Case {
        const char* name;
        bool resumed_by_lua;
        bool protected_collect;
    };
    const Case cases[] = {
        {"host resume, direct collect", false, false},
        {"host resume, protected collect", false, true},
        {"Lua resume, direct collect", true, false},
        {"Lua resume, protected collect", true, true},
    };
    for (const Case& c : cases) {
        for (int left = 0; left <= 60; left++) {
            SCOPED_TRACE(std::string(c.name) + ", cycles left " + std::to_string(left));
            cycles_left = left;
            TestVm vm;
            LuaState* L = vm.L;
            BudgetScope budget(1000);
            register_finalizer_helpers(L);
            std::string program = std::string(finalizer_program) + "function body()\n  setmetatable({}, mt)\n" +
                                  (c.protected_collect ? "  msg = pcollect()\n" : "  collect()\n") +
                                  "  after = true\nend\n";
            ASSERT_EQ(load_text(L, program.c_str()), LUA_OK);
            ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << text_at(L, -1);
            LuaState* co = lua_newthread(L);
            if (c.resumed_by_lua) {
                ASSERT_EQ(load_text(co, "local co = cocreate(body)\n"
                                        "repeat ok, msg2 = __coresume(co) until costatus(co) == 'dead'"),
                          LUA_OK);
            } else {
                lua_getglobal(co, "body");
            }
            int status = resume_to_end(co, L);
            EXPECT_EQ(status, LUA_OK) << text_at(co, -1);
            EXPECT_EQ(global_int(L, "ran"), 1);
            EXPECT_EQ(global_int(L, "done"), 1);
            for (const char* raised : {"msg", "msg2"}) {
                lua_getglobal(L, raised);
                EXPECT_TRUE(lua_isnil(L, -1)) << raised << ": " << text_at(L, -1);
                lua_pop(L, 1);
            }
            lua_getglobal(L, "after");
            EXPECT_TRUE(lua_toboolean(L, -1));
            lua_pop(L, 1);
            // The state runs on: another object is finalized in full.
            lua_settop(L, 0);
            lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
            cycles_left = 0x7FFFFFFF;
            ASSERT_EQ(load_text(L, "setmetatable({}, mt) collect()"), LUA_OK);
            EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << text_at(L, -1);
            cycles_left = 0;
            EXPECT_EQ(global_int(L, "ran"), 2);
            EXPECT_EQ(global_int(L, "done"), 2);
        }
    }
}

// The host collects between slices while the program's thread is suspended
// by a budget yield, with the budget a few cycles from firing when the
// collection runs its finalizers: each one started runs to its end past
// the budget and the others wait for later steps; the program, resumed on
// top of the frames the finalizers ran over, still ends with the right
// result, and later finalizers run whole.
TEST(Budget, SweepThroughFinalizersBetweenSlices)
{
    for (bool main_thread : {true, false}) {
        for (int left = 0; left <= 40; left++) {
            SCOPED_TRACE(std::string(main_thread ? "main thread" : "coroutine") + ", cycles left " +
                         std::to_string(left));
            TestVm vm;
            LuaState* L = vm.L;
            BudgetScope budget(50);
            register_finalizer_helpers(L);
            ASSERT_EQ(load_text(L, finalizer_program), LUA_OK);
            ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
            LuaState* th = main_thread ? L : lua_newthread(L);
            ASSERT_EQ(load_text(th, "local t = {}\n"
                                    "for i = 1, 60 do setmetatable({}, mt) t[i] = type(i) end\n"
                                    "local s = 0 for i = 1, 200 do s = s + i end\n"
                                    "total = s"),
                      LUA_OK);
            int status;
            int slices = 0;
            do {
                lua_cpu_prepare_for_slice();
                cpu_cycles_slice = cpu_cycles_slice_max - left;
                lua_gc(th, slices % 2 ? LUA_GCSTEP : LUA_GCCOLLECT, 0);
                lua_cpu_prepare_for_slice();
                lua_cpu_prepare_for_resume();
                status = lua_resume(th, main_thread ? nullptr : L, 0);
            } while (status == LUA_YIELD && ++slices < 100000);
            ASSERT_EQ(status, LUA_OK) << text_at(th, -1);
            EXPECT_EQ(global_int(L, "total"), 20100);
            lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
            lua_gc(L, LUA_GCCOLLECT, 0);
            int ran = global_int(L, "ran"), done = global_int(L, "done");
            EXPECT_LE(ran, 60);
            EXPECT_EQ(done, ran);   // each one started ran to its end
            // The queue works on: ten more objects, ten whole finalizers.
            ASSERT_EQ(load_text(L, "for i = 1, 10 do setmetatable({}, mt) end"), LUA_OK);
            ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
            lua_gc(L, LUA_GCCOLLECT, 0);
            EXPECT_EQ(global_int(L, "ran"), ran + 10);
            EXPECT_EQ(global_int(L, "done"), done + 10);
        }
    }
}

// Closing a state stopped in the middle of a slice or by an error frees
// every block.
TEST(Budget, CloseAfterAYieldOrAnError)
{
    for (const char* program : {"local t = {} for i = 1, 1000 do t[i] = {i} end",
                                "local t = {} for i = 1, 100 do t[i] = {i} end error('stop')"}) {
        RecordingAllocator alloc;
        LuaState* L = lua_newstate(RecordingAllocator::hook, &alloc);
        BudgetScope budget(300);
        lua_register(L, "error", [](LuaState* L) -> int { lua_error(L); });
        ASSERT_EQ(load_text(L, program), LUA_OK);
        LuaState* co = lua_newthread(L);
        lua_pushvalue(L, -2);
        lua_xmove(L, co, 1);
        int status = lua_resume(co, L, 0);
        EXPECT_NE(status, LUA_OK);
        lua_close(L);
        EXPECT_TRUE(alloc.live.empty()) << program;
    }
}

}  // namespace
