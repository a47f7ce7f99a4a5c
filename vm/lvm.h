// The interpreter and the value operations it shares with the C API and the
// libraries. Operations that may call a metamethod may also raise, yield
// (when a Lua frame called them) and move the stack.
#pragma once

#include "vm/lstate.h"
#include "vm/ltm.h"

// Runs the Lua function of the current call frame from its saved position,
// with the Lua functions it calls, until a frame that it did not enter itself
// returns. Leaves by a throw on an error or a yield.
void luaV_execute(LuaState* L);
// Completes the instruction of the current (Lua) frame that a yield inside
// a metamethod interrupted; the metamethod's result is on the stack top.
void luaV_finishOp(LuaState* L);

// Equality of two values of the same tag; L null disables __eq.
int luaV_equalobj_(LuaState* L, const LuaValue* a, const LuaValue* b);
inline int luaV_rawequalobj(const LuaValue* a, const LuaValue* b)
{
    return a->tt == b->tt && luaV_equalobj_(nullptr, a, b);
}
inline int luaV_equalobj(LuaState* L, const LuaValue* a, const LuaValue* b)
{
    return a->tt == b->tt && luaV_equalobj_(L, a, b);
}
// a < b and a <= b, through __lt / __le; 1 or 0.
int luaV_lessthan(LuaState* L, const LuaValue* a, const LuaValue* b);
int luaV_lessequal(LuaState* L, const LuaValue* a, const LuaValue* b);

// val := t[key] and t[key] := val, through __index / __newindex. val must be
// a stack slot for gettable.
void luaV_gettable(LuaState* L, const LuaValue* t, const LuaValue* key, LuaValue* val);
void luaV_settable(LuaState* L, const LuaValue* t, const LuaValue* key, const LuaValue* val);
// ra := #rb (ra a stack slot).
void luaV_objlen(LuaState* L, LuaValue* ra, const LuaValue* rb);
// ra := rb <op> rc for event op (TM_ADD .. TM_UNM), converting numeric
// strings, else through the operands' handlers (ra a stack slot).
void luaV_arith(LuaState* L, LuaValue* ra, const LuaValue* rb, const LuaValue* rc, LuaTMS op);

// The value itself when a number; a converted copy in n for a numeric
// string; null otherwise.
const LuaValue* luaV_tonumber(const LuaValue* obj, LuaValue* n);
// Turns a number slot into its text in place; 0 for anything else.
int luaV_tostring(LuaState* L, LuaValue* obj);
// Concatenates the total values below the top into one, in place; each
// copied piece charges a cycle per 32 bytes.
void luaV_concat(LuaState* L, int total);
