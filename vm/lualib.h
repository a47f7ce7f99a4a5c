// The cart base library: C functions that the cart API registers.
#pragma once

#include "vm/lua.h"

// cocreate(f): a new thread of the same VM with f on its stack.
int luaB_cocreate(LuaState* L);
// __coresume(co, ...): true and the values co yielded or returned; false
// and the error value when co failed or cannot be resumed.
int luaB_coresume(LuaState* L);
// costatus(co): "running", "suspended", "normal" or "dead".
int luaB_costatus(LuaState* L);
