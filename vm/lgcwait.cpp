// Ephemeron entries waiting on their keys: lists that start in the keys'
// gray-list links and go on through the spare bits of the nodes' tags.
#include "vm/lgcwait.h"

#include "vm/lgc.h"
#include "vm/ltable.h"

uint32_t luaC_ephemeron_wait_limit = UINT32_MAX;

// A tag's own bits are its low seven. Bit 7 of a key's tag marks a waiting
// node; bits 8-31 of its key's and its value's tags hold the next node of
// its list, as an address in units of a node's alignment.
constexpr uint32_t TAG_BITS = 0x7F;
constexpr uint32_t WAIT_MARK = 0x80;
constexpr int LINK_HALF = 24;
constexpr uint64_t LINK_LIMIT = (uint64_t)1 << (2 * LINK_HALF);

static uint64_t link_value(const LuaNode* n)
{
    return n ? (uint64_t)(uintptr_t)n / alignof(LuaNode) : 0;
}

static bool waits(const LuaNode* n)
{
    return ((uint32_t)n->i_key.tt & WAIT_MARK) != 0;
}

static LuaNode* next_waiting(const LuaNode* n)
{
    uint64_t low = (uint32_t)n->i_key.tt >> 8;
    uint64_t high = (uint32_t)n->i_val.tt >> 8;
    return reinterpret_cast<LuaNode*>((uintptr_t)((high << LINK_HALF | low) * alignof(LuaNode)));
}

static void set_next_waiting(LuaNode* n, const LuaNode* next)
{
    uint64_t v = link_value(next);
    uint32_t low = (uint32_t)(v & ((1u << LINK_HALF) - 1));
    uint32_t high = (uint32_t)(v >> LINK_HALF);
    n->i_key.tt = (int32_t)(((uint32_t)n->i_key.tt & TAG_BITS) | WAIT_MARK | low << 8);
    n->i_val.tt = (int32_t)(((uint32_t)n->i_val.tt & TAG_BITS) | high << 8);
}

static void make_whole(LuaNode* n)
{
    n->i_key.tt = (int32_t)((uint32_t)n->i_key.tt & TAG_BITS);
    n->i_val.tt = (int32_t)((uint32_t)n->i_val.tt & TAG_BITS);
}

bool luaC_waitonkey(LuaGCWaits* w, LuaNode* n, LuaGCObject** head)
{
    // A node beyond what the link bits reach (no target of the player's
    // puts one there) is left to the passes, like a key with no link.
    if (!head || waits(n) || w->count >= luaC_ephemeron_wait_limit || link_value(n) >= LINK_LIMIT)
        return false;
    LuaGCObject* key = gcvalue(gkey(n));
    bool waited = key->marked & bitmask(WAITEDBIT);
    set_next_waiting(n, waited ? reinterpret_cast<LuaNode*>(*head) : nullptr);
    *head = reinterpret_cast<LuaGCObject*>(n);
    key->marked |= bitmask(WAITEDBIT);
    w->count++;
    return true;
}

void luaC_wakekey(LuaGCWaits* w, LuaGCObject* o, LuaGCObject** head)
{
    o->marked &= (uint8_t)~bitmask(WAITEDBIT);
    // Each list is walked once, when its key is marked.
    LuaNode* first = reinterpret_cast<LuaNode*>(*head);
    LuaNode* last = first;
    while (LuaNode* next = next_waiting(last)) last = next;
    set_next_waiting(last, w->ready);
    w->ready = first;
}

LuaNode* luaC_nextready(LuaGCWaits* w)
{
    LuaNode* n = w->ready;
    if (!n) return nullptr;
    w->ready = next_waiting(n);
    make_whole(n);
    w->woken++;
    return n;
}

void luaC_dropwaits(LuaTable* h)
{
    if (isdummy(h)) return;
    for (int i = 0; i < sizenode(h); i++) {
        LuaNode* n = gnode(h, i);
        if (!waits(n)) continue;
        gcvalue(gkey(n))->marked &= (uint8_t)~bitmask(WAITEDBIT);
        make_whole(n);
    }
}
