// The compile entry: a chunk's text (or precompiled form) into a closure,
// run protected so that a failed compilation frees its scratch memory.
#include <cstring>

#include "vm/ldo.h"
#include "vm/lfunc.h"
#include "vm/lgc.h"
#include "vm/lmem.h"
#include "vm/lparser.h"
#include "vm/lundump.h"

namespace {

// Shared between luaD_protectedparser, which sets it up and frees its buffers, and f_parser, which
// runs under protection and fills them.
struct SParser {
    LuaZIO* z;
    LuaMBuffer buff;   // the lexer's token buffer
    LuaDyndata dyd;    // the parser's lists
    const char* mode;
    const char* name;
};

}  // namespace

// A null mode lets either kind load; otherwise the first letter of x must appear in mode, so mode
// "t" rejects a binary chunk with a syntax error.
static void checkmode(LuaState* L, const char* mode, const char* x)
{
    if (mode && strchr(mode, x[0]) == nullptr) {
        luaO_pushfstring(L, "attempt to load a %s chunk (mode is '%s')", x, mode);
        luaD_throw(L, LUA_ERRSYNTAX);
    }
}

static void f_parser(LuaState* L, void* ud)
{
    SParser* p = static_cast<SParser*>(ud);
    // The first byte picks the reader; it is consumed here, so the text parser is handed it as c.
    int c = zgetc(p->z);
    LuaLClosure* cl;
    if (c == 27) {
        checkmode(L, p->mode, "binary");
        cl = luaU_undump(L, p->z, &p->buff, p->name);
    } else {
        checkmode(L, p->mode, "text");
        cl = luaY_parser(L, p->z, &p->buff, &p->dyd, p->name, c);
    }
    // Each upvalue slot gets a fresh upvalue, with a write barrier because cl may already be
    // marked by the collector.
    for (int i = 0; i < cl->nupvalues; i++) {
        LuaUpval* up = luaF_newupval(L);
        cl->upvals[i] = up;
        luaC_objbarrier(L, cl, up);
    }
}

int luaD_protectedparser(LuaState* L, LuaZIO* z, const char* name, const char* mode)
{
    SParser p;
    L->nny++;   // no yield while compiling
    p.z = z;
    p.name = name;
    p.mode = mode;
    // Null with size zero, so the frees below do nothing if compilation fails before these lists
    // grow.
    p.dyd.actvar.arr = nullptr;
    p.dyd.actvar.size = 0;
    p.dyd.gt.arr = nullptr;
    p.dyd.gt.size = 0;
    p.dyd.label.arr = nullptr;
    p.dyd.label.size = 0;
    luaZ_initbuffer(&p.buff);
    int status = luaD_pcall(L, f_parser, &p, savestack(L, L->top), L->errfunc);
    // Runs on success and failure alike, once the protected call has returned.
    luaZ_freebuffer(L, &p.buff);
    luaM_freearray(L, p.dyd.actvar.arr, (size_t)p.dyd.actvar.size);
    luaM_freearray(L, p.dyd.gt.arr, (size_t)p.dyd.gt.size);
    luaM_freearray(L, p.dyd.label.arr, (size_t)p.dyd.label.size);
    L->nny--;
    return status;
}
