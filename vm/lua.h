// The cart language's VM: public types, constants and entry points.
//
// Numbers are 16.16 fixed point (Fix16): raw 32-bit patterns, value / 65536.
// Whole numbers cross this interface as n << 16 unless a function says
// otherwise. Errors and yields inside the VM unwind as C++ exceptions to the
// innermost protected run; nothing leaves the VM that way.
#pragma once

#include <cstddef>
#include <cstdint>

using Fix16 = int32_t;

struct LuaState;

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

// Process-wide cycle counters of the CPU budget.
extern int cpu_cycles_slice;
extern int cpu_cycles_frame;
extern int cpu_cycles_slice_max;
extern int cpu_superyield;

void lua_cpu_prepare_for_slice();
void lua_cpu_prepare_for_resume();
void lua_set_cpu_cycles_slice_max(int n);
int lua_get_cpu_cycles();
void lua_add_cpu_cycles(int n);
void lua_reset_cpu_cycles();
void lua_cpu_superyield();
int distance(int a, int b);
