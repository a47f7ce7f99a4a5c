// Tables: an array part for the integer keys 1..sizearray and a hash part.
//
// An integer key is a number with no fraction bits and an integer part of
// 1..32767. The array part never shrinks.
#pragma once

#include "vm/lobject.h"

inline LuaNode* gnode(LuaTable* t, int i) { return &t->node[i]; }
inline int sizenode(const LuaTable* t) { return twoto(t->lsizenode); }
inline LuaValue* gkey(LuaNode* n) { return &n->i_key; }
inline LuaValue* gval(LuaNode* n) { return &n->i_val; }

// The shared read-only node of every empty hash part.
extern LuaNode luaH_dummynode_;
inline bool isdummy(const LuaTable* t) { return t->lastfree == nullptr; }

// A new empty table (every absent-event flag set).
LuaTable* luaH_new(LuaState* L);
void luaH_free(LuaState* L, LuaTable* t);
// The value of a key; the nil object when absent (never null).
const LuaValue* luaH_get(LuaTable* t, const LuaValue* key);
// The value of the integer key n, the number n << 16: n wraps at 16 bits.
const LuaValue* luaH_getint(LuaTable* t, int n);
// The value of a short-string key (inline: the hottest lookup).
inline const LuaValue* luaH_getstr(LuaTable* t, LuaString* key)
{
    LuaNode* n = &t->node[key->hash & (uint32_t)(sizenode(t) - 1)];
    int walked = 0;
    do {
        walked++;
        if (n->i_key.value.gc == reinterpret_cast<LuaGCObject*>(key) && n->i_key.tt == ctb(LUA_TSHRSTR)) {
            lua_owe_walk(walked);
            return &n->i_val;
        }
        n = n->next;
    } while (n);
    lua_owe_walk(walked);
    return luaO_nilobject();
}
// The slot of a key, created (nil) when absent; the caller fills it and
// applies the back barrier. Raises "table index is nil" for a nil key.
LuaValue* luaH_set(LuaState* L, LuaTable* t, const LuaValue* key);
LuaValue* luaH_setint(LuaState* L, LuaTable* t, int n);
// Inserts a key known to be absent and returns its slot.
LuaValue* luaH_newkey(LuaState* L, LuaTable* t, const LuaValue* key);
// Grows the array part (never shrinks it) and rebuilds the hash part.
void luaH_resize(LuaState* L, LuaTable* t, int nasize, int nhsize);
void luaH_resizearray(LuaState* L, LuaTable* t, int nasize);
// Traversal step: key[0] holds the previous key (nil to start); on 1 it holds
// the next key and key[1] its value; 0 at the end. Raises "invalid key to 'next'".
int luaH_next(LuaState* L, LuaTable* t, LuaValue* key);
int luaH_next_voleta_all(LuaState* L, LuaTable* t, LuaValue* key);
// A border of the table, as a count.
int luaH_getn(LuaTable* t);
// Prints the array part's occupancy to standard output. The player itself never calls it.
void print_table_state(LuaTable* t);
