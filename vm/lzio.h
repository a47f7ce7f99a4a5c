// Growable byte buffers of the VM (the concatenation buffer, the lexer's
// token buffer) and the buffered input stream the compiler reads.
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

// ---- Input stream ----------------------------------------------------------

// End of input, as a character.
constexpr int EOZ = -1;

struct LuaZIO {
    size_t n;            // bytes left in the current block
    const char* p;       // next byte
    LuaReader reader;
    void* data;          // the reader's data
    LuaState* L;
};

void luaZ_init(LuaState* L, LuaZIO* z, LuaReader reader, void* data);
// Reads the next block and returns its first byte; EOZ at the end of input.
int luaZ_fill(LuaZIO* z);
// The next byte, or EOZ.
inline int zgetc(LuaZIO* z)
{
    if (z->n > 0) {
        z->n--;
        return (unsigned char)*z->p++;
    }
    return luaZ_fill(z);
}
// Reads n bytes into b; returns how many could not be read (0 when all were).
size_t luaZ_read(LuaZIO* z, void* b, size_t n);
