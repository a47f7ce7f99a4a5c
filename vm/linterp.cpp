// The interpreter loop.
//
// Threaded dispatch: each handler ends by fetching the next instruction,
// testing the CPU budget and jumping through the opcode table. The position,
// the frame's base and constants, the slice's cycle count, the budget and
// the superyield word live in locals; they go back to memory (SAVE) before
// anything that may call out, raise or allocate, and come back (RELOAD)
// afterwards, since the stack may have moved and the counters changed.
#include "vm/ldebug.h"
#include "vm/ldo.h"
#include "vm/lfunc.h"
#include "vm/lgc.h"
#include "vm/lopcodes.h"
#include "vm/ltable.h"
#include "vm/lvm.h"
#include "vm/math.h"
#include "vm/host.h"

// The budget test fired. Every firing marks the thread. A frame that holds
// the yield mark spends it and runs the instruction (so a thread resumed
// while still over budget makes progress); any other frame yields here,
// before the instruction, which runs again on the resume. Returns true when
// the interpreter is to return with the yield: lua_resume runs it directly,
// so nothing needs unwinding, and a slice ends without an exception.
[[gnu::cold, gnu::noinline]] static bool budget_fired(LuaState* L, LuaCallFrame* ci)
{
    L->escape_slice = 1;
    if (ci->callstatus & CIST_BUDGET) {
        ci->callstatus &= (uint8_t)~CIST_BUDGET;
        return false;
    }
    lua_yieldk(L, 0, 0, nullptr);   // raises when the thread cannot yield
    ci->u.l.savedpc--;
    ci->callstatus |= CIST_BUDGET;
    ci->func = L->top - 1;   // the yield carries no values
    if (luaD_resumeddirectly(L)) return true;
    luaD_throw(L, LUA_YIELD);
}

// A table whose metatable is known to lack event e (0-5).
static inline bool no_tm(const LuaTable* mt, LuaTMS e)
{
    return mt == nullptr || (mt->flags & (1u << e)) != 0;
}

// The slice's count with the cycles owed for host work added.
static inline uint32_t settled_slice()
{
    if (cpu_cycles_owed) [[unlikely]] {
        cpu_cycles_slice = (int)((uint32_t)cpu_cycles_slice + (uint32_t)cpu_cycles_owed);
        cpu_cycles_owed = 0;
    }
    return (uint32_t)cpu_cycles_slice;
}

// Raw lookup with the two common keys inline: short strings and array slots.
static inline const LuaValue* fastget(LuaTable* h, const LuaValue* key)
{
    if (ttisshrstring(key)) return luaH_getstr(h, rawtsvalue(key));
    if (ttisnumber(key)) {
        Fix16 n = nvalue(key);
        unsigned idx = (unsigned)(n >> 16) - 1u;
        if ((n & 0xFFFF) == 0 && idx < (unsigned)h->sizearray) return &h->array[idx];
    }
    return luaH_get(h, key);
}

// The cached closure of p when its upvalues are the ones this one would get.
static LuaLClosure* getcached(LuaFunctionProto* p, LuaUpval** encup, LuaValue* base)
{
    LuaLClosure* c = p->cache;
    if (!c) return nullptr;
    for (int i = 0; i < p->sizeupvalues; i++) {
        const LuaUpvalDesc& uv = p->upvalues[i];
        LuaValue* v = uv.instack ? base + uv.idx : encup[uv.idx]->v;
        if (c->upvals[i]->v != v) return nullptr;
    }
    return c;
}

// A new closure of p in ra, which anchors it, then cached in p.
static void pushclosure(LuaState* L, LuaFunctionProto* p, LuaUpval** encup, LuaValue* base, LuaValue* ra)
{
    LuaLClosure* ncl = luaF_newLclosure(L, p->sizeupvalues);
    ncl->p = p;
    setclLvalue(ra, ncl);
    for (int i = 0; i < p->sizeupvalues; i++) {
        const LuaUpvalDesc& uv = p->upvalues[i];
        ncl->upvals[i] = uv.instack ? luaF_findupval(L, base + uv.idx) : encup[uv.idx];
    }
    luaC_barrierproto(L, p, ncl);
    p->cache = ncl;
}

// A call of the Lua function at func from the interpreter's frame ci, when
// the callee has fixed parameters and its frame fits the stack and the frame
// list as they are: luaD_precall's set-up without its dispatch on the callee,
// its stack growth and its collector step. Returns the new frame, or null to
// take luaD_precall. Kept out of line so that the interpreter loop keeps its
// registers.
[[gnu::noinline]] static LuaCallFrame* enter_lua(LuaState* L, LuaCallFrame* ci, LuaValue* func, int nresults)
{
    const LuaFunctionProto* p = clLvalue(func)->p;
    LuaCallFrame* nci = ci->next;
    if (p->is_vararg || !nci || L->stack_last - L->top <= p->maxstacksize) return nullptr;
    LuaValue* top = L->top;
    for (int n = (int)(top - func) - 1; n < p->numparams; n++) setnilvalue(top++);
    nci->nresults = (int16_t)nresults;
    nci->func = func;
    nci->u.l.base = func + 1;
    nci->top = func + 1 + p->maxstacksize;
    nci->u.l.savedpc = p->code;
    nci->callstatus = CIST_LUA | CIST_REENTRY;
    L->ci = nci;
    L->top = nci->top;
    return nci;
}

// A for-loop value as a number, converted in place; false when it is not one.
static bool forvalue(LuaValue* o)
{
    LuaValue n;
    const LuaValue* v = luaV_tonumber(o, &n);
    if (!v) return false;
    setnvalue(o, nvalue(v));
    return true;
}

// Both operands numbers. The two tag tests are combined with a bitwise and,
// deliberately: one branch instead of two on the arithmetic fast paths.
static inline bool both_numbers(const LuaValue* a, const LuaValue* b)
{
    return (int)ttisnumber(a) & (int)ttisnumber(b);
}

static inline Fix16 wrap_add(Fix16 a, Fix16 b) { return (Fix16)((uint32_t)a + (uint32_t)b); }
static inline Fix16 wrap_sub(Fix16 a, Fix16 b) { return (Fix16)((uint32_t)a - (uint32_t)b); }
// vt_fmod inline: a modulo |b| in [0, |b|) with one division (0 for b = 0).
static inline Fix16 mod(Fix16 a, Fix16 b)
{
    if (b == 0) return 0;
    uint32_t m = b < 0 ? 0u - (uint32_t)b : (uint32_t)b;
    if (a >= 0) [[likely]] return (Fix16)((uint32_t)a % m);
    uint32_t r = (0u - (uint32_t)a) % m;
    return (Fix16)(r ? m - r : 0);
}

void luaV_execute(LuaState* L)
{
    static const void* const dispatch[64] = {
        &&op_MOVE, &&op_LOADK, &&op_LOADKX, &&op_LOADBOOL, &&op_LOADNIL, &&op_GETUPVAL,
        &&op_GETTABUP, &&op_GETTABLE, &&op_SETTABUP, &&op_SETUPVAL, &&op_SETTABLE,
        &&op_NEWTABLE, &&op_SELF,
        &&op_ADD, &&op_SUB, &&op_MUL, &&op_DIV, &&op_MOD, &&op_POW,
        &&op_VTBAND, &&op_VTBOR, &&op_VTBXOR, &&op_VTSHL, &&op_VTSHR, &&op_VTLSHR,
        &&op_VTROTL, &&op_VTROTR, &&op_VTBNOT, &&op_VTIDIV, &&op_VTPEEK, &&op_VTPEEK2, &&op_VTPEEK4,
        &&op_UNM, &&op_NOT, &&op_LEN, &&op_CONCAT, &&op_JMP, &&op_EQ, &&op_LT, &&op_LE,
        &&op_TEST, &&op_TESTSET, &&op_CALL, &&op_TAILCALL, &&op_RETURN,
        &&op_FORLOOP, &&op_FORPREP, &&op_TFORCALL, &&op_TFORLOOP, &&op_SETLIST,
        &&op_CLOSURE, &&op_VARARG, &&op_EXTRAARG,
        // 53-63: never generated; each does nothing for 2 cycles.
        &&op_NONE, &&op_NONE, &&op_NONE, &&op_NONE, &&op_NONE, &&op_NONE,
        &&op_NONE, &&op_NONE, &&op_NONE, &&op_NONE, &&op_NONE,
    };
    static_assert(NUM_OPCODES == 53);

    LuaCallFrame* ci = L->ci;
    LuaLClosure* cl;
    const LuaValue* k;
    LuaValue* base;
    const LuaInstruction* pc;
    LuaInstruction i;
    uint32_t slice;   // cycles of the slice; wraps
    int32_t max;      // the budget
    uint32_t sy;      // superyield word

#define SAVE() (ci->u.l.savedpc = pc, cpu_cycles_slice = (int)slice)
#define RELOAD()                                       \
    (base = ci->u.l.base, slice = settled_slice(), \
     max = cpu_cycles_slice_max, sy = (uint32_t)cpu_superyield)
#define CHARGE(n) (slice += (n))
// The cycles a lookup inline owed for a long walk.
#define TAKE_OWED()                                   \
    do {                                              \
        if (cpu_cycles_owed) [[unlikely]] {           \
            CHARGE((uint32_t)cpu_cycles_owed);        \
            cpu_cycles_owed = 0;                      \
        }                                             \
    } while (0)
#define NEXT()                                                   \
    do {                                                         \
        i = *pc++;                                               \
        if ((int32_t)(sy | slice) > max) [[unlikely]] goto fired; \
        goto* dispatch[i & 0x3Fu];                               \
    } while (0)
#define RA() (base + GETARG_A(i))
#define RB() (base + GETARG_B(i))
#define RKB() (ISK(GETARG_B(i)) ? k + INDEXK(GETARG_B(i)) : base + GETARG_B(i))
#define RKC() (ISK(GETARG_C(i)) ? k + INDEXK(GETARG_C(i)) : base + GETARG_C(i))
// Performs the JMP that follows a test, which costs nothing of its own.
#define DONEXTJUMP()                                    \
    do {                                                \
        LuaInstruction ni = *pc;                        \
        if (GETARG_A(ni) > 0) luaF_close(L, base + GETARG_A(ni) - 1); \
        pc += GETARG_sBx(ni) + 1;                       \
    } while (0)
// R(A) := t[key]: a raw hit, or a miss in a table whose metatable lacks
// __index, stays inline.
#define GETTABLE(t, key)                                                  \
    do {                                                                  \
        const LuaValue* t_ = (t);                                         \
        const LuaValue* k_ = (key);                                       \
        if (ttistable(t_)) {                                              \
            const LuaValue* v_ = fastget(hvalue(t_), k_);                 \
            TAKE_OWED();                                                  \
            if (!ttisnil(v_) || no_tm(hvalue(t_)->metatable, TM_INDEX)) { \
                setobj(RA(), v_);                                         \
                NEXT();                                                   \
            }                                                             \
        }                                                                 \
        SAVE();                                                           \
        luaV_gettable(L, t_, k_, RA());                                   \
        RELOAD();                                                         \
        NEXT();                                                           \
    } while (0)
// t[key] := val: overwriting a present value stays inline.
#define SETTABLE(t, key, val)                                                  \
    do {                                                                       \
        const LuaValue* t_ = (t);                                              \
        const LuaValue* k_ = (key);                                            \
        const LuaValue* v_ = (val);                                            \
        if (ttistable(t_)) {                                                   \
            LuaValue* slot_ = const_cast<LuaValue*>(fastget(hvalue(t_), k_)); \
            TAKE_OWED();                                                       \
            if (!ttisnil(slot_)) {                                             \
                setobj(slot_, v_);                                             \
                luaC_barrierback(L, hvalue(t_), v_);                           \
                NEXT();                                                        \
            }                                                                  \
        }                                                                      \
        SAVE();                                                                \
        luaV_settable(L, t_, k_, v_);                                          \
        RELOAD();                                                              \
        NEXT();                                                                \
    } while (0)
// Arithmetic with a number fast path; expr computes from Fix16 b and c.
#define ARITH(cost, event, expr)                                   \
    {                                                              \
        CHARGE(cost);                                              \
        const LuaValue* rb = RKB();                                \
        const LuaValue* rc = RKC();                                \
        if (both_numbers(rb, rc)) {                                \
            Fix16 b = nvalue(rb), c = nvalue(rc);                  \
            setnvalue(RA(), (expr));                               \
        } else {                                                   \
            SAVE();                                                \
            luaV_arith(L, RA(), rb, rc, event);                    \
            RELOAD();                                              \
        }                                                          \
        NEXT();                                                    \
    }
// The same for operations that call out (charges, console memory).
#define ARITH_CALLOUT(cost, event, expr)                           \
    {                                                              \
        CHARGE(cost);                                              \
        const LuaValue* rb = RKB();                                \
        const LuaValue* rc = RKC();                                \
        SAVE();                                                    \
        if (both_numbers(rb, rc)) {                                \
            Fix16 b = nvalue(rb), c = nvalue(rc);                  \
            setnvalue(RA(), (expr));                               \
        } else {                                                   \
            luaV_arith(L, RA(), rb, rc, event);                    \
        }                                                          \
        RELOAD();                                                  \
        NEXT();                                                    \
    }

newframe:
    RELOAD();
enterframe:   // the frame ci, with the slice's counters in their locals
    cl = clLvalue(ci->func);
    k = cl->p->k;
    pc = ci->u.l.savedpc;
    base = ci->u.l.base;
    NEXT();

fired:
    SAVE();
    if (budget_fired(L, ci)) return;
    goto* dispatch[GET_OPCODE(i)];

op_MOVE:
    CHARGE(1);
    setobj(RA(), RB());
    NEXT();

op_LOADK:
    CHARGE(1);
    setobj(RA(), &k[GETARG_Bx(i)]);
    NEXT();

op_LOADKX:
    CHARGE(2);
    *RA() = k[GETARG_Ax(*pc++)];
    NEXT();

op_LOADBOOL:
    CHARGE(2);
    setbvalue(RA(), GETARG_B(i));
    if (GETARG_C(i)) pc++;
    NEXT();

op_LOADNIL: {
    CHARGE(2);
    LuaValue* ra = RA();
    int b = GETARG_B(i);
    do setnilvalue(ra++);
    while (b--);
    NEXT();
}

op_GETUPVAL:
    CHARGE(2);
    setobj(RA(), cl->upvals[GETARG_B(i)]->v);
    NEXT();

op_GETTABUP:
    CHARGE(2);
    GETTABLE(cl->upvals[GETARG_B(i)]->v, RKC());

op_GETTABLE:
    CHARGE(2);
    GETTABLE(RB(), RKC());

op_SETTABUP:
    CHARGE(2);
    SETTABLE(cl->upvals[GETARG_A(i)]->v, RKB(), RKC());

op_SETUPVAL: {
    CHARGE(2);
    LuaUpval* uv = cl->upvals[GETARG_B(i)];
    setobj(uv->v, RA());
    luaC_barrier(L, uv, RA());
    NEXT();
}

op_SETTABLE:
    CHARGE(2);
    SETTABLE(RA(), RKB(), RKC());

op_NEWTABLE: {
    CHARGE(2);
    int b = GETARG_B(i);
    int c = GETARG_C(i);
    SAVE();
    LuaTable* t = luaH_new(L);
    sethvalue(RA(), t);
    if (b != 0 || c != 0) luaH_resize(L, t, luaO_fb2int(b), luaO_fb2int(c));
    luaC_checkGC(L);
    RELOAD();
    NEXT();
}

op_SELF: {
    CHARGE(2);
    const LuaValue* rb = RB();
    setobj(RA() + 1, rb);
    GETTABLE(rb, RKC());
}

op_ADD: ARITH(1, TM_ADD, wrap_add(b, c))
op_SUB: ARITH(1, TM_SUB, wrap_sub(b, c))
op_MUL: ARITH(2, TM_MUL, vt_fmul(b, c))
op_DIV: ARITH(2, TM_DIV, vt_fdiv(b, c))
op_MOD: ARITH(2, TM_MOD, mod(b, c))
op_POW: ARITH_CALLOUT(2, TM_POW, vt_fpow(b, c))
op_VTBAND: ARITH(1, TM_AND, (Fix16)((uint32_t)b & (uint32_t)c))
op_VTBOR: ARITH(1, TM_OR, (Fix16)((uint32_t)b | (uint32_t)c))
op_VTBXOR: ARITH(1, TM_XOR, (Fix16)((uint32_t)b ^ (uint32_t)c))
op_VTSHL: ARITH(1, TM_SHL, voleta_shl(b, c))
op_VTSHR: ARITH(1, TM_SHR, voleta_ashr(b, c))
op_VTLSHR: ARITH(1, TM_LSHR, voleta_lshr(b, c))
op_VTROTL: ARITH(1, TM_ROTL, voleta_rotl(b, c))
op_VTROTR: ARITH(1, TM_ROTR, voleta_rotr(b, c))
op_VTBNOT: ARITH(1, TM_NOT, ((void)c, (Fix16)~(uint32_t)b))
op_VTIDIV: ARITH(2, TM_IDIV, (Fix16)((uint32_t)vt_fdiv(b, c) & 0xFFFF0000u))
op_VTPEEK: ARITH_CALLOUT(1, TM_PEEK, ((void)c, vm_host.peek_1(b)))
op_VTPEEK2: ARITH_CALLOUT(1, TM_PEEK2, ((void)c, vm_host.peek_2(b)))
op_VTPEEK4: ARITH_CALLOUT(1, TM_PEEK4, ((void)c, vm_host.peek_4(b)))

op_UNM: {
    CHARGE(1);
    const LuaValue* rb = RB();
    if (ttisnumber(rb)) {
        setnvalue(RA(), wrap_sub(0, nvalue(rb)));
    } else {
        SAVE();
        luaV_arith(L, RA(), rb, rb, TM_UNM);
        RELOAD();
    }
    NEXT();
}

op_NOT: {
    CHARGE(2);
    int res = l_isfalse(RB());
    setbvalue(RA(), res);
    NEXT();
}

op_LEN: {
    CHARGE(2);
    const LuaValue* rb = RB();
    if (ttisstring(rb)) {
        setnvalue(RA(), (Fix16)((uint32_t)rawtsvalue(rb)->len << 16));
    } else if (ttistable(rb) && no_tm(hvalue(rb)->metatable, TM_LEN)) {
        setnvalue(RA(), (Fix16)((uint32_t)luaH_getn(hvalue(rb)) << 16));
        TAKE_OWED();
    } else {
        SAVE();
        luaV_objlen(L, RA(), rb);
        RELOAD();
    }
    NEXT();
}

op_CONCAT: {
    CHARGE(2);
    int b = GETARG_B(i);
    int c = GETARG_C(i);
    L->top = base + c + 1;   // the operands end the stack
    SAVE();
    luaV_concat(L, c - b + 1);
    base = ci->u.l.base;
    *RA() = base[b];
    L->top = ci->top;
    luaC_checkGC(L);
    RELOAD();
    NEXT();
}

op_JMP: {
    CHARGE(2);
    int a = GETARG_A(i);
    if (a > 0) luaF_close(L, base + a - 1);
    pc += GETARG_sBx(i);
    NEXT();
}

op_EQ: {
    CHARGE(2);
    const LuaValue* rb = RKB();
    const LuaValue* rc = RKC();
    int res;
    if (both_numbers(rb, rc)) {
        res = nvalue(rb) == nvalue(rc);
    } else if (rb->tt != rc->tt) {
        res = 0;
    } else if (ttistable(rb) || ttisuserdata(rb)) {
        SAVE();
        res = luaV_equalobj_(L, rb, rc);
        RELOAD();
    } else {
        res = luaV_equalobj_(nullptr, rb, rc);
        // Two long strings of one length: memcmp reads them through.
        if (ttislngstring(rb) && rawtsvalue(rb) != rawtsvalue(rc) && rawtsvalue(rb)->len == rawtsvalue(rc)->len)
            CHARGE((uint32_t)lua_host_work_cycles(0, (int64_t)rawtsvalue(rb)->len));
    }
    if (res != GETARG_A(i)) pc++;
    else DONEXTJUMP();
    NEXT();
}

op_LT: {
    CHARGE(2);
    const LuaValue* rb = RKB();
    const LuaValue* rc = RKC();
    int res;
    if (both_numbers(rb, rc)) {
        res = nvalue(rb) < nvalue(rc);
    } else {
        SAVE();
        res = luaV_lessthan(L, rb, rc);
        RELOAD();
    }
    if (res != GETARG_A(i)) pc++;
    else DONEXTJUMP();
    NEXT();
}

op_LE: {
    CHARGE(2);
    const LuaValue* rb = RKB();
    const LuaValue* rc = RKC();
    int res;
    if (both_numbers(rb, rc)) {
        res = nvalue(rb) <= nvalue(rc);
    } else {
        SAVE();
        res = luaV_lessequal(L, rb, rc);
        RELOAD();
    }
    if (res != GETARG_A(i)) pc++;
    else DONEXTJUMP();
    NEXT();
}

op_TEST: {
    CHARGE(2);
    const LuaValue* ra = RA();
    if (GETARG_C(i) ? l_isfalse(ra) : !l_isfalse(ra)) pc++;
    else DONEXTJUMP();
    NEXT();
}

op_TESTSET: {
    CHARGE(2);
    const LuaValue* rb = RB();
    if (GETARG_C(i) ? l_isfalse(rb) : !l_isfalse(rb)) {
        pc++;
    } else {
        setobj(RA(), rb);
        DONEXTJUMP();
    }
    NEXT();
}

op_CALL: {
    CHARGE(2);
    LuaValue* ra = RA();
    int b = GETARG_B(i);
    int nresults = GETARG_C(i) - 1;
    if (b != 0) L->top = ra + b;
    SAVE();
    if (ra->tt == LUA_TFASTF) {
        // No frame: the function reads its arguments in place.
        L->nargs = (int)(L->top - ra) - 1;
        Fix16 r = fvalue(ra)(L);
        RELOAD();
        ra = RA();
        setnvalue(ra, r);
        if (nresults < 0) {
            L->top = ra + 1;
        } else {
            for (int j = 1; j < nresults; j++) setnilvalue(ra + j);
            L->top = ci->top;
        }
        NEXT();
    }
    if (ra->tt == ctb(LUA_TLCL)) {
        // The callee's registers are loaded here, beside the frame's set-up,
        // rather than read back from the new frame after it: a call's
        // first instruction waits for them.
        LuaLClosure* ncl = clLvalue(ra);
        const LuaFunctionProto* np = ncl->p;
        const LuaInstruction* npc = np->code;
        const LuaValue* nk = np->k;
        LuaCallFrame* nci = enter_lua(L, ci, ra, nresults);
        if (nci) [[likely]] {
            ci = nci;
            if (luaC_stepdue(L)) {
                luaC_checkGC(L);
                goto newframe;   // the step may have run code and moved the stack
            }
            cl = ncl, k = nk, pc = npc, base = ra + 1;
            NEXT();
        }
    }
    if (luaD_precall(L, ra, nresults)) {
        if (L->status == LUA_YIELD) return;   // it yielded by returning
        if (nresults >= 0) L->top = ci->top;
        RELOAD();
        NEXT();
    }
    ci = L->ci;
    ci->callstatus |= CIST_REENTRY;
    goto newframe;
}

op_TAILCALL: {
    CHARGE(2);
    LuaValue* ra = RA();
    int b = GETARG_B(i);
    if (b != 0) L->top = ra + b;
    SAVE();
    if (luaD_precall(L, ra, LUA_MULTRET)) {
        if (L->status == LUA_YIELD) return;
        RELOAD();
        NEXT();
    }
    // A Lua function: its frame moves down over this one.
    LuaCallFrame* nci = L->ci;
    LuaValue* nfunc = nci->func;
    LuaValue* ofunc = ci->func;
    LuaValue* lim = nci->u.l.base + clLvalue(nfunc)->p->numparams;
    if (cl->p->sizep > 0) luaF_close(L, ci->u.l.base);
    for (int aux = 0; nfunc + aux < lim; aux++) setobj(ofunc + aux, nfunc + aux);
    ci->u.l.base = ofunc + (nci->u.l.base - nfunc);
    ci->top = L->top = ofunc + (L->top - nfunc);
    ci->u.l.savedpc = nci->u.l.savedpc;
    ci->callstatus |= CIST_TAIL;
    L->ci = ci;
    goto newframe;
}

op_RETURN: {
    CHARGE(2);
    LuaValue* ra = RA();
    int b = GETARG_B(i);
    if (b != 0) L->top = ra + b - 1;
    if (cl->p->sizep > 0) luaF_close(L, base);
    cpu_cycles_slice = (int)slice;
    b = luaD_poscall(L, ra);
    if (!(ci->callstatus & CIST_REENTRY)) return;
    // Back in the caller, which is a Lua function; nothing has run since
    // the charge, so the slice's counters stay in their locals.
    ci = ci->previous;
    if (b) L->top = ci->top;
    goto enterframe;
}

op_FORLOOP: {
    CHARGE(2);
    LuaValue* ra = RA();
    int32_t step = nvalue(ra + 2);
    int32_t idx = wrap_add(nvalue(ra), step);
    int32_t limit = nvalue(ra + 1);
    // The step becomes 0 before an addition would wrap, so the next
    // FORLOOP ends the loop.
    if (step > 0) {
        if (idx <= limit) {
            pc += GETARG_sBx(i);
            chgnvalue(ra, idx);   // FORPREP made it a number
            setnvalue(ra + 3, idx);
            if (idx >= 0 && step >= INT32_MAX - idx) setnvalue(ra + 2, 0);
        }
    } else if (step < 0) {
        if (idx >= limit) {
            pc += GETARG_sBx(i);
            chgnvalue(ra, idx);   // FORPREP made it a number
            setnvalue(ra + 3, idx);
            if (idx < 0 && step < INT32_MIN - idx) setnvalue(ra + 2, 0);
        }
    }
    NEXT();
}

op_FORPREP: {
    CHARGE(2);
    LuaValue* ra = RA();
    const char* bad = nullptr;
    if (!forvalue(ra)) bad = "'for' initial value must be a number";
    else if (!forvalue(ra + 1)) bad = "'for' limit must be a number";
    else if (!forvalue(ra + 2)) bad = "'for' step must be a number";
    if (bad) {
        SAVE();
        luaG_runerror(L, "%s", bad);
    }
    setnvalue(ra, wrap_sub(nvalue(ra), nvalue(ra + 2)));
    pc += GETARG_sBx(i);
    NEXT();
}

op_TFORCALL: {
    CHARGE(2);
    LuaValue* ra = RA();
    LuaValue* cb = ra + 3;   // the call: iterator, state, control
    cb[2] = ra[2];
    cb[1] = ra[1];
    cb[0] = ra[0];
    L->top = cb + 3;
    SAVE();
    luaD_call(L, cb, GETARG_C(i), 1);
    RELOAD();
    L->top = ci->top;
    // The TFORLOOP that follows runs at once, with no test and no charge.
    i = *pc++;
    goto tforloop;
}

op_TFORLOOP:
    CHARGE(2);
tforloop: {
    LuaValue* ra = RA();
    if (!ttisnil(ra + 1)) {
        ra[0] = ra[1];
        pc += GETARG_sBx(i);
    }
    NEXT();
}

op_SETLIST: {
    CHARGE(2);
    LuaValue* ra = RA();
    int n = GETARG_B(i);
    int c = GETARG_C(i);
    if (n == 0) n = (int)(L->top - ra) - 1;
    if (c == 0) c = GETARG_Ax(*pc++);
    LuaTable* h = hvalue(ra);
    int last = (c - 1) * LFIELDS_PER_FLUSH + n;
    SAVE();
    if (last > h->sizearray) luaH_resizearray(L, h, last);
    for (; n > 0; n--) {
        LuaValue* val = ra + n;
        *luaH_setint(L, h, last--) = *val;
        luaC_barrierback(L, h, val);
    }
    L->top = ci->top;
    RELOAD();
    NEXT();
}

op_CLOSURE: {
    CHARGE(2);
    LuaFunctionProto* p = cl->p->p[GETARG_Bx(i)];
    SAVE();
    LuaLClosure* ncl = getcached(p, cl->upvals, base);
    if (ncl) setclLvalue(RA(), ncl);
    else pushclosure(L, p, cl->upvals, base, RA());
    luaC_checkGC(L);
    RELOAD();
    NEXT();
}

op_VARARG: {
    CHARGE(2);
    int b = GETARG_B(i) - 1;
    int n = (int)(base - ci->func) - cl->p->numparams - 1;   // extra arguments
    LuaValue* ra = RA();
    if (b < 0) {
        b = n;
        SAVE();
        luaD_checkstack(L, n);
        RELOAD();
        ra = RA();
        L->top = ra + n;
    }
    for (int j = 0; j < b; j++) {
        if (j < n) ra[j] = base[j - n];
        else setnilvalue(ra + j);
    }
    NEXT();
}

op_EXTRAARG:
op_NONE:
    CHARGE(2);
    NEXT();

#undef SAVE
#undef RELOAD
#undef CHARGE
#undef NEXT
#undef RA
#undef RB
#undef RKB
#undef RKC
#undef DONEXTJUMP
#undef GETTABLE
#undef SETTABLE
#undef ARITH
#undef ARITH_CALLOUT
}
