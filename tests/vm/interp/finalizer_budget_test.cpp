// Finalizers run by a collection on the program's own thread (a collection
// it asks for, or a step its allocation starts), where they cannot yield:
// the budget running out inside one never ends the run. Each finalizer
// started runs to its end, its cycles past the budget carried into the next
// slice; those not yet started wait for a later step. An error a finalizer
// raises itself still ends the run, in its own words.
#include <gtest/gtest.h>

#include <string>

#include "tests/vm/interp/api_util.h"
#include "vm/lualib.h"

namespace {

int collect(LuaState* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

int restart(LuaState* L)
{
    lua_gc(L, LUA_GCRESTART, 0);
    return 0;
}

// What the console's allocator does when the heap passes its limit.
int pass_limit(LuaState*)
{
    lua_cpu_superyield_when_yieldable();
    return 0;
}

// Replaces every "$" of text with what.
std::string with(std::string text, const std::string& what)
{
    for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, what);
    return text;
}

struct FinalizerRun {
    int status = -1;
    std::string message;
    int slices = 0;
    int started = 0, finished = 0;
    int unfinished_at_a_slice_end = 0;   // slices that ended with a finalizer cut off
    int carried = 0;                     // cycles the slices started with, in all
    int deepest = 0;                     // the program's global deepest, if it keeps one
};

int global_int(LuaState* L, const char* name)
{
    lua_getglobal(L, name);
    int n = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return n;
}

// Runs program a slice of budget cycles at a time, as the host does: the
// collector steps on a thread of its own between slices (it runs the
// finalizers that waited), stopped while the program runs.
FinalizerRun run_finalizers(const std::string& program, int budget)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope scope(budget);
    lua_register(L, "setmetatable", luaB_setmetatable);
    lua_register(L, "error", [](LuaState* L) -> int { lua_error(L); });
    lua_register(L, "collect", collect);
    lua_register(L, "restart", restart);
    lua_register(L, "pass_limit", pass_limit);
    LuaState* C = lua_newthread(L);
    luaL_ref(L, LUA_REGISTRYINDEX);
    FinalizerRun r;
    if (load_text(L, program.c_str()) != LUA_OK) {
        r.message = text_at(L, -1);
        return r;
    }
    lua_gc(L, LUA_GCSTOP, 0);
    for (;;) {
        lua_cpu_prepare_for_slice();
        r.carried += cpu_cycles_slice;
        lua_gc(C, LUA_GCRESTART, 0);
        lua_gc(C, LUA_GCSTEP, 200);
        lua_gc(C, LUA_GCSTOP, 0);
        lua_cpu_prepare_for_resume();
        r.status = lua_resume(L, nullptr, 0);
        r.slices++;
        if (global_int(C, "started") != global_int(C, "finished")) r.unfinished_at_a_slice_end++;
        if (r.status != LUA_YIELD || r.slices >= 100000) break;
    }
    if (r.status != LUA_OK) r.message = text_at(L, -1);
    // Whatever still waits runs with a budget to spare (and a bound: a
    // finalizer may never end).
    lua_set_cpu_cycles_slice_max(1000000);
    lua_cpu_prepare_for_slice();
    lua_gc(C, LUA_GCCOLLECT, 0);
    r.started = global_int(C, "started");
    r.finished = global_int(C, "finished");
    r.deepest = global_int(C, "deepest");
    return r;
}

// n objects whose finalizer counts and loops `loop` times; then the
// program's own collection (or allocation with the collector running).
const char* const finalizer_program =
    "started, finished = 0, 0\n"
    "local mt = {__gc = function(o)\n"
    "  started = started + 1\n"
    "  for i = 1, $ do end\n"
    "  finished = finished + 1\n"
    "end}\n";

TEST(FinalizerBudget, EveryStartedFinalizerFinishesAndTheRunGoesOn)
{
    const struct {
        const char* name;
        int objects, loop, budget;
        const char* then;
    } cases[] = {
        {"many short, the program collects", 2000, 3, 5000, "collect()\n"},
        {"a few longer than the budget", 20, 3000, 5000, "collect()\n"},
        {"the program collects again and again", 500, 50, 3000,
         "for i = 1, 20 do collect() end\n"},
        {"the program's allocation steps the collector", 2000, 20, 5000,
         "local t\nfor i = 1, 20000 do if i % 100 == 0 then restart() end t = {i} end\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string program = with(finalizer_program, std::to_string(c.loop)) + "for i = 1, " +
                              std::to_string(c.objects) + " do setmetatable({}, mt) end\n" + c.then +
                              "done = 1\n";
        FinalizerRun r = run_finalizers(program, c.budget);
        ASSERT_EQ(r.status, LUA_OK) << r.message;
        EXPECT_GT(r.slices, 1);
        EXPECT_EQ(r.started, c.objects);
        EXPECT_EQ(r.finished, c.objects);
        EXPECT_EQ(r.unfinished_at_a_slice_end, 0);
    }
}

// The cycles a finalizer spends past the budget start the next slices: the
// program does not get them for nothing.
TEST(FinalizerBudget, CyclesPastTheBudgetAreCarriedIntoTheNextSlices)
{
    std::string program =
        with(finalizer_program, "2000") + "setmetatable({}, mt)\ncollect()\nfor i = 1, 300 do end\ndone = 1\n";
    FinalizerRun r = run_finalizers(program, 1000);
    ASSERT_EQ(r.status, LUA_OK) << r.message;
    EXPECT_EQ(r.finished, 1);
    // The loop alone is some 4000 cycles, begun within the first slice's
    // budget of 1000: about 3000 go to the three slices after it, and the
    // program's own 600 to a fifth.
    EXPECT_GT(r.carried, 2500);
    EXPECT_LT(r.carried, 3500);
    EXPECT_GE(r.slices, 5);
}

// A finalizer that never ends is cut off after a few more budgets' worth and
// dropped: the program, which raised nothing, goes on. One that raises an
// error ends the run with that error.
TEST(FinalizerBudget, EndlessFinalizersAreCutOffAndOwnErrorsKeepTheirText)
{
    std::string endless = "local mt = {__gc = function(o) while true do end end}\n"
                           "started, finished = 0, 0\n"
                           "for i = 1, 3 do setmetatable({}, mt) end\ncollect()\ndone = 1\n";
    FinalizerRun r = run_finalizers(endless, 5000);
    EXPECT_EQ(r.status, LUA_OK) << r.message;

    std::string raising = "local mt = {__gc = function(o) error('the cart says no') end}\n"
                          "started, finished = 0, 0\n"
                          "setmetatable({}, mt)\ncollect()\ndone = 1\n";
    r = run_finalizers(raising, 5000);
    EXPECT_NE(r.status, LUA_OK);
    EXPECT_EQ(r.message, "error in __gc metamethod (the cart says no)");
}

// A finalizer whose allocation passes the memory limit is not interrupted:
// the request to end the slice waits until it returns, and the program
// yields then, whichever collection ran the finalizer.
TEST(FinalizerBudget, TheMemoryLimitWaitsForTheFinalizerToReturn)
{
    const char* const thens[] = {
        "collect()\n",
        "local t\nfor i = 1, 20000 do if i % 100 == 0 then restart() end t = {i} end\n",
        "for i = 1, 500 do local t = {i} end\n",   // the collector steps between slices
    };
    for (const char* then : thens) {
        SCOPED_TRACE(then);
        std::string program = "started, finished = 0, 0\n"
                              "local mt = {__gc = function(o)\n"
                              "  started = started + 1\n"
                              "  pass_limit()\n"
                              "  for i = 1, 20 do end\n"
                              "  finished = finished + 1\n"
                              "end}\n"
                              "for i = 1, 300 do setmetatable({}, mt) end\n" +
                              std::string(then) + "done = 1\n";
        FinalizerRun r = run_finalizers(program, 5000);
        ASSERT_EQ(r.status, LUA_OK) << r.message;
        EXPECT_EQ(r.started, 300);
        EXPECT_EQ(r.finished, 300);
        EXPECT_EQ(r.unfinished_at_a_slice_end, 0);
    }
    // Outside a finalizer the request takes effect at once.
    lua_cpu_prepare_for_resume();
    lua_cpu_superyield_when_yieldable();
    EXPECT_EQ(cpu_superyield, 0x40000000);
    lua_cpu_prepare_for_resume();
}

// When the state closes, every pending finalizer runs and there is no
// program to yield to: one that passes the memory limit is ended there, as
// before, instead of running on for its whole allowance.
TEST(FinalizerBudget, ClosingEndsFinalizersThatPassTheLimit)
{
    BudgetScope scope(5000);
    TestVm vm;
    LuaState* L = vm.L;
    lua_register(L, "setmetatable", luaB_setmetatable);
    lua_register(L, "pass_limit", pass_limit);
    const char* program = "local mt = {__gc = function(o) pass_limit() while true do end end}\n"
                          "for i = 1, 50 do setmetatable({}, mt) end\n";
    lua_gc(L, LUA_GCSTOP, 0);   // every one of them waits for the close
    ASSERT_EQ(load_text(L, program), LUA_OK);
    ASSERT_EQ(lua_resume(L, nullptr, 0), LUA_OK) << text_at(L, -1);
    lua_reset_cpu_cycles();
    lua_close(L);
    vm.L = nullptr;
    // Some cycles each; their allowance would be five budgets each.
    EXPECT_LT(lua_get_cpu_cycles(), 50 * 100);
    lua_cpu_prepare_for_resume();
    lua_reset_cpu_cycles();
}

// A finalizer that asks for a full collection, and makes more objects with
// finalizers, starts none: no finalizer runs inside another, and the run
// goes on.
TEST(FinalizerBudget, NoCollectionStartsInsideAFinalizer)
{
    std::string program = "started, finished, depth, deepest = 0, 0, 0, 0\n"
                          "local mt = {}\n"
                          "mt.__gc = function(o)\n"
                          "  started = started + 1\n"
                          "  depth = depth + 1\n"
                          "  if depth > deepest then deepest = depth end\n"
                          "  collect()\n"
                          "  if started < 2000 then for i = 1, 3 do setmetatable({}, mt) end end\n"
                          "  depth = depth - 1\n"
                          "  finished = finished + 1\n"
                          "end\n"
                          "for i = 1, 10 do setmetatable({}, mt) end\n"
                          "for i = 1, 20 do collect() end\n"
                          "done = 1\n";
    FinalizerRun r = run_finalizers(program, 5000);
    ASSERT_EQ(r.status, LUA_OK) << r.message;
    EXPECT_GT(r.started, 10);
    EXPECT_EQ(r.finished, r.started);
    EXPECT_EQ(r.deepest, 1);
}

}  // namespace
