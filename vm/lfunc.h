// Prototypes, closures and upvalues.
#pragma once

#include "vm/lobject.h"

LuaFunctionProto* luaF_newproto(LuaState* L);
// A C closure of n upvalues (nil), function unset.
LuaCClosure* luaF_newCclosure(LuaState* L, int n);
// A Lua closure of n upvalues (null), prototype unset.
LuaLClosure* luaF_newLclosure(LuaState* L, int n);
// A closed upvalue holding nil.
LuaUpval* luaF_newupval(LuaState* L);
// The open upvalue of a stack slot, created when absent.
LuaUpval* luaF_findupval(LuaState* L, LuaValue* level);
// Closes the open upvalues of slots at or above level.
void luaF_close(LuaState* L, LuaValue* level);
void luaF_freeproto(LuaState* L, LuaFunctionProto* f);
void luaF_freeupval(LuaState* L, LuaUpval* uv);
// Name of the n-th (from 1) local variable active at instruction pc; null
// when there is none.
const char* luaF_getlocalname(const LuaFunctionProto* f, int n, int pc);
