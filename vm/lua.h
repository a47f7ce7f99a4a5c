// The cart language's VM: public types, constants and entry points.
//
// Numbers are 16.16 fixed point (Fix16): raw 32-bit patterns, value / 65536.
// Whole numbers cross this interface as n << 16 unless a function says
// otherwise. Errors and yields inside the VM unwind as C++ exceptions to the
// innermost protected run; nothing leaves the VM that way.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

using Fix16 = int32_t;

struct LuaState;
struct LuaValue;

// An ordinary C function: reads its arguments from the stack, pushes its
// results and returns their count.
using LuaCFunction = int (*)(LuaState* L);
// A fast function: reads its arguments in place and returns one Fix16.
using LuaFastFunction = int (*)(LuaState* L);
// The allocation hook: (user data, block, old size or object kind, new size).
// New size 0 frees and returns null; null otherwise means refused.
using LuaAlloc = void* (*)(void* ud, void* block, size_t osize, size_t nsize);
// A chunk reader: the next block of the text and its size in *size; null or
// size 0 at the end.
using LuaReader = const char* (*)(LuaState* L, void* ud, size_t* size);
// A chunk writer: takes the next size bytes at p; 0 to go on, else a status
// that stops the writing.
using LuaWriter = int (*)(LuaState* L, const void* p, size_t size, void* ud);

// Status codes.
enum {
    LUA_OK = 0,
    LUA_YIELD = 1,
    LUA_ERRRUN = 2,
    LUA_ERRSYNTAX = 3,
    LUA_ERRMEM = 4,
    LUA_ERRGCMM = 5,
    LUA_ERRERR = 6,
};

// Basic types (tag & 15).
enum {
    LUA_TNONE = -1,
    LUA_TNIL = 0,
    LUA_TBOOLEAN = 1,
    LUA_TLIGHTUSERDATA = 2,
    LUA_TNUMBER = 3,
    LUA_TSTRING = 4,
    LUA_TTABLE = 5,
    LUA_TFUNCTION = 6,
    LUA_TUSERDATA = 7,
    LUA_TTHREAD = 8,
    LUA_NUMTAGS = 9,
};

// Pseudo-index of the registry and its two fixed entries.
constexpr int LUA_REGISTRYINDEX = -1001000;
constexpr int LUA_RIDX_MAINTHREAD = 1;
constexpr int LUA_RIDX_GLOBALS = 2;

// Results wanted: all of them.
constexpr int LUA_MULTRET = -1;
// Upvalue count that makes lua_pushcclosure push a fast function.
constexpr int LUA_FASTFUNCTION_UPVALUES = -3333;
// Slots guaranteed free to a C function.
constexpr int LUA_MINSTACK = 20;

// lua_gc requests.
enum {
    LUA_GCSTOP = 0,
    LUA_GCRESTART = 1,
    LUA_GCCOLLECT = 2,
    LUA_GCCOUNT = 3,
    LUA_GCCOUNTB = 4,
    LUA_GCSTEP = 5,
    LUA_GCSETPAUSE = 6,
    LUA_GCSETSTEPMUL = 7,
    LUA_GCSETMAJORINC = 8,
    LUA_GCISRUNNING = 9,
    LUA_GCGEN = 10,
    LUA_GCINC = 11,
};

// Arithmetic operation codes (luaO_arith, lua_arith).
enum {
    LUA_OPADD = 0, LUA_OPSUB, LUA_OPMUL, LUA_OPDIV, LUA_OPMOD, LUA_OPPOW,
    LUA_OPBAND, LUA_OPBOR, LUA_OPBXOR, LUA_OPSHL, LUA_OPSHR, LUA_OPLSHR,
    LUA_OPROTL, LUA_OPROTR, LUA_OPBNOT, LUA_OPIDIV, LUA_OPPEEK, LUA_OPPEEK2,
    LUA_OPPEEK4, LUA_OPUNM,
};

// A new VM whose every block comes from f; null when the first allocation
// or the opening fails.
LuaState* lua_newstate(LuaAlloc f, void* ud);
// Pushes and returns a new thread sharing L's globals and registry.
LuaState* lua_newthread(LuaState* L);
// Closes the VM of L: runs pending finalizers and frees every block.
void lua_close(LuaState* L);
// Status 0 and the base call frame current again, before a new program.
void lua_reset_call_state_voleta(LuaState* L);
// Collector control; data and result are plain ints; -1 for an unknown request.
int lua_gc(LuaState* L, int what, int data);

// ---- The C API (lapi.cpp) ----------------------------------------------------
//
// Indices: 1 is the first argument of the running C function, -1 the top;
// LUA_REGISTRYINDEX the registry; lua_upvalueindex(n) upvalue n of the
// running C closure. An index with no value reads as "none".

constexpr int lua_upvalueindex(int n) { return LUA_REGISTRYINDEX - n; }

// Comparison codes of lua_compare.
enum { LUA_OPEQ = 0, LUA_OPLT = 1, LUA_OPLE = 2 };

// Stack handling.
int lua_absindex(LuaState* L, int idx);
int lua_gettop(LuaState* L);
void lua_settop(LuaState* L, int idx);
void lua_pushvalue(LuaState* L, int idx);
void lua_remove(LuaState* L, int idx);
void lua_insert(LuaState* L, int idx);
void lua_replace(LuaState* L, int idx);
void lua_copy(LuaState* L, int fromidx, int toidx);
// Room for n more values; 0 when the stack would pass its limit.
int lua_checkstack(LuaState* L, int n);
// Moves n values from the top of from to the top of to.
void lua_xmove(LuaState* from, LuaState* to, int n);

// Reading values.
int lua_isnumber(LuaState* L, int idx);
int lua_isstring(LuaState* L, int idx);
int lua_iscfunction(LuaState* L, int idx);
int lua_isuserdata(LuaState* L, int idx);
// tag & 15 of the value; LUA_TNONE (-1) for an index with no value.
int lua_type(LuaState* L, int idx);
const char* lua_typename(LuaState* L, int t);
// The raw Fix16 of a number or numeric string; 0 (and *ok = 0) otherwise.
Fix16 lua_tonumberx(LuaState* L, int idx, int* ok);
// The integer part (-32768..32767) of that number; 0 (and *ok = 0) otherwise.
int lua_tointegerx(LuaState* L, int idx, int* ok);
// The integer part as an unsigned 32-bit value; 0 (and *ok = 0) otherwise.
unsigned lua_tounsignedx(LuaState* L, int idx, int* ok);
// For fast functions: the raw Fix16 of a number or numeric string, else 0.
Fix16 lua_tonumber_from_tvalue(const LuaValue* v);
int lua_toboolean(LuaState* L, int idx);
// The text of a string, or of a number (the slot becomes that string); null
// for anything else.
const char* lua_tolstring(LuaState* L, int idx, size_t* len);
// String length, userdata size or table border as a plain count; 0 otherwise.
size_t lua_rawlen(LuaState* L, int idx);
// The pointer of a light C function, C closure or fast function; null otherwise.
LuaCFunction lua_tocfunction(LuaState* L, int idx);
void* lua_touserdata(LuaState* L, int idx);
LuaState* lua_tothread(LuaState* L, int idx);
const void* lua_topointer(LuaState* L, int idx);

// Operations on values. lua_arith takes an operation code (LUA_OPADD ..
// LUA_OPUNM) and the top two values (UNM: the top one).
void lua_arith(LuaState* L, int op);
int lua_rawequal(LuaState* L, int idx1, int idx2);
// 0 for an index with no value.
int lua_compare(LuaState* L, int idx1, int idx2, int op);

// Pushing values.
void lua_pushnil(LuaState* L);
// Pushes the raw Fix16 pattern n.
void lua_pushnumber(LuaState* L, Fix16 n);
// Push n << 16: only the low 16 bits of n survive.
void lua_pushinteger(LuaState* L, int n);
void lua_pushunsigned(LuaState* L, unsigned n);
const char* lua_pushlstring(LuaState* L, const char* s, size_t len);
// Pushes nil and returns null for a null text.
const char* lua_pushstring(LuaState* L, const char* s);
// Directives of the VM's messages: %s %c %d %f (Fix16) %I (plain int) %p %%.
const char* lua_pushvfstring(LuaState* L, const char* fmt, va_list argp);
const char* lua_pushfstring(LuaState* L, const char* fmt, ...);
// n = LUA_FASTFUNCTION_UPVALUES: a fast function; 0: a light C function;
// otherwise a C closure taking the top n values as its upvalues.
void lua_pushcclosure(LuaState* L, LuaCFunction f, int n);
void lua_pushboolean(LuaState* L, int b);
void lua_pushlightuserdata(LuaState* L, void* p);
// Returns 1 when L is the main thread. The player itself never calls it.
int lua_pushthread(LuaState* L);

// Reading from tables (these may call metamethods).
void lua_getglobal(LuaState* L, const char* name);
void lua_gettable(LuaState* L, int idx);
void lua_getfield(LuaState* L, int idx, const char* k);
void lua_rawget(LuaState* L, int idx);
// n is a C int standing for the key n << 16.
void lua_rawgeti(LuaState* L, int idx, int n);
void lua_rawgetp(LuaState* L, int idx, const void* p);
void lua_createtable(LuaState* L, int narr, int nrec);
void* lua_newuserdata(LuaState* L, size_t size);
// Pushes the metatable and returns 1; 0 (nothing pushed) when there is none.
int lua_getmetatable(LuaState* L, int idx);
void lua_getuservalue(LuaState* L, int idx);

// Writing into tables.
void lua_setglobal(LuaState* L, const char* name);
void lua_settable(LuaState* L, int idx);
void lua_setfield(LuaState* L, int idx, const char* k);
void lua_rawset(LuaState* L, int idx);
void lua_rawseti(LuaState* L, int idx, int n);
// t[to] := t[from], raw, for the table t at idx; the stack stays as it is.
void lua_rawmovei(LuaState* L, int idx, int from, int to);
void lua_rawsetp(LuaState* L, int idx, const void* p);
int lua_setmetatable(LuaState* L, int idx);
void lua_setuservalue(LuaState* L, int idx);

// Calls. k is a continuation, run with lua_getctx's context when the call
// is resumed after a yield inside it.
void lua_callk(LuaState* L, int nargs, int nresults, int ctx, LuaCFunction k);
// LUA_YIELD and the context inside a continuation; LUA_OK elsewhere.
int lua_getctx(LuaState* L, int* ctx);
// The status of the call (errfunc: index of an error handler, 0 for none).
int lua_pcallk(LuaState* L, int nargs, int nresults, int errfunc, int ctx, LuaCFunction k);

// Compiles a chunk read through reader (mode "t", "b" or both when null)
// and pushes it as a function whose first upvalue is the globals table; on
// failure pushes the message and returns its status (LUA_ERRSYNTAX...).
int lua_load(LuaState* L, LuaReader reader, void* data, const char* chunkname, const char* mode);
// Writes the Lua function on the top as a precompiled chunk through writer
// (ldump.cpp); 1 (nothing written) when the top is not a Lua function, else
// the writer's status.
int lua_dump(LuaState* L, LuaWriter writer, void* data);

// Threads. lua_resume returns LUA_OK when the body finished, LUA_YIELD when
// it yielded (the values are on L's stack) or an error status (the error
// value on L's stack).
int lua_resume(LuaState* L, LuaState* from, int nargs);
// Yields the top nresults values. A C function must return its result at
// once: `return lua_yieldk(L, n, ctx, k);`.
int lua_yieldk(LuaState* L, int nresults, int ctx, LuaCFunction k);
int lua_status(LuaState* L);

// Miscellaneous.
[[noreturn]] void lua_error(LuaState* L);
// The next key and value after the key on the top (popped); 0 at the end.
int lua_next(LuaState* L, int idx);
void lua_concat(LuaState* L, int n);
// Pushes the length operator's result (a number n << 16, or __len's result).
void lua_len(LuaState* L, int idx);
LuaCFunction lua_atpanic(LuaState* L, LuaCFunction panicf);
LuaAlloc lua_getallocf(LuaState* L, void** ud);
void lua_setallocf(LuaState* L, LuaAlloc f, void* ud);
// A pointer to the version number, 502.
const int* lua_version(LuaState* L);
// Upvalue n of a closure: pushes it and returns its name ("" for a C
// closure); null (nothing pushed) when there is no such upvalue.
const char* lua_getupvalue(LuaState* L, int funcindex, int n);
const char* lua_setupvalue(LuaState* L, int funcindex, int n);
void* lua_upvalueid(LuaState* L, int fidx, int n);
void lua_upvaluejoin(LuaState* L, int fidx1, int n1, int fidx2, int n2);

// Shorthands.
inline void lua_pop(LuaState* L, int n) { lua_settop(L, -n - 1); }
inline void lua_newtable(LuaState* L) { lua_createtable(L, 0, 0); }
inline void lua_pushcfunction(LuaState* L, LuaCFunction f) { lua_pushcclosure(L, f, 0); }
inline void lua_pushfastfunction(LuaState* L, LuaFastFunction f) { lua_pushcclosure(L, f, LUA_FASTFUNCTION_UPVALUES); }
inline void lua_register(LuaState* L, const char* name, LuaCFunction f)
{
    lua_pushcfunction(L, f);
    lua_setglobal(L, name);
}
inline Fix16 lua_tonumber(LuaState* L, int idx) { return lua_tonumberx(L, idx, nullptr); }
inline int lua_tointeger(LuaState* L, int idx) { return lua_tointegerx(L, idx, nullptr); }
inline const char* lua_tostring(LuaState* L, int idx) { return lua_tolstring(L, idx, nullptr); }
inline bool lua_isfunction(LuaState* L, int idx) { return lua_type(L, idx) == LUA_TFUNCTION; }
inline bool lua_istable(LuaState* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
inline bool lua_isnil(LuaState* L, int idx) { return lua_type(L, idx) == LUA_TNIL; }
inline bool lua_isnoneornil(LuaState* L, int idx) { return lua_type(L, idx) <= 0; }
inline void lua_call(LuaState* L, int nargs, int nresults) { lua_callk(L, nargs, nresults, 0, nullptr); }
inline int lua_pcall(LuaState* L, int nargs, int nresults, int errfunc)
{
    return lua_pcallk(L, nargs, nresults, errfunc, 0, nullptr);
}
inline int lua_yield(LuaState* L, int nresults) { return lua_yieldk(L, nresults, 0, nullptr); }

// ---- The debug interface (ldebug.cpp) ---------------------------------------
//
// Level 0 is the function running now, level 1 its caller, and so on down to
// the thread's base, which is not a level. Fast functions are never a level.

struct LuaCallFrame;
struct LuaDebug {
    int event;
    const char* name;         // "n": the name it was called by, or null
    const char* namewhat;     // "n": "global", "local", "method", "field",
                              // "upvalue", "constant", "metamethod", "for iterator" or ""
    const char* what;         // "S": "Lua", "main" or "C"
    const char* source;       // "S": the chunk name, "=[C]" for C functions
    int currentline;          // "l": -1 for C functions
    int linedefined;          // "S"
    int lastlinedefined;      // "S"
    unsigned char nups;       // "u"
    unsigned char nparams;    // "u"
    char isvararg;            // "u"
    char istailcall;          // "t"
    char short_src[60];       // "S": the printable source, at most 59 bytes
    LuaCallFrame* i_ci;       // the level's call record
};

// A debug hook: stored, never called.
using LuaHook = void (*)(LuaState* L, LuaDebug* ar);
enum { LUA_MASKCALL = 1, LUA_MASKRET = 2, LUA_MASKLINE = 4, LUA_MASKCOUNT = 8 };

// 1 and ar's call record set when the level exists; 0 otherwise.
int lua_getstack(LuaState* L, int level, LuaDebug* ar);
// Fills the fields that the letters of what select ("S", "l", "u", "t",
// "n"; "f" pushes the function, "L" its table of lines with code). A what
// beginning with ">" describes the function on the top, which it pops.
// Returns 0 when what holds another letter (the known ones are served).
int lua_getinfo(LuaState* L, const char* what, LuaDebug* ar);
// Local n of a level: pushes its value and returns its name; null (nothing
// pushed) when there is none. n < 0 reads the extra arguments. With ar null,
// the parameter names of the Lua function on the top. The player itself never calls it.
const char* lua_getlocal(LuaState* L, const LuaDebug* ar, int n);
// Pops the top into local n of a level; its name, or null (still popped).
const char* lua_setlocal(LuaState* L, const LuaDebug* ar, int n);
int lua_sethook(LuaState* L, LuaHook func, int mask, int count);
LuaHook lua_gethook(LuaState* L);
int lua_gethookmask(LuaState* L);
int lua_gethookcount(LuaState* L);

// ---- The CPU budget (lcpu.cpp) ----------------------------------------------

// The console's clock, and the budget of one frame at 30 frames a second
// (279620 cycles), which a run's slices start from.
constexpr int CPU_CYCLES_PER_SECOND = 8388608;
constexpr int CPU_CYCLES_PER_FRAME_30 = CPU_CYCLES_PER_SECOND / 30;

// Process-wide cycle counters, shared by every VM and thread. The
// interpreter tests (cpu_superyield | cpu_cycles_slice) > cpu_cycles_slice_max
// (signed) before every instruction and yields when it fires.
extern int cpu_cycles_slice;       // cycles of the running slice (refunds may make it negative)
extern int cpu_cycles_frame;       // cycles of the frame's earlier slices
extern int cpu_cycles_slice_max;   // the slice budget
extern int cpu_superyield;         // 0, or 0x40000000 while an end of slice is pending
extern int cpu_cycles_owed;        // cycles of host work not yet in the slice's count

// Starts a slice: the slice's count moves into the frame's (saturating).
void lua_cpu_prepare_for_slice();
// Clears a pending superyield; called before each resume.
void lua_cpu_prepare_for_resume();
void lua_set_cpu_cycles_slice_max(int n);
// Cycles of the frame so far (saturating at 0x7FFFFFFF).
int lua_get_cpu_cycles();
// Adds n (negative: a refund) to the slice's count.
void lua_add_cpu_cycles(int n);
void lua_reset_cpu_cycles();
// Asks the running thread to yield at its next instruction.
void lua_cpu_superyield();
// The same, except that a finalizer running now, which cannot yield, is
// not interrupted: the request takes effect once it has returned.
void lua_cpu_superyield_when_yieldable();
// Host work of one lookup or comparison: nodes of a hash chain walked and
// bytes of long strings compared. What an ordinary one takes is free, as
// it always was; keys made to collide and huge strings cost four cycles a
// node past 16 nodes and a cycle per 32 bytes past 512 bytes, so that no
// lookup stands the frame still. lua_host_work_cycles is that cost;
// lua_owe_host_work adds it to cpu_cycles_owed, which the interpreter adds
// to the slice's count at its next table access or return from a call.
constexpr int LUA_FREE_WALK_NODES = 16;
constexpr int LUA_FREE_COMPARE_BYTES = 512;
int lua_host_work_cycles(int64_t nodes, int64_t bytes);
void lua_owe_host_work(int64_t nodes, int64_t bytes);
// A walk down a hash chain of n nodes: a long one owes cycles.
inline void lua_owe_walk(int n)
{
    if (n > LUA_FREE_WALK_NODES) [[unlikely]] lua_owe_host_work(n, 0);
}
// b - a.
int distance(int a, int b);
