// Loading precompiled chunks.
#pragma once

#include "vm/lzio.h"

// Reads a precompiled chunk (its first byte already consumed) into a new Lua
// closure, which it pushes and returns; raises a syntax error on bad input.
LuaLClosure* luaU_undump(LuaState* L, LuaZIO* z, LuaMBuffer* buff, const char* name);
