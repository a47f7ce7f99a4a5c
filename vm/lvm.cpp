// Value operations: metamethod calls, equality, order, indexing, length,
// arithmetic, concatenation and the completion of interrupted instructions.
#include "vm/lvm.h"

#include <cstring>

#include "vm/ldebug.h"
#include "vm/ldo.h"
#include "vm/lgc.h"
#include "vm/lopcodes.h"
#include "vm/lstring.h"
#include "vm/ltable.h"

// Chained __index / __newindex steps before "loop in gettable".
constexpr int MAXTAGLOOP = 100;

// ---- Metamethod calls ------------------------------------------------------------

// Calls handler f with p1 and p2 above the stack top: with a result, stores
// it in res (a stack slot); without (__newindex), passes p3 as well. A call
// made for the interpreter may yield.
static void callTM(LuaState* L, const LuaValue* f, const LuaValue* p1, const LuaValue* p2,
                   LuaValue* res, const LuaValue* p3 = nullptr)
{
    ptrdiff_t result = res ? savestack(L, res) : 0;
    LuaValue* top = L->top;
    top[0] = *f;
    top[1] = *p1;
    top[2] = *p2;
    L->top = top + 3;
    if (p3) *L->top++ = *p3;
    luaD_checkstack(L, 0);   // the extra slots took the values; now make room
    luaD_call(L, L->top - (p3 ? 4 : 3), res ? 1 : 0, isLua(L->ci));
    if (res) {
        res = restorestack(L, result);
        *res = *--L->top;
    }
}

// The handler of a binary event in the first operand, else in the second.
static bool call_binTM(LuaState* L, const LuaValue* p1, const LuaValue* p2, LuaValue* res, LuaTMS event)
{
    const LuaValue* tm = luaT_gettmbyobj(L, p1, event);
    if (ttisnil(tm)) tm = luaT_gettmbyobj(L, p2, event);
    if (ttisnil(tm)) return false;
    callTM(L, tm, p1, p2, res);
    return true;
}

// Result of an order handler (1 or 0), or -1 when neither operand has one.
static int call_orderTM(LuaState* L, const LuaValue* p1, const LuaValue* p2, LuaTMS event)
{
    if (!call_binTM(L, p1, p2, L->top, event)) return -1;
    return !l_isfalse(L->top);
}

// The common __eq handler of two metatables, or null.
static const LuaValue* get_equalTM(LuaState* L, LuaTable* mt1, LuaTable* mt2)
{
    const LuaValue* tm1 = luaT_fasttm(L, mt1, TM_EQ);
    if (!tm1) return nullptr;
    if (mt1 == mt2) return tm1;
    const LuaValue* tm2 = luaT_fasttm(L, mt2, TM_EQ);
    if (!tm2 || !luaV_rawequalobj(tm1, tm2)) return nullptr;
    return tm1;
}

// ---- Equality and order -------------------------------------------------------------

int luaV_equalobj_(LuaState* L, const LuaValue* a, const LuaValue* b)
{
    const LuaValue* tm;
    switch (ttype(a)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return nvalue(a) == nvalue(b);
    case LUA_TBOOLEAN: return bvalue(a) == bvalue(b);
    case LUA_TLIGHTUSERDATA: return pvalue(a) == pvalue(b);
    case LUA_TLCF:
    case LUA_TFASTF: return fvalue(a) == fvalue(b);
    case LUA_TSHRSTR: return rawtsvalue(a) == rawtsvalue(b);
    case LUA_TLNGSTR: return luaS_eqlngstr(rawtsvalue(a), rawtsvalue(b));
    case LUA_TUSERDATA:
        if (rawuvalue(a) == rawuvalue(b)) return 1;
        if (!L) return 0;
        tm = get_equalTM(L, rawuvalue(a)->metatable, rawuvalue(b)->metatable);
        break;
    case LUA_TTABLE:
        if (hvalue(a) == hvalue(b)) return 1;
        if (!L) return 0;
        tm = get_equalTM(L, hvalue(a)->metatable, hvalue(b)->metatable);
        break;
    default: return gcvalue(a) == gcvalue(b);   // closures and threads
    }
    if (!tm) return 0;
    callTM(L, tm, a, b, L->top);
    return !l_isfalse(L->top);
}

// Byte order of two strings, embedded zeros included (the "C" locale's
// collation): negative, 0 or positive.
static int l_strcmp(const LuaString* a, const LuaString* b)
{
    size_t la = a->len, lb = b->len;
    size_t shorter = la < lb ? la : lb;
    if (a != b && shorter > (size_t)LUA_FREE_COMPARE_BYTES) lua_owe_host_work(0, (int64_t)shorter);
    int c = memcmp(getstr(a), getstr(b), shorter);
    if (c != 0) return c;
    return la < lb ? -1 : la > lb;
}

int luaV_lessthan(LuaState* L, const LuaValue* a, const LuaValue* b)
{
    if (ttisnumber(a) && ttisnumber(b)) return nvalue(a) < nvalue(b);
    if (ttisstring(a) && ttisstring(b)) return l_strcmp(rawtsvalue(a), rawtsvalue(b)) < 0;
    int res = call_orderTM(L, a, b, TM_LT);
    if (res < 0) luaG_ordererror(L, a, b);
    return res;
}

int luaV_lessequal(LuaState* L, const LuaValue* a, const LuaValue* b)
{
    if (ttisnumber(a) && ttisnumber(b)) return nvalue(a) <= nvalue(b);
    if (ttisstring(a) && ttisstring(b)) return l_strcmp(rawtsvalue(a), rawtsvalue(b)) <= 0;
    int res = call_orderTM(L, a, b, TM_LE);
    if (res >= 0) return res;
    res = call_orderTM(L, b, a, TM_LT);   // a <= b as not (b < a)
    if (res < 0) luaG_ordererror(L, a, b);
    return !res;
}

// ---- Indexing and length ---------------------------------------------------------

// A string indexed by a number (or numeric string) n: byte n as a one-byte
// string, counting from the end for a negative n; nil for any other key.
static void string_index(LuaState* L, const LuaValue* s, const LuaValue* key, LuaValue* val)
{
    LuaValue temp;
    const LuaValue* k = luaV_tonumber(key, &temp);
    if (k) {
        int64_t len = (int64_t)rawtsvalue(s)->len;
        int64_t n = nvalue(k) >> 16;   // the floor
        if (n < 0) n += len + 1;
        if (n >= 1 && n <= len) {
            char c = svalue(s)[n - 1];
            ptrdiff_t vr = savestack(L, val);
            luaC_checkGC(L);
            val = restorestack(L, vr);
            setsvalue(val, luaS_newlstr(L, &c, 1));
            return;
        }
    }
    setnilvalue(val);
}

void luaV_gettable(LuaState* L, const LuaValue* t, const LuaValue* key, LuaValue* val)
{
    for (int loop = 0; loop < MAXTAGLOOP; loop++) {
        const LuaValue* tm;
        if (ttistable(t)) {
            LuaTable* h = hvalue(t);
            const LuaValue* res = luaH_get(h, key);
            if (!ttisnil(res) || (tm = luaT_fasttm(L, h->metatable, TM_INDEX)) == nullptr) {
                *val = *res;
                return;
            }
        } else if (ttisstring(t)) {
            string_index(L, t, key, val);   // strings have no metatable here
            return;
        } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_INDEX))) {
            luaG_typeerror(L, t, "index");
        }
        if (ttisfunction(tm)) {
            callTM(L, tm, t, key, val);
            return;
        }
        t = tm;   // index the handler in turn
    }
    luaG_runerror(L, "loop in gettable");
}

void luaV_settable(LuaState* L, const LuaValue* t, const LuaValue* key, const LuaValue* val)
{
    for (int loop = 0; loop < MAXTAGLOOP; loop++) {
        const LuaValue* tm;
        if (ttistable(t)) {
            LuaTable* h = hvalue(t);
            LuaValue* slot = const_cast<LuaValue*>(luaH_get(h, key));
            if (!ttisnil(slot) || (tm = luaT_fasttm(L, h->metatable, TM_NEWINDEX)) == nullptr) {
                if (slot == luaO_nilobject()) slot = luaH_newkey(L, h, key);
                *slot = *val;
                h->flags = 0;   // an event name may have been stored
                luaC_barrierback(L, h, val);
                return;
            }
        } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_NEWINDEX))) {
            luaG_typeerror(L, t, "index");
        }
        if (ttisfunction(tm)) {
            callTM(L, tm, t, key, nullptr, val);
            return;
        }
        t = tm;
    }
    luaG_runerror(L, "loop in settable");
}

void luaV_objlen(LuaState* L, LuaValue* ra, const LuaValue* rb)
{
    const LuaValue* tm;
    switch (ttypenv(rb)) {
    case LUA_TTABLE:
        tm = luaT_fasttm(L, hvalue(rb)->metatable, TM_LEN);
        if (tm) break;
        setnvalue(ra, (Fix16)((uint32_t)luaH_getn(hvalue(rb)) << 16));
        return;
    case LUA_TSTRING: setnvalue(ra, (Fix16)((uint32_t)rawtsvalue(rb)->len << 16)); return;
    default:
        tm = luaT_gettmbyobj(L, rb, TM_LEN);
        if (ttisnil(tm)) luaG_typeerror(L, rb, "get length of");
    }
    callTM(L, tm, rb, rb, ra);
}

// ---- Arithmetic and conversions ----------------------------------------------------------

void luaV_arith(LuaState* L, LuaValue* ra, const LuaValue* rb, const LuaValue* rc, LuaTMS op)
{
    LuaValue tb, tc;
    const LuaValue* b = luaV_tonumber(rb, &tb);
    const LuaValue* c = b ? luaV_tonumber(rc, &tc) : nullptr;
    if (c) {
        setnvalue(ra, luaO_arith(op - TM_ADD, nvalue(b), nvalue(c)));
    } else if (!call_binTM(L, rb, rc, ra, op)) {
        luaG_aritherror(L, rb, rc);
    }
}

const LuaValue* luaV_tonumber(const LuaValue* obj, LuaValue* n)
{
    if (ttisnumber(obj)) return obj;
    Fix16 v;
    if (ttisstring(obj) && luaO_str2d(svalue(obj), rawtsvalue(obj)->len, &v)) {
        setnvalue(n, v);
        return n;
    }
    return nullptr;
}

int luaV_tostring(LuaState* L, LuaValue* obj)
{
    if (!ttisnumber(obj)) return 0;
    char buff[40];
    int l = voleta_fixed_to_string(buff, nvalue(obj));
    setsvalue(obj, luaS_newlstr(L, buff, (size_t)l));
    return 1;
}

// ---- Concatenation ---------------------------------------------------------------------

// A string, or a number turned into one in place.
static bool tostr(LuaState* L, LuaValue* o) { return ttisstring(o) || luaV_tostring(L, o); }

static size_t slen(const LuaValue* o) { return rawtsvalue(o)->len; }

void luaV_concat(LuaState* L, int total)
{
    do {
        LuaValue* top = L->top;
        int n = 2;   // operands handled in this pass
        if (!(ttisstring(top - 2) || ttisnumber(top - 2)) || !tostr(L, top - 1)) {
            if (!call_binTM(L, top - 2, top - 1, top - 2, TM_CONCAT)) luaG_concaterror(L, top - 2, top - 1);
        } else if (slen(top - 1) == 0) {
            (void)tostr(L, top - 2);   // the first operand passes through
        } else if (ttisstring(top - 2) && slen(top - 2) == 0) {
            top[-2] = top[-1];
        } else {
            // As many string or number operands as possible at once.
            size_t tl = slen(top - 1);
            for (n = 1; n < total && tostr(L, top - n - 1); n++) {
                size_t l = slen(top - n - 1);
                if (l >= SIZE_MAX / 2 - tl) luaG_runerror(L, "string length overflow");
                tl += l;
            }
            // The buffer is opened even when the text goes straight into a
            // long string: its allocation is part of the memory the
            // collector counts. A short text is interned from the buffer.
            char* buffer = luaZ_openspace(L, &G(L)->buff, tl);
            LuaString* text = tl > LUAI_MAXSHORTLEN ? luaS_newlngstr(L, tl) : nullptr;
            if (text) buffer = getstr(text);
            tl = 0;
            for (int i = n; i > 0; i--) {
                size_t l = slen(top - i);
                memcpy(buffer + tl, svalue(top - i), l);
                tl += l;
                lua_add_cpu_cycles((int)(l / 32));   // a cycle per 32 bytes copied
            }
            setsvalue(top - n, text ? text : luaS_newlstr(L, buffer, tl));
        }
        total -= n - 1;
        L->top -= n - 1;
    } while (total > 1);
}

// ---- Resuming an interrupted instruction ------------------------------------------------

void luaV_finishOp(LuaState* L)
{
    LuaCallFrame* ci = L->ci;
    LuaValue* base = ci->u.l.base;
    LuaInstruction inst = ci->u.l.savedpc[-1];
    int op = GET_OPCODE(inst);
    if ((op >= OP_ADD && op <= OP_UNM) || op == OP_GETTABUP || op == OP_GETTABLE || op == OP_SELF ||
        op == OP_LEN) {
        base[GETARG_A(inst)] = *--L->top;
        return;
    }
    switch (op) {
    case OP_EQ:
    case OP_LT:
    case OP_LE: {
        int res = !l_isfalse(L->top - 1);
        L->top--;
        if (op == OP_LE) {
            // The handler was __lt with the operands swapped when neither
            // operand has __le.
            const LuaValue* k = clLvalue(ci->func)->p->k;
            int b = GETARG_B(inst), c = GETARG_C(inst);
            const LuaValue* rb = ISK(b) ? k + INDEXK(b) : base + b;
            const LuaValue* rc = ISK(c) ? k + INDEXK(c) : base + c;
            if (ttisnil(luaT_gettmbyobj(L, rb, TM_LE)) && ttisnil(luaT_gettmbyobj(L, rc, TM_LE))) res = !res;
        }
        if (res != GETARG_A(inst)) ci->u.l.savedpc++;   // skip the jump
        break;
    }
    case OP_CONCAT: {
        LuaValue* top = L->top - 1;   // the top when the handler was called
        int total = (int)(top - 1 - (base + GETARG_B(inst)));   // operands left
        top[-2] = top[0];   // the handler's result replaces its two operands
        if (total > 1) {
            L->top = top - 1;
            luaV_concat(L, total);
        }
        ci->u.l.base[GETARG_A(inst)] = L->top[-1];
        L->top = ci->top;
        break;
    }
    case OP_TFORCALL: L->top = ci->top; break;
    case OP_CALL:
        if (GETARG_C(inst) != 0) L->top = ci->top;
        break;
    default: break;
    }
}
