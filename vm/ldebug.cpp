// Run-time errors and the line they are reported at; the debug interface
// that describes the running calls.
#include "vm/ldebug.h"

#include <cstring>

#include "vm/host.h"
#include "vm/ldo.h"
#include "vm/lfunc.h"
#include "vm/lobject.h"
#include "vm/lopcodes.h"
#include "vm/lstring.h"
#include "vm/ltable.h"
#include "vm/ltm.h"
#include "vm/lvm.h"

static_assert(sizeof(LuaDebug::short_src) == LUA_IDSIZE);

int voleta_runtime_line = 0;

// A Lua frame that the budget suspended: the top one of a yielded thread
// (a yield from Lua code is the budget's alone). Until the resume its
// function slot is moved to the top, as the yield carries no values, and
// ci->extra keeps where it was; the instruction at its position has not
// run yet, and runs first on the resume.
static bool budget_suspended(LuaState* L, const LuaCallFrame* ci)
{
    return ci == L->ci && L->status == LUA_YIELD && isLua(ci);
}

// The function of frame ci of thread L.
static LuaValue* frame_func(LuaState* L, const LuaCallFrame* ci)
{
    return budget_suspended(L, ci) ? restorestack(L, ci->extra) : ci->func;
}

static const LuaFunctionProto* frame_proto(LuaState* L, const LuaCallFrame* ci)
{
    return clLvalue(frame_func(L, ci))->p;
}

// The instruction a Lua frame is running (-1 before its first); for a frame
// the budget suspended, the one it is to run on the resume.
static int currentpc(LuaState* L, const LuaCallFrame* ci)
{
    int next = (int)(ci->u.l.savedpc - frame_proto(L, ci)->code);
    return budget_suspended(L, ci) ? next : next - 1;
}

int luaG_currentline(LuaState* L, const LuaCallFrame* ci)
{
    const LuaFunctionProto* p = frame_proto(L, ci);
    int pc = currentpc(L, ci);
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
        int line = luaG_currentline(L, ci);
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

// ---- The debug interface ---------------------------------------------------------

int lua_getstack(LuaState* L, int level, LuaDebug* ar)
{
    if (level < 0) return 0;
    LuaCallFrame* ci = L->ci;
    for (; level > 0 && ci != &L->base_ci; ci = ci->previous) level--;
    if (level != 0 || ci == &L->base_ci) return 0;
    ar->i_ci = ci;
    return 1;
}

// The Lua closure of a function value, or null (C and fast functions).
static const LuaLClosure* lua_closure(const LuaValue* f)
{
    return ttisLclosure(f) ? clLvalue(f) : nullptr;
}

static void funcinfo(LuaDebug* ar, const LuaValue* f)
{
    const LuaLClosure* cl = lua_closure(f);
    if (!cl) {
        ar->source = "=[C]";
        ar->linedefined = -1;
        ar->lastlinedefined = -1;
        ar->what = "C";
    } else {
        const LuaFunctionProto* p = cl->p;
        ar->source = p->source ? getstr(p->source) : "=?";
        ar->linedefined = p->linedefined;
        ar->lastlinedefined = p->lastlinedefined;
        ar->what = p->linedefined == 0 ? "main" : "Lua";
    }
    luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
}

// How the Lua frame ci called the function above it, from the instruction
// it is running: the kind, with the name in *name; null when unknown.
static const char* getfuncname(LuaState* L, const LuaCallFrame* ci, const char** name)
{
    const LuaFunctionProto* p = frame_proto(L, ci);
    int pc = currentpc(L, ci);
    if (pc < 0) return nullptr;
    LuaInstruction i = p->code[pc];
    LuaOpCode op = GET_OPCODE(i);
    LuaTMS tm;
    switch (op) {
    case OP_CALL:
    case OP_TAILCALL: return getobjname(p, pc, GETARG_A(i), name);
    case OP_TFORCALL:
        *name = "for iterator";
        return "for iterator";
    // Every other instruction calls only through a metamethod.
    case OP_SELF:
    case OP_GETTABUP:
    case OP_GETTABLE: tm = TM_INDEX; break;
    case OP_SETTABUP:
    case OP_SETTABLE: tm = TM_NEWINDEX; break;
    case OP_EQ: tm = TM_EQ; break;
    case OP_LT: tm = TM_LT; break;
    case OP_LE: tm = TM_LE; break;
    case OP_LEN: tm = TM_LEN; break;
    case OP_CONCAT: tm = TM_CONCAT; break;
    default:
        // The arithmetic opcodes ADD .. UNM and their events run in step.
        if (op < OP_ADD || op > OP_UNM) return nullptr;
        tm = (LuaTMS)(TM_ADD + (op - OP_ADD));
    }
    *name = getstr(G(L)->tmname[tm]);
    return "metamethod";
}
static_assert(OP_UNM - OP_ADD == TM_UNM - TM_ADD && OP_VTPEEK4 - OP_ADD == TM_PEEK4 - TM_ADD);

// Pushes a table whose keys are the lines that have code, or nil for a C function.
static void collectvalidlines(LuaState* L, const LuaValue* f)
{
    const LuaLClosure* cl = lua_closure(f);
    if (!cl) {
        setnilvalue(L->top);
        incr_top(L);
        return;
    }
    LuaTable* t = luaH_new(L);
    sethvalue(L->top, t);
    incr_top(L);
    const LuaFunctionProto* p = cl->p;
    for (int i = 0; i < p->sizelineinfo; i++) setbvalue(luaH_setint(L, t, p->lineinfo[i]), 1);
}

int lua_getinfo(LuaState* L, const char* what, LuaDebug* ar)
{
    // The function: a level's (in the stack of ar's thread, which may not be
    // L), or the one on L's top, which stays anchored until the end.
    LuaCallFrame* ci = nullptr;
    ptrdiff_t top_func = 0;
    bool popfunc = *what == '>';
    if (popfunc) {
        what++;
        top_func = savestack(L, L->top - 1);
    } else {
        ci = ar->i_ci;
    }
    auto func = [&] { return ci ? frame_func(L, ci) : restorestack(L, top_func); };
    int status = 1;
    for (const char* w = what; *w; w++) {
        const LuaValue* f = func();
        switch (*w) {
        case 'S': funcinfo(ar, f); break;
        case 'l': ar->currentline = ci && isLua(ci) ? luaG_currentline(L, ci) : -1; break;
        case 'u': {
            const LuaLClosure* cl = lua_closure(f);
            ar->nups = cl ? cl->nupvalues : ttisCclosure(f) ? clCvalue(f)->nupvalues : 0;
            ar->isvararg = cl ? (char)cl->p->is_vararg : 1;
            ar->nparams = cl ? cl->p->numparams : 0;
            break;
        }
        case 't': ar->istailcall = ci ? (char)((ci->callstatus & CIST_TAIL) != 0) : 0; break;
        case 'n':
            ar->namewhat = nullptr;
            if (ci && !(ci->callstatus & CIST_TAIL) && isLua(ci->previous))
                ar->namewhat = getfuncname(L, ci->previous, &ar->name);
            if (!ar->namewhat) {
                ar->namewhat = "";
                ar->name = nullptr;
            }
            break;
        case 'L':
        case 'f': break;   // pushed below
        default: status = 0;
        }
    }
    if (strchr(what, 'f')) {
        *L->top = *func();
        incr_top(L);
    }
    if (strchr(what, 'L')) collectvalidlines(L, func());
    if (popfunc) {
        for (LuaValue* p = restorestack(L, top_func); p + 1 < L->top; p++) p[0] = p[1];
        L->top--;
    }
    return status;
}

// The n-th extra argument of a vararg Lua frame: its slot and a generic name.
static const char* findvararg(LuaState* L, LuaCallFrame* ci, int n, LuaValue** pos)
{
    LuaValue* func = frame_func(L, ci);
    int nparams = clLvalue(func)->p->numparams;
    int nextra = (int)(ci->u.l.base - func) - 1 - nparams;
    if (n > nextra) return nullptr;
    *pos = func + nparams + n;
    return "(*vararg)";
}

// Local n of a frame (its slot and name): a named local of a Lua function,
// or any other live slot of the frame as "(*temporary)".
static const char* findlocal(LuaState* L, LuaCallFrame* ci, int n, LuaValue** pos)
{
    const char* name = nullptr;
    LuaValue* base;
    if (isLua(ci)) {
        if (n < 0) return findvararg(L, ci, -n, pos);
        base = ci->u.l.base;
        name = luaF_getlocalname(frame_proto(L, ci), n, currentpc(L, ci));
    } else {
        base = ci->func + 1;
    }
    if (!name) {
        LuaValue* limit = ci == L->ci ? L->top : frame_func(L, ci->next);
        if (n <= 0 || limit - base < n) return nullptr;
        name = "(*temporary)";
    }
    *pos = base + (n - 1);
    return name;
}

const char* lua_getlocal(LuaState* L, const LuaDebug* ar, int n)
{
    if (!ar) {
        // Parameters of a function not running: the names live at its start.
        const LuaValue* f = L->top - 1;
        return ttisLclosure(f) ? luaF_getlocalname(clLvalue(f)->p, n, 0) : nullptr;
    }
    LuaValue* pos = nullptr;
    const char* name = findlocal(L, ar->i_ci, n, &pos);
    if (name) {
        *L->top = *pos;
        incr_top(L);
    }
    return name;
}

const char* lua_setlocal(LuaState* L, const LuaDebug* ar, int n)
{
    LuaValue* pos = nullptr;
    const char* name = findlocal(L, ar->i_ci, n, &pos);
    if (name) *pos = L->top[-1];
    L->top--;
    return name;
}

int lua_sethook(LuaState* L, LuaHook func, int mask, int count)
{
    if (!func || mask == 0) {
        mask = 0;
        func = nullptr;
    }
    if (isLua(L->ci)) L->oldpc = L->ci->u.l.savedpc;
    L->hook = func;
    L->basehookcount = count;
    L->hookcount = count;
    L->hookmask = (uint8_t)mask;
    return 1;
}

LuaHook lua_gethook(LuaState* L) { return L->hook; }
int lua_gethookmask(LuaState* L) { return L->hookmask; }
int lua_gethookcount(LuaState* L) { return L->basehookcount; }

Fix16 get_voleta_line(int n) { return (Fix16)((uint32_t)vm_host.find_tab_line(n, nullptr) << 16); }

Fix16 get_voleta_tab(int n)
{
    int tab = 0;
    vm_host.find_tab_line(n, &tab);
    return (Fix16)((uint32_t)tab << 16);
}
