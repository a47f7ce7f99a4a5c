// Memory, table, string and number API. tostr is built; the others are
// stand-ins until their bindings are: ordinary ones return no result, fast
// ones 0.

#include "console/api_bindings.h"

#include <cstdio>

#include "console/api_args.h"
#include "vm/host.h"

int vt_memcpy(LuaState *)
{
    return 0;
}

int vt_memset(LuaState *)
{
    return 0;
}

int vt_reload(LuaState *)
{
    return 0;
}

int vt_cstore(LuaState *)
{
    return 0;
}

int vt_rnd(LuaState *)
{
    return 0;
}

int vtf_srand(LuaState *)
{
    return 0;
}

int vtf_ceil(LuaState *)
{
    return 0;
}

int vtf_sgn(LuaState *)
{
    return 0;
}

int vtf_abs(LuaState *)
{
    return 0;
}

int vtf_mid(LuaState *)
{
    return 0;
}

int vtf_cos(LuaState *)
{
    return 0;
}

int vtf_sin(LuaState *)
{
    return 0;
}

int vtf_sqrt(LuaState *)
{
    return 0;
}

int vtf_atan2(LuaState *)
{
    return 0;
}

int vtf_bnot(LuaState *)
{
    return 0;
}

int vtf_flr(LuaState *)
{
    return 0;
}

int vtf_band(LuaState *)
{
    return 0;
}

int vtf_bor(LuaState *)
{
    return 0;
}

int vtf_bxor(LuaState *)
{
    return 0;
}

int vtf_shl(LuaState *)
{
    return 0;
}

int vtf_shr(LuaState *)
{
    return 0;
}

int vtf_lshr(LuaState *)
{
    return 0;
}

int vtf_rotl(LuaState *)
{
    return 0;
}

int vtf_rotr(LuaState *)
{
    return 0;
}

int vtf_min(LuaState *)
{
    return 0;
}

int vtf_max(LuaState *)
{
    return 0;
}

int vt_peek_multiple(LuaState *)
{
    return 0;
}

int vt_peek2_multiple(LuaState *)
{
    return 0;
}

int vt_peek4_multiple(LuaState *)
{
    return 0;
}

int vtf_poke(LuaState *)
{
    return 0;
}

int vtf_poke2(LuaState *)
{
    return 0;
}

int vtf_poke4(LuaState *)
{
    return 0;
}

int vt_sub(LuaState *)
{
    return 0;
}

int vt_chr(LuaState *)
{
    return 0;
}

int vt_ord(LuaState *)
{
    return 0;
}

int vt_split(LuaState *)
{
    return 0;
}

int vt_tonum(LuaState *)
{
    return 0;
}

int vt_type(LuaState *)
{
    return 0;
}

int vt_tostr(LuaState *L)
{
    // Each call charges 2 to the CPU budget before looking at its arguments.
    spend_cpu(2);
    int n = lua_gettop(L);
    // tostr() with no argument gives the empty string.
    if (n == 0) {
        lua_pushstring(L, "");
        return 1;
    }
    int t = lua_type(L, 1);
    // A string comes back as the very same value.
    if (t == LUA_TSTRING) {
        lua_pushvalue(L, 1);
        return 1;
    }
    if (t == LUA_TNUMBER) {
        // raw holds the number's 32 bits as lua_tonumber gives them; the dotted hex form prints
        // the upper and lower 16 bits.
        uint32_t raw = (uint32_t)lua_tonumber(L, 1);
        int hex = 0, whole = 0;
        if (n >= 2 && lua_type(L, 2) == LUA_TBOOLEAN) {
            hex = lua_toboolean(L, 2);
        } else if (n >= 2) {
            int f = api_int(L, 2);
            // A boolean second argument picks the dotted hex form. A number is read as flags: 1
            // gives dotted hex, 3 plain 8-digit hex, 2 the raw bits as a signed decimal, and 0 the
            // default. Example: raw 0x00018000 prints "0x0001.8000" with 1, "0x00018000" with 3
            // and "98304" with 2.
            hex = f & 1 ? (f & 2 ? 2 : 1) : 0;
            whole = !(f & 1) && (f & 2);
        }
        char text[32];
        if (hex == 2)
            snprintf(text, sizeof text, "0x%08x", raw);
        else if (hex == 1)
            snprintf(text, sizeof text, "0x%04x.%04x", raw >> 16, raw & 0xFFFF);
        else if (whole)
            snprintf(text, sizeof text, "%d", (int32_t)raw);
        else {
            // The default form pushes a copy and converts that copy, leaving argument 1 as it was.
            lua_pushvalue(L, 1);
            lua_tolstring(L, -1, nullptr);
            return 1;
        }
        lua_pushstring(L, text);
        return 1;
    }
    // Booleans become "true" or "false", and every other type its name in brackets, such as
    // "[table]".
    if (t == LUA_TBOOLEAN)
        lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false");
    else
        lua_pushfstring(L, "[%s]", lua_typename(L, t));
    return 1;
}
