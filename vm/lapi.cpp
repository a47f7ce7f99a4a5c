// The C API: how host code and the libraries drive the VM through the
// stack of the running C function.
#include <cstring>

#include "vm/ldebug.h"
#include "vm/ldo.h"
#include "vm/lfunc.h"
#include "vm/lgc.h"
#include "vm/lmem.h"
#include "vm/lstate.h"
#include "vm/lstring.h"
#include "vm/ltable.h"
#include "vm/lvm.h"
#include "vm/lzio.h"

// The slot an index names; the shared nil object when there is none (never
// written through: callers check with isvalid first).
static LuaValue* index2addr(LuaState* L, int idx)
{
    LuaCallFrame* ci = L->ci;
    LuaValue* none = const_cast<LuaValue*>(luaO_nilobject());
    // A positive index counts up from the running frame's function slot, so index 1 is its first
    // argument; a slot at or above top holds no value and maps to the shared nil object.
    if (idx > 0) {
        LuaValue* o = ci->func + idx;
        return o < L->top ? o : none;
    }
    // Negative indices above the registry pseudo-index count down from top: -1 is the last pushed
    // value, -2 the one below it.
    if (idx > LUA_REGISTRYINDEX) return L->top + idx;
    if (idx == LUA_REGISTRYINDEX) return &G(L)->l_registry;
    // An upvalue of the running C closure.
    idx = LUA_REGISTRYINDEX - idx;
    // Only a C closure carries upvalues here; a light C function or fast function at the frame's
    // base yields the nil object. Example: index LUA_REGISTRYINDEX - 2 becomes idx 2, which reads
    // upvalue[1] when the closure has at least two.
    if (!ttisCclosure(ci->func)) return none;
    LuaCClosure* func = clCvalue(ci->func);
    return idx <= func->nupvalues ? &func->upvalue[idx - 1] : none;
}

// The test compares addresses, so a nil stored in a real slot is valid; only the shared nil object
// marks an absent index.
static bool isvalid(const LuaValue* o) { return o != luaO_nilobject(); }

// Grows top without checking stack_last, so the room must already exist.
static void api_incr_top(LuaState* L) { L->top++; }

// After a call wanting every result: the frame may use the slots they took.
static void adjustresults(LuaState* L, int nres)
{
    // With a fixed result count the frame's limit already covers the results and nothing changes.
    if (nres == LUA_MULTRET && L->ci->top < L->top) L->ci->top = L->top;
}

// ---- Stack handling -----------------------------------------------------------------

int lua_absindex(LuaState* L, int idx)
{
    // Positive indices and pseudo-indices are already absolute. Example: func at slot 0 and top at
    // slot 4 (three values) turn -1 into 4 - 1 = 3, the same slot.
    return idx > 0 || idx <= LUA_REGISTRYINDEX ? idx : (int)(L->top - L->ci->func) + idx;
}

// Counts the values above the function slot, so an empty frame gives 0.
int lua_gettop(LuaState* L) { return (int)(L->top - (L->ci->func + 1)); }

void lua_settop(LuaState* L, int idx)
{
    LuaValue* func = L->ci->func;
    // A non-negative index pads with nils up to the new size, or truncates when the stack held
    // more; a negative one moves top relatively, so -1 changes nothing and -2 pops one value.
    if (idx >= 0) {
        while (L->top < func + 1 + idx) setnilvalue(L->top++);
        L->top = func + 1 + idx;
    } else {
        L->top += idx + 1;
    }
}

// An absent index copies the nil object, so nil is pushed.
void lua_pushvalue(LuaState* L, int idx)
{
    *L->top = *index2addr(L, idx);
    api_incr_top(L);
}

void lua_remove(LuaState* L, int idx)
{
    LuaValue* p = index2addr(L, idx);
    // Shifts every value above the slot down by one, dropping the value at idx and keeping the
    // order of the rest; idx must name a stack slot, not a pseudo-index.
    for (; p + 1 < L->top; p++) p[0] = p[1];
    L->top--;
}

void lua_insert(LuaState* L, int idx)
{
    LuaValue* p = index2addr(L, idx);
    // Shifts values up from top to open the slot, then copies in the old top value, now one past
    // top; top itself does not move. Example: a b c with insert at 1 becomes c a b.
    for (LuaValue* q = L->top; q > p; q--) q[0] = q[-1];
    *p = *L->top;
}

// Stores fr into the slot of idx; an upvalue needs the closure's barrier.
static void moveto(LuaState* L, const LuaValue* fr, int idx)
{
    // A pseudo-index below the registry's names a C closure upvalue, which belongs to the closure
    // object and so needs its barrier; stack and registry stores do not.
    LuaValue* to = index2addr(L, idx);
    *to = *fr;
    if (idx < LUA_REGISTRYINDEX) luaC_barrier(L, clCvalue(L->ci->func), fr);
}

void lua_replace(LuaState* L, int idx)
{
    // Stores the top value first, then pops it, so replacing index -1 leaves the stack one
    // shorter.
    moveto(L, L->top - 1, idx);
    L->top--;
}

void lua_copy(LuaState* L, int fromidx, int toidx)
{
    moveto(L, index2addr(L, fromidx), toidx);
}

static void growstack(LuaState* L, void* ud) { luaD_growstack(L, *static_cast<int*>(ud)); }

int lua_checkstack(LuaState* L, int n)
{
    LuaCallFrame* ci = L->ci;
    int res;
    // More than n free slots before stack_last means no growth is needed.
    if (L->stack_last - L->top > n) {
        res = 1;
    } else {
        // Refuses when the slots in use plus n would pass LUAI_MAXSTACK; growth runs protected, so
        // a failed allocation returns 0 here instead of unwinding the caller.
        int inuse = (int)(L->top - L->stack) + EXTRA_STACK;
        res = inuse <= LUAI_MAXSTACK - n && luaD_rawrunprotected(L, growstack, &n) == LUA_OK;
    }
    // Raising the frame's top makes the n slots part of the frame, so later pushes stay within its
    // limit.
    if (res && ci->top < L->top + n) ci->top = L->top + n;
    return res;
}

void lua_xmove(LuaState* from, LuaState* to, int n)
{
    // Moving within one state would be a no-op, so it returns at once.
    if (from == to) return;
    // The n values leave from's top and land on to's in the same order; to must already have room
    // for them.
    from->top -= n;
    for (int i = 0; i < n; i++) *to->top++ = from->top[i];
}

// ---- Reading values --------------------------------------------------------------------

int lua_type(LuaState* L, int idx)
{
    const LuaValue* o = index2addr(L, idx);
    // An absent index reports LUA_TNONE, unlike a present nil, which reports nil.
    return isvalid(o) ? ttypenv(o) : LUA_TNONE;
}

const char* lua_typename(LuaState*, int t) { return ttypename(t); }

int lua_iscfunction(LuaState* L, int idx)
{
    const LuaValue* o = index2addr(L, idx);
    // All three C function kinds count: light, closure and fast.
    return ttislcf(o) || ttisCclosure(o) || ttisfastf(o);
}

int lua_isnumber(LuaState* L, int idx)
{
    LuaValue n;
    // Goes through conversion, so a string that converts to a number also counts.
    return luaV_tonumber(index2addr(L, idx), &n) != nullptr;
}

int lua_isstring(LuaState* L, int idx)
{
    int t = lua_type(L, idx);
    // Numbers count because lua_tolstring converts them.
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

int lua_isuserdata(LuaState* L, int idx)
{
    const LuaValue* o = index2addr(L, idx);
    return ttisuserdata(o) || ttislightuserdata(o);
}

int lua_rawequal(LuaState* L, int idx1, int idx2)
{
    const LuaValue* o1 = index2addr(L, idx1);
    const LuaValue* o2 = index2addr(L, idx2);
    // An absent index is never equal to anything, not even to another absent index.
    return isvalid(o1) && isvalid(o2) && luaV_rawequalobj(o1, o2);
}

void lua_arith(LuaState* L, int op)
{
    if (op == LUA_OPUNM) {
        // Unary minus gets a copy of its operand as the second one, so both paths below can always
        // read two operands.
        L->top[0] = L->top[-1];   // the operand stands in for the second
        api_incr_top(L);
    }
    LuaValue* o1 = L->top - 2;
    LuaValue* o2 = L->top - 1;
    // Two numbers take the fixed-point path directly; otherwise the event is TM_ADD offset by op,
    // so operation codes map in order onto the arithmetic events. The result overwrites the first
    // operand.
    if (ttisnumber(o1) && ttisnumber(o2)) setnvalue(o1, luaO_arith(op, nvalue(o1), nvalue(o2)));
    else luaV_arith(L, o1, o1, o2, (LuaTMS)(TM_ADD + op));
    // Pops the second operand, leaving the result in its place at the top.
    L->top--;
}

int lua_compare(LuaState* L, int idx1, int idx2, int op)
{
    const LuaValue* o1 = index2addr(L, idx1);
    const LuaValue* o2 = index2addr(L, idx2);
    // Any comparison with an absent index is false.
    if (!isvalid(o1) || !isvalid(o2)) return 0;
    switch (op) {
    case LUA_OPEQ: return luaV_equalobj(L, o1, o2);
    case LUA_OPLT: return luaV_lessthan(L, o1, o2);
    case LUA_OPLE: return luaV_lessequal(L, o1, o2);
    // An unknown operation code compares false.
    default: return 0;
    }
}

Fix16 lua_tonumber_from_tvalue(const LuaValue* v)
{
    if (ttisnumber(v)) return nvalue(v);   // fast functions' arguments, mostly
    LuaValue n;
    const LuaValue* o = luaV_tonumber(v, &n);
    // A value that does not convert reads as 0.
    return o ? nvalue(o) : 0;
}

Fix16 lua_tonumberx(LuaState* L, int idx, int* ok)
{
    LuaValue n;
    const LuaValue* o = luaV_tonumber(index2addr(L, idx), &n);
    // ok tells a real 0 from a failed conversion.
    if (ok) *ok = o != nullptr;
    return o ? nvalue(o) : 0;
}

int lua_tointegerx(LuaState* L, int idx, int* ok)
{
    // Fix16 is 16.16, so the shift drops the fraction: 2.75 gives 2 and -1.5 (0xFFFE8000) gives
    // -2.
    return lua_tonumberx(L, idx, ok) >> 16;   // the floor
}

unsigned lua_tounsignedx(LuaState* L, int idx, int* ok)
{
    // Negative values wrap: -1.0 becomes 4294967295.
    return (unsigned)(lua_tonumberx(L, idx, ok) >> 16);
}

// Only nil and false are false; an absent index reads the nil object and gives 0.
int lua_toboolean(LuaState* L, int idx) { return !l_isfalse(index2addr(L, idx)); }

const char* lua_tolstring(LuaState* L, int idx, size_t* len)
{
    LuaValue* o = index2addr(L, idx);
    if (!ttisstring(o)) {
        // A number is converted in the slot itself, so the stack value becomes a string; any other
        // type fails with length 0 and null.
        if (!luaV_tostring(L, o)) {
            if (len) *len = 0;
            return nullptr;
        }
        luaC_checkGC(L);
        o = index2addr(L, idx);   // the step may have moved the stack
    }
    if (len) *len = rawtsvalue(o)->len;
    return svalue(o);
}

size_t lua_rawlen(LuaState* L, int idx)
{
    const LuaValue* o = index2addr(L, idx);
    // Tables report their border through luaH_getn; every type other than string, userdata and
    // table gives 0.
    switch (ttypenv(o)) {
    case LUA_TSTRING: return rawtsvalue(o)->len;
    case LUA_TUSERDATA: return rawuvalue(o)->len;
    case LUA_TTABLE: return (size_t)luaH_getn(hvalue(o));
    default: return 0;
    }
}

LuaCFunction lua_tocfunction(LuaState* L, int idx)
{
    const LuaValue* o = index2addr(L, idx);
    // Light and fast functions hold the function directly; a C closure gives its function;
    // anything else, Lua closures included, gives null.
    if (ttislcf(o) || ttisfastf(o)) return fvalue(o);
    if (ttisCclosure(o)) return clCvalue(o)->f;
    return nullptr;
}

void* lua_touserdata(LuaState* L, int idx)
{
    const LuaValue* o = index2addr(L, idx);
    if (ttisuserdata(o)) return getudatamem(rawuvalue(o));
    if (ttislightuserdata(o)) return pvalue(o);
    return nullptr;
}

LuaState* lua_tothread(LuaState* L, int idx)
{
    const LuaValue* o = index2addr(L, idx);
    return ttisthread(o) ? thvalue(o) : nullptr;
}

const void* lua_topointer(LuaState* L, int idx)
{
    const LuaValue* o = index2addr(L, idx);
    // Tables, closures and threads give their object's address, so two values compare by identity;
    // strings, numbers and booleans give null.
    switch (ttype(o)) {
    case LUA_TTABLE:
    case LUA_TLCL:
    case LUA_TCCL:
    case LUA_TTHREAD: return gcvalue(o);
    case LUA_TLCF:
    case LUA_TFASTF: return reinterpret_cast<const void*>(fvalue(o));
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA: return lua_touserdata(L, idx);
    default: return nullptr;
    }
}

// ---- Pushing values --------------------------------------------------------------------------

void lua_pushnil(LuaState* L)
{
    setnilvalue(L->top);
    api_incr_top(L);
}

void lua_pushnumber(LuaState* L, Fix16 n)
{
    setnvalue(L->top, n);
    api_incr_top(L);
}

// Shifts through uint32_t so negatives stay defined: -3 becomes 0xFFFD0000, that is -3.0. Integers
// outside the 16-bit integer part lose their high bits.
void lua_pushinteger(LuaState* L, int n) { lua_pushnumber(L, (Fix16)((uint32_t)n << 16)); }

// n of 65536 or more wraps the same way.
void lua_pushunsigned(LuaState* L, unsigned n) { lua_pushnumber(L, (Fix16)(n << 16)); }

const char* lua_pushlstring(LuaState* L, const char* s, size_t len)
{
    luaC_checkGC(L);
    LuaString* ts = luaS_newlstr(L, s, len);
    setsvalue(L->top, ts);
    api_incr_top(L);
    // The returned text belongs to the string object now held on the stack.
    return getstr(ts);
}

const char* lua_pushstring(LuaState* L, const char* s)
{
    // A null pointer pushes nil and returns null rather than reading it.
    if (!s) {
        lua_pushnil(L);
        return nullptr;
    }
    return lua_pushlstring(L, s, strlen(s));
}

const char* lua_pushvfstring(LuaState* L, const char* fmt, va_list argp)
{
    luaC_checkGC(L);
    return luaO_pushvfstring(L, fmt, argp);
}

const char* lua_pushfstring(LuaState* L, const char* fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    const char* s = lua_pushvfstring(L, fmt, argp);
    va_end(argp);
    return s;
}

void lua_pushcclosure(LuaState* L, LuaCFunction f, int n)
{
    // The fast-function count pushes a tagged fast function, and 0 a light C function, both
    // without allocating; any other count builds a closure.
    if (n == LUA_FASTFUNCTION_UPVALUES) {
        setfastfvalue(L->top, f);
    } else if (n == 0) {
        setfvalue(L->top, f);
    } else {
        luaC_checkGC(L);
        LuaCClosure* cl = luaF_newCclosure(L, n);
        cl->f = f;
        // The closure takes the n values on top as its upvalues, the first pushed going to
        // upvalue[0], and then sits in the lowest of their slots, so the stack shrinks by n - 1.
        L->top -= n;
        for (int i = 0; i < n; i++) cl->upvalue[i] = L->top[i];
        setclCvalue(L->top, cl);
    }
    api_incr_top(L);
}

void lua_pushboolean(LuaState* L, int b)
{
    setbvalue(L->top, b != 0);
    api_incr_top(L);
}

void lua_pushlightuserdata(LuaState* L, void* p)
{
    setpvalue(L->top, p);
    api_incr_top(L);
}

int lua_pushthread(LuaState* L)
{
    setthvalue(L->top, L);
    api_incr_top(L);
    // Returns 1 only when L is the state's main thread.
    return G(L)->mainthread == L;
}

// ---- Reading from tables -------------------------------------------------------------------

static LuaTable* globals_table(LuaState* L)
{
    // The globals table sits at LUA_RIDX_GLOBALS in the registry.
    return hvalue(luaH_getint(hvalue(&G(L)->l_registry), LUA_RIDX_GLOBALS));
}

void lua_getglobal(LuaState* L, const char* name)
{
    // luaV_gettable takes a value, so the globals table is wrapped here; the pushed name is then
    // overwritten by the result, a net push of one.
    LuaValue gt;
    sethvalue(&gt, globals_table(L));
    setsvalue(L->top, luaS_new(L, name));
    api_incr_top(L);
    luaV_gettable(L, &gt, L->top - 1, L->top - 1);
}

void lua_gettable(LuaState* L, int idx)
{
    LuaValue* t = index2addr(L, idx);
    // The key on top is replaced by the value found, metamethods included.
    luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_getfield(LuaState* L, int idx, const char* k)
{
    LuaValue* t = index2addr(L, idx);
    setsvalue(L->top, luaS_new(L, k));
    api_incr_top(L);
    luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_rawget(LuaState* L, int idx)
{
    LuaValue* t = index2addr(L, idx);
    // No metamethods are consulted, and the index must hold a table.
    L->top[-1] = *luaH_get(hvalue(t), L->top - 1);
}

void lua_rawgeti(LuaState* L, int idx, int n)
{
    LuaValue* t = index2addr(L, idx);
    *L->top = *luaH_getint(hvalue(t), n);
    api_incr_top(L);
}

void lua_rawgetp(LuaState* L, int idx, const void* p)
{
    LuaValue* t = index2addr(L, idx);
    LuaValue k;
    setpvalue(&k, const_cast<void*>(p));
    *L->top = *luaH_get(hvalue(t), &k);
    api_incr_top(L);
}

void lua_createtable(LuaState* L, int narr, int nrec)
{
    luaC_checkGC(L);
    LuaTable* t = luaH_new(L);
    sethvalue(L->top, t);
    api_incr_top(L);
    // Preallocates only when a size is asked; otherwise the table starts empty.
    if (narr > 0 || nrec > 0) luaH_resize(L, t, narr, nrec);
}

void* lua_newuserdata(LuaState* L, size_t size)
{
    luaC_checkGC(L);
    LuaUserdata* u = luaS_newudata(L, size, nullptr);
    setuvalue(L->top, u);
    api_incr_top(L);
    return getudatamem(u);
}

int lua_getmetatable(LuaState* L, int idx)
{
    const LuaValue* obj = index2addr(L, idx);
    LuaTable* mt;
    switch (ttypenv(obj)) {
    case LUA_TTABLE: mt = hvalue(obj)->metatable; break;
    case LUA_TUSERDATA: mt = rawuvalue(obj)->metatable; break;
    // Other types share one metatable per type in the shared state; an absent index has none.
    default: mt = isvalid(obj) ? G(L)->mt[ttypenv(obj)] : nullptr;
    }
    if (!mt) return 0;
    sethvalue(L->top, mt);
    api_incr_top(L);
    return 1;
}

void lua_getuservalue(LuaState* L, int idx)
{
    const LuaValue* o = index2addr(L, idx);
    LuaTable* env = rawuvalue(o)->env;
    // A userdata with no table pushes nil.
    if (env) sethvalue(L->top, env);
    else setnilvalue(L->top);
    api_incr_top(L);
}

// ---- Writing into tables ----------------------------------------------------------------------

void lua_setglobal(LuaState* L, const char* name)
{
    LuaValue gt;
    sethvalue(&gt, globals_table(L));
    setsvalue(L->top, luaS_new(L, name));
    api_incr_top(L);
    // The value was on top before the name was pushed, hence top - 2; both are popped after the
    // store.
    luaV_settable(L, &gt, L->top - 1, L->top - 2);
    L->top -= 2;
}

void lua_settable(LuaState* L, int idx)
{
    LuaValue* t = index2addr(L, idx);
    // Expects the key below the value; both are popped.
    luaV_settable(L, t, L->top - 2, L->top - 1);
    L->top -= 2;
}

void lua_setfield(LuaState* L, int idx, const char* k)
{
    LuaValue* t = index2addr(L, idx);
    setsvalue(L->top, luaS_new(L, k));
    api_incr_top(L);
    luaV_settable(L, t, L->top - 1, L->top - 2);
    L->top -= 2;
}

void lua_rawset(LuaState* L, int idx)
{
    LuaValue* t = index2addr(L, idx);
    LuaTable* h = hvalue(t);
    *luaH_set(L, h, L->top - 2) = L->top[-1];
    h->flags = 0;   // an event name may have been stored
    // A backward barrier on the table, since it may already have been marked before gaining the
    // new value.
    luaC_barrierback(L, h, L->top - 1);
    L->top -= 2;
}

void lua_rawseti(LuaState* L, int idx, int n)
{
    LuaValue* t = index2addr(L, idx);
    LuaTable* h = hvalue(t);
    *luaH_setint(L, h, n) = L->top[-1];
    luaC_barrierback(L, h, L->top - 1);
    L->top--;
}

void lua_rawmovei(LuaState* L, int idx, int from, int to)
{
    // Made absolute first because lua_rawgeti below pushes a value, which would shift a negative
    // index before lua_rawseti uses it. Example: -1 names the table before the push, but the
    // pushed value after it.
    idx = lua_absindex(L, idx);
    LuaTable* h = hvalue(index2addr(L, idx));
    // Within the array part the slots are at hand; the barrier is the one
    // lua_rawseti would run for the same value.
    unsigned f = (unsigned)from - 1, t = (unsigned)to - 1, n = (unsigned)h->sizearray;
    // The unsigned subtraction turns from or to of 0 or less into a huge number, so only indices 1
    // to sizearray take the direct path; 0 gives 0xFFFFFFFF.
    if (f < n && t < n) {
        setobj(&h->array[t], &h->array[f]);
        luaC_barrierback(L, h, &h->array[t]);
        return;
    }
    // Outside the array part the value goes through the stack: one push, one pop, so the stack is
    // unchanged.
    lua_rawgeti(L, idx, from);
    lua_rawseti(L, idx, to);
}

void lua_rawsetp(LuaState* L, int idx, const void* p)
{
    LuaValue* t = index2addr(L, idx);
    LuaTable* h = hvalue(t);
    LuaValue k;
    setpvalue(&k, const_cast<void*>(p));
    *luaH_set(L, h, &k) = L->top[-1];
    luaC_barrierback(L, h, L->top - 1);
    L->top--;
}

int lua_setmetatable(LuaState* L, int idx)
{
    LuaValue* obj = index2addr(L, idx);
    // nil clears the metatable; any other value is taken as a table.
    LuaTable* mt = ttisnil(L->top - 1) ? nullptr : hvalue(L->top - 1);
    switch (ttypenv(obj)) {
    case LUA_TTABLE:
        hvalue(obj)->metatable = mt;
        if (mt) {
            luaC_objbarrierback(L, hvalue(obj), mt);
            luaC_checkfinalizer(L, gcvalue(obj), mt);
        }
        break;
    case LUA_TUSERDATA:
        rawuvalue(obj)->metatable = mt;
        if (mt) {
            luaC_objbarrier(L, rawuvalue(obj), mt);
            luaC_checkfinalizer(L, gcvalue(obj), mt);
        }
        break;
    // Any other type sets the metatable shared by every value of that type.
    default: G(L)->mt[ttypenv(obj)] = mt;
    }
    L->top--;
    // Always reports 1.
    return 1;
}

void lua_setuservalue(LuaState* L, int idx)
{
    LuaValue* o = index2addr(L, idx);
    LuaUserdata* u = rawuvalue(o);
    if (ttisnil(L->top - 1)) {
        u->env = nullptr;
    } else {
        u->env = hvalue(L->top - 1);
        luaC_objbarrier(L, u, u->env);
    }
    L->top--;
}

// ---- Calls -------------------------------------------------------------------------------------

void lua_callk(LuaState* L, int nargs, int nresults, int ctx, LuaCFunction k)
{
    LuaValue* func = L->top - (nargs + 1);
    // The continuation is recorded only when k is given and L->nny is 0, and only then is
    // luaD_call passed 1.
    if (k && L->nny == 0) {
        // A yield inside may resume into the continuation.
        L->ci->u.c.k = k;
        L->ci->u.c.ctx = ctx;
        luaD_call(L, func, nresults, 1);
    } else {
        luaD_call(L, func, nresults, 0);
    }
    adjustresults(L, nresults);
}

int lua_getctx(LuaState* L, int* ctx)
{
    // Only a frame resumed after a yield reports its saved status and context; otherwise LUA_OK,
    // with ctx untouched.
    if (L->ci->callstatus & CIST_YIELDED) {
        if (ctx) *ctx = L->ci->u.c.ctx;
        return L->ci->u.c.status;
    }
    return LUA_OK;
}

namespace {
struct CallArgs {
    LuaValue* func;
    int nresults;
};
}  // namespace

static void f_call(LuaState* L, void* ud)
{
    CallArgs* c = static_cast<CallArgs*>(ud);
    luaD_call(L, c->func, c->nresults, 0);
}

int lua_pcallk(LuaState* L, int nargs, int nresults, int errfunc, int ctx, LuaCFunction k)
{
    // errfunc 0 means no handler; otherwise the handler is kept as a stack offset, which stays
    // right if the call reallocates the stack.
    ptrdiff_t func = errfunc == 0 ? 0 : savestack(L, index2addr(L, errfunc));
    CallArgs c{L->top - (nargs + 1), nresults};
    int status;
    if (!k || L->nny > 0) {
        // The non-yieldable path runs the call through f_call under luaD_pcall, which returns the
        // error status instead of unwinding.
        status = luaD_pcall(L, f_call, &c, savestack(L, c.func), func);
    } else {
        // Yieldable: no recovery point here; an error is caught by the
        // resume, which finds this frame by its status bit.
        LuaCallFrame* ci = L->ci;
        ci->u.c.k = k;
        ci->u.c.ctx = ctx;
        // The function's offset, the hook flag and the old handler are kept in the frame for the
        // resume that catches an error here.
        ci->extra = savestack(L, c.func);
        ci->u.c.old_allowhook = L->allowhook;
        ci->u.c.old_errfunc = L->errfunc;
        L->errfunc = func;
        ci->callstatus |= CIST_YPCALL;
        luaD_call(L, c.func, nresults, 1);
        // Reached only on normal return: the bit is cleared and the old handler restored, so the
        // status is always LUA_OK.
        ci->callstatus &= (uint8_t)~CIST_YPCALL;
        L->errfunc = ci->u.c.old_errfunc;
        status = LUA_OK;
    }
    adjustresults(L, nresults);
    return status;
}

int lua_load(LuaState* L, LuaReader reader, void* data, const char* chunkname, const char* mode)
{
    LuaZIO z;
    luaZ_init(L, &z, reader, data);
    // A null chunk name becomes "?".
    int status = luaD_protectedparser(L, &z, chunkname ? chunkname : "?", mode);
    if (status == LUA_OK) {
        LuaLClosure* f = clLvalue(L->top - 1);
        // The chunk's only upvalue is set to the registry's globals table; the barrier covers the
        // upvalue object gaining that table.
        if (f->nupvalues == 1) {   // its _ENV
            const LuaValue* gt = luaH_getint(hvalue(&G(L)->l_registry), LUA_RIDX_GLOBALS);
            *f->upvals[0]->v = *gt;
            luaC_barrier(L, f->upvals[0], gt);
        }
    }
    return status;
}

int lua_status(LuaState* L) { return L->status; }

// ---- Miscellaneous ---------------------------------------------------------------------------------

void lua_error(LuaState* L) { luaG_errormsg(L); }

int lua_next(LuaState* L, int idx)
{
    LuaValue* t = index2addr(L, idx);
    // The key on top is replaced by the next key with its value written above it; at the end of
    // the table the key is popped and nothing is pushed.
    int more = luaH_next(L, hvalue(t), L->top - 1);
    if (more) api_incr_top(L);
    else L->top--;
    return more;
}

void lua_concat(LuaState* L, int n)
{
    // Two or more values are concatenated into one; 0 pushes the empty string; a single value is
    // left as it is.
    if (n >= 2) {
        luaC_checkGC(L);
        luaV_concat(L, n);
    } else if (n == 0) {
        setsvalue(L->top, luaS_newlstr(L, "", 0));
        api_incr_top(L);
    }
}

void lua_len(LuaState* L, int idx)
{
    LuaValue* t = index2addr(L, idx);
    // The length goes into the free slot at top and is then pushed.
    luaV_objlen(L, L->top, t);
    api_incr_top(L);
}

LuaCFunction lua_atpanic(LuaState* L, LuaCFunction panicf)
{
    LuaCFunction old = G(L)->panic;
    G(L)->panic = panicf;
    return old;
}

LuaAlloc lua_getallocf(LuaState* L, void** ud)
{
    if (ud) *ud = G(L)->ud;
    return G(L)->frealloc;
}

void lua_setallocf(LuaState* L, LuaAlloc f, void* ud)
{
    G(L)->ud = ud;
    G(L)->frealloc = f;
}

const int* lua_version(LuaState* L)
{
    // A null state gives the address of the static version number.
    return L ? G(L)->version : &lua_version_number;
}

// Upvalue n of the closure at fi: its name and slot, with the object that
// owns the slot (for the barrier); null when there is no such upvalue.
static const char* aux_upvalue(const LuaValue* fi, int n, LuaValue** val, LuaGCObject** owner)
{
    if (ttisCclosure(fi)) {
        LuaCClosure* f = clCvalue(fi);
        if (n < 1 || n > f->nupvalues) return nullptr;
        *val = &f->upvalue[n - 1];
        *owner = obj2gco(f);
        // C closure upvalues have no names, so the empty string signals success.
        return "";
    }
    if (ttisLclosure(fi)) {
        LuaLClosure* f = clLvalue(fi);
        LuaFunctionProto* p = f->p;
        if (n < 1 || n > p->sizeupvalues) return nullptr;
        *val = f->upvals[n - 1]->v;
        *owner = obj2gco(f->upvals[n - 1]);
        LuaString* name = p->upvalues[n - 1].name;
        // A Lua upvalue without a recorded name reads as "(*no name)".
        return name ? getstr(name) : "(*no name)";
    }
    return nullptr;
}

const char* lua_getupvalue(LuaState* L, int funcindex, int n)
{
    LuaValue* val = nullptr;
    LuaGCObject* owner = nullptr;
    const char* name = aux_upvalue(index2addr(L, funcindex), n, &val, &owner);
    if (name) {
        *L->top = *val;
        api_incr_top(L);
    }
    return name;
}

const char* lua_setupvalue(LuaState* L, int funcindex, int n)
{
    LuaValue* val = nullptr;
    LuaGCObject* owner = nullptr;
    const char* name = aux_upvalue(index2addr(L, funcindex), n, &val, &owner);
    if (name) {
        // Pops the new value and stores it only when the upvalue exists; otherwise the stack is
        // left alone and null is returned.
        L->top--;
        *val = *L->top;
        luaC_barrier(L, owner, L->top);
    }
    return name;
}

void* lua_upvalueid(LuaState* L, int fidx, int n)
{
    const LuaValue* fi = index2addr(L, fidx);
    // The upvalue object for a Lua closure, the slot address for a C closure; two closures sharing
    // an upvalue give the same pointer.
    if (ttisLclosure(fi)) return clLvalue(fi)->upvals[n - 1];
    return &clCvalue(fi)->upvalue[n - 1];
}

void lua_upvaluejoin(LuaState* L, int fidx1, int n1, int fidx2, int n2)
{
    LuaLClosure* f1 = clLvalue(index2addr(L, fidx1));
    LuaLClosure* f2 = clLvalue(index2addr(L, fidx2));
    // f1's upvalue n1 now shares f2's upvalue object n2, so writes through either are seen by
    // both.
    f1->upvals[n1 - 1] = f2->upvals[n2 - 1];
    luaC_objbarrier(L, f1, f1->upvals[n1 - 1]);
}

// ---- The collector ----------------------------------------------------------------------------------

int lua_gc(LuaState* L, int what, int data)
{
    LuaSharedState* g = G(L);
    int res = 0;
    switch (what) {
    // Stopping only clears the flag; restarting first zeroes the debt.
    case LUA_GCSTOP: g->gcrunning = 0; break;
    case LUA_GCRESTART:
        luaE_setdebt(g, 0);
        g->gcrunning = 1;
        break;
    case LUA_GCCOLLECT: luaC_fullgc(L, 0); break;
    // The total in KiB, with the remainder below: 5000 bytes give 4 here and 904 from
    // LUA_GCCOUNTB.
    case LUA_GCCOUNT: res = (int)(gettotalbytes(g) >> 10); break;
    case LUA_GCCOUNTB: res = (int)(gettotalbytes(g) & 0x3FF); break;
    case LUA_GCSTEP:
        if (isgenerational(g)) {
            res = g->GCestimate == 0;   // this step is a major collection
            luaC_forcestep(L);
        } else {
            // The debt becomes data KiB minus GCSTEPSIZE, plus the current debt when the collector
            // is running, before one forced step. Example: data 2 gives 2048 - GCSTEPSIZE.
            ptrdiff_t debt = (ptrdiff_t)data * 1024 - GCSTEPSIZE;
            if (g->gcrunning) debt += g->GCdebt;
            luaE_setdebt(g, debt);
            luaC_forcestep(L);
            res = g->gcstate == GCSpause;   // a cycle ended
        }
        break;
    case LUA_GCSETPAUSE:
        res = g->gcpause;
        // Each setter returns the value it replaced.
        g->gcpause = data;
        break;
    case LUA_GCSETSTEPMUL:
        res = g->gcstepmul;
        g->gcstepmul = data;
        break;
    case LUA_GCSETMAJORINC:
        res = g->gcmajorinc;
        g->gcmajorinc = data;
        break;
    case LUA_GCISRUNNING: res = g->gcrunning; break;
    case LUA_GCGEN: luaC_changemode(L, KGC_GEN); break;
    case LUA_GCINC: luaC_changemode(L, KGC_NORMAL); break;
    // An unknown request returns -1.
    default: res = -1;
    }
    return res;
}
