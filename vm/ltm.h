// Metamethod events and type names.
#pragma once

#include "vm/lobject.h"

// Metamethod events, in order; arithmetic operation n falls back to 6 + n.
enum LuaTMS {
    TM_INDEX, TM_NEWINDEX, TM_GC, TM_MODE, TM_LEN,
    TM_EQ,    // last event with a fast-absent flag
    TM_ADD, TM_SUB, TM_MUL, TM_DIV, TM_MOD, TM_POW,
    TM_AND, TM_OR, TM_XOR, TM_SHL, TM_SHR, TM_LSHR, TM_ROTL, TM_ROTR,
    TM_NOT, TM_IDIV, TM_PEEK, TM_PEEK2, TM_PEEK4,
    TM_UNM, TM_LT, TM_LE, TM_CONCAT, TM_CALL,
    TM_N
};
static_assert(TM_N == 30);

// Type names for messages, from tag -1 ("no value").
extern const char* const luaT_typenames_[LUA_TOTALTAGS];
inline const char* ttypename(int t) { return luaT_typenames_[t + 1]; }
inline const char* objtypename(const LuaValue* o) { return ttypename(ttypenv(o)); }

// Interns the 30 event names and fixes them against collection.
void luaT_init(LuaState* L);
// Event e of a metatable, or null; an absent event 0-5 sets its flag bit.
const LuaValue* luaT_gettm(LuaTable* events, LuaTMS event, LuaString* ename);
// Event of any value (its own metatable, or its type's); nil object if absent.
const LuaValue* luaT_gettmbyobj(LuaState* L, const LuaValue* o, LuaTMS event);

// Event of a metatable that may be null, using the absent flags first.
const LuaValue* luaT_fasttm(LuaState* L, LuaTable* et, LuaTMS e);
