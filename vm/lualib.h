// The cart base library: the C functions that the cart API registers under
// the cart names given beside each. All are ordinary C functions. Positions
// and counts are Fix16 whole numbers (arguments read as their floor); element
// access is raw; a table's length is luaL_len's (__len honoured). Charges go
// through vm_host.spend_cpu, in its units (a charge of 0 costs 1). Type
// errors carry the name the function was called by.
#pragma once

#include "vm/lua.h"

// ---- Sequences: each returns nothing when its first argument is not a table --

// add(t, v [, i]): inserts v at i (default: after the last element), moving
// i .. #t up; returns v. Charges #t + 1 - i units, nothing for add(t, v);
// raises "position out of bounds" unless 1 <= i <= #t + 1.
int tinsert(LuaState* L);
// deli(t [, i]): removes and returns t[i] (default: the last), moving the
// rest down; nothing (no charge) when i is outside 1 .. #t. Charges #t - i.
int tremove(LuaState* L);
// del(t, v): removes and returns the first element == v (__eq honoured).
// Charges #t whether or not one was found.
int tdel(LuaState* L);
// count(t [, v]): #t, or the number of elements == v. Charges 1 unit for
// count(t), #t for count(t, v).
int tcount(LuaState* L);
// pack(...): a table of the arguments with n = their count. Charges 2 per argument.
int pack(LuaState* L);
// unpack(t [, i [, j]]): t[i] .. t[j] (1 .. #t by default). Charges 2 per
// value; raises "too many results to unpack".
int unpack(LuaState* L);

// ---- Arguments and iteration ---------------------------------------------------

// select(n, ...): the arguments after the n-th (from the end when negative);
// select("#", ...) their count. Raises "index out of range".
int luaB_select(LuaState* L);
// next(t [, k]): the key after k and its value, or nil at the end.
int luaB_next(LuaState* L);
// inext(t [, i]): i + 1 and t[i + 1] (i a number, else 0), or nil.
int ipairsaux(LuaState* L);
// __pairs__(v): v's __pairs(v) (three results), else next, v, nil.
int luaB_pairs(LuaState* L);
// __ipairs__(v): v's __ipairs(v) (three results), else inext, v, 0.
int luaB_ipairs(LuaState* L);

// ---- Metatables and raw access ---------------------------------------------------

// getmetatable(v): its __metatable field, its metatable, or nil.
int luaB_getmetatable(LuaState* L);
// setmetatable(t, mt): returns t; raises "nil or table expected" and
// "cannot change a protected metatable".
int luaB_setmetatable(LuaState* L);
int luaB_rawequal(LuaState* L);
// rawlen(v): a table's border or a string's length; raises "table or string expected".
int luaB_rawlen(LuaState* L);
int luaB_rawget(LuaState* L);
// rawset(t, k, v): returns t.
int luaB_rawset(LuaState* L);

// ---- Other functions ----------------------------------------------------------------

// assert(v [, message, ...]): all its arguments when v is true; otherwise
// remembers message for the host and raises it ("assertion failed!" when
// absent) with the caller's position.
int luaB_assert(LuaState* L);
// tostring(v), __tostring__(v): luaL_tolstring's text.
int luaB_tostring(LuaState* L);
// __type(v): the name of v's type.
int luaB_type(LuaState* L);
// cocreate(f): a new thread of the same VM with f on its stack.
int luaB_cocreate(LuaState* L);
// __coresume(co, ...): true and the values co yielded or returned; false
// and the error value when co failed or cannot be resumed.
int luaB_coresume(LuaState* L);
// costatus(co): "running", "suspended", "normal" or "dead".
int luaB_costatus(LuaState* L);
// trace([thread,] [message [, level]]), __trace: the traceback of the thread
// (the running one by default) from level (1, or 0 for another thread),
// after message; a message that is not a string, number or nil comes back
// unchanged.
int db_traceback(LuaState* L);
