// Argument conventions of the cart API's bindings, and the error they raise.
//
// Ordinary bindings read their arguments through the VM's stack: an
// argument is given when its position is within the count (an explicit nil
// too); numbers are raw Fix16 values (a numeric string converts, anything
// else and any missing position reads 0); the integer part is an arithmetic
// shift right by 16; flags are Lua truth; texts are strings and numbers.
// Fast bindings read argument k of their n from the stack slot n - k + 1
// below the top.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/lua.h"

// The argument count of an ordinary binding.
inline int api_count(LuaState *L)
{
    return lua_gettop(L);
}
// 1 when argument i is within the count (an explicit nil counts).
inline bool api_given(LuaState *L, int i)
{
    return i <= lua_gettop(L);
}
// The raw Fix16 of argument i; 0 when missing or not a number.
inline Fix16 api_number(LuaState *L, int i)
{
    return lua_tonumberx(L, i, nullptr);
}
// The integer part of argument i (floor, so -0.5 gives -1).
inline int api_int(LuaState *L, int i)
{
    return api_number(L, i) >> 16;
}
// Lua truth of argument i: nil, false and missing are false.
inline bool api_flag(LuaState *L, int i)
{
    return lua_toboolean(L, i) != 0;
}
// The text of a string or number argument; null otherwise. The length goes
// to *len when len is not null (0 for no text).
const char *api_text(LuaState *L, int i, size_t *len = nullptr);
// Pushes the whole number n as a Fix16 (n << 16).
inline void api_push_int(LuaState *L, int n)
{
    lua_pushnumber(L, (Fix16)((uint32_t)n << 16));
}

// Argument k (from 1) of the running fast function: the raw Fix16 of a
// number, a numeric string converted, anything else 0; 0 beyond the count.
Fix16 fast_arg(LuaState *L, int k);
// The running fast function's argument count.
int fast_count(LuaState *L);

// The colour argument i of a drawing binding: starts from the pen; a given
// argument sets the pen to the low 8 bits of its integer part and, with
// integer bit 0x1000, may set the fill pattern (0x5F34 bit 0) and the
// inverse-fill flag (bit 1). With map 0 the colour byte; otherwise the
// drawing colour through the draw palette (both nibbles), or the secondary
// palette's byte when the fill pattern has 0x40000.
int getp_col(LuaState *L, int i, int map);
// The same rule for a raw colour value already read (fast bindings).
int voleta_colour_argument(Fix16 v, int map);
// The drawing colour of a colour byte through the palettes alone (the
// last part of getp_col's rule).
int voleta_map_colour(int colour);

// Raises message as a script error on L, the thread that called the
// binding; does not return. During the reset glitch errors are swallowed:
// it returns 0, and the caller returns at once with no results.
int voleta_runtime_error(LuaState *L, const char *message);
