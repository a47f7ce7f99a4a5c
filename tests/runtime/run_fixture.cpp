/*
 * Gives RunTest its steps: SetUp empties the captured printh text and builds a fresh cart VM.
 * start compiles a program through run_program, then replaces the prelude's __printh with
 * capture_printh. frames runs slices for as long as the machine stays in MACHINE_RUNNING, and
 * number, text and is_nil read cart globals. start must come before frames so that the capture is
 * in place. TearDown closes the VM and frees any error file and clipboard text the run left
 * behind.
 */
#include "tests/runtime/run_fixture.h"

#include "framework/kesh.h"
#include "framework/mem.h"
#include "runtime/api_args.h"
#include "runtime/state.h"

// Shared with every test through the header; capture_printh appends to it and SetUp empties it.
std::string printed;

// Stands in for the raw printh: its first argument as text, or what the
// binding prints for other values.
static int capture_printh(LuaState *L)
{
    // A call with no arguments prints nothing, not even a newline.
    if (lua_gettop(L) == 0)
        return 0;
    const char *t = api_text(L, 1);
    // When api_text gives no text, a boolean prints as true or false and any other value as a
    // question mark, so such a call adds "?\n".
    if (!t)
        t = lua_type(L, 1) == LUA_TBOOLEAN ? (lua_toboolean(L, 1) ? "true" : "false") : "?";
    printed += t;
    printed += '\n';
    return 0;
}

void RunTest::SetUp()
{
    ConsoleTest::SetUp();
    printed.clear();
    // Cleared so that a quit from one test, such as a failed headless compile, does not carry into
    // the next.
    kesh_quit = 0;
    reset_lua_machine();
    // A fixture whose machine could not be built stops here instead of failing later in every
    // test.
    ASSERT_NE(L0_cart, nullptr);
}

void RunTest::TearDown()
{
    close_lua_machine();
    if (pstate.error_text) {
        kesh_fclose(pstate.error_text);
        pstate.error_text = nullptr;
    }
    // printh(text, "@clip") keeps its text here.
    kesh_free(prun.clipboard_text);
    prun.clipboard_text = nullptr;
    ConsoleTest::TearDown();
}

bool RunTest::start(const char *code)
{
    prun.fps = pstate.target_fps = 30;
    run_program(code, 0);
    if (pstate.machine_mode != MACHINE_RUNNING)
        return false;
    // The prelude takes __printh when the chunk starts.
    lua_pushcfunction(L0, capture_printh);
    lua_setglobal(L0, "__printh");
    return true;
}

int RunTest::frames(int n)
{
    int i = 0;
    // Stops early once the machine leaves MACHINE_RUNNING, so the count returned can be less than
    // n.
    for (; i < n && pstate.machine_mode == MACHINE_RUNNING; i++)
        run_slice();
    return i;
}

bool RunTest::run(const char *code, int n)
{
    if (!start(code))
        return false;
    frames(n);
    return true;
}

Fix16 RunTest::number(const char *name)
{
    lua_getglobal(L0_cart, name);
    Fix16 v = lua_tonumber(L0_cart, -1);
    lua_pop(L0_cart, 1);
    return v;
}

std::string RunTest::text(const char *name)
{
    lua_getglobal(L0_cart, name);
    const char *s = lua_tostring(L0_cart, -1);
    // lua_tostring gives null for a global that is neither a string nor a number, and that reads
    // as "(nil)".
    std::string out = s ? s : "(nil)";
    lua_pop(L0_cart, 1);
    return out;
}

bool RunTest::is_nil(const char *name)
{
    lua_getglobal(L0_cart, name);
    bool nil = lua_isnil(L0_cart, -1);
    lua_pop(L0_cart, 1);
    return nil;
}
