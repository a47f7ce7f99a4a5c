// The incremental collector: tri-colour mark and sweep with two whites,
// weak tables, ephemerons, finalizers and a generational mode.
#pragma once

#include "vm/lstate.h"

// Collector states.
enum {
    GCSpropagate = 0,
    GCSatomic = 1,
    GCSsweepstring = 2,
    GCSsweepudata = 3,
    GCSsweep = 4,
    GCSpause = 5,
};

// A basic step: bytes of debt.
constexpr int GCSTEPSIZE = 2400;

// Mark bits.
enum {
    WHITE0BIT = 0,
    WHITE1BIT = 1,
    BLACKBIT = 2,
    FINALIZEDBIT = 3,   // finalizer already run
    SEPARATED = 4,      // on the finobj or tobefnz list
    FIXEDBIT = 5,       // never collected
    OLDBIT = 6,         // old generation
};
constexpr uint8_t bitmask(int b) { return (uint8_t)(1u << b); }
constexpr uint8_t WHITEBITS = bitmask(WHITE0BIT) | bitmask(WHITE1BIT);

inline bool iswhite(const LuaGCObject* o) { return (o->marked & WHITEBITS) != 0; }
inline bool isblack(const LuaGCObject* o) { return (o->marked & bitmask(BLACKBIT)) != 0; }
inline bool isgray(const LuaGCObject* o) { return (o->marked & (WHITEBITS | bitmask(BLACKBIT))) == 0; }
inline uint8_t luaC_white(const LuaSharedState* g) { return g->currentwhite & WHITEBITS; }
inline uint8_t otherwhite(const LuaSharedState* g) { return g->currentwhite ^ WHITEBITS; }
inline bool isdeadm(uint8_t ow, uint8_t m) { return ((m ^ WHITEBITS) & ow) == 0; }
inline bool isdead(const LuaSharedState* g, const LuaGCObject* o) { return isdeadm(otherwhite(g), o->marked); }
inline void changewhite(LuaGCObject* o) { o->marked ^= WHITEBITS; }
inline void luaS_fix(LuaString* s) { s->marked |= bitmask(FIXEDBIT); }

// The collector must keep "no black points to white" in these states.
inline bool keepinvariant(const LuaSharedState* g) { return g->gcstate <= GCSatomic; }
inline bool isgenerational(const LuaSharedState* g) { return g->gckind == KGC_GEN; }

// A new object of kind tt and size sz, linked in list (allgc when null),
// offset bytes into its block.
LuaGCObject* luaC_newobj(LuaState* L, int tt, size_t sz, LuaGCObject** list, int offset);
// One incremental step (or only sets the debt when the collector is stopped).
void luaC_step(LuaState* L);
// One step whether or not the collector runs.
void luaC_forcestep(LuaState* L);
// Runs the collector until its state is one of statesmask's bits.
void luaC_runtilstate(LuaState* L, int statesmask);
// A full collection; an emergency one runs no finalizers and shrinks nothing.
void luaC_fullgc(LuaState* L, int isemergency);
// Frees every object (lua_close), after running every pending finalizer.
void luaC_freeallobjects(LuaState* L);
// Forward barrier: black o now points to white v.
void luaC_barrier_(LuaState* L, LuaGCObject* o, LuaGCObject* v);
// Backward barrier: black table o changed; traverse it again.
void luaC_barrierback_(LuaState* L, LuaGCObject* o);
// A black prototype caches closure c.
void luaC_barrierproto_(LuaState* L, LuaFunctionProto* p, LuaLClosure* c);
// Puts o on the finobj list when its new metatable mt has __gc.
void luaC_checkfinalizer(LuaState* L, LuaGCObject* o, LuaTable* mt);
// Colours an upvalue that is being closed.
void luaC_checkupvalcolor(LuaSharedState* g, LuaUpval* uv);
// Switches between KGC_NORMAL and KGC_GEN.
void luaC_changemode(LuaState* L, int mode);

// Cycles a finalizer spent past the slice's budget (it cannot yield): the
// next slice starts with them spent. Kept with the other counters
// (lcpu.cpp).
void lua_carry_cpu_cycles(int n);

// Entries of weak-keyed tables looked at while converging the ephemerons,
// counted over the process's life (tests compare it between chain lengths),
// and the most entries that may wait on their keys in one convergence
// (beyond it, the convergence falls back to repeated passes; tests lower
// it).
extern long long luaC_ephemeron_work;
extern uint32_t luaC_ephemeron_wait_limit;

// Collector torture: in the vm_torture build every point that may step the
// collector steps it (mode 1) or runs a full collection (mode 2).
extern int luaC_torture_mode;
void luaC_torturestep(LuaState* L);

// Whether luaC_checkGC would step the collector now: when it owes work,
// and always in the torture build.
inline bool luaC_stepdue(LuaState* L)
{
#ifdef VOLETA_GC_TORTURE
    (void)L;
    return true;
#else
    return G(L)->GCdebt > 0;
#endif
}

// Steps the collector when it owes work.
inline void luaC_checkGC(LuaState* L)
{
    if (!luaC_stepdue(L)) return;
#ifdef VOLETA_GC_TORTURE
    luaC_torturestep(L);
#else
    luaC_step(L);
#endif
}

inline void luaC_barrier(LuaState* L, void* p, const LuaValue* v)
{
    if (iscollectable(v) && isblack(static_cast<LuaGCObject*>(p)) && iswhite(gcvalue(v)))
        luaC_barrier_(L, static_cast<LuaGCObject*>(p), gcvalue(v));
}
inline void luaC_barrierback(LuaState* L, void* p, const LuaValue* v)
{
    if (iscollectable(v) && isblack(static_cast<LuaGCObject*>(p)) && iswhite(gcvalue(v)))
        luaC_barrierback_(L, static_cast<LuaGCObject*>(p));
}
inline void luaC_objbarrier(LuaState* L, void* p, void* o)
{
    if (isblack(static_cast<LuaGCObject*>(p)) && iswhite(static_cast<LuaGCObject*>(o)))
        luaC_barrier_(L, static_cast<LuaGCObject*>(p), static_cast<LuaGCObject*>(o));
}
inline void luaC_objbarrierback(LuaState* L, void* p, void* o)
{
    if (isblack(static_cast<LuaGCObject*>(p)) && iswhite(static_cast<LuaGCObject*>(o)))
        luaC_barrierback_(L, static_cast<LuaGCObject*>(p));
}
inline void luaC_barrierproto(LuaState* L, LuaFunctionProto* p, LuaLClosure* c)
{
    if (isblack(obj2gco(p))) luaC_barrierproto_(L, p, c);
}
