// The auxiliary library: argument checks and errors for C functions.
#pragma once

#include "vm/lua.h"

// Raises "bad argument #n (message)".
[[noreturn]] int luaL_argerror(LuaState* L, int narg, const char* extramsg);
// Raises the argument error "<type> expected, got <type>" unless argument
// narg has basic type t.
void luaL_checktype(LuaState* L, int narg, int t);
