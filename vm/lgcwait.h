// Ephemeron entries waiting on their keys while the atomic step converges.
//
// An entry of a weak-keyed table whose key and value are both unmarked is
// kept under its key; when the key is marked, its entries become ready and
// the collector marks their values. Every entry is recorded once and woken
// once, so a chain of keys spread over any number of tables, in any order,
// converges in work proportional to its length.
//
// The lists take no memory of their own, so nothing can refuse them: a
// key's list starts in the key's gray-list link, which is unused while the
// key is white, and goes on from node to node through the spare high bits
// of each waiting node's key and value tags. The low byte of each tag and
// both payloads stay as they were, so a lookup or a traversal meanwhile
// reads the node as always; the high bits are cleared when the node is
// woken or when the convergence ends. A key of a kind with no gray-list
// link (full userdata, which only C code makes) cannot be waited on: its
// entries are found by repeated passes over the tables.
#pragma once

#include <cstdint>

#include "vm/lobject.h"

// Mark bit of a white key that has entries waiting on it.
constexpr int WAITEDBIT = 7;

struct LuaGCWaits {
    LuaNode* ready;     // first node whose key was marked, not yet taken
    uint32_t count;     // entries recorded
    uint32_t woken;     // entries taken from the ready list
};

// Records the node's value as waiting on its unmarked key, whose gray-list
// link is head (null when the key has none); false when it cannot wait.
bool luaC_waitonkey(LuaGCWaits* w, LuaNode* n, LuaGCObject** head);
// The waited key o, whose gray-list link is head, was just marked (before
// the link is used): its entries become ready.
void luaC_wakekey(LuaGCWaits* w, LuaGCObject* o, LuaGCObject** head);
// The next ready node, its tags whole again, or null.
LuaNode* luaC_nextready(LuaGCWaits* w);
// Whether some recorded entry still waits.
inline bool luaC_somewait(const LuaGCWaits* w) { return w->woken != w->count; }
// The end of a convergence: the entries of h that still wait (their keys
// stay unmarked) are dropped, their tags and keys made whole again.
void luaC_dropwaits(LuaTable* h);
