// VM states and threads.
#include "vm/lstate.h"

#include <cstring>
#include <ctime>

#include "vm/ldo.h"
#include "vm/lfunc.h"
#include "vm/lgc.h"
#include "vm/llex.h"
#include "vm/lmem.h"
#include "vm/lstring.h"
#include "vm/ltable.h"

// The main thread and the shared state share one block.
struct LuaStateBlock {
    // The main thread must stay the first member: close_state frees the whole block through the
    // LuaState pointer with sizeof(LuaStateBlock).
    LuaState l;
    LuaSharedState g;
};

const int lua_version_number = 502;

// Hash seed: the clock mixed with a few addresses, through the string hash.
static uint32_t makeseed(LuaState* L)
{
    // Sized for the four address words plus the 4-byte clock value, which fits in the fifth size_t
    // slot.
    char buff[5 * sizeof(size_t)];
    uint32_t h = (uint32_t)time(nullptr);
    size_t parts[4] = {(size_t)L, (size_t)&h, (size_t)&luaO_nilobject_,
                       (size_t)reinterpret_cast<void*>(&lua_newstate)};
    memcpy(buff, parts, sizeof parts);
    memcpy(buff + sizeof parts, &h, sizeof h);
    return luaS_hash(buff, sizeof parts + sizeof h, h);
}

// Keeps totalbytes + GCdebt unchanged. With totalbytes 1000 and GCdebt 100, setdebt(g, -50) gives
// totalbytes 1150 and GCdebt -50, both summing to 1100.
void luaE_setdebt(LuaSharedState* g, ptrdiff_t debt)
{
    g->totalbytes = (size_t)((ptrdiff_t)g->totalbytes - (debt - g->GCdebt));
    g->GCdebt = debt;
}

// Allocates one frame and links it right after the current frame, replacing whatever L->ci->next
// held, as the new end of the chain.
LuaCallFrame* luaE_extendCI(LuaState* L)
{
    LuaCallFrame* ci = static_cast<LuaCallFrame*>(luaM_realloc_(L, nullptr, 0, sizeof(LuaCallFrame)));
    L->ci->next = ci;
    ci->previous = L->ci;
    ci->next = nullptr;
    return ci;
}

// Frees every frame after the current one; the current frame stays and becomes the end of the
// chain.
void luaE_freeCI(LuaState* L)
{
    LuaCallFrame* next = L->ci->next;
    L->ci->next = nullptr;
    while (next) {
        LuaCallFrame* ci = next;
        next = ci->next;
        luaM_free(L, ci, sizeof(LuaCallFrame));
    }
}

static void stack_init(LuaState* L1, LuaState* L)
{
    // Allocations are charged to L, the creating thread, because L1 may not have a stack yet.
    L1->stack = luaM_newvector<LuaValue>(L, BASIC_STACK_SIZE);
    L1->stacksize = BASIC_STACK_SIZE;
    for (int i = 0; i < BASIC_STACK_SIZE; i++) setnilvalue(L1->stack + i);
    L1->top = L1->stack;
    // EXTRA_STACK slots past stack_last stay as slack beyond the usable limit.
    L1->stack_last = L1->stack + L1->stacksize - EXTRA_STACK;
    LuaCallFrame* ci = &L1->base_ci;
    ci->next = ci->previous = nullptr;
    ci->callstatus = 0;
    ci->nresults = 0;
    ci->extra = 0;
    ci->func = L1->top;
    setnilvalue(L1->top++);   // the base frame's function entry
    // The base frame gets LUA_MINSTACK slots above its nil function entry.
    ci->top = L1->top + LUA_MINSTACK;
    L1->ci = ci;
}

static void freestack(LuaState* L)
{
    // A state that failed before stack_init has no stack and nothing to free here.
    if (!L->stack) return;
    // Resetting ci to the base frame first makes luaE_freeCI release every extended frame.
    L->ci = &L->base_ci;
    luaE_freeCI(L);
    luaM_freearray(L, L->stack, (size_t)L->stacksize);
}

static void init_registry(LuaState* L, LuaSharedState* g)
{
    LuaTable* registry = luaH_new(L);
    sethvalue(&g->l_registry, registry);
    // Two array slots hold the main-thread and globals entries set just below.
    luaH_resize(L, registry, 2, 0);
    setthvalue(luaH_setint(L, registry, LUA_RIDX_MAINTHREAD), L);
    sethvalue(luaH_setint(L, registry, LUA_RIDX_GLOBALS), luaH_new(L));
}

// Runs under luaD_rawrunprotected, so an allocation failure during setup returns an error code to
// lua_newstate instead of escaping.
static void f_luaopen(LuaState* L, void*)
{
    LuaSharedState* g = G(L);
    stack_init(L, L);
    init_registry(L, g);
    luaS_resize(L, 32);
    luaT_init(L);
    luaX_init(L);
    g->memerrmsg = luaS_newliteral(L, "not enough memory");
    // Fixed so the out-of-memory message is never collected and exists when an allocation later
    // fails.
    luaS_fix(g->memerrmsg);
    g->gcrunning = 1;
    g->version = &lua_version_number;
}

// Puts every pointer and counter in a known empty state so close_state and freestack can run on a
// partially built state.
static void preinit_state(LuaState* L, LuaSharedState* g)
{
    L->l_G = g;
    L->stack = nullptr;
    L->ci = nullptr;
    L->stacksize = 0;
    L->errorJmp = nullptr;
    L->nCcalls = 0;
    L->hook = nullptr;
    L->hookmask = 0;
    L->basehookcount = 0;
    L->allowhook = 1;
    L->hookcount = 0;
    L->openupval = nullptr;
    L->gclist = nullptr;
    L->nny = 1;
    L->status = LUA_OK;
    L->errfunc = 0;
    L->oldpc = nullptr;
    L->top = nullptr;
    L->stack_last = nullptr;
    L->nargs = 0;
    L->escape_slice = 0;
}

static void close_state(LuaState* L)
{
    LuaSharedState* g = G(L);
    // Upvalues are closed while their stack still exists, before any object is freed.
    if (L->stack) luaF_close(L, L->stack);   // close every upvalue
    luaC_freeallobjects(L);
    luaM_freearray(L, g->strt.hash, (size_t)g->strt.size);
    luaZ_freebuffer(L, &g->buff);
    freestack(L);
    // Returns the block to the allocator with new size 0; L must not be used afterwards.
    g->frealloc(g->ud, L, sizeof(LuaStateBlock), 0);
}

LuaState* lua_newstate(LuaAlloc f, void* ud)
{
    void* block = f(ud, nullptr, LUA_TTHREAD, sizeof(LuaStateBlock));
    if (!block) return nullptr;
    LuaStateBlock* lg = static_cast<LuaStateBlock*>(block);
    LuaState* L = &lg->l;
    LuaSharedState* g = &lg->g;
    L->next = nullptr;
    L->tt = LUA_TTHREAD;
    // The fixed bit rides in the current white, so fixed objects never look dead.
    g->currentwhite = bitmask(WHITE0BIT) | bitmask(FIXEDBIT);
    L->marked = luaC_white(g);
    preinit_state(L, g);
    g->frealloc = f;
    g->ud = ud;
    g->mainthread = L;
    g->seed = makeseed(L);
    g->uvhead.u.l.prev = &g->uvhead;
    g->uvhead.u.l.next = &g->uvhead;
    g->gckind = KGC_NORMAL;
    g->gcrunning = 0;   // no collection while the state is built
    g->GCestimate = 0;
    g->GCmemtrav = 0;
    g->strt.size = 0;
    g->strt.nuse = 0;
    g->strt.hash = nullptr;
    setnilvalue(&g->l_registry);
    luaZ_initbuffer(&g->buff);
    g->panic = nullptr;
    g->version = nullptr;
    g->gcstate = GCSpause;
    g->sweepstrgc = 0;
    g->allgc = g->finobj = g->tobefnz = nullptr;
    g->sweepgc = g->sweepfin = nullptr;
    g->gray = g->grayagain = nullptr;
    g->weak = g->ephemeron = g->allweak = nullptr;
    // The block itself is the first accounted allocation.
    g->totalbytes = sizeof(LuaStateBlock);
    g->GCdebt = 0;
    g->gcpause = 200;
    g->gcmajorinc = 200;
    g->gcstepmul = 200;
    g->memerrmsg = nullptr;
    for (LuaString*& s : g->tmname) s = nullptr;
    for (LuaTable*& m : g->mt) m = nullptr;
    // If setup fails, whatever was built is released and the caller receives nullptr.
    if (luaD_rawrunprotected(L, f_luaopen, nullptr) != LUA_OK) {
        close_state(L);
        return nullptr;
    }
    return L;
}

LuaState* lua_newthread(LuaState* L)
{
    luaC_checkGC(L);
    LuaState* L1 = gco2th(luaC_newobj(L, LUA_TTHREAD, sizeof(LuaState), nullptr, 0));
    preinit_state(L1, G(L));
    // Pushing the new thread onto L's stack anchors it before anything else can run a collection.
    setthvalue(L->top, L1);
    incr_top(L);
    L1->hookmask = L->hookmask;
    L1->basehookcount = L->basehookcount;
    L1->hook = L->hook;
    // The new thread starts a fresh hook countdown from the inherited base count.
    L1->hookcount = L1->basehookcount;
    stack_init(L1, L);
    return L1;
}

void luaE_freethread(LuaState* L, LuaState* L1)
{
    if (L1->stack) luaF_close(L1, L1->stack);
    freestack(L1);
    luaM_free(L, L1, sizeof(LuaState));
}

void lua_close(LuaState* L)
{
    // Any thread may be passed; the main thread is found through the shared state.
    L = G(L)->mainthread;   // only the main thread closes a VM
    L->ci = &L->base_ci;
    L->errfunc = 0;
    L->nCcalls = 0;
    close_state(L);
}

void lua_reset_call_state_voleta(LuaState* L)
{
    // Only status and the current frame are reset; frames linked after base_ci stay allocated and
    // top is left unchanged.
    L->status = LUA_OK;
    L->ci = &L->base_ci;
}
