// Growable byte buffers.
#include "vm/lzio.h"

#include "vm/lmem.h"

void luaZ_resizebuffer(LuaState* L, LuaMBuffer* b, size_t size)
{
    luaM_reallocvector(L, b->buffer, b->buffsize, size);
    b->buffsize = size;
}

char* luaZ_openspace(LuaState* L, LuaMBuffer* b, size_t n)
{
    if (n > b->buffsize) {
        if (n < LUA_MINBUFFER) n = LUA_MINBUFFER;
        luaZ_resizebuffer(L, b, n);
    }
    return b->buffer;
}
