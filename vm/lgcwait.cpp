// Ephemeron entries waiting on their keys: a hash of key objects, each with
// a list of the nodes whose values wait on it.
#include "vm/lgcwait.h"

#include <cstdlib>

#include "vm/lgc.h"
#include "vm/ltable.h"

// Far above any heap the console allows; keeps the indices in range.
constexpr uint32_t MAX_WAITS = 1u << 24;
uint32_t luaC_ephemeron_wait_limit = MAX_WAITS;

static uint32_t slot_of(const LuaGCObject* o, uint32_t slots)
{
    uint64_t h = (uint64_t)(uintptr_t)o * 0x9E3779B97F4A7C15ull;
    return (uint32_t)(h >> 32) & (slots - 1);
}

// The slot holding o, or the empty slot where it would go.
static uint32_t find_slot(const LuaGCWaits* w, const LuaGCObject* o)
{
    uint32_t s = slot_of(o, w->slots);
    while (w->keys[s] && w->keys[s] != o) s = (s + 1) & (w->slots - 1);
    return s;
}

// Doubles the key slots (at least 64), keeping every key's list.
static bool grow_slots(LuaGCWaits* w)
{
    uint32_t slots = w->slots ? w->slots * 2 : 64;
    if (slots > 2 * MAX_WAITS) return false;
    auto keys = static_cast<LuaGCObject**>(calloc(slots, sizeof(LuaGCObject*)));
    auto heads = static_cast<uint32_t*>(calloc(slots, sizeof(uint32_t)));
    if (!keys || !heads) {
        free(keys);
        free(heads);
        return false;
    }
    LuaGCWaits grown = *w;
    grown.keys = keys;
    grown.heads = heads;
    grown.slots = slots;
    for (uint32_t s = 0; s < w->slots; s++) {
        if (!w->keys[s]) continue;
        uint32_t t = find_slot(&grown, w->keys[s]);
        keys[t] = w->keys[s];
        heads[t] = w->heads[s];
    }
    free(w->keys);
    free(w->heads);
    *w = grown;
    return true;
}

static bool grow_entries(LuaGCWaits* w)
{
    uint32_t capacity = w->capacity ? w->capacity * 2 : 256;
    if (capacity > MAX_WAITS) return false;
    if (capacity > luaC_ephemeron_wait_limit) capacity = luaC_ephemeron_wait_limit;
    if (capacity <= w->capacity) return false;
    auto nodes = static_cast<LuaNode**>(realloc(w->nodes, capacity * sizeof(LuaNode*)));
    if (!nodes) return false;
    w->nodes = nodes;
    auto next = static_cast<uint32_t*>(realloc(w->next, capacity * sizeof(uint32_t)));
    if (!next) return false;
    w->next = next;
    w->capacity = capacity;
    return true;
}

bool luaC_waitonkey(LuaGCWaits* w, LuaNode* n)
{
    if (w->refused) return false;
    if ((w->count == w->capacity && !grow_entries(w)) ||
        ((w->used + 1) * 2 > w->slots && !grow_slots(w))) {
        w->refused = true;
        return false;
    }
    const LuaGCObject* key = gcvalue(gkey(n));
    uint32_t s = find_slot(w, key);
    if (!w->keys[s]) {
        w->keys[s] = const_cast<LuaGCObject*>(key);
        w->used++;
    }
    uint32_t e = w->count++;
    w->nodes[e] = n;
    w->next[e] = w->heads[s];
    w->heads[s] = e + 1;
    return true;
}

void luaC_wakekey(LuaGCWaits* w, const LuaGCObject* o)
{
    if (!w->slots) return;
    uint32_t s = find_slot(w, o);
    uint32_t first = w->heads[s];
    if (!w->keys[s] || !first) return;
    // Each list is walked once, when its key is marked.
    uint32_t last = first;
    while (w->next[last - 1]) last = w->next[last - 1];
    w->next[last - 1] = w->ready;
    w->ready = first;
    w->heads[s] = 0;
}

LuaNode* luaC_nextready(LuaGCWaits* w)
{
    if (!w->ready) return nullptr;
    uint32_t e = w->ready - 1;
    w->ready = w->next[e];
    return w->nodes[e];
}

void luaC_freewaits(LuaGCWaits* w)
{
    free(w->keys);
    free(w->heads);
    free(w->nodes);
    free(w->next);
    *w = LuaGCWaits{};
}
