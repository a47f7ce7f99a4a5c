// Growable byte buffers of the VM (the concatenation buffer, the lexer's
// token buffer).
#pragma once

#include "vm/lobject.h"

constexpr size_t LUA_MINBUFFER = 32;

struct LuaMBuffer {
    char* buffer;
    size_t n;          // bytes in use
    size_t buffsize;   // capacity
};

inline void luaZ_initbuffer(LuaMBuffer* b)
{
    b->buffer = nullptr;
    b->n = 0;
    b->buffsize = 0;
}
// Grows the buffer to at least n bytes (at least LUA_MINBUFFER); returns it.
char* luaZ_openspace(LuaState* L, LuaMBuffer* b, size_t n);
// Resizes the buffer to exactly size bytes.
void luaZ_resizebuffer(LuaState* L, LuaMBuffer* b, size_t size);
inline void luaZ_freebuffer(LuaState* L, LuaMBuffer* b) { luaZ_resizebuffer(L, b, 0); }
