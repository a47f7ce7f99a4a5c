// Value operations shared by the interpreter, the C API and the libraries.
#pragma once

#include "vm/lstate.h"

// Equality of two values of the same tag; L null disables __eq.
int luaV_equalobj_(LuaState* L, const LuaValue* a, const LuaValue* b);
inline int luaV_rawequalobj(const LuaValue* a, const LuaValue* b)
{
    return a->tt == b->tt && luaV_equalobj_(nullptr, a, b);
}
// The value itself when a number; a converted copy in n for a numeric
// string; null otherwise.
const LuaValue* luaV_tonumber(const LuaValue* obj, LuaValue* n);
// Turns a number slot into its text in place; 0 for anything else.
int luaV_tostring(LuaState* L, LuaValue* obj);
// Concatenates the total values below the top into one, in place; charges
// a cycle per 32 bytes copied.
void luaV_concat(LuaState* L, int total);
