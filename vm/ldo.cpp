// Calls, the stack, errors and protected runs.
#include "vm/ldo.h"

#include <cstdlib>

#include "vm/ldebug.h"
#include "vm/lfunc.h"
#include "vm/lgc.h"
#include "vm/lmem.h"
#include "vm/lstring.h"

namespace {

// The one exception type of the VM: thrown only by luaD_throw, caught only
// by luaD_rawrunprotected at the recovery point it names.
struct LuaThrow {
    LuaRecoveryPoint* target;
};

}  // namespace

void luaD_seterrorobj(LuaState* L, int errcode, LuaValue* oldtop)
{
    switch (errcode) {
    case LUA_ERRMEM: setsvalue(oldtop, G(L)->memerrmsg); break;
    case LUA_ERRERR: setsvalue(oldtop, luaS_newliteral(L, "error in error handling")); break;
    default: *oldtop = L->top[-1]; break;
    }
    L->top = oldtop + 1;
}

void luaD_throw(LuaState* L, int errcode)
{
    if (L->errorJmp) {
        L->errorJmp->status = errcode;
        throw LuaThrow{L->errorJmp};
    }
    LuaSharedState* g = G(L);
    L->status = (uint8_t)errcode;   // the thread is dead
    if (g->mainthread->errorJmp) {
        // Carry the error value over and raise it in the main thread.
        *g->mainthread->top++ = L->top[-1];
        luaD_throw(g->mainthread, errcode);
    }
    if (g->panic) g->panic(L);
    abort();
}

int luaD_rawrunprotected(LuaState* L, LuaPfunc f, void* ud)
{
    uint16_t oldnCcalls = L->nCcalls;
    LuaRecoveryPoint lj;
    lj.status = LUA_OK;
    lj.previous = L->errorJmp;
    L->errorJmp = &lj;
    try {
        f(L, ud);
    } catch (const LuaThrow& e) {
        if (e.target != &lj) {
            L->errorJmp = lj.previous;
            L->nCcalls = oldnCcalls;
            throw;
        }
    }
    L->errorJmp = lj.previous;
    L->nCcalls = oldnCcalls;
    return lj.status;
}

// ---- Stack -------------------------------------------------------------------

// Moves every pointer into the stack after it moved from oldstack. Addresses
// are compared as integers: the old block is gone.
static void correctstack(LuaState* L, uintptr_t oldstack)
{
    auto fix = [L, oldstack](LuaValue* p) {
        return L->stack + ((uintptr_t)p - oldstack) / sizeof(LuaValue);
    };
    L->top = fix(L->top);
    for (LuaGCObject* up = L->openupval; up; up = up->next) gco2uv(up)->v = fix(gco2uv(up)->v);
    for (LuaCallFrame* ci = L->ci; ci; ci = ci->previous) {
        ci->top = fix(ci->top);
        ci->func = fix(ci->func);
        if (isLua(ci)) ci->u.l.base = fix(ci->u.l.base);
    }
}

void luaD_reallocstack(LuaState* L, int newsize)
{
    uintptr_t oldstack = (uintptr_t)L->stack;
    if (newsize < L->stacksize) {
        // A shrink that the hook refuses leaves the stack as it is.
        void* block = L->stack;
        if (!luaM_tryshrink_(L, &block, sizeof(LuaValue) * (size_t)L->stacksize,
                             sizeof(LuaValue) * (size_t)newsize))
            return;
        L->stack = static_cast<LuaValue*>(block);
    } else {
        luaM_reallocvector(L, L->stack, (size_t)L->stacksize, (size_t)newsize);
        for (int i = L->stacksize; i < newsize; i++) setnilvalue(L->stack + i);
    }
    L->stacksize = newsize;
    L->stack_last = L->stack + newsize - EXTRA_STACK;
    correctstack(L, oldstack);
}

void luaD_growstack(LuaState* L, int n)
{
    int size = L->stacksize;
    if (size > LUAI_MAXSTACK) luaD_throw(L, LUA_ERRERR);   // still handling an overflow
    int needed = (int)(L->top - L->stack) + n + EXTRA_STACK;
    int newsize = 2 * size;
    if (newsize > LUAI_MAXSTACK) newsize = LUAI_MAXSTACK;
    if (newsize < needed) newsize = needed;
    if (newsize > LUAI_MAXSTACK) {
        luaD_reallocstack(L, ERRORSTACKSIZE);
        luaG_runerror(L, "stack overflow");
    }
    luaD_reallocstack(L, newsize);
}

static int stackinuse(LuaState* L)
{
    LuaValue* lim = L->top;
    for (LuaCallFrame* ci = L->ci; ci; ci = ci->previous)
        if (lim < ci->top) lim = ci->top;
    return (int)(lim - L->stack) + 1;
}

void luaD_shrinkstack(LuaState* L)
{
    int inuse = stackinuse(L);
    int goodsize = inuse + inuse / 8 + 2 * EXTRA_STACK;
    if (goodsize > LUAI_MAXSTACK) goodsize = LUAI_MAXSTACK;
    if (inuse <= LUAI_MAXSTACK && goodsize < L->stacksize) luaD_reallocstack(L, goodsize);
}

// ---- Calls -------------------------------------------------------------------

int luaD_precall(LuaState* L, LuaValue* func, int nresults)
{
    LuaCFunction f;
    switch (ttype(func)) {
    case LUA_TLCF: f = fvalue(func); break;
    case LUA_TCCL: f = clCvalue(func)->f; break;
    default:
        // Lua closures, fast functions and __call come with the interpreter.
        luaG_runerror(L, "attempt to call a %s value", objtypename(func));
    }
    L->nargs = (int)(L->top - func) - 1;
    ptrdiff_t funcr = savestack(L, func);
    luaD_checkstack(L, LUA_MINSTACK);
    LuaCallFrame* ci = next_ci(L);
    L->ci = ci;
    ci->nresults = (int16_t)nresults;
    ci->func = restorestack(L, funcr);
    ci->top = L->top + LUA_MINSTACK;
    ci->callstatus = 0;
    luaC_checkGC(L);
    int n = f(L);
    luaD_poscall(L, L->top - n);
    return 1;
}

int luaD_poscall(LuaState* L, LuaValue* firstResult)
{
    LuaCallFrame* ci = L->ci;
    LuaValue* res = ci->func;
    int wanted = ci->nresults;
    L->ci = ci->previous;
    int i = wanted;
    for (; i != 0 && firstResult < L->top; i--) *res++ = *firstResult++;
    while (i-- > 0) setnilvalue(res++);
    L->top = res;
    return wanted - LUA_MULTRET;
}

void luaD_call(LuaState* L, LuaValue* func, int nresults, int allowyield)
{
    if (++L->nCcalls >= LUAI_MAXCCALLS) {
        if (L->nCcalls == LUAI_MAXCCALLS) luaG_runerror(L, "C stack overflow");
        else if (L->nCcalls >= LUAI_MAXCCALLS + (LUAI_MAXCCALLS >> 3))
            luaD_throw(L, LUA_ERRERR);   // an error while handling the overflow
    }
    if (!allowyield) L->nny++;
    luaD_precall(L, func, nresults);
    if (!allowyield) L->nny--;
    L->nCcalls--;
}

int luaD_pcall(LuaState* L, LuaPfunc f, void* ud, ptrdiff_t old_top, ptrdiff_t ef)
{
    LuaCallFrame* old_ci = L->ci;
    uint8_t old_allowhooks = L->allowhook;
    uint16_t old_nny = L->nny;
    ptrdiff_t old_errfunc = L->errfunc;
    L->errfunc = ef;
    int status = luaD_rawrunprotected(L, f, ud);
    if (status != LUA_OK) {
        LuaValue* oldtop = restorestack(L, old_top);
        luaF_close(L, oldtop);
        luaD_seterrorobj(L, status, oldtop);
        L->ci = old_ci;
        L->allowhook = old_allowhooks;
        L->nny = old_nny;
        luaD_shrinkstack(L);
    }
    L->errfunc = old_errfunc;
    return status;
}
