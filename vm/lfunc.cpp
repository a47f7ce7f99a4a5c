// Prototypes, closures and upvalues.
#include "vm/lfunc.h"

#include "vm/lgc.h"
#include "vm/lmem.h"
#include "vm/lstate.h"

// Creates and frees prototypes, C and Lua closures, and upvalues, all allocated through
// luaC_newobj. An open upvalue points at a stack slot and sits in two lists. The first is the
// thread's openupval list, ordered from the highest slot down, which luaF_findupval searches and
// luaF_close pops. The second is the global doubly linked ring headed by g->uvhead. Closing copies
// the slot's value into the upvalue, unlinks it from the ring and moves it to g->allgc. An upvalue
// is closed exactly when v points at its own u.value.
LuaCClosure* luaF_newCclosure(LuaState* L, int n)
{
    LuaCClosure* c = gco2ccl(luaC_newobj(L, LUA_TCCL, sizeCclosure(n), nullptr, 0));
    c->nupvalues = (uint8_t)n;
    c->gclist = nullptr;
    c->f = nullptr;
    for (int i = 0; i < n; i++) setnilvalue(&c->upvalue[i]);
    return c;
}

LuaLClosure* luaF_newLclosure(LuaState* L, int n)
{
    LuaLClosure* c = gco2lcl(luaC_newobj(L, LUA_TLCL, sizeLclosure(n), nullptr, 0));
    c->nupvalues = (uint8_t)n;
    c->gclist = nullptr;
    c->p = nullptr;
    for (int i = 0; i < n; i++) c->upvals[i] = nullptr;
    return c;
}

LuaUpval* luaF_newupval(LuaState* L)
{
    LuaUpval* uv = gco2uv(luaC_newobj(L, LUA_TUPVAL, sizeof(LuaUpval), nullptr, 0));
    // Pointing v at its own storage marks the upvalue as closed, which luaF_freeupval tests.
    uv->v = &uv->u.value;
    setnilvalue(uv->v);
    return uv;
}

LuaUpval* luaF_findupval(LuaState* L, LuaValue* level)
{
    LuaSharedState* g = G(L);
    LuaGCObject** pp = &L->openupval;
    LuaUpval* p;
    // The list runs from high slots to low, so the scan stops at the first upvalue below level:
    // for slots 5, 3, 1 and level 4, it stops at 3 and the new upvalue goes before it.
    while (*pp && (p = gco2uv(*pp))->v >= level) {
        if (p->v == level) {
            if (isdead(g, *pp)) changewhite(*pp);   // resurrect it
            return p;
        }
        pp = &p->next;
    }
    // Not found: a new open upvalue, at its place in the thread's list.
    LuaUpval* uv = gco2uv(luaC_newobj(L, LUA_TUPVAL, sizeof(LuaUpval), pp, 0));
    uv->v = level;
    // Linking right after the ring's head means the ring keeps no order.
    uv->u.l.prev = &g->uvhead;
    uv->u.l.next = g->uvhead.u.l.next;
    uv->u.l.next->u.l.prev = uv;
    g->uvhead.u.l.next = uv;
    return uv;
}

static void unlinkupval(LuaUpval* uv)
{
    uv->u.l.next->u.l.prev = uv->u.l.prev;
    uv->u.l.prev->u.l.next = uv->u.l.next;
}

void luaF_freeupval(LuaState* L, LuaUpval* uv)
{
    // Only an open upvalue is on the ring; a closed one has nothing to unlink.
    if (uv->v != &uv->u.value) unlinkupval(uv);
    luaM_free(L, uv, sizeof(LuaUpval));
}

void luaF_close(LuaState* L, LuaValue* level)
{
    LuaSharedState* g = G(L);
    LuaUpval* uv;
    while (L->openupval && (uv = gco2uv(L->openupval))->v >= level) {
        LuaGCObject* o = obj2gco(uv);
        L->openupval = uv->next;
        // A dead upvalue is freed here instead of being moved to allgc.
        if (isdead(g, o)) {
            luaF_freeupval(L, uv);
        } else {
            unlinkupval(uv);
            // The value is copied before v is redirected, because v still points at the stack slot
            // until the next line.
            uv->u.value = *uv->v;
            uv->v = &uv->u.value;
            uv->next = g->allgc;   // now an ordinary object
            g->allgc = o;
            luaC_checkupvalcolor(g, uv);
        }
    }
}

LuaFunctionProto* luaF_newproto(LuaState* L)
{
    LuaFunctionProto* f = gco2p(luaC_newobj(L, LUA_TPROTO, sizeof(LuaFunctionProto), nullptr, 0));
    f->k = nullptr;
    f->code = nullptr;
    f->p = nullptr;
    f->lineinfo = nullptr;
    f->locvars = nullptr;
    f->upvalues = nullptr;
    f->cache = nullptr;
    f->source = nullptr;
    f->sizeupvalues = f->sizek = f->sizecode = f->sizelineinfo = f->sizep = f->sizelocvars = 0;
    f->linedefined = f->lastlinedefined = 0;
    f->gclist = nullptr;
    f->numparams = f->is_vararg = f->maxstacksize = 0;
    return f;
}

void luaF_freeproto(LuaState* L, LuaFunctionProto* f)
{
    // Only the arrays are freed; the nested prototypes and strings they point to are separate
    // collector objects.
    luaM_freearray(L, f->code, (size_t)f->sizecode);
    luaM_freearray(L, f->p, (size_t)f->sizep);
    luaM_freearray(L, f->k, (size_t)f->sizek);
    luaM_freearray(L, f->lineinfo, (size_t)f->sizelineinfo);
    luaM_freearray(L, f->locvars, (size_t)f->sizelocvars);
    luaM_freearray(L, f->upvalues, (size_t)f->sizeupvalues);
    luaM_free(L, f, sizeof(LuaFunctionProto));
}

const char* luaF_getlocalname(const LuaFunctionProto* f, int n, int pc)
{
    // The scan stops at the first variable that starts after pc. Among the earlier ones, only
    // those whose range [startpc, endpc) holds pc count toward n, so n=2 returns the second such
    // variable.
    for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
        if (pc < f->locvars[i].endpc && --n == 0) return getstr(f->locvars[i].varname);
    }
    return nullptr;
}
