// Calls, the stack, errors and protected runs.
//
// Errors and yields unwind as a C++ exception that only luaD_throw throws
// and only luaD_rawrunprotected catches.
#pragma once

#include "vm/lstate.h"

// A stack never passes this many slots.
constexpr int LUAI_MAXSTACK = 1000000;
constexpr int ERRORSTACKSIZE = LUAI_MAXSTACK + 200;
// Nested C calls before "C stack overflow".
constexpr int LUAI_MAXCCALLS = 200;

using LuaPfunc = void (*)(LuaState* L, void* ud);

// Raises status errcode to the innermost recovery point; with none anywhere,
// calls the panic function and aborts.
[[noreturn]] void luaD_throw(LuaState* L, int errcode);
// Runs f(L, ud) with a recovery point; returns the status (0 when f returned).
int luaD_rawrunprotected(LuaState* L, LuaPfunc f, void* ud);
// Whether L runs directly under its lua_resume, with no C call between: a
// yield there may return to the resume instead of unwinding to it.
bool luaD_resumeddirectly(LuaState* L);
// Protected call with error handler ef (stack offset, 0 for none); on error
// the error value is at oldtop and the stack is restored and shrunk.
int luaD_pcall(LuaState* L, LuaPfunc f, void* ud, ptrdiff_t oldtop, ptrdiff_t ef);
// Places the error value of status errcode at oldtop and sets the top above it.
void luaD_seterrorobj(LuaState* L, int errcode, LuaValue* oldtop);

// Compiles the chunk read from z (text, or precompiled when its first byte is
// 27) into a Lua closure with fresh closed upvalues and pushes it. mode holds
// "t" to allow text and "b" to allow precompiled chunks (null allows both).
// Returns the status: 0, or 3 for a syntax error with the message pushed.
int luaD_protectedparser(LuaState* L, LuaZIO* z, const char* name, const char* mode);

// Calls the value at func with the values above it as arguments: returns 1
// when a C or fast function ran and its results are in place, 0 when a Lua
// frame has been set up for the interpreter. A value that is not a function
// is called through its __call handler ("attempt to call" without one).
int luaD_precall(LuaState* L, LuaValue* func, int nresults);
// Moves the results to the function slot, pads with nil, pops the frame;
// returns 0 when the caller wanted all results. Inline: every return of
// the interpreter runs it.
inline int luaD_poscall(LuaState* L, LuaValue* firstResult)
{
    LuaCallFrame* ci = L->ci;
    LuaValue* res = ci->func;
    int wanted = ci->nresults;
    L->ci = ci->previous;
    int i = wanted;
    for (; i != 0 && firstResult < L->top; i--) setobj(res++, firstResult++);
    while (i-- > 0) setnilvalue(res++);
    L->top = res;
    return wanted - LUA_MULTRET;
}
// A full call; with allowyield 0 it counts as non-yieldable. Raises "C stack
// overflow" at 200 nested calls.
void luaD_call(LuaState* L, LuaValue* func, int nresults, int allowyield);

// Reallocates the stack to newsize slots, moving every pointer into it.
void luaD_reallocstack(LuaState* L, int newsize);
// Makes room for n more slots; raises "stack overflow" past the limit.
void luaD_growstack(LuaState* L, int n);
// Shrinks an oversized stack to what its frames use.
void luaD_shrinkstack(LuaState* L);

inline void luaD_checkstack(LuaState* L, int n)
{
    if (L->stack_last - L->top <= n) luaD_growstack(L, n);
}
inline void incr_top(LuaState* L)
{
    L->top++;
    luaD_checkstack(L, 0);
}
inline ptrdiff_t savestack(LuaState* L, const LuaValue* p) { return (const char*)p - (const char*)L->stack; }
inline LuaValue* restorestack(LuaState* L, ptrdiff_t n) { return (LuaValue*)((char*)L->stack + n); }
