// Calls, the stack, errors and protected runs.
#include "vm/ldo.h"

#include <cstdlib>
#include <new>

#include "vm/ldebug.h"
#include "vm/lfunc.h"
#include "vm/lgc.h"
#include "vm/lmem.h"
#include "vm/lstring.h"
#include "vm/ltm.h"
#include "vm/lvm.h"

namespace {

// The one exception type of the VM: thrown only by luaD_throw, caught only
// by luaD_rawrunprotected at the recovery point it names. It carries the
// status, which the recovery point records as well.
struct LuaThrow {
    LuaRecoveryPoint* target;
    int status;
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
        throw LuaThrow{L->errorJmp, errcode};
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
    } catch (const std::bad_alloc&) {
        // Host memory refused inside a C function the program called (a
        // string or vector of a binding): the program's own memory error.
        lj.status = LUA_ERRMEM;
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

// A value that is not a function: its __call handler takes the function
// slot, and the value becomes the handler's first argument.
static LuaValue* tryfuncTM(LuaState* L, LuaValue* func)
{
    const LuaValue* tm = luaT_gettmbyobj(L, func, TM_CALL);
    if (!ttisfunction(tm)) luaG_typeerror(L, func, "call");
    LuaValue handler = *tm;
    ptrdiff_t funcr = savestack(L, func);
    for (LuaValue* p = L->top; p > func; p--) p[0] = p[-1];
    incr_top(L);
    func = restorestack(L, funcr);
    *func = handler;
    return func;
}

// A vararg function: its fixed parameters move above the actual arguments,
// which stay below the new base as the extra arguments.
static LuaValue* adjust_varargs(LuaState* L, const LuaFunctionProto* p, int actual)
{
    LuaValue* fixed = L->top - actual;
    LuaValue* base = L->top;
    for (int i = 0; i < p->numparams; i++) {
        *L->top++ = fixed[i];
        setnilvalue(fixed + i);
    }
    return base;
}

int luaD_precall(LuaState* L, LuaValue* func, int nresults)
{
    LuaCFunction f;
    for (;;) {
        switch (ttype(func)) {
        case LUA_TFASTF: {
            // No frame, no stack check, no collector step: one number back.
            L->nargs = (int)(L->top - func) - 1;
            ptrdiff_t funcr = savestack(L, func);
            Fix16 r = fvalue(func)(L);
            func = restorestack(L, funcr);
            setnvalue(func, r);
            L->top = func + 1;
            for (int i = 1; i < nresults; i++) setnilvalue(L->top++);
            return 1;
        }
        case LUA_TLCF: f = fvalue(func); break;
        case LUA_TCCL: f = clCvalue(func)->f; break;
        case LUA_TLCL: {
            const LuaFunctionProto* p = clLvalue(func)->p;
            ptrdiff_t funcr = savestack(L, func);
            // A vararg frame sits above its copied parameters.
            luaD_checkstack(L, p->maxstacksize + (p->is_vararg ? p->numparams : 0));
            func = restorestack(L, funcr);
            int n = (int)(L->top - func) - 1;
            for (; n < p->numparams; n++) setnilvalue(L->top++);
            LuaValue* base = p->is_vararg ? adjust_varargs(L, p, n) : func + 1;
            LuaCallFrame* ci = next_ci(L);
            L->ci = ci;
            ci->nresults = (int16_t)nresults;
            ci->func = func;
            ci->u.l.base = base;
            ci->top = base + p->maxstacksize;
            ci->u.l.savedpc = p->code;
            ci->callstatus = CIST_LUA;
            L->top = ci->top;
            luaC_checkGC(L);
            return 0;
        }
        default:
            func = tryfuncTM(L, func);
            continue;
        }
        break;
    }
    // A light C function or C closure.
    L->nargs = (int)(L->top - func) - 1;
    ptrdiff_t funcr = savestack(L, func);
    luaD_checkstack(L, LUA_MINSTACK);
    LuaCallFrame* ci = next_ci(L);
    L->ci = ci;
    ci->nresults = (int16_t)nresults;
    ci->func = restorestack(L, funcr);
    ci->top = L->top + LUA_MINSTACK;
    ci->callstatus = 0;
    ci->u.c.k = nullptr;
    luaC_checkGC(L);
    int n = f(L);
    // A function that yielded by returning leaves its frame to the resume.
    if (L->status == LUA_YIELD) return 1;
    luaD_poscall(L, L->top - n);
    return 1;
}

void luaD_call(LuaState* L, LuaValue* func, int nresults, int allowyield)
{
    if (++L->nCcalls >= LUAI_MAXCCALLS) {
        if (L->nCcalls == LUAI_MAXCCALLS) luaG_runerror(L, "C stack overflow");
        else if (L->nCcalls >= LUAI_MAXCCALLS + (LUAI_MAXCCALLS >> 3))
            luaD_throw(L, LUA_ERRERR);   // an error while handling the overflow
    }
    if (!allowyield) L->nny++;
    if (!luaD_precall(L, func, nresults)) luaV_execute(L);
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

// ---- Resume and yield ----------------------------------------------------------

// The thread whose interpreter lua_resume runs directly, and its nested C
// call count there. A C function that this interpreter (or the resume
// itself) called, not a continuation, may yield by returning instead of
// throwing: every C++ frame between it and lua_resume knows to return.
// Resumes nest strictly, so lua_resume saves and restores the pair.
namespace {
struct DirectResume {
    LuaState* L;
    int nCcalls;
};
DirectResume direct_resume = {nullptr, 0};
}  // namespace

bool luaD_resumeddirectly(LuaState* L)
{
    return L == direct_resume.L && L->nCcalls == direct_resume.nCcalls;
}

// Finishes a C frame interrupted by a yield inside a call it made
// (lua_callk, lua_pcallk): its continuation runs, then the frame returns.
static void finishCcall(LuaState* L)
{
    LuaCallFrame* ci = L->ci;
    if (ci->callstatus & CIST_YPCALL) L->errfunc = ci->u.c.old_errfunc;
    if (ci->nresults == LUA_MULTRET && ci->top < L->top) ci->top = L->top;
    if (!(ci->callstatus & CIST_STAT)) ci->u.c.status = LUA_YIELD;
    ci->callstatus = (uint8_t)((ci->callstatus & ~(CIST_YPCALL | CIST_STAT)) | CIST_YIELDED);
    int n = ci->u.c.k(L);
    luaD_poscall(L, L->top - n);
}

// Runs the frames of a resumed thread down to its base: C frames through
// their continuations, Lua frames from the instruction they were in.
static void unroll(LuaState* L, void*)
{
    while (L->ci != &L->base_ci) {
        if (!isLua(L->ci)) {
            finishCcall(L);
        } else {
            luaV_finishOp(L);
            luaV_execute(L);
            if (L->status == LUA_YIELD) return;
        }
    }
}

// An error inside a yieldable protected call of a resumed thread: that call
// ends with the error status, and its continuation will see it.
static bool recover(LuaState* L, int status)
{
    LuaCallFrame* ci = L->ci;
    while (ci && !(ci->callstatus & CIST_YPCALL)) ci = ci->previous;
    if (!ci) return false;
    LuaValue* oldtop = restorestack(L, ci->extra);
    luaF_close(L, oldtop);
    luaD_seterrorobj(L, status, oldtop);
    L->ci = ci;
    L->allowhook = ci->u.c.old_allowhook;
    L->nny = 0;
    luaD_shrinkstack(L);
    L->errfunc = ci->u.c.old_errfunc;
    ci->callstatus |= CIST_STAT;
    ci->u.c.status = (uint8_t)status;
    return true;
}

// An error of the resume call itself: the arguments give way to the message.
[[noreturn]] static void resume_error(LuaState* L, const char* msg, LuaValue* firstArg)
{
    L->top = firstArg;
    setsvalue(L->top, luaS_new(L, msg));
    incr_top(L);
    luaD_throw(L, -1);
}

static void resume(LuaState* L, void* ud)
{
    LuaValue* firstArg = static_cast<LuaValue*>(ud);
    LuaCallFrame* ci = L->ci;
    if (L->nCcalls >= LUAI_MAXCCALLS) resume_error(L, "C stack overflow", firstArg);
    if (L->status == LUA_OK) {
        if (ci != &L->base_ci) resume_error(L, "cannot resume non-suspended coroutine", firstArg);
        if (!luaD_precall(L, firstArg - 1, LUA_MULTRET)) luaV_execute(L);
        return;
    }
    if (L->status != LUA_YIELD) resume_error(L, "cannot resume dead coroutine", firstArg);
    L->status = LUA_OK;
    ci->func = restorestack(L, ci->extra);
    if (isLua(ci)) {
        // A budget yield: the frame goes on with the instruction it was about
        // to run. It took no values, so whatever the resumer passed is dropped.
        L->top = firstArg;
        luaV_execute(L);
    } else {
        if (ci->u.c.k) {
            ci->u.c.status = LUA_YIELD;
            ci->callstatus |= CIST_YIELDED;
            int n = ci->u.c.k(L);
            firstArg = L->top - n;
        }
        luaD_poscall(L, firstArg);
    }
    if (L->status == LUA_YIELD) return;
    unroll(L, nullptr);
}

int lua_resume(LuaState* L, LuaState* from, int nargs)
{
    uint16_t oldnny = L->nny;
    L->nCcalls = (uint16_t)(from ? from->nCcalls + 1 : 1);
    L->nny = 0;
    DirectResume outer = direct_resume;
    direct_resume = {L, L->nCcalls};
    int status = luaD_rawrunprotected(L, resume, L->top - nargs);
    if (status == -1) {
        status = LUA_ERRRUN;
    } else {
        while (status > LUA_YIELD && recover(L, status))
            status = luaD_rawrunprotected(L, unroll, nullptr);
        if (status > LUA_YIELD) {
            L->status = (uint8_t)status;   // the thread is dead
            luaD_seterrorobj(L, status, L->top);
            L->ci->top = L->top;
        } else if (L->status == LUA_YIELD) {
            status = LUA_YIELD;   // yielded by returning
        }
    }
    direct_resume = outer;
    L->nny = oldnny;
    L->nCcalls--;
    return status;
}

int lua_yieldk(LuaState* L, int nresults, int ctx, LuaCFunction k)
{
    LuaCallFrame* ci = L->ci;
    if (L->nny > 0) {
        if (L != G(L)->mainthread) luaG_runerror(L, "attempt to yield across a C-call boundary");
        luaG_runerror(L, "attempt to yield from outside a coroutine");
    }
    L->status = LUA_YIELD;
    ci->extra = savestack(L, ci->func);
    if (isLua(ci)) return 0;   // the budget yield finishes the job itself
    ci->u.c.k = k;
    if (k) ci->u.c.ctx = ctx;
    ci->func = L->top - nresults - 1;   // the yielded values follow it
    if (luaD_resumeddirectly(L) && !(ci->callstatus & CIST_YIELDED)) return 0;
    luaD_throw(L, LUA_YIELD);
}
