// Memory: every block of a VM goes through its allocation hook here.
#include "vm/lmem.h"

#include <cstdlib>

#include "vm/ldebug.h"
#include "vm/ldo.h"
#include "vm/lgc.h"
#include "vm/lstate.h"

// The smallest size a grown vector gets: sizes 0 through 3 all grow straight to 4.
constexpr int MINSIZEARRAY = 4;

void* luaM_growaux_(LuaState* L, void* block, int* size, size_t size_elem, int limit,
                    const char* what)
{
    int newsize;
    // From half the limit on, doubling would pass it, so the vector grows to the limit itself.
    // With limit 100, size 60 grows to 100, and size 100 raises the error.
    if (*size >= limit / 2) {
        if (*size >= limit) luaG_runerror(L, "too many %s (limit is %I)", what, limit);
        newsize = limit;
    } else {
        newsize = *size * 2;
        if (newsize < MINSIZEARRAY) newsize = MINSIZEARRAY;
    }
    // Keeps newsize * size_elem from wrapping size_t before the block is resized.
    if ((size_t)newsize + 1 > SIZE_MAX / size_elem) luaM_toobig(L);
    void* newblock = luaM_realloc_(L, block, (size_t)*size * size_elem, (size_t)newsize * size_elem);
    *size = newsize;
    return newblock;
}

void luaM_toobig(LuaState* L)
{
    luaG_runerror(L, "memory allocation error: block too big");
}

void* luaM_realloc_(LuaState* L, void* block, size_t osize, size_t nsize)
{
    LuaSharedState* g = G(L);
    // A new block passes an object kind or 0 as osize, not a size, so the debt counts its old size
    // as 0.
    size_t realosize = block ? osize : 0;
    void* newblock = g->frealloc(g->ud, block, osize, nsize);
    if (newblock == nullptr && nsize > 0) {
        // A refused shrink keeps the old block, which still holds the data;
        // the collector shrinks things itself and must not re-enter here.
        if (block && nsize < osize) return block;
        // While the collector is stopped, no emergency collection is tried and the memory error is
        // raised at once.
        if (!g->gcrunning) luaD_throw(L, LUA_ERRMEM);
        luaC_fullgc(L, 1);
        newblock = g->frealloc(g->ud, block, osize, nsize);
        if (newblock == nullptr) luaD_throw(L, LUA_ERRMEM);
    }
    // The debt moves by the net change in size, so a free lowers it by the whole block.
    g->GCdebt += (ptrdiff_t)nsize - (ptrdiff_t)realosize;
    return newblock;
}

bool luaM_tryshrink_(LuaState* L, void** block, size_t osize, size_t nsize)
{
    LuaSharedState* g = G(L);
    void* newblock = g->frealloc(g->ud, *block, osize, nsize);
    if (newblock == nullptr && nsize > 0) return false;
    // Only existing blocks are shrunk here, so osize is a true size and is charged as it stands.
    g->GCdebt += (ptrdiff_t)nsize - (ptrdiff_t)osize;
    *block = newblock;
    return true;
}

void* l_alloc(void*, void* block, size_t, size_t nsize)
{
    // Size 0 frees the block and returns null; otherwise realloc, which allocates fresh when block
    // is null.
    if (nsize == 0) {
        free(block);
        return nullptr;
    }
    return realloc(block, nsize);
}
