// System API: stop, printh to standard output and the cart data functions
// are built; the others are stand-ins until their bindings are (no result).
#include "console/api_bindings.h"

#include <cstdio>

#include "console/api_args.h"
#include "console/cdata.h"
#include "console/messages.h"
#include "console/state.h"
#include "framework/escape.h"
#include "framework/mem.h"

int vt_load(LuaState *)
{
    return 0;
}

int vt_run(LuaState *)
{
    return 0;
}

int vt_stop(LuaState *L)
{
    // While the reset glitch runs, stop does nothing at all.
    if (pstate.reset_glitch > 0)
        return 0;
    // The stop is only left pending here; the camera is reset before any message is printed.
    pstate.pending_action = 2;
    pstate.camera_x = 0;
    pstate.camera_y = 0;
    if (lua_gettop(L) > 0)
        vt_print(L);
    lua_cpu_superyield();
    return 0;
}

int vt_printh(LuaState *L)
{
    int n = lua_gettop(L);
    if (n == 0)
        return 0;
    const char *text;
    int t = lua_type(L, 1);
    // lua_tolstring turns a number argument into a string in place on the stack.
    if (t == LUA_TSTRING || t == LUA_TNUMBER)
        text = lua_tolstring(L, 1, nullptr);
    else if (t == LUA_TBOOLEAN)
        text = lua_toboolean(L, 1) ? "true" : "false";
    else
        text = lua_pushfstring(L, "[%s]", lua_typename(L, t));
    if (n > 1)
        return 0;  // log files come with the rest of printh
    // The escaped copy is allocated, printed with a newline and flushed, then freed with
    // kesh_free; when the copy is null, nothing is printed.
    char *escaped = convert_glyphs_to_escaped_ex(text, nullptr, 1);
    if (!escaped)
        return 0;
    puts(escaped);
    fflush(stdout);
    kesh_free(escaped);
    return 0;
}

int vt_cartdata(LuaState *L)
{
    size_t len;
    const char *id = api_given(L, 1) ? api_text(L, 1, &len) : nullptr;
    if (!id)
        return 0;
    // true when load_cdata returns 0; with no id given, the call returns no value at all.
    lua_pushboolean(L, load_cdata(L, id, len) == 0);
    return 1;
}

int vt_dget(LuaState *L)
{
    if (!pstate.cart_data_id[0]) {
        voleta_runtime_error(L, "dget called before cartdata()");
        return 0;
    }
    uint32_t i = (uint32_t)api_number(L, 1);
    // The index is 16.16: i >> 16 takes its whole part, so 3.5 reads slot 3. Anything from 64 up,
    // and any negative index (huge once cast), reads 0.
    lua_pushnumber(L, i < (64u << 16) ? pstate.cart_data[i >> 16] : 0);
    return 1;
}

int vt_dset(LuaState *L)
{
    if (!pstate.cart_data_id[0]) {
        voleta_runtime_error(L, "dset called before cartdata()");
        return 0;
    }
    uint32_t i = (uint32_t)api_number(L, 1);
    if (i >= (64u << 16))
        return 0;
    Fix16 v = api_number(L, 2);
    // The dirty flag is raised only when the value actually changes; out-of-range indexes write
    // nothing.
    if (pstate.cart_data[i >> 16] != v)
        pstate.cart_data_dirty = 1;
    pstate.cart_data[i >> 16] = v;
    return 0;
}

int vt_login(LuaState *)
{
    return 0;
}

int vt_logout(LuaState *)
{
    return 0;
}

int vt_radio(LuaState *)
{
    return 0;
}

int vt_scoresub(LuaState *)
{
    return 0;
}

int vt_bbsreq(LuaState *)
{
    return 0;
}

int vt_set_draw_slice(LuaState *)
{
    return 0;
}
