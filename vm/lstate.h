// Threads, call frames and the state shared by the threads of one VM.
#pragma once

#include "vm/lobject.h"
#include "vm/ltm.h"
#include "vm/lzio.h"

struct LuaSharedState;

// Extra slots above the usable end of every stack.
constexpr int EXTRA_STACK = 5;
constexpr int BASIC_STACK_SIZE = 2 * LUA_MINSTACK;

// Collector kinds.
enum { KGC_NORMAL = 0, KGC_EMERGENCY = 1, KGC_GEN = 2 };

// Call-status bits of a LuaCallFrame.
enum {
    CIST_LUA = 1 << 0,        // a Lua function
    CIST_HOOKED = 1 << 1,     // running a debug hook
    CIST_REENTRY = 1 << 2,    // entered by the interpreter itself
    CIST_YIELDED = 1 << 3,    // resumed after a yield
    CIST_YPCALL = 1 << 4,     // a yieldable protected call
    CIST_STAT = 1 << 5,       // the call ended with an error status
    CIST_TAIL = 1 << 6,       // a tail call
    CIST_BUDGET = 1 << 7,     // yield mark of the cycle budget
};

// The record of one active call; a thread keeps them in a list it reuses.
struct LuaCallFrame {
    LuaValue* func;          // function slot; results go here
    LuaValue* top;           // highest slot the call may use
    LuaCallFrame* previous;
    LuaCallFrame* next;
    int16_t nresults;        // wanted, LUA_MULTRET for all
    uint8_t callstatus;
    ptrdiff_t extra;         // saved stack offset (yield, protected call)
    union {
        struct {             // Lua functions
            LuaValue* base;
            const LuaInstruction* savedpc;
        } l;
        struct {             // C functions
            int ctx;
            LuaCFunction k;  // continuation
            ptrdiff_t old_errfunc;
            uint8_t old_allowhook;
            uint8_t status;
        } c;
    } u;
};
static_assert(!LUA_LAYOUT64 || sizeof(LuaCallFrame) == 80);

inline bool isLua(const LuaCallFrame* ci) { return (ci->callstatus & CIST_LUA) != 0; }

// A recovery point: where luaD_throw lands.
struct LuaRecoveryPoint {
    LuaRecoveryPoint* previous;
    volatile int status;
};

struct LuaStringTable {
    LuaGCObject** hash;      // buckets of strings chained by their next field
    uint32_t nuse;           // strings held
    int size;                // bucket count, a power of two
};

// A thread.
struct LuaState {
    LUA_GC_HEADER;
    uint8_t status;
    LuaValue* top;                 // first free slot
    LuaSharedState* l_G;
    LuaCallFrame* ci;              // current call
    const LuaInstruction* oldpc;   // last traced instruction
    LuaValue* stack_last;          // last usable slot
    LuaValue* stack;
    int stacksize;
    uint16_t nny;                  // non-yieldable calls in the stack
    uint16_t nCcalls;              // nested C calls
    uint8_t hookmask;
    uint8_t allowhook;
    int basehookcount;
    int hookcount;
    LuaHook hook;
    LuaGCObject* openupval;        // open upvalues of this stack, by slot
    LuaGCObject* gclist;
    LuaRecoveryPoint* errorJmp;
    ptrdiff_t errfunc;             // error handler's stack offset
    LuaCallFrame base_ci;
    int nargs;                     // arguments of the C or fast function called
    int escape_slice;              // set when the budget forced a yield
};

struct LuaSharedState {
    LuaAlloc frealloc;
    void* ud;
    size_t totalbytes;             // bytes allocated minus the debt
    ptrdiff_t GCdebt;              // bytes allocated, not yet paid for
    size_t GCmemtrav;              // memory traversed by the collector
    size_t GCestimate;             // estimate of the live memory
    LuaStringTable strt;
    LuaValue l_registry;
    uint32_t seed;                 // string hash seed
    uint8_t currentwhite;
    uint8_t gcstate;
    uint8_t gckind;
    uint8_t gcrunning;
    int sweepstrgc;                // string-table bucket being swept
    LuaGCObject* allgc;            // collectable objects
    LuaGCObject* finobj;           // objects with finalizers
    LuaGCObject** sweepgc;         // sweep positions
    LuaGCObject** sweepfin;
    LuaGCObject* gray;
    LuaGCObject* grayagain;        // traversed again in the atomic step
    LuaGCObject* weak;             // tables with weak values
    LuaGCObject* ephemeron;        // tables with weak keys
    LuaGCObject* allweak;          // tables with weak keys and values
    LuaGCObject* tobefnz;          // objects whose finalizers are due
    LuaUpval uvhead;               // ring of all open upvalues
    LuaMBuffer buff;               // concatenation buffer
    int gcpause;                   // percent
    int gcmajorinc;
    int gcstepmul;
    LuaCFunction panic;
    LuaState* mainthread;
    const int* version;
    LuaString* memerrmsg;
    LuaString* tmname[TM_N];
    LuaTable* mt[LUA_NUMTAGS];     // metatables of the basic types
};

inline LuaSharedState* G(LuaState* L) { return L->l_G; }

// The version number every state of this build points to.
extern const int lua_version_number;

// Memory in use: the sum the console counts.
inline size_t gettotalbytes(const LuaSharedState* g) { return (size_t)((ptrdiff_t)g->totalbytes + g->GCdebt); }
// Sets the debt, keeping the total unchanged.
void luaE_setdebt(LuaSharedState* g, ptrdiff_t debt);
// A new call frame after L->ci (reused when the list has one).
LuaCallFrame* luaE_extendCI(LuaState* L);
// Frees the spare call frames after L->ci.
void luaE_freeCI(LuaState* L);
// Frees a thread: closes its upvalues, frees its stack and call frames.
void luaE_freethread(LuaState* L, LuaState* L1);

inline LuaCallFrame* next_ci(LuaState* L) { return L->ci->next ? L->ci->next : luaE_extendCI(L); }
