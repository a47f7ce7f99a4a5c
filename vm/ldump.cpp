// Writing precompiled chunks: the format that luaU_undump reads, in its
// fixed little-endian widths whatever the build's own sizes.
#include "vm/lundump.h"

#include "vm/lstate.h"

namespace {

// Serializes a function prototype tree through a caller's writer callback: luaU_dump writes the
// header that luaU_header fills in, then dump_function recurses over the nested prototypes. Every
// byte passes through dump_block, which calls the writer only while DumpState's status is still 0.
// After the writer's first nonzero return the rest of the dump is skipped, and luaU_dump returns
// that status. Integers are written as four little-endian bytes, and string lengths as eight.
struct DumpState {
    LuaState* L;
    LuaWriter writer;
    void* data;
    int status;   // the writer's first failure stops the writing
};

}  // namespace

static void dump_block(DumpState* D, const void* b, size_t size)
{
    if (D->status == 0 && size > 0) D->status = D->writer(D->L, b, size, D->data);
}

static void dump_byte(DumpState* D, int x)
{
    uint8_t b = (uint8_t)x;
    dump_block(D, &b, 1);
}

static void dump_u32(DumpState* D, uint32_t x)
{
    // Least significant byte first: 0x01020304 is written as 04 03 02 01.
    uint8_t b[4] = {(uint8_t)x, (uint8_t)(x >> 8), (uint8_t)(x >> 16), (uint8_t)(x >> 24)};
    dump_block(D, b, 4);
}

// A negative int is written in two's complement, so -1 becomes FF FF FF FF.
static void dump_int(DumpState* D, int x) { dump_u32(D, (uint32_t)x); }

// The length counts the final zero byte, written too; 0 for no string.
static void dump_string(DumpState* D, const LuaString* s)
{
    // For "abc" the length is 4, and the four bytes that follow end with the zero; a null string
    // writes length 0 and nothing after it.
    uint64_t size = s ? (uint64_t)s->len + 1 : 0;
    uint8_t b[8];
    for (int i = 0; i < 8; i++) b[i] = (uint8_t)(size >> (8 * i));
    dump_block(D, b, 8);
    if (s) dump_block(D, getstr(s), s->len + 1);
}

static void dump_function(DumpState* D, const LuaFunctionProto* f)
{
    dump_int(D, f->linedefined);
    dump_int(D, f->lastlinedefined);
    dump_byte(D, f->numparams);
    dump_byte(D, f->is_vararg);
    dump_byte(D, f->maxstacksize);
    dump_int(D, f->sizecode);
    for (int i = 0; i < f->sizecode; i++) dump_u32(D, f->code[i]);

    dump_int(D, f->sizek);
    for (int i = 0; i < f->sizek; i++) {
        const LuaValue* o = &f->k[i];
        // The type tag tells the reader how many bytes follow it; a nil constant writes only the
        // tag.
        dump_byte(D, ttypenv(o));
        switch (ttypenv(o)) {
        case LUA_TBOOLEAN: dump_byte(D, bvalue(o)); break;
        case LUA_TNUMBER: dump_u32(D, (uint32_t)nvalue(o)); break;
        case LUA_TSTRING: dump_string(D, rawtsvalue(o)); break;
        default: break;   // nil
        }
    }
    dump_int(D, f->sizep);
    for (int i = 0; i < f->sizep; i++) dump_function(D, f->p[i]);

    dump_int(D, f->sizeupvalues);
    for (int i = 0; i < f->sizeupvalues; i++) {
        dump_byte(D, f->upvalues[i].instack);
        dump_byte(D, f->upvalues[i].idx);
    }

    dump_string(D, f->source);
    dump_int(D, f->sizelineinfo);
    for (int i = 0; i < f->sizelineinfo; i++) dump_int(D, f->lineinfo[i]);
    dump_int(D, f->sizelocvars);
    for (int i = 0; i < f->sizelocvars; i++) {
        dump_string(D, f->locvars[i].varname);
        dump_int(D, f->locvars[i].startpc);
        dump_int(D, f->locvars[i].endpc);
    }
    // The upvalue count is written a second time, ahead of the names, because the names come after
    // the line and local-variable sections.
    dump_int(D, f->sizeupvalues);
    for (int i = 0; i < f->sizeupvalues; i++) dump_string(D, f->upvalues[i].name);
}

int luaU_dump(LuaState* L, const LuaFunctionProto* f, LuaWriter writer, void* data)
{
    DumpState D{L, writer, data, 0};
    uint8_t h[LUAC_HEADERSIZE];
    luaU_header(h);
    dump_block(&D, h, LUAC_HEADERSIZE);
    dump_function(&D, f);
    return D.status;
}

int lua_dump(LuaState* L, LuaWriter writer, void* data)
{
    const LuaValue* o = L->top - 1;
    // The value at the top must exist; when it is not a Lua closure, 1 is returned and the writer
    // is never called.
    if (!ttisLclosure(o)) return 1;
    return luaU_dump(L, clLvalue(o)->p, writer, data);
}
