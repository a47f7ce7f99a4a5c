// Ephemeron entries waiting on their keys while the atomic step converges.
//
// An entry of a weak-keyed table whose key and value are both unmarked is
// kept under its key; when the key is marked, its entries become ready and
// the collector marks their values. Every entry is recorded once and woken
// once, so a chain of keys spread over any number of tables, in any order,
// converges in work proportional to its length. The memory is the host's,
// held only during the convergence; when it is refused, recording stops and
// the collector falls back to passes over the tables, which are slower but
// reach the same result.
#pragma once

#include <cstdint>

#include "vm/lobject.h"

struct LuaGCWaits {
    LuaGCObject** keys;   // open addressing by key; null: an empty slot
    uint32_t* heads;      // per slot, its first waiting entry + 1; 0 once woken
    uint32_t slots;       // a power of two, or 0
    uint32_t used;        // slots holding a key
    LuaNode** nodes;      // per entry, the node whose value waits
    uint32_t* next;       // per entry, the next entry + 1 on the same list
    uint32_t count;       // entries recorded
    uint32_t capacity;    // entries allocated
    uint32_t ready;       // first ready entry + 1; 0 when none
    bool refused;         // memory refused: nothing more is recorded
};

// Records the node's value as waiting on its (unmarked) key; false when
// the memory for it was refused (the entry is not recorded).
bool luaC_waitonkey(LuaGCWaits* w, LuaNode* n);
// The object o was just marked: the entries waiting on it become ready.
void luaC_wakekey(LuaGCWaits* w, const LuaGCObject* o);
// The next ready node, or null.
LuaNode* luaC_nextready(LuaGCWaits* w);
// Frees the memory and empties w.
void luaC_freewaits(LuaGCWaits* w);
