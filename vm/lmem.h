// Memory: the only path from the VM to its allocation hook.
//
// A new object passes its kind (LUA_TSTRING .. LUA_TUPVAL) as the old size;
// every other new block passes 0; an existing block passes its true size.
#pragma once

#include <climits>
#include <cstddef>

#include "vm/lobject.h"

// Allocates, grows, shrinks or frees (nsize 0) a block and moves the debt.
// A refused request runs an emergency collection and retries once, then
// raises the memory error; a refused shrink keeps the old block.
void* luaM_realloc_(LuaState* L, void* block, size_t osize, size_t nsize);
// Grows a vector to twice its size (at least 4), capped at limit; raises
// "too many %s (limit is %d)" when it already is at the limit.
void* luaM_growaux_(LuaState* L, void* block, int* size, size_t size_elem, int limit,
                    const char* what);
// Shrinks a block without collecting or raising: false (block kept, its
// size unchanged) when the hook refuses.
bool luaM_tryshrink_(LuaState* L, void** block, size_t osize, size_t nsize);
// Raises "memory allocation error: block too big".
[[noreturn]] void luaM_toobig(LuaState* L);
// The C library's allocator, with the hook's signature.
void* l_alloc(void* ud, void* block, size_t osize, size_t nsize);

inline void luaM_free(LuaState* L, void* block, size_t size) { luaM_realloc_(L, block, size, 0); }
inline void* luaM_newobject(LuaState* L, int kind, size_t size) { return luaM_realloc_(L, nullptr, kind, size); }

template <class T> inline T* luaM_newvector(LuaState* L, size_t n)
{
    if (n + 1 > SIZE_MAX / sizeof(T)) luaM_toobig(L);
    return static_cast<T*>(luaM_realloc_(L, nullptr, 0, n * sizeof(T)));
}

template <class T> inline void luaM_reallocvector(LuaState* L, T*& v, size_t oldn, size_t n)
{
    if (n + 1 > SIZE_MAX / sizeof(T)) luaM_toobig(L);
    v = static_cast<T*>(luaM_realloc_(L, v, oldn * sizeof(T), n * sizeof(T)));
}

template <class T> inline void luaM_freearray(LuaState* L, T* v, size_t n)
{
    luaM_realloc_(L, v, n * sizeof(T), 0);
}

// Makes room for element nelems of a vector of size elements.
template <class T>
inline void luaM_growvector(LuaState* L, T*& v, int nelems, int& size, int limit, const char* what)
{
    if (nelems + 1 > size) v = static_cast<T*>(luaM_growaux_(L, v, &size, sizeof(T), limit, what));
}
