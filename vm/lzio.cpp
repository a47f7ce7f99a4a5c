// Growable byte buffers and the buffered input stream.
#include "vm/lzio.h"

#include <cstring>

#include "vm/lmem.h"

// Sets buffsize only after the reallocation succeeds, so the recorded capacity matches the block;
// a size of 0 releases it, as luaZ_freebuffer uses.
void luaZ_resizebuffer(LuaState* L, LuaMBuffer* b, size_t size)
{
    luaM_reallocvector(L, b->buffer, b->buffsize, size);
    b->buffsize = size;
}

char* luaZ_openspace(LuaState* L, LuaMBuffer* b, size_t n)
{
    // Only grows, never shrinks: asking an empty buffer for 10 bytes gives LUA_MINBUFFER, 32.
    if (n > b->buffsize) {
        if (n < LUA_MINBUFFER) n = LUA_MINBUFFER;
        luaZ_resizebuffer(L, b, n);
    }
    return b->buffer;
}

void luaZ_init(LuaState* L, LuaZIO* z, LuaReader reader, void* data)
{
    z->L = L;
    z->reader = reader;
    z->data = data;
    // With n at 0, the first zgetc goes straight to luaZ_fill.
    z->n = 0;
    z->p = nullptr;
}

int luaZ_fill(LuaZIO* z)
{
    size_t size = 0;
    const char* block = z->reader(z->L, z->data, &size);
    // A null block and an empty block both end the input; n stays 0, so the next read asks the
    // reader again.
    if (block == nullptr || size == 0) {
        z->n = 0;
        return EOZ;
    }
    z->n = size - 1;
    z->p = block + 1;
    return (unsigned char)block[0];
}

size_t luaZ_read(LuaZIO* z, void* b, size_t n)
{
    char* out = static_cast<char*>(b);
    while (n > 0) {
        if (z->n == 0) {
            if (luaZ_fill(z) == EOZ) return n;
            z->n++;   // luaZ_fill took the block's first byte: give it back
            z->p--;
        }
        size_t m = n <= z->n ? n : z->n;
        memcpy(out, z->p, m);
        z->n -= m;
        z->p += m;
        out += m;
        n -= m;
    }
    return 0;
}
