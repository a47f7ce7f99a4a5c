// Run-time errors and the line they are reported at.
#include "vm/ldebug.h"

#include <cstring>

#include "vm/ldo.h"
#include "vm/lfunc.h"
#include "vm/lobject.h"
#include "vm/lopcodes.h"
#include "vm/ltm.h"
#include "vm/lvm.h"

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

// ---- Naming values in messages ---------------------------------------------------

static const char* upvalname(const LuaFunctionProto* p, int uv)
{
    LuaString* s = p->upvalues[uv].name;
    return s ? getstr(s) : "?";
}

// The last instruction before lastpc that sets reg, scanning from the start;
// -1 when there is none, or when it lies in code that a forward jump taken
// before lastpc may have skipped.
static int findsetreg(const LuaFunctionProto* p, int lastpc, int reg)
{
    int setter = -1;
    int skippable_until = 0;   // code below this may have been jumped over
    for (int pc = 0; pc < lastpc; pc++) {
        LuaInstruction i = p->code[pc];
        int op = GET_OPCODE(i);
        int a = GETARG_A(i);
        bool sets = false;
        switch (op) {
        case OP_LOADNIL: sets = a <= reg && reg <= a + GETARG_B(i); break;
        case OP_TFORCALL: sets = reg >= a + 2; break;
        case OP_CALL:
        case OP_TAILCALL: sets = reg >= a; break;
        case OP_TEST: sets = reg == a; break;
        case OP_JMP: {
            int dest = pc + 1 + GETARG_sBx(i);
            if (pc < dest && dest <= lastpc && dest > skippable_until) skippable_until = dest;
            break;
        }
        default: sets = op < NUM_OPCODES && testAMode(op) && reg == a;
        }
        if (sets) setter = pc < skippable_until ? -1 : pc;
    }
    return setter;
}

// The name of RK operand c at pc: a string constant's text, else "?".
static void constname(const LuaFunctionProto* p, int pc, int c, const char** name)
{
    *name = "?";
    if (ISK(c)) {
        const LuaValue* kv = &p->k[INDEXK(c)];
        if (ttisstring(kv)) *name = svalue(kv);
    } else {
        const char* what = getobjname(p, pc, c, name);
        if (!what || strcmp(what, "constant") != 0) *name = "?";
    }
}

const char* getobjname(const LuaFunctionProto* p, int lastpc, int reg, const char** name)
{
    *name = luaF_getlocalname(p, reg + 1, lastpc);
    if (*name) return "local";
    int pc = findsetreg(p, lastpc, reg);
    if (pc < 0) return nullptr;
    LuaInstruction i = p->code[pc];
    switch (GET_OPCODE(i)) {
    case OP_MOVE:
        if (GETARG_B(i) < GETARG_A(i)) return getobjname(p, pc, GETARG_B(i), name);
        return nullptr;
    case OP_GETTABUP:
    case OP_GETTABLE: {
        int t = GETARG_B(i);
        const char* tname = GET_OPCODE(i) == OP_GETTABLE ? luaF_getlocalname(p, t + 1, pc) : upvalname(p, t);
        constname(p, pc, GETARG_C(i), name);
        return tname && strcmp(tname, "_ENV") == 0 ? "global" : "field";
    }
    case OP_GETUPVAL:
        *name = upvalname(p, GETARG_B(i));
        return "upvalue";
    case OP_LOADK:
    case OP_LOADKX: {
        int b = GET_OPCODE(i) == OP_LOADK ? GETARG_Bx(i) : GETARG_Ax(p->code[pc + 1]);
        if (!ttisstring(&p->k[b])) return nullptr;
        *name = svalue(&p->k[b]);
        return "constant";
    }
    case OP_SELF:
        constname(p, pc, GETARG_C(i), name);
        return "method";
    default: return nullptr;
    }
}

void luaG_typeerror(LuaState* L, const LuaValue* o, const char* op)
{
    const char* t = objtypename(o);
    const char* kind = nullptr;
    const char* name = nullptr;
    LuaCallFrame* ci = L->ci;
    if (isLua(ci)) {
        LuaLClosure* c = clLvalue(ci->func);
        for (int i = 0; i < c->nupvalues && !kind; i++) {
            if (c->upvals[i]->v == o) {
                kind = "upvalue";
                name = upvalname(c->p, i);
            }
        }
        if (!kind && o >= ci->u.l.base && o < ci->top) {
            int pc = (int)(ci->u.l.savedpc - c->p->code) - 1;
            kind = getobjname(c->p, pc, (int)(o - ci->u.l.base), &name);
        }
    }
    if (!kind) luaG_runerror(L, "attempt to %s a %s value", op, t);
    if (strcmp(op, "index") == 0 && strcmp(t, "string") == 0)
        luaG_runerror(L, "attempt to modify %s '%s' (strings are immutable)", kind, name);
    luaG_runerror(L, "attempt to %s %s '%s' (a %s value)", op, kind, name, t);
}

void luaG_aritherror(LuaState* L, const LuaValue* a, const LuaValue* b)
{
    LuaValue temp;
    if (!luaV_tonumber(a, &temp)) b = a;
    luaG_typeerror(L, b, "perform arithmetic on");
}

void luaG_concaterror(LuaState* L, const LuaValue* a, const LuaValue* b)
{
    if (ttisstring(a) || ttisnumber(a)) a = b;
    luaG_typeerror(L, a, "concatenate");
}

void luaG_ordererror(LuaState* L, const LuaValue* a, const LuaValue* b)
{
    const char* t1 = objtypename(a);
    const char* t2 = objtypename(b);
    if (strcmp(t1, t2) == 0) luaG_runerror(L, "attempt to compare two %s values", t1);
    luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}
