// Loading precompiled chunks.
//
// Every read goes through luaZ_read, so input that ends early is reported,
// never read past. Vectors grow as their elements arrive: a count larger
// than the input behind it ends as "truncated" without allocating for it.
#include "vm/lundump.h"

#include <cstring>

#include "vm/ldo.h"
#include "vm/lfunc.h"
#include "vm/lgc.h"
#include "vm/lmem.h"
#include "vm/lstring.h"

namespace {

struct LoadState {
    LuaState* L;
    LuaZIO* z;
    LuaMBuffer* b;      // string bytes
    const char* name;   // the chunk's name in messages
    int depth;          // nesting of the function being read
};

}  // namespace

void luaU_header(uint8_t h[LUAC_HEADERSIZE])
{
    static const uint8_t header[LUAC_HEADERSIZE] = {
        27, 'L', 'u', 'a',
        0x52,   // version 5.2
        0,      // official format
        1,      // little-endian
        4,      // int
        8,      // string length
        4,      // instruction
        4,      // number
        1,      // numbers are integral
        0x19, 0x93, '\r', '\n', 0x1A, '\n',   // catches text-mode damage
    };
    memcpy(h, header, LUAC_HEADERSIZE);
}

[[noreturn]] static void error(LoadState* S, const char* why)
{
    luaO_pushfstring(S->L, "%s: %s precompiled chunk", S->name, why);
    luaD_throw(S->L, LUA_ERRSYNTAX);
}

static void load_block(LoadState* S, void* b, size_t n)
{
    if (luaZ_read(S->z, b, n) != 0) error(S, "truncated");
}

static uint8_t load_byte(LoadState* S)
{
    uint8_t x;
    load_block(S, &x, 1);
    return x;
}

static uint32_t load_u32(LoadState* S)
{
    uint8_t x[4];
    load_block(S, x, 4);
    return (uint32_t)x[0] | (uint32_t)x[1] << 8 | (uint32_t)x[2] << 16 | (uint32_t)x[3] << 24;
}

// Counts, lines and pc ranges: never negative.
static int load_int(LoadState* S)
{
    int32_t x = (int32_t)load_u32(S);
    if (x < 0) error(S, "corrupted");
    return x;
}

// The string's length counts its final zero byte, which is read but not
// kept; null for length 0.
static LuaString* load_string(LoadState* S)
{
    uint8_t x[8];
    load_block(S, x, 8);
    uint64_t size = 0;
    for (int i = 7; i >= 0; i--) size = size << 8 | x[i];
    if (size == 0) return nullptr;
    if (size > UINT64_MAX - sizeof(LuaString)) luaD_throw(S->L, LUA_ERRMEM);   // could never fit
    // Doubling reads: the buffer only ever holds bytes that arrived. A size
    // beyond what a 32-bit host can hold fails only once that much has
    // arrived, so short input is "truncated" on every host.
    uint64_t have = 0;
    while (have < size) {
        uint64_t want = have < 4096 ? 4096 : 2 * have;
        if (want > size) want = size;
        if (want > SIZE_MAX - sizeof(LuaString)) luaD_throw(S->L, LUA_ERRMEM);
        char* s = luaZ_openspace(S->L, S->b, (size_t)want);
        load_block(S, s + have, (size_t)(want - have));
        have = want;
    }
    return luaS_newlstr(S->L, S->b->buffer, (size_t)size - 1);
}

// Makes room for one more element in a vector that will hold n: grows it
// (doubling, at most to n) with the new elements set to blank, so that the
// collector and luaF_freeproto always see a consistent size.
template <class T> static void reserve(LuaState* L, T*& v, int& size, int n, T blank)
{
    int newsize = size < 16 ? 16 : size > n / 2 ? n : 2 * size;
    if (newsize > n) newsize = n;
    luaM_reallocvector(L, v, (size_t)size, (size_t)newsize);
    for (int i = size; i < newsize; i++) v[i] = blank;
    size = newsize;
}

static void load_function(LoadState* S, LuaFunctionProto* f);

static void load_constants(LoadState* S, LuaFunctionProto* f)
{
    LuaState* L = S->L;
    LuaValue nil;
    setnilvalue(&nil);
    int n = load_int(S);
    for (int i = 0; i < n; i++) {
        if (i == f->sizek) reserve(L, f->k, f->sizek, n, nil);
        LuaValue* o = &f->k[i];
        switch (load_byte(S)) {
        case LUA_TNIL: break;
        case LUA_TBOOLEAN: setbvalue(o, load_byte(S) != 0); break;
        case LUA_TNUMBER: setnvalue(o, (Fix16)load_u32(S)); break;
        case LUA_TSTRING: {
            LuaString* ts = load_string(S);
            if (!ts) error(S, "corrupted");
            setsvalue(o, ts);
            luaC_objbarrier(L, f, ts);
            break;
        }
        default: error(S, "corrupted");
        }
    }
    n = load_int(S);
    for (int i = 0; i < n; i++) {
        if (i == f->sizep) reserve(L, f->p, f->sizep, n, (LuaFunctionProto*)nullptr);
        LuaFunctionProto* p = luaF_newproto(L);
        f->p[i] = p;
        luaC_objbarrier(L, f, p);
        load_function(S, p);
    }
}

static void load_upvalues(LoadState* S, LuaFunctionProto* f)
{
    int n = load_int(S);
    for (int i = 0; i < n; i++) {
        if (i == f->sizeupvalues) reserve(S->L, f->upvalues, f->sizeupvalues, n, LuaUpvalDesc{nullptr, 0, 0});
        f->upvalues[i].instack = load_byte(S);
        f->upvalues[i].idx = load_byte(S);
    }
}

static void load_debug(LoadState* S, LuaFunctionProto* f)
{
    LuaState* L = S->L;
    f->source = load_string(S);
    if (f->source) luaC_objbarrier(L, f, f->source);
    int n = load_int(S);
    for (int i = 0; i < n; i++) {
        if (i == f->sizelineinfo) reserve(L, f->lineinfo, f->sizelineinfo, n, 0);
        f->lineinfo[i] = (int32_t)load_u32(S);
    }
    n = load_int(S);
    for (int i = 0; i < n; i++) {
        if (i == f->sizelocvars) reserve(L, f->locvars, f->sizelocvars, n, LuaLocVar{nullptr, 0, 0});
        LuaString* name = load_string(S);
        if (!name) error(S, "corrupted");
        f->locvars[i].varname = name;
        luaC_objbarrier(L, f, name);
        f->locvars[i].startpc = load_int(S);
        f->locvars[i].endpc = load_int(S);
    }
    // One name per upvalue at most: there is nowhere to put more.
    n = load_int(S);
    if (n > f->sizeupvalues) error(S, "corrupted");
    for (int i = 0; i < n; i++) {
        LuaString* name = load_string(S);
        f->upvalues[i].name = name;
        if (name) luaC_objbarrier(L, f, name);
    }
}

static void load_function(LoadState* S, LuaFunctionProto* f)
{
    // The compiler never nests deeper; a deeper chunk is not one of ours.
    if (++S->depth > LUAI_MAXCCALLS) error(S, "corrupted");
    f->linedefined = load_int(S);
    f->lastlinedefined = load_int(S);
    f->numparams = load_byte(S);
    f->is_vararg = load_byte(S);
    f->maxstacksize = load_byte(S);
    int n = load_int(S);
    for (int i = 0; i < n; i++) {
        if (i == f->sizecode) reserve(S->L, f->code, f->sizecode, n, (LuaInstruction)0);
        f->code[i] = load_u32(S);
    }
    load_constants(S, f);
    load_upvalues(S, f);
    load_debug(S, f);
    S->depth--;
}

// The first byte is known to be 27. A short header is "truncated"; else the
// first field that differs names the fault.
static void load_header(LoadState* S)
{
    uint8_t want[LUAC_HEADERSIZE], got[LUAC_HEADERSIZE];
    luaU_header(want);
    got[0] = want[0];
    load_block(S, got + 1, LUAC_HEADERSIZE - 1);
    if (memcmp(got, want, 4) != 0) error(S, "not a");
    if (memcmp(got + 4, want + 4, 2) != 0) error(S, "version mismatch in");
    if (memcmp(got + 6, want + 6, 6) != 0) error(S, "incompatible");
    if (memcmp(got + 12, want + 12, 6) != 0) error(S, "corrupted");
}

LuaLClosure* luaU_undump(LuaState* L, LuaZIO* z, LuaMBuffer* buff, const char* name)
{
    LoadState S{L, z, buff, name, 0};
    if (*name == '@' || *name == '=') S.name = name + 1;
    else if (*name == 27) S.name = "binary string";
    load_header(&S);
    LuaLClosure* cl = luaF_newLclosure(L, 1);
    setclLvalue(L->top, cl);   // anchored on the stack
    incr_top(L);
    cl->p = luaF_newproto(L);
    load_function(&S, cl->p);
    if (cl->p->sizeupvalues > 1) {
        LuaFunctionProto* p = cl->p;
        cl = luaF_newLclosure(L, p->sizeupvalues);
        cl->p = p;
        setclLvalue(L->top - 1, cl);
    }
    return cl;
}
