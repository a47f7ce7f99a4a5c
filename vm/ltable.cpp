// Tables: array part for the integer keys 1..sizearray, hash part of nodes
// chained from their main positions (collisions moved with a last-free
// pointer walking down).
#include "vm/ltable.h"

#include <cstdio>
#include <cstring>

#include "vm/ldebug.h"
#include "vm/lgc.h"
#include "vm/lmem.h"
#include "vm/lstate.h"
#include "vm/lstring.h"
#include "vm/lvm.h"

// Largest log2 of a node count; bands of integer keys counted by rehash.
constexpr int MAXHBITS = 30;
constexpr int MAXABITS = 31;
// Node moves of a rehash that each free node it makes pays for.
constexpr int REHASH_FREE_MOVES = 64;

LuaNode luaH_dummynode_ = {{{nullptr}, LUA_TNIL}, {{nullptr}, LUA_TNIL}, nullptr};

// The array index of an integer key (1..32767), else 0.
static int arrayindex(const LuaValue* key)
{
    if (!ttisnumber(key)) return 0;
    Fix16 n = nvalue(key);
    return (n & 0xFFFF) == 0 && n > 0 ? n >> 16 : 0;
}

static LuaNode* hashmod(const LuaTable* t, uint32_t n)
{
    return &t->node[n % (uint32_t)((sizenode(t) - 1) | 1)];
}

static LuaNode* hashpow2(const LuaTable* t, uint32_t n)
{
    return &t->node[lmod(n, (uint32_t)sizenode(t))];
}

static LuaNode* hashnum(const LuaTable* t, Fix16 n)
{
    if (n == INT32_MIN) return &t->node[0];
    return hashmod(t, n < 0 ? 0u - (uint32_t)n : (uint32_t)n);
}

static LuaNode* hashptr(const LuaTable* t, const void* p)
{
    return hashmod(t, (uint32_t)(uintptr_t)p);
}

static LuaNode* mainposition(const LuaTable* t, const LuaValue* key)
{
    switch (ttype(key)) {
    case LUA_TNUMBER: return hashnum(t, nvalue(key));
    case LUA_TLNGSTR: {
        LuaString* s = rawtsvalue(key);
        if (s->extra == 0) {   // hashed on first use as a key
            s->hash = luaS_hash(getstr(s), s->len, s->hash);
            s->extra = 1;
        }
        return hashpow2(t, s->hash);
    }
    case LUA_TSHRSTR: return hashpow2(t, rawtsvalue(key)->hash);
    case LUA_TBOOLEAN: return hashpow2(t, (uint32_t)bvalue(key));
    case LUA_TLIGHTUSERDATA: return hashptr(t, pvalue(key));
    case LUA_TLCF:
    case LUA_TFASTF: return hashptr(t, reinterpret_cast<const void*>(fvalue(key)));
    default: return hashptr(t, gcvalue(key));
    }
}

// ---- Lookup ----------------------------------------------------------------

const LuaValue* luaH_getint(LuaTable* t, int n)
{
    // The key is n's integer part in 16.16, so n wraps at 16 bits: an n
    // beyond 32767 names the same slot as its wrapped key, in the array
    // part too (else a wrapped key would be added again to the hash part).
    n = (int16_t)n;
    if ((unsigned)n - 1u < (unsigned)t->sizearray) return &t->array[n - 1];
    Fix16 k = (Fix16)((uint32_t)n << 16);
    int walked = 0;
    for (LuaNode* p = hashnum(t, k); p; p = p->next) {
        walked++;
        if (ttisnumber(gkey(p)) && nvalue(gkey(p)) == k) {
            lua_owe_walk(walked);
            return gval(p);
        }
    }
    lua_owe_walk(walked);
    return luaO_nilobject();
}

// The bytes memcmp reads to compare a long-string key with a node's key.
static int64_t comparedbytes(const LuaValue* nodekey, const LuaString* key)
{
    if (!ttislngstring(nodekey)) return 0;
    const LuaString* s = rawtsvalue(nodekey);
    return s != key && s->len == key->len ? (int64_t)key->len : 0;
}

// A long-string key: the walk owes for long chains and long texts alike.
static const LuaValue* getlngstr(LuaTable* t, const LuaValue* key)
{
    LuaString* s = rawtsvalue(key);
    int walked = 0;
    int64_t bytes = 0;
    for (LuaNode* n = mainposition(t, key); n; n = n->next) {
        walked++;
        bytes += comparedbytes(gkey(n), s);
        if (ttislngstring(gkey(n)) && luaS_eqlngstr(rawtsvalue(gkey(n)), s)) {
            lua_owe_host_work(walked, bytes);
            return gval(n);
        }
    }
    lua_owe_host_work(walked, bytes);
    return luaO_nilobject();
}

const LuaValue* luaH_get(LuaTable* t, const LuaValue* key)
{
    switch (ttype(key)) {
    case LUA_TNIL: return luaO_nilobject();
    case LUA_TSHRSTR: return luaH_getstr(t, rawtsvalue(key));
    case LUA_TLNGSTR: return getlngstr(t, key);
    case LUA_TNUMBER: {
        int k = arrayindex(key);
        if (k) return luaH_getint(t, k);
        [[fallthrough]];
    }
    default: {
        int walked = 0;
        for (LuaNode* n = mainposition(t, key); n; n = n->next) {
            walked++;
            if (luaV_rawequalobj(gkey(n), key)) {
                lua_owe_walk(walked);
                return gval(n);
            }
        }
        lua_owe_walk(walked);
        return luaO_nilobject();
    }
    }
}

// ---- Sizes -----------------------------------------------------------------

static void setarrayvector(LuaState* L, LuaTable* t, int size)
{
    luaM_reallocvector(L, t->array, (size_t)t->sizearray, (size_t)size);
    for (int i = t->sizearray; i < size; i++) setnilvalue(&t->array[i]);
    t->sizearray = size;
}

static void setnodevector(LuaState* L, LuaTable* t, int size)
{
    if (size == 0) {
        t->node = &luaH_dummynode_;
        t->lsizenode = 0;
        t->lastfree = nullptr;   // marks the dummy node
        return;
    }
    int lsize = luaO_ceillog2((unsigned)size);
    if (lsize > MAXHBITS) luaG_runerror(L, "table overflow");
    size = twoto(lsize);
    LuaNode* node = luaM_newvector<LuaNode>(L, (size_t)size);
    for (int i = 0; i < size; i++) {
        node[i].next = nullptr;
        setnilvalue(&node[i].i_key);
        setnilvalue(&node[i].i_val);
    }
    t->node = node;
    t->lsizenode = (uint8_t)lsize;
    t->lastfree = node + size;   // every node is free
}

void luaH_resize(LuaState* L, LuaTable* t, int nasize, int nhsize)
{
    LuaNode* nold = t->node;
    int oldhsize = isdummy(t) ? 0 : sizenode(t);
    if (nasize > t->sizearray) setarrayvector(L, t, nasize);
    setnodevector(L, t, nhsize);
    for (int j = oldhsize - 1; j >= 0; j--) {
        LuaNode* old = nold + j;
        if (!ttisnil(gval(old))) *luaH_set(L, t, gkey(old)) = *gval(old);
    }
    if (oldhsize) luaM_freearray(L, nold, (size_t)oldhsize);
}

void luaH_resizearray(LuaState* L, LuaTable* t, int nasize)
{
    luaH_resize(L, t, nasize, isdummy(t) ? 0 : sizenode(t));
}

// Counts an integer key into its band; returns 1 when it is one.
static int countint(const LuaValue* key, int* nums)
{
    int k = arrayindex(key);
    if (!k) return 0;
    nums[luaO_ceillog2((unsigned)k)]++;
    return 1;
}

static int numusearray(const LuaTable* t, int* nums)
{
    int ause = 0;
    int i = 1;
    for (int lg = 0, ttlg = 1; lg <= MAXABITS; lg++, ttlg *= 2) {
        int lim = ttlg < t->sizearray ? ttlg : t->sizearray;
        if (i > lim) break;
        int lc = 0;
        for (; i <= lim; i++)
            if (!ttisnil(&t->array[i - 1])) lc++;
        nums[lg] += lc;
        ause += lc;
        if (ttlg > INT32_MAX / 2) break;
    }
    return ause;
}

static int numusehash(const LuaTable* t, int* nums, int* pnasize)
{
    int totaluse = 0, ause = 0;
    for (int i = sizenode(t) - 1; i >= 0; i--) {
        LuaNode* n = &t->node[i];
        if (!ttisnil(gval(n))) {
            ause += countint(gkey(n), nums);
            totaluse++;
        }
    }
    *pnasize += ause;
    return totaluse;
}

// The largest power of two n such that more than half of 1..n would be in
// use; returns how many integer keys go to the array part.
static int computesizes(const int* nums, int* narray)
{
    int a = 0, na = 0, n = 0;
    for (int i = 0, twotoi = 1; twotoi / 2 < *narray; i++, twotoi *= 2) {
        if (nums[i] > 0) {
            a += nums[i];
            if (a > twotoi / 2) {
                n = twotoi;
                na = a;
            }
        }
        if (a == *narray) break;   // every integer key counted
    }
    *narray = n;
    return na;
}

// The node count a hash part of n entries gets.
static int nodecount(int n)
{
    return n > 0 ? twoto(luaO_ceillog2((unsigned)n)) : 0;
}

static void rehash(LuaState* L, LuaTable* t, const LuaValue* ek)
{
    int nums[MAXABITS + 1] = {};
    int nasize = numusearray(t, nums);
    int totaluse = nasize;
    int hashuse = numusehash(t, nums, &nasize);
    totaluse += hashuse;
    nasize += countint(ek, nums);
    totaluse++;
    int na = computesizes(nums, &nasize);
    // A rehash that does not grow the table comes from a full hash part
    // whose deleted keys still hold their nodes. The free nodes it makes
    // pay for its moves, as many as REHASH_FREE_MOVES each, for the
    // insertions they take before the next rehash; moves past that owe
    // cycles as a long walk does. So a table that always has a few free
    // nodes costs nothing extra, while one kept full, where deleting one key
    // and adding another rebuilds it at every step, pays for each rebuild.
    // A growing rehash is paid for by the insertions that filled the table.
    int oldhsize = isdummy(t) ? 0 : sizenode(t);
    int newhsize = nodecount(totaluse - na);
    if (nasize <= t->sizearray && newhsize <= oldhsize) {
        int64_t free_moves = (int64_t)REHASH_FREE_MOVES * (newhsize - (totaluse - na));
        if (hashuse > free_moves) lua_owe_walk((int)(hashuse - free_moves));
    }
    luaH_resize(L, t, nasize, totaluse - na);
}

// ---- Insertion -------------------------------------------------------------

LuaTable* luaH_new(LuaState* L)
{
    LuaTable* t = gco2t(luaC_newobj(L, LUA_TTABLE, sizeof(LuaTable), nullptr, 0));
    t->metatable = nullptr;
    t->flags = 0xFF;
    t->array = nullptr;
    t->sizearray = 0;
    t->gclist = nullptr;
    setnodevector(L, t, 0);
    return t;
}

void luaH_free(LuaState* L, LuaTable* t)
{
    if (!isdummy(t)) luaM_freearray(L, t->node, (size_t)sizenode(t));
    luaM_freearray(L, t->array, (size_t)t->sizearray);
    luaM_free(L, t, sizeof(LuaTable));
}

static LuaNode* getfreepos(LuaTable* t)
{
    while (t->lastfree > t->node) {
        t->lastfree--;
        if (ttisnil(gkey(t->lastfree))) return t->lastfree;
    }
    return nullptr;
}

LuaValue* luaH_newkey(LuaState* L, LuaTable* t, const LuaValue* key)
{
    if (ttisnil(key)) luaG_runerror(L, "table index is nil");
    LuaNode* mp = mainposition(t, key);
    if (!ttisnil(gval(mp)) || isdummy(t)) {
        LuaNode* f = getfreepos(t);
        if (!f) {
            rehash(L, t, key);
            return luaH_set(L, t, key);
        }
        LuaNode* othern = mainposition(t, gkey(mp));
        if (othern != mp) {
            // The colliding node is out of its main position: move it to
            // the free node and take its place.
            int walked = 1;
            for (; othern->next != mp; walked++) othern = othern->next;
            lua_owe_walk(walked);
            othern->next = f;
            *f = *mp;
            mp->next = nullptr;
            setnilvalue(gval(mp));
        } else {
            f->next = mp->next;
            mp->next = f;
            mp = f;
        }
    }
    *gkey(mp) = *key;
    luaC_barrierback(L, t, key);
    return gval(mp);
}

LuaValue* luaH_set(LuaState* L, LuaTable* t, const LuaValue* key)
{
    const LuaValue* p = luaH_get(t, key);
    if (p != luaO_nilobject()) return const_cast<LuaValue*>(p);
    return luaH_newkey(L, t, key);
}

LuaValue* luaH_setint(LuaState* L, LuaTable* t, int n)
{
    const LuaValue* p = luaH_getint(t, n);
    if (p != luaO_nilobject()) return const_cast<LuaValue*>(p);
    LuaValue k;
    setnvalue(&k, (Fix16)((uint32_t)n << 16));
    return luaH_newkey(L, t, &k);
}

// ---- Traversal -------------------------------------------------------------

// Index of a key in the traversal order: 0 for nil, 1..sizearray for the
// array part, beyond for nodes.
static int findindex(LuaState* L, LuaTable* t, const LuaValue* key)
{
    if (ttisnil(key)) return 0;
    int i = arrayindex(key);
    if (i && i <= t->sizearray) return i;
    int walked = 0;
    int64_t bytes = 0;
    for (LuaNode* n = mainposition(t, key); n; n = n->next) {
        walked++;
        if (ttislngstring(key)) bytes += comparedbytes(gkey(n), rawtsvalue(key));
        // A dead key still matches the object it was.
        if (luaV_rawequalobj(gkey(n), key) ||
            (ttisdeadkey(gkey(n)) && iscollectable(key) && gcvalue(gkey(n)) == gcvalue(key))) {
            lua_owe_host_work(walked, bytes);
            return (int)(n - t->node) + 1 + t->sizearray;
        }
    }
    luaG_runerror(L, "invalid key to 'next'");
}

// The empty slots and nodes a step skips owe cycles as a long chain walk
// does: a walk over a sparse table costs console time, not host time.
int luaH_next(LuaState* L, LuaTable* t, LuaValue* key)
{
    int i = findindex(L, t, key);
    int start = i;
    for (; i < t->sizearray; i++) {
        if (!ttisnil(&t->array[i])) {
            lua_owe_walk(i - start);
            setnvalue(key, (Fix16)((uint32_t)(i + 1) << 16));
            key[1] = t->array[i];
            return 1;
        }
    }
    for (i -= t->sizearray; i < sizenode(t); i++) {
        LuaNode* n = &t->node[i];
        if (!ttisnil(gval(n))) {
            lua_owe_walk(i + t->sizearray - start);
            key[0] = *gkey(n);
            key[1] = *gval(n);
            return 1;
        }
    }
    lua_owe_walk(sizenode(t) + t->sizearray - start);
    return 0;
}

int luaH_next_voleta_all(LuaState* L, LuaTable* t, LuaValue* key)
{
    return luaH_next(L, t, key);
}

// ---- Border ----------------------------------------------------------------

// Linear scans stop after this many probes, which cover every key pattern.
constexpr int MAX_LINEAR_PROBES = 65536;

static int unbound_search(LuaTable* t, unsigned j)
{
    unsigned i = j;
    j++;
    while (!ttisnil(luaH_getint(t, (int)j))) {
        i = j;
        if (j > (unsigned)(INT32_MAX - 2) / 2) {
            // Doubling would overflow: scan from 1, bounded.
            int k = 1;
            while (k <= MAX_LINEAR_PROBES && !ttisnil(luaH_getint(t, k))) k++;
            return k - 1;
        }
        j *= 2;
    }
    while (j - i > 1) {
        unsigned m = (i + j) / 2;
        if (ttisnil(luaH_getint(t, (int)m))) j = m;
        else i = m;
    }
    return (int)i;
}

int luaH_getn(LuaTable* t)
{
    unsigned j = (unsigned)t->sizearray;
    if (j > 0 && ttisnil(&t->array[j - 1])) {
        unsigned i = 0;
        while (j - i > 1) {
            unsigned m = (i + j) / 2;
            if (ttisnil(&t->array[m - 1])) j = m;
            else i = m;
        }
        return (int)i;
    }
    if (isdummy(t)) return (int)j;
    return unbound_search(t, j);
}

void print_table_state(LuaTable* t)
{
    for (int i = 0; i < t->sizearray; i++)
        printf("  table el %d: %s\n", i, ttisnil(&t->array[i]) ? "-" : "!nill");
}
