// Strings: the string table of interned short strings, long strings, userdata.
#include "vm/lstring.h"

#include <cstring>

#include "vm/lgc.h"
#include "vm/lmem.h"
#include "vm/lstate.h"

// Hashes from the last byte backwards in steps of l/32+1, so long texts cost about 32 bytes at
// most; for l = 100 the step is 4 and bytes 100, 96, …, 4 are mixed in (25 bytes). With l = 0 the
// loop never runs and the result is seed itself.
uint32_t luaS_hash(const char* str, size_t l, uint32_t seed)
{
    uint32_t h = seed ^ (uint32_t)l;
    size_t step = (l >> 5) + 1;
    for (size_t i = l; i >= step; i -= step)
        h ^= (h << 5) + (h >> 2) + (uint8_t)str[i - 1];
    return h;
}

int luaS_eqlngstr(LuaString* a, LuaString* b)
{
    // Same object is the quick case; otherwise the lengths must match before memcmp reads any
    // bytes.
    return a == b || (a->len == b->len && memcmp(getstr(a), getstr(b), a->len) == 0);
}

int luaS_eqstr(LuaString* a, LuaString* b)
{
    // Short strings are interned, so for them identity is equality; a short and a long string are
    // never equal.
    return a->tt == b->tt && (a->tt == LUA_TSHRSTR ? a == b : luaS_eqlngstr(a, b));
}

// Moves every string of the table into buckets of size n (n may be smaller
// than the table's; the strings then all fit below n).
static void rehash(LuaStringTable* tb, int n)
{
    // Strings are unlinked into one list before any are placed, so the same array can serve both a
    // grow and a shrink without losing a chain.
    LuaGCObject* all = nullptr;
    for (int i = 0; i < tb->size; i++) {
        LuaGCObject* p = tb->hash[i];
        tb->hash[i] = nullptr;
        while (p) {
            LuaGCObject* next = p->next;
            p->next = all;
            all = p;
            p = next;
        }
    }
    // Buckets beyond the old size are fresh memory from the reallocation and must be nulled before
    // use.
    for (int i = tb->size; i < n; i++) tb->hash[i] = nullptr;
    while (all) {
        LuaGCObject* next = all->next;
        uint32_t h = lmod(gco2ts(all)->hash, (uint32_t)n);
        all->next = tb->hash[h];
        tb->hash[h] = all;
        all = next;
    }
}

void luaS_resize(LuaState* L, int newsize)
{
    LuaStringTable* tb = &G(L)->strt;
    if (newsize > tb->size) {
        luaM_reallocvector(L, tb->hash, (size_t)tb->size, (size_t)newsize);
        rehash(tb, newsize);
        tb->size = newsize;
    } else if (newsize < tb->size) {
        // Strings are moved below newsize first, so the shrink frees only empty buckets.
        int oldsize = tb->size;
        rehash(tb, newsize);
        tb->size = newsize;
        void* block = tb->hash;
        if (!luaM_tryshrink_(L, &block, oldsize * sizeof(LuaGCObject*), newsize * sizeof(LuaGCObject*))) {
            tb->size = oldsize;   // keep the old buckets, spread again
            rehash(tb, oldsize);
            return;
        }
        tb->hash = static_cast<LuaGCObject**>(block);
    }
}

// A string object of l bytes, terminated; the caller writes the text.
static LuaString* createstrobj(LuaState* L, size_t l, int tag, uint32_t h, LuaGCObject** list)
{
    LuaString* ts = gco2ts(luaC_newobj(L, tag, sizestring(l), list, 0));
    ts->len = l;
    ts->hash = h;
    ts->extra = 0;
    getstr(ts)[l] = 0;
    return ts;
}

static LuaString* internshrstr(LuaState* L, const char* str, size_t l)
{
    LuaSharedState* g = G(L);
    uint32_t h = luaS_hash(str, l, g->seed);
    int walked = 0;
    // The chain length walked is charged through lua_owe_walk, hit or miss.
    for (LuaGCObject* o = g->strt.hash[lmod(h, (uint32_t)g->strt.size)]; o; o = o->next) {
        LuaString* ts = gco2ts(o);
        walked++;
        if (ts->hash == h && ts->len == l && memcmp(str, getstr(ts), l) == 0) {
            // A string not yet swept is made live again, so the returned pointer survives the
            // sweep.
            if (isdead(g, o)) changewhite(o);   // dead but not collected yet
            lua_owe_walk(walked);
            return ts;
        }
    }
    lua_owe_walk(walked);
    // The table doubles once it holds as many strings as buckets; the INT_MAX / 2 cap keeps the
    // size from overflowing.
    if (g->strt.nuse >= (uint32_t)g->strt.size && g->strt.size <= INT_MAX / 2)
        luaS_resize(L, g->strt.size * 2);
    // The bucket is found again because the resize may have changed the size.
    LuaGCObject** list = &g->strt.hash[lmod(h, (uint32_t)g->strt.size)];
    LuaString* ts = createstrobj(L, l, LUA_TSHRSTR, h, list);
    memcpy(getstr(ts), str, l);
    g->strt.nuse++;
    return ts;
}

LuaString* luaS_newlstr(LuaState* L, const char* str, size_t l)
{
    // Long strings are never interned: each call makes a new object.
    if (l <= LUAI_MAXSHORTLEN) return internshrstr(L, str, l);
    LuaString* ts = luaS_newlngstr(L, l);
    memcpy(getstr(ts), str, l);
    return ts;
}

LuaString* luaS_newlngstr(LuaState* L, size_t l)
{
    // Keeps sizestring(l) from wrapping around SIZE_MAX.
    if (l + 1 > SIZE_MAX - sizeof(LuaString)) luaM_toobig(L);
    // The seed is stored as the hash; mainposition in ltable.cpp hashes the text on first use as a
    // key, marking it with extra.
    return createstrobj(L, l, LUA_TLNGSTR, G(L)->seed, nullptr);
}

LuaString* luaS_new(LuaState* L, const char* str)
{
    return luaS_newlstr(L, str, strlen(str));
}

LuaUserdata* luaS_newudata(LuaState* L, size_t s, LuaTable* e)
{
    if (s > SIZE_MAX - sizeof(LuaUserdata)) luaM_toobig(L);
    LuaUserdata* u = gco2u(luaC_newobj(L, LUA_TUSERDATA, sizeof(LuaUserdata) + s, nullptr, 0));
    u->len = s;
    u->metatable = nullptr;
    u->env = e;
    return u;
}
