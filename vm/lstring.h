// Strings: interned short strings, long strings and full userdata.
#pragma once

#include "vm/lobject.h"

constexpr size_t sizestring(size_t l) { return sizeof(LuaString) + l + 1; }

// The string hash of l bytes with a seed.
uint32_t luaS_hash(const char* str, size_t l, uint32_t seed);
// A string of l bytes: the interned one when short, else a new long string.
LuaString* luaS_newlstr(LuaState* L, const char* str, size_t l);
// A long string (more than LUAI_MAXSHORTLEN bytes) of l bytes whose text
// the caller writes before anything else runs: luaS_newlstr's allocation
// without its copy.
LuaString* luaS_newlngstr(LuaState* L, size_t l);
// A string of a zero-terminated text.
LuaString* luaS_new(LuaState* L, const char* str);
template <size_t N> inline LuaString* luaS_newliteral(LuaState* L, const char (&s)[N])
{
    return luaS_newlstr(L, s, N - 1);
}
// Equality of two long strings (length and bytes).
int luaS_eqlngstr(LuaString* a, LuaString* b);
// Equality of any two strings.
int luaS_eqstr(LuaString* a, LuaString* b);
// Rehashes the string table into newsize buckets (a power of two). A refused
// shrink keeps the old buckets.
void luaS_resize(LuaState* L, int newsize);
// A new full userdata of s bytes with user value e (may be null).
LuaUserdata* luaS_newudata(LuaState* L, size_t s, LuaTable* e);

// A short string that the lexer knows as reserved word extra (1-22)?
inline bool isreserved(const LuaString* s) { return s->tt == LUA_TSHRSTR && s->extra > 0; }
