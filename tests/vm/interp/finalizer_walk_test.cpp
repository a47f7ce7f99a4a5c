// Finalizers that walk the frames, run by a collection the host starts
// between slices on a thread of its own, while the program and its
// coroutine are suspended by the budget at any instruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vm/interp/api_util.h"
#include "vm/lualib.h"

namespace {

// The program: a few frames deep in the main thread and in a coroutine
// (resumed raw, as the cart's coresume does), each level leaving garbage
// whose finalizer walks every thread. The main thread is kept in "main".
const char* const walk_program =
    "walks = 0\n"
    "local mt = {__gc = function(o) walks = walks + walk() end}\n"
    "function garbage(n) for i = 1, n do setmetatable({}, mt) end end\n"
    "function leaf(a, b, ...)\n"
    "  garbage(1)\n"
    "  local s = a\n"
    "  for i = 1, b do s = s + i end\n"
    "  return s + select('#', ...)\n"
    "end\n"
    "function middle(x)\n"
    "  local t = {leaf(x, 3, 'v', 'w')}\n"
    "  garbage(1)\n"
    "  return t[1] * 2\n"
    "end\n"
    "co = cocreate(function(k)\n"
    "  local acc = 0\n"
    "  for i = 1, k do acc = acc + middle(i) yield(acc) end\n"
    "  return acc\n"
    "end)\n"
    "function outer()\n"
    "  local r, last = 0, 0\n"
    "  repeat\n"
    "    local ok, v = __coresume(co, 3)\n"
    "    if v then last = v end\n"
    "  until costatus(co) == 'dead'\n"
    "  return last + middle(5)\n"
    "end\n"
    "result = outer()\n";

// What one walk of a thread found wrong, if anything.
std::vector<std::string> walk_faults;

// Every level of th: getinfo of each, and the whole traceback, whose lines
// must name the functions found by getinfo.
void walk_thread(LuaState* L, LuaState* th, const char* label)
{
    LuaDebug ar;
    for (int level = 0; lua_getstack(th, level, &ar); level++) {
        lua_getinfo(th, "Slntuf", &ar);
        bool is_function = lua_isfunction(th, -1);
        lua_pop(th, 1);
        std::string where = std::string(label) + " level " + std::to_string(level);
        if (!is_function) walk_faults.push_back(where + ": not a function");
        if (*ar.what == 'L' && (ar.currentline < ar.linedefined || ar.currentline > ar.lastlinedefined))
            walk_faults.push_back(where + ": line " + std::to_string(ar.currentline) + " outside " +
                                  std::to_string(ar.linedefined) + ".." + std::to_string(ar.lastlinedefined));
    }
    luaL_traceback(L, th, nullptr, 0);
    std::string tb = text_at(L, -1);
    lua_pop(L, 1);
    if (tb.find("stack traceback:") != 0) walk_faults.push_back(std::string(label) + ": " + tb);
}

// walk(): walks the main thread, the coroutine and the running thread;
// the running one must show the finalizer alone, as on a thread of its own.
int walk(LuaState* L)
{
    lua_getglobal(L, "main");
    LuaState* main = lua_tothread(L, -1);
    lua_getglobal(L, "co");
    LuaState* co = lua_tothread(L, -1);
    lua_pop(L, 2);
    walk_thread(L, main, "main");
    if (co) walk_thread(L, co, "co");
    walk_thread(L, L, "running");
    luaL_traceback(L, L, nullptr, 0);
    std::string own = text_at(L, -1);
    lua_pop(L, 1);
    if (L != main && own != "stack traceback:\n\t[C]: in function 'walk'\n\ttest:2: in function <test:2>")
        walk_faults.push_back("finalizer's traceback: " + own);
    lua_pushinteger(L, 1);
    return 1;
}

// The walk from the host, outside any finalizer: on the collector thread.
int host_walk(LuaState* L)
{
    lua_getglobal(L, "main");
    walk_thread(L, lua_tothread(L, -1), "main from the host");
    lua_getglobal(L, "co");
    if (lua_type(L, -1) == LUA_TTHREAD) walk_thread(L, lua_tothread(L, -1), "co from the host");
    return 0;
}

struct WalkRun {
    int status;
    int result;
    int walks;
    int slices;
};

// Runs the program under budget (0: none), slice by slice; between slices
// the host collects fully on the collector thread, as the frame slices do,
// and walks the suspended threads itself.
WalkRun run_walk_program(int budget)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope scope(budget > 0 ? budget : 0x7FFFFFFF);
    lua_register(L, "setmetatable", luaB_setmetatable);
    lua_register(L, "select", luaB_select);
    lua_register(L, "cocreate", luaB_cocreate);
    lua_register(L, "__coresume", luaB_coresume);
    lua_register(L, "costatus", luaB_costatus);
    lua_register(L, "yield", [](LuaState* L) { return lua_yield(L, lua_gettop(L)); });
    lua_register(L, "walk", walk);
    lua_pushthread(L);
    lua_setglobal(L, "main");
    LuaState* C = lua_newthread(L);
    luaL_ref(L, LUA_REGISTRYINDEX);
    lua_gc(L, LUA_GCSTOP, 0);
    WalkRun r{};
    if (load_text(L, walk_program) != LUA_OK) return {-1, 0, 0, 0};
    for (;;) {
        // The finalizers get a frame's worth of cycles, so that each one
        // runs to its end whatever the program's budget.
        lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
        lua_cpu_prepare_for_slice();
        if (r.slices > 0) {
            lua_pushcfunction(C, host_walk);
            if (lua_pcall(C, 0, 0, 0) != LUA_OK) walk_faults.push_back("host walk: " + text_at(C, -1));
            lua_settop(C, 0);
        }
        lua_gc(C, LUA_GCRESTART, 0);
        lua_gc(C, LUA_GCCOLLECT, 0);
        lua_gc(C, LUA_GCSTOP, 0);
        lua_set_cpu_cycles_slice_max(budget > 0 ? budget : 0x7FFFFFFF);
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
        r.status = lua_resume(L, nullptr, 0);
        if (r.status != LUA_YIELD || ++r.slices >= 100000) break;
    }
    lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
    lua_cpu_prepare_for_slice();
    lua_gc(C, LUA_GCCOLLECT, 0);
    lua_getglobal(C, "result");
    r.result = lua_tointeger(C, -1);
    lua_getglobal(C, "walks");
    r.walks = lua_tointeger(C, -1);
    return r;
}

// Every budget from 1 cycle up to the whole run places the first yield at
// each instruction in turn (and the later ones at many more): the walks
// read every frame, and the program ends as the unbudgeted run does.
TEST(FinalizerWalk, EveryBudgetGivesTheUnbudgetedResult)
{
    walk_faults.clear();
    WalkRun free_run = run_walk_program(0);
    ASSERT_EQ(free_run.status, LUA_OK);
    EXPECT_EQ(free_run.slices, 0);
    EXPECT_EQ(free_run.walks, 8);   // every object finalized, each walk counted
    ASSERT_TRUE(walk_faults.empty()) << walk_faults.front();
    int longest = 0;
    for (int budget = 1; budget <= 1000; budget++) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        walk_faults.clear();
        WalkRun r = run_walk_program(budget);
        ASSERT_EQ(r.status, LUA_OK);
        EXPECT_EQ(r.result, free_run.result);
        EXPECT_EQ(r.walks, free_run.walks);
        ASSERT_TRUE(walk_faults.empty()) << walk_faults.size() << " faults, first: " << walk_faults.front();
        if (r.slices > longest) longest = r.slices;
        if (r.slices == 0) break;   // the whole run fits: larger budgets add nothing
    }
    EXPECT_GT(longest, 100);
}

int collect(LuaState* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// C functions used directly as finalizers, raising argument errors while
// the main thread is suspended by the budget: the collection runs in a
// protected call on the collector thread, so the error comes back, and it
// names the function as with no Lua caller.
TEST(FinalizerWalk, CFunctionsAsFinalizersNameThemselves)
{
    struct Case {
        const char* finalizer;
        const char* message;
    };
    const Case cases[] = {
        {"select", "bad argument #1 to 'select' (number expected, got table)"},
        {"cocreate", "bad argument #1 to 'cocreate' (function expected, got table)"},
        {"setmetatable", "bad argument #2 to 'setmetatable' (nil or table expected)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finalizer);
        TestVm vm;
        LuaState* L = vm.L;
        BudgetScope scope(60);
        lua_register(L, "setmetatable", luaB_setmetatable);
        lua_register(L, "select", luaB_select);
        lua_register(L, "cocreate", luaB_cocreate);
        LuaState* C = lua_newthread(L);
        luaL_ref(L, LUA_REGISTRYINDEX);
        std::string program = std::string("setmetatable({}, {__gc = ") + c.finalizer +
                              "})\nlocal t = {}\nfor i = 1, 1000 do t[1] = {} end";
        ASSERT_EQ(load_text(L, program.c_str()), LUA_OK);
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
        ASSERT_EQ(lua_resume(L, nullptr, 0), LUA_YIELD);
        lua_cpu_prepare_for_slice();   // the host collects at the start of a slice
        lua_pushcfunction(C, collect);
        EXPECT_EQ(lua_pcall(C, 0, 0, 0), LUA_ERRGCMM);
        EXPECT_EQ(text_at(C, -1), std::string("error in __gc metamethod (") + c.message + ")");
        lua_settop(C, 0);
        // The program goes on from where the budget stopped it.
        lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
        EXPECT_EQ(lua_resume(L, nullptr, 0), LUA_OK);
    }
}

}  // namespace
