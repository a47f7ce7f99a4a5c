// Run-time errors and the line they are reported at.
#include "vm/ldebug.h"

#include "vm/ldo.h"
#include "vm/lobject.h"

int voleta_runtime_line = 0;

int luaG_currentline(LuaCallFrame* ci)
{
    LuaFunctionProto* p = clLvalue(ci->func)->p;
    int pc = (int)(ci->u.l.savedpc - p->code) - 1;
    return p->lineinfo && pc >= 0 && pc < p->sizelineinfo ? p->lineinfo[pc] : 0;
}

void luaG_errormsg(LuaState* L)
{
    if (L->errfunc != 0) {
        LuaValue* errfunc = restorestack(L, L->errfunc);
        if (!ttisfunction(errfunc)) luaD_throw(L, LUA_ERRERR);
        L->top[0] = L->top[-1];   // the error value becomes the argument
        L->top[-1] = *errfunc;
        incr_top(L);
        luaD_call(L, L->top - 2, 1, 0);
    }
    luaD_throw(L, LUA_ERRRUN);
}

void luaG_runerror(LuaState* L, const char* fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    LuaCallFrame* ci = L->ci;
    if (isLua(ci)) {
        // The message carries no position; the line goes to the runner.
        int line = luaG_currentline(ci);
        L->top[0] = L->top[-1];
        incr_top(L);
        voleta_runtime_line = line;
    }
    luaG_errormsg(L);
}
