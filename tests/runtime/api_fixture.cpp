/*
 * Implements the ApiTest fixture. SetUp lifts the cycle slice limit and clears the draw state and
 * counters, and TearDown restores the saved limit. fresh rebuilds the console, editor, cart, run
 * and VM state. exec runs a snippet on a new thread of L0_cart and returns its results as text.
 */
#include "tests/runtime/api_fixture.h"

#include <cstring>

#include "cart/state.h"
#include "editors/state.h"
#include "runtime/program.h"
#include "runtime/state.h"
#include "tests/support/picture.h"
#include "vm/lauxlib.h"

void ApiTest::SetUp()
{
    RunTest::SetUp();
    // Saved before the limit is raised so that TearDown can restore it for later tests.
    saved_slice_max = cpu_cycles_slice_max;
    lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
    reset_draw_registers();
    fill_picture(pstate.draw_target, 0);
    lua_reset_cpu_cycles();
    pstate.api_cycles = 0;
}

void ApiTest::TearDown()
{
    lua_set_cpu_cycles_slice_max(saved_slice_max);
    RunTest::TearDown();
}

void ApiTest::fresh(int background)
{
    close_lua_machine();
    voleta_destroy_console_state();
    ASSERT_EQ(voleta_create_console_state(), 0);
    voleta_reset_editor_state();
    voleta_reset_cart_state();
    voleta_reset_run_state();
    reset_draw_registers();
    fill_picture(pstate.draw_target, background);
    reset_lua_machine();
    ASSERT_NE(L0_cart, nullptr);
    lua_reset_cpu_cycles();
    pstate.api_cycles = 0;
}

int ApiTest::charged()
{
    // Halves api_cycles to give units of spend_cpu's n, so a count of 6 gives 3.
    return pstate.api_cycles / 2;
}

std::string ApiTest::exec(const char *code)
{
    // A thread of its own, so that a binding that ends the frame yields it;
    // it is resumed until the chunk returns.
    LuaState *L = L0_cart;
    int top = lua_gettop(L);
    LuaState *co = lua_newthread(L);
    int status = luaL_loadbuffer(co, code, strlen(code), "=test");
    // Resumes the thread up to 100 more times after yields. Each yield's values are cleared first
    // so that they are not passed back in.
    for (int i = 0; status == LUA_OK || (status == LUA_YIELD && i < 100); i++) {
        if (status == LUA_YIELD)
            lua_settop(co, 0);
        lua_cpu_prepare_for_resume();
        status = lua_resume(co, L, 0);
        if (status == LUA_OK)
            break;
    }
    std::string out;
    if (status != LUA_OK) {
        const char *e = lua_tostring(co, -1);
        ADD_FAILURE() << code << ": " << (e ? e : "?");
        out = "error";
    }
    // Converts the chunk's returns in slots 1 to top only on success, and shows tables and
    // functions by type name.
    for (int i = 1; status == LUA_OK && i <= lua_gettop(co); i++) {
        if (i > 1)
            out += ",";
        int t = lua_type(co, i);
        if (t == LUA_TNUMBER)
            out += lua_tostring(co, i);
        else if (t == LUA_TBOOLEAN)
            out += lua_toboolean(co, i) ? "true" : "false";
        else if (t == LUA_TNIL)
            out += "nil";
        else
            out += lua_typename(co, t);
    }
    // Pops the thread pushed by lua_newthread, leaving L as it was found.
    lua_settop(L, top);
    return out;
}
