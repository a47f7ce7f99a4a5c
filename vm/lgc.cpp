// The collector: incremental tri-colour mark and sweep.
//
// White objects are not reached yet, gray ones are reached but not
// traversed, black ones are done. Two whites alternate: after the atomic
// step the objects of the old white are dead. Tables, closures, threads and
// prototypes wait on gray lists; threads and weak tables stay gray and are
// traversed again in the atomic step. The generational mode keeps survivors
// black (old) between minor collections, so barriers alone track new links.
#include "vm/lgc.h"

#include <cstring>

#include "vm/ldo.h"
#include "vm/lfunc.h"
#include "vm/lgcwait.h"
#include "vm/lmem.h"
#include "vm/lstring.h"
#include "vm/ltable.h"
#include "vm/ltm.h"

constexpr int GCSWEEPMAX = 85;      // list entries (or buckets) per sweep step
constexpr int GCSWEEPCOST = 7;      // work units per sweep entry
constexpr int GCFINALIZENUM = 4;    // finalizers per step
constexpr int STEPMULADJ = 200;
constexpr int PAUSEADJ = 100;
constexpr uint8_t maskcolors = (uint8_t)~(bitmask(BLACKBIT) | WHITEBITS);

int luaC_torture_mode = 1;
long long luaC_ephemeron_work = 0;

// The entries waiting on their keys while the atomic step converges the
// ephemerons; null at any other time. Only then does a key carry WAITEDBIT.
static LuaGCWaits* waiting = nullptr;

static void white2gray(LuaGCObject* o) { o->marked &= (uint8_t)~WHITEBITS; }
static void gray2black(LuaGCObject* o) { o->marked |= bitmask(BLACKBIT); }
static void black2gray(LuaGCObject* o) { o->marked &= (uint8_t)~bitmask(BLACKBIT); }
static void resetoldbit(LuaGCObject* o) { o->marked &= (uint8_t)~bitmask(OLDBIT); }
static void makewhite(LuaSharedState* g, LuaGCObject* o)
{
    o->marked = (uint8_t)((o->marked & maskcolors & ~bitmask(OLDBIT)) | luaC_white(g));
}
static bool valiswhite(const LuaValue* v) { return iscollectable(v) && iswhite(gcvalue(v)); }

static LuaGCObject** gclist_of(LuaGCObject* o)
{
    switch (o->tt) {
    case LUA_TTABLE: return &gco2t(o)->gclist;
    case LUA_TLCL: return &gco2lcl(o)->gclist;
    case LUA_TCCL: return &gco2ccl(o)->gclist;
    case LUA_TTHREAD: return &gco2th(o)->gclist;
    case LUA_TPROTO: return &gco2p(o)->gclist;
    default: return nullptr;
    }
}

static void linkgclist(LuaGCObject* o, LuaGCObject** list)
{
    *gclist_of(o) = *list;
    *list = o;
}

// An entry whose value is nil: a collectable key becomes a dead key, which
// next() can still find.
static void removeentry(LuaNode* n)
{
    if (iscollectable(gkey(n))) setdeadvalue(gkey(n));
}

static const LuaValue* gfasttm(LuaSharedState* g, LuaTable* et, LuaTMS e)
{
    if (!et || (et->flags & (1u << e))) return nullptr;
    return luaT_gettm(et, e, g->tmname[e]);
}

// ---- Marking -----------------------------------------------------------------

static void reallymarkobject(LuaSharedState* g, LuaGCObject* o);

// A string turns black at once: it refers to nothing.
static inline void markstring(LuaSharedState* g, LuaGCObject* o)
{
    o->marked = (uint8_t)((o->marked & ~WHITEBITS) | bitmask(BLACKBIT));
    g->GCmemtrav += sizestring(gco2ts(o)->len);
}

// Strings, most of what tables and prototypes hold, are marked inline.
static void markvalue(LuaSharedState* g, const LuaValue* v)
{
    if (!valiswhite(v)) return;
    if (ttisstring(v)) markstring(g, gcvalue(v));
    else reallymarkobject(g, gcvalue(v));
}

template <class T> static void markobject(LuaSharedState* g, T* p)
{
    if (p && iswhite(obj2gco(p))) reallymarkobject(g, obj2gco(p));
}

// The names and sources a prototype holds are strings: marked inline.
static void markobject(LuaSharedState* g, LuaString* s)
{
    if (s && iswhite(obj2gco(s))) markstring(g, obj2gco(s));
}

// Whether a weak entry's object is gone. Strings are values, never removed:
// they are marked instead.
static bool iscleared(LuaSharedState* g, const LuaValue* v)
{
    if (!iscollectable(v)) return false;
    if (ttisstring(v)) {
        markobject(g, rawtsvalue(v));
        return false;
    }
    return iswhite(gcvalue(v));
}

static void reallymarkobject(LuaSharedState* g, LuaGCObject* o)
{
    white2gray(o);
    // Before the gray list takes the link that holds the waiting entries.
    if (o->marked & bitmask(WAITEDBIT)) [[unlikely]] luaC_wakekey(waiting, o, gclist_of(o));
    switch (o->tt) {
    case LUA_TSHRSTR:
    case LUA_TLNGSTR: markstring(g, o); break;
    case LUA_TUSERDATA: {
        LuaUserdata* u = gco2u(o);
        markobject(g, u->metatable);
        markobject(g, u->env);
        gray2black(o);
        g->GCmemtrav += sizeof(LuaUserdata) + u->len;
        break;
    }
    case LUA_TUPVAL: {
        LuaUpval* uv = gco2uv(o);
        markvalue(g, uv->v);
        if (uv->v == &uv->u.value) gray2black(o);   // open ones stay gray
        g->GCmemtrav += sizeof(LuaUpval);
        break;
    }
    default:
        linkgclist(o, &g->gray);
    }
}

static void markmt(LuaSharedState* g)
{
    for (LuaTable* mt : g->mt) markobject(g, mt);
}

static void markbeingfnz(LuaSharedState* g)
{
    for (LuaGCObject* o = g->tobefnz; o; o = o->next) {
        makewhite(g, o);
        reallymarkobject(g, o);
    }
}

// The values of reached open upvalues; unreached ones die with their threads.
static void remarkupvals(LuaSharedState* g)
{
    for (LuaUpval* uv = g->uvhead.u.l.next; uv != &g->uvhead; uv = uv->u.l.next)
        if (isgray(obj2gco(uv))) markvalue(g, uv->v);
}

// In generational mode old threads and weak tables stay gray across minor
// collections and no black parent reaches them again: queue them.
static void queue_old_grays(LuaSharedState* g, LuaGCObject* list)
{
    for (LuaGCObject* o = list; o; o = o->next)
        if ((o->tt == LUA_TTABLE || o->tt == LUA_TTHREAD) && isgray(o)) linkgclist(o, &g->gray);
}

static void restartcollection(LuaSharedState* g)
{
    g->gray = g->grayagain = nullptr;
    g->weak = g->allweak = g->ephemeron = nullptr;
    g->GCmemtrav = 0;
    if (isgenerational(g)) {
        queue_old_grays(g, g->allgc);
        queue_old_grays(g, g->finobj);
        if (isgray(obj2gco(g->mainthread))) linkgclist(obj2gco(g->mainthread), &g->gray);
    }
    markobject(g, g->mainthread);
    markvalue(g, &g->l_registry);
    markmt(g);
    markbeingfnz(g);
}

// ---- Traversal ---------------------------------------------------------------

static void traverseweakvalue(LuaSharedState* g, LuaTable* h)
{
    // The array part may hold cleared values: no way to know without a scan.
    bool hasclears = h->sizearray > 0;
    for (int i = 0; i < sizenode(h); i++) {
        LuaNode* n = gnode(h, i);
        if (ttisnil(gval(n))) {
            removeentry(n);
        } else {
            markvalue(g, gkey(n));
            if (!hasclears && iscleared(g, gval(n))) hasclears = true;
        }
    }
    linkgclist(obj2gco(h), hasclears ? &g->weak : &g->grayagain);
}

// Keys weak, values strong while their key lives. Returns whether anything
// was marked. While the ephemerons converge, an entry whose key and value
// are both unmarked is recorded to wait on its key (record is set on the
// first traversal of a table in a convergence, so that each entry waits
// once).
static bool traverseephemeron(LuaSharedState* g, LuaTable* h, bool record = true)
{
    bool marked = false, hasclears = false, prop = false;
    for (int i = 0; i < h->sizearray; i++) {
        if (valiswhite(&h->array[i])) {
            marked = true;
            reallymarkobject(g, gcvalue(&h->array[i]));
        }
    }
    int size = sizenode(h);
    luaC_ephemeron_work += h->sizearray + size;
    for (int i = 0; i < size; i++) {
        LuaNode* n = gnode(h, i);
        if (ttisnil(gval(n))) {
            removeentry(n);
        } else if (iscleared(g, gkey(n))) {
            hasclears = true;
            if (valiswhite(gval(n))) {
                prop = true;   // may become reachable later
                if (waiting && record) luaC_waitonkey(waiting, n, gclist_of(gcvalue(gkey(n))));
            }
        } else if (valiswhite(gval(n))) {
            marked = true;
            reallymarkobject(g, gcvalue(gval(n)));
        }
    }
    if (g->gcstate != GCSatomic || prop) linkgclist(obj2gco(h), &g->ephemeron);
    else if (hasclears) linkgclist(obj2gco(h), &g->allweak);
    else linkgclist(obj2gco(h), &g->grayagain);
    return marked;
}

static void traversestrongtable(LuaSharedState* g, LuaTable* h)
{
    for (int i = 0; i < h->sizearray; i++) markvalue(g, &h->array[i]);
    for (int i = 0; i < sizenode(h); i++) {
        LuaNode* n = gnode(h, i);
        if (ttisnil(gval(n))) {
            removeentry(n);
        } else {
            markvalue(g, gkey(n));
            markvalue(g, gval(n));
        }
    }
}

static size_t traversetable(LuaSharedState* g, LuaTable* h)
{
    const LuaValue* mode = gfasttm(g, h->metatable, TM_MODE);
    markobject(g, h->metatable);
    bool weakkey = false, weakvalue = false;
    if (mode && ttisstring(mode)) {
        weakkey = strchr(svalue(mode), 'k') != nullptr;
        weakvalue = strchr(svalue(mode), 'v') != nullptr;
    }
    if (weakkey || weakvalue) {
        black2gray(obj2gco(h));   // weak tables stay gray
        if (!weakkey) traverseweakvalue(g, h);
        else if (!weakvalue) traverseephemeron(g, h);
        else linkgclist(obj2gco(h), &g->allweak);
    } else {
        traversestrongtable(g, h);
    }
    return sizeof(LuaTable) + sizeof(LuaValue) * (size_t)h->sizearray +
           (isdummy(h) ? 0 : sizeof(LuaNode) * (size_t)sizenode(h));
}

static size_t traverseproto(LuaSharedState* g, LuaFunctionProto* f)
{
    if (f->cache && iswhite(obj2gco(f->cache))) f->cache = nullptr;   // let it go
    markobject(g, f->source);
    for (int i = 0; i < f->sizek; i++) markvalue(g, &f->k[i]);
    for (int i = 0; i < f->sizeupvalues; i++) markobject(g, f->upvalues[i].name);
    for (int i = 0; i < f->sizep; i++) markobject(g, f->p[i]);
    for (int i = 0; i < f->sizelocvars; i++) markobject(g, f->locvars[i].varname);
    return sizeof(LuaFunctionProto) + sizeof(LuaInstruction) * (size_t)f->sizecode +
           sizeof(LuaFunctionProto*) * (size_t)f->sizep + sizeof(LuaValue) * (size_t)f->sizek +
           sizeof(int) * (size_t)f->sizelineinfo + sizeof(LuaLocVar) * (size_t)f->sizelocvars +
           sizeof(LuaUpvalDesc) * (size_t)f->sizeupvalues;
}

static size_t traverseCclosure(LuaSharedState* g, LuaCClosure* cl)
{
    for (int i = 0; i < cl->nupvalues; i++) markvalue(g, &cl->upvalue[i]);
    return sizeCclosure(cl->nupvalues);
}

static size_t traverseLclosure(LuaSharedState* g, LuaLClosure* cl)
{
    markobject(g, cl->p);
    for (int i = 0; i < cl->nupvalues; i++) markobject(g, cl->upvals[i]);
    return sizeLclosure(cl->nupvalues);
}

static size_t traversethread(LuaSharedState* g, LuaState* th)
{
    LuaValue* o = th->stack;
    if (!o) return 1;   // not built yet
    for (; o < th->top; o++) markvalue(g, o);
    size_t frames = 0;
    if (g->gcstate == GCSatomic) {
        // Final traversal: clear the dead part so it holds no stale values.
        for (LuaValue* lim = th->stack + th->stacksize; o < lim; o++) setnilvalue(o);
    } else {
        for (LuaCallFrame* ci = th->base_ci.next; ci; ci = ci->next) frames++;
    }
    return sizeof(LuaState) + sizeof(LuaValue) * (size_t)th->stacksize + sizeof(LuaCallFrame) * frames;
}

// Traverses the first gray object and blackens it.
static void propagatemark(LuaSharedState* g)
{
    LuaGCObject* o = g->gray;
    gray2black(o);
    g->gray = *gclist_of(o);
    size_t size = 0;
    switch (o->tt) {
    case LUA_TTABLE: size = traversetable(g, gco2t(o)); break;
    case LUA_TLCL: size = traverseLclosure(g, gco2lcl(o)); break;
    case LUA_TCCL: size = traverseCclosure(g, gco2ccl(o)); break;
    case LUA_TPROTO: size = traverseproto(g, gco2p(o)); break;
    case LUA_TTHREAD:
        // Threads stay gray: their stacks change without barriers.
        linkgclist(o, &g->grayagain);
        black2gray(o);
        size = traversethread(g, gco2th(o));
        break;
    }
    g->GCmemtrav += size;
}

static void propagateall(LuaSharedState* g)
{
    while (g->gray) propagatemark(g);
}

static void propagatelist(LuaSharedState* g, LuaGCObject* l)
{
    g->gray = l;
    propagateall(g);
}

// Marks what is gray and the values whose keys were marked meanwhile,
// until neither is left.
static void propagatewoken(LuaSharedState* g, LuaGCWaits* w)
{
    for (;;) {
        while (LuaNode* n = luaC_nextready(w)) {
            luaC_ephemeron_work++;
            if (valiswhite(gval(n))) reallymarkobject(g, gcvalue(gval(n)));
        }
        if (!g->gray) return;
        propagateall(g);
    }
}

// Ephemeron values reached through keys marked meanwhile, until nothing
// moves. The first pass over the tables records the entries whose keys are
// unmarked (so do the traversals of weak tables reached meanwhile); marking
// a key wakes its entries, so a chain of keys over any tables, in any
// order, is marked in one pass. The next pass finds nothing more and leaves
// each table on the list its entries now call for. Entries that cannot
// wait (a key with no gray-list link) make passes repeat until nothing
// moves. The entries still waiting at the end, on keys that stay unmarked,
// lie in tables with entries to clear: those are on the ephemeron and
// all-weak lists.
static void convergeephemerons(LuaSharedState* g)
{
    LuaGCWaits w{};
    waiting = &w;
    bool changed;
    bool first = true;
    do {
        LuaGCObject* next = g->ephemeron;
        g->ephemeron = nullptr;
        changed = false;
        while (next) {
            LuaTable* h = gco2t(next);
            next = h->gclist;
            if (traverseephemeron(g, h, first)) changed = true;
            propagatewoken(g, &w);
        }
        first = false;
    } while (changed);
    waiting = nullptr;
    if (!luaC_somewait(&w)) return;
    for (LuaGCObject* l = g->ephemeron; l; l = gco2t(l)->gclist) luaC_dropwaits(gco2t(l));
    for (LuaGCObject* l = g->allweak; l; l = gco2t(l)->gclist) luaC_dropwaits(gco2t(l));
}

// ---- Clearing weak tables ----------------------------------------------------

static void clearkeys(LuaSharedState* g, LuaGCObject* l, LuaGCObject* f)
{
    for (; l != f; l = gco2t(l)->gclist) {
        LuaTable* h = gco2t(l);
        for (int i = 0; i < sizenode(h); i++) {
            LuaNode* n = gnode(h, i);
            if (!ttisnil(gval(n)) && iscleared(g, gkey(n))) {
                setnilvalue(gval(n));
                removeentry(n);
            }
        }
    }
}

static void clearvalues(LuaSharedState* g, LuaGCObject* l, LuaGCObject* f)
{
    for (; l != f; l = gco2t(l)->gclist) {
        LuaTable* h = gco2t(l);
        for (int i = 0; i < h->sizearray; i++)
            if (iscleared(g, &h->array[i])) setnilvalue(&h->array[i]);
        for (int i = 0; i < sizenode(h); i++) {
            LuaNode* n = gnode(h, i);
            if (!ttisnil(gval(n)) && iscleared(g, gval(n))) {
                setnilvalue(gval(n));
                removeentry(n);
            }
        }
    }
}

// ---- Sweeping ----------------------------------------------------------------

static void freeobj(LuaState* L, LuaGCObject* o)
{
    switch (o->tt) {
    case LUA_TPROTO: luaF_freeproto(L, gco2p(o)); break;
    case LUA_TLCL: luaM_free(L, o, sizeLclosure(gco2lcl(o)->nupvalues)); break;
    case LUA_TCCL: luaM_free(L, o, sizeCclosure(gco2ccl(o)->nupvalues)); break;
    case LUA_TUPVAL: luaF_freeupval(L, gco2uv(o)); break;
    case LUA_TTABLE: luaH_free(L, gco2t(o)); break;
    case LUA_TTHREAD: luaE_freethread(L, gco2th(o)); break;
    case LUA_TUSERDATA: luaM_free(L, o, sizeof(LuaUserdata) + gco2u(o)->len); break;
    case LUA_TSHRSTR:
        G(L)->strt.nuse--;
        luaM_free(L, o, sizestring(gco2ts(o)->len));
        break;
    case LUA_TLNGSTR: luaM_free(L, o, sizestring(gco2ts(o)->len)); break;
    }
}

static LuaGCObject** sweeplist(LuaState* L, LuaGCObject** p, size_t count);

// A live thread: sweep its open upvalues; outside an emergency, free its
// spare call frames and shrink its stack.
static void sweepthread(LuaState* L, LuaState* L1)
{
    if (!L1->stack) return;
    sweeplist(L, &L1->openupval, SIZE_MAX);
    if (G(L)->gckind != KGC_EMERGENCY) {
        luaE_freeCI(L1);
        luaD_shrinkstack(L1);
    }
}

// Frees the dead objects among the next count of a list and gives the live
// ones the current white (or, in generational mode, the old bit).
static LuaGCObject** sweeplist(LuaState* L, LuaGCObject** p, size_t count)
{
    LuaSharedState* g = G(L);
    uint8_t ow = otherwhite(g);
    bool gen = isgenerational(g);
    uint8_t toclear = gen ? (uint8_t)0xFF : (uint8_t)(maskcolors & ~bitmask(OLDBIT));
    uint8_t toset = gen ? bitmask(OLDBIT) : luaC_white(g);
    while (*p && count-- > 0) {
        LuaGCObject* curr = *p;
        if (isdeadm(ow, curr->marked)) {
            *p = curr->next;
            freeobj(L, curr);
        } else {
            if (curr->tt == LUA_TTHREAD) sweepthread(L, gco2th(curr));
            curr->marked = (uint8_t)((curr->marked & toclear) | toset);
            p = &curr->next;
        }
    }
    return *p ? p : nullptr;
}

static void sweepwholelist(LuaState* L, LuaGCObject** p) { sweeplist(L, p, SIZE_MAX); }

// sweepwholelist over the string-table buckets first..last-1: the same
// freeing and recolouring, with the colours worked out once. A collection
// sweeps every bucket, however few strings live, so this loop is hot where
// collections are frequent.
static void sweepstringbuckets(LuaState* L, int first, int last)
{
    LuaSharedState* g = G(L);
    uint8_t ow = otherwhite(g);
    bool gen = isgenerational(g);
    uint8_t toclear = gen ? (uint8_t)0xFF : (uint8_t)(maskcolors & ~bitmask(OLDBIT));
    uint8_t toset = gen ? bitmask(OLDBIT) : luaC_white(g);
    for (int i = first; i < last; i++) {
        LuaGCObject** p = &g->strt.hash[i];
        while (LuaGCObject* curr = *p) {
            if (isdeadm(ow, curr->marked)) {
                *p = curr->next;
                g->strt.nuse--;
                luaM_free(L, curr, sizestring(gco2ts(curr)->len));
            } else {
                curr->marked = (uint8_t)((curr->marked & toclear) | toset);
                p = &curr->next;
            }
        }
    }
}

// End of a sweep: the main thread, then the string table and the
// concatenation buffer shrink (not in an emergency).
static void endsweep(LuaState* L)
{
    LuaSharedState* g = G(L);
    LuaGCObject* mt = obj2gco(g->mainthread);
    sweeplist(L, &mt, 1);
    if (g->gckind != KGC_EMERGENCY) {
        luaZ_freebuffer(L, &g->buff);
        if (g->strt.nuse < (uint32_t)(g->strt.size / 2)) luaS_resize(L, g->strt.size / 2);
    }
}

static void entersweep(LuaState* L)
{
    LuaSharedState* g = G(L);
    g->gcstate = GCSsweepstring;
    g->sweepstrgc = 0;
    g->sweepfin = &g->finobj;
    g->sweepgc = &g->allgc;
}

// ---- Finalizers --------------------------------------------------------------

// Moves the unreached objects with finalizers (all of them when all is set)
// to the end of the tobefnz list, in list order.
static void separatetobefnz(LuaState* L, bool all)
{
    LuaSharedState* g = G(L);
    LuaGCObject** lastnext = &g->tobefnz;
    while (*lastnext) lastnext = &(*lastnext)->next;
    LuaGCObject** p = &g->finobj;
    while (LuaGCObject* curr = *p) {
        bool finalized = curr->marked & bitmask(FINALIZEDBIT);
        if (!(iswhite(curr) || all) || finalized) {
            p = &curr->next;
        } else {
            curr->marked |= bitmask(FINALIZEDBIT);
            *p = curr->next;
            curr->next = *lastnext;
            *lastnext = curr;
            lastnext = &curr->next;
        }
    }
}

// Takes the first object due for finalization back to the ordinary list.
static LuaGCObject* udata2finalize(LuaSharedState* g)
{
    LuaGCObject* o = g->tobefnz;
    g->tobefnz = o->next;
    o->next = g->allgc;
    g->allgc = o;
    o->marked &= (uint8_t)~bitmask(SEPARATED);
    resetoldbit(o);
    if (!keepinvariant(g)) makewhite(g, o);   // a sweep already passed it
    return o;
}

static void dothecall(LuaState* L, void*)
{
    luaD_call(L, L->top - 2, 0, 0);
}

// Is some protected run active, so that an error raised here is caught?
static bool error_would_land(LuaState* L)
{
    return L->errorJmp || G(L)->mainthread->errorJmp;
}

// The slice's own budget while a finalizer runs with leave to pass it; -1
// when none runs.
static int finalizer_budget = -1;
constexpr int FINALIZER_SLICES = 4;

static bool finalizer_running() { return finalizer_budget >= 0; }

// An end of slice asked for while a finalizer runs, which cannot yield: it
// waits until the finalizer has returned. While the state closes there is
// no program left to yield to, and every pending finalizer runs: the
// request ends the finalizer at once, as a yield attempt, its error
// dropped, so that finalizers allocating past the limit cannot hold the
// close for their whole allowance each.
static bool superyield_after_finalizer = false;
static bool closing = false;

void lua_cpu_superyield_when_yieldable()
{
    if (finalizer_running() && !closing) superyield_after_finalizer = true;
    else lua_cpu_superyield();
}

// Whether the slice's budget is spent: a finalizer not yet started waits in
// its queue for a later step, where it has a fresh budget.
static bool budget_spent()
{
    return cpu_cycles_slice > (finalizer_budget >= 0 ? finalizer_budget : cpu_cycles_slice_max);
}

// Runs the first pending finalizer. A finalizer cannot yield, so the budget
// running out inside it does not stop it: it may run on for
// FINALIZER_SLICES more slices' worth of cycles, and what it spends past the
// budget is carried into the next slices, whose program then starts with
// that much spent. Only one that passes even that is cut off, and its error
// dropped: the program raised nothing. An error the finalizer raises itself
// reaches a protected run, when there is one and errors count.
static void GCTM(LuaState* L, bool propagateerrors)
{
    LuaSharedState* g = G(L);
    LuaValue v;
    setgcovalue(&v, udata2finalize(g));
    const LuaValue* tm = luaT_gettmbyobj(L, &v, TM_GC);
    if (!tm || !ttisfunction(tm)) return;
    uint8_t oldah = L->allowhook;
    uint8_t running = g->gcrunning;
    L->allowhook = 0;
    g->gcrunning = 0;   // no collection inside a finalizer
    // A thread suspended between resumes runs the finalizer as a running
    // one, on top of its frames: a C function the finalizer calls must not
    // take the suspension for its own yield. The call is non-yieldable, so
    // the status cannot change under it.
    uint8_t oldstatus = L->status;
    L->status = LUA_OK;
    // A pending end of slice must not fail the finalizer; it is restored
    // afterwards together with any request made meanwhile.
    int superyield = cpu_superyield;
    cpu_superyield = 0;
    bool outermost = !finalizer_running();
    if (outermost) {
        finalizer_budget = cpu_cycles_slice_max;
        int64_t budget = cpu_cycles_slice_max > 0 ? cpu_cycles_slice_max : 0;
        int64_t leave = cpu_cycles_slice_max + FINALIZER_SLICES * budget;
        cpu_cycles_slice_max = leave > INT32_MAX ? INT32_MAX : (int)leave;
    }
    L->top[0] = *tm;
    L->top[1] = v;
    L->top += 2;
    int status = luaD_pcall(L, dothecall, nullptr, savestack(L, L->top - 2), 0);
    bool cut_off = status != LUA_OK && cpu_cycles_slice > cpu_cycles_slice_max;
    if (outermost) {
        cpu_cycles_slice_max = finalizer_budget;
        finalizer_budget = -1;
        if (superyield_after_finalizer) lua_cpu_superyield();
        superyield_after_finalizer = false;
        if (cpu_cycles_slice > cpu_cycles_slice_max && cpu_cycles_slice_max >= 0) {
            // Still over budget here, so that the program yields at once
            // and no other finalizer starts in this slice.
            lua_carry_cpu_cycles(cpu_cycles_slice - cpu_cycles_slice_max - 1);
            cpu_cycles_slice = cpu_cycles_slice_max + 1;
        }
    }
    L->status = oldstatus;
    cpu_superyield |= superyield;
    L->allowhook = oldah;
    g->gcrunning = running;
    if (status != LUA_OK && !cut_off && propagateerrors && error_would_land(L)) {
        if (status == LUA_ERRRUN) {
            const char* msg = ttisstring(L->top - 1) ? svalue(L->top - 1) : "no message";
            luaO_pushfstring(L, "error in __gc metamethod (%s)", msg);
            status = LUA_ERRGCMM;
        }
        luaD_throw(L, status);
    }
    if (status != LUA_OK) L->top--;   // drop the error value
}

// Runs the pending finalizers. Where errors count, they run while the
// slice's budget lasts; the rest stay queued for later steps, with a fresh
// budget. When the state closes, every finalizer runs.
static void callallpendingfinalizers(LuaState* L, bool propagateerrors)
{
    while (G(L)->tobefnz && !(propagateerrors && budget_spent())) GCTM(L, propagateerrors);
}

// ---- Object creation and barriers --------------------------------------------

LuaGCObject* luaC_newobj(LuaState* L, int tt, size_t sz, LuaGCObject** list, int offset)
{
    LuaSharedState* g = G(L);
    char* raw = static_cast<char*>(luaM_newobject(L, tt & 0x0F, sz));
    LuaGCObject* o = reinterpret_cast<LuaGCObject*>(raw + offset);
    if (!list) list = &g->allgc;
    o->marked = luaC_white(g);
    o->tt = (uint8_t)tt;
    o->next = *list;
    *list = o;
    return o;
}

void luaC_barrier_(LuaState* L, LuaGCObject* o, LuaGCObject* v)
{
    LuaSharedState* g = G(L);
    if (keepinvariant(g)) reallymarkobject(g, v);
    else makewhite(g, o);   // a sweep is whitening everything anyway
}

void luaC_barrierback_(LuaState* L, LuaGCObject* o)
{
    LuaSharedState* g = G(L);
    black2gray(o);
    linkgclist(o, &g->grayagain);
}

void luaC_barrierproto_(LuaState* L, LuaFunctionProto* p, LuaLClosure*)
{
    luaC_barrierback_(L, obj2gco(p));
}

void luaC_checkupvalcolor(LuaSharedState* g, LuaUpval* uv)
{
    LuaGCObject* o = obj2gco(uv);
    if (!isgray(o)) return;
    if (keepinvariant(g)) {
        resetoldbit(o);
        gray2black(o);
        markvalue(g, uv->v);
    } else {
        makewhite(g, o);
    }
}

void luaC_checkfinalizer(LuaState* L, LuaGCObject* o, LuaTable* mt)
{
    LuaSharedState* g = G(L);
    if ((o->marked & (bitmask(SEPARATED) | bitmask(FINALIZEDBIT))) || !gfasttm(g, mt, TM_GC))
        return;
    LuaGCObject** p = &g->allgc;
    while (*p != o) p = &(*p)->next;
    if (g->sweepgc == &o->next) g->sweepgc = p;   // the sweep goes on after o
    *p = o->next;
    o->next = g->finobj;
    g->finobj = o;
    o->marked |= bitmask(SEPARATED);
    if (!keepinvariant(g)) makewhite(g, o);
    else resetoldbit(o);
}

// ---- Steps ---------------------------------------------------------------------

static void setpause(LuaSharedState* g, size_t estimate)
{
    size_t threshold = (size_t)g->gcpause < SIZE_MAX / (estimate / PAUSEADJ + 1)
                           ? estimate / PAUSEADJ * (size_t)g->gcpause
                           : SIZE_MAX / 2;
    luaE_setdebt(g, (ptrdiff_t)gettotalbytes(g) - (ptrdiff_t)threshold);
}

// Traverses again what stayed gray: threads and tables caught by the
// barrier, and every weak table. A weak table meets no barrier, so what was
// written to it after its traversal (a key, a value its strong part holds,
// a metatable) is marked only here; and each table is traversed by the mode
// it has now, so one made strong, or given another mode, mid-cycle keeps
// what it now holds strongly.
static void retraversegrays(LuaSharedState* g)
{
    LuaGCObject* grayagain = g->grayagain;   // includes every thread
    LuaGCObject* weak = g->weak;
    LuaGCObject* ephemeron = g->ephemeron;
    LuaGCObject* allweak = g->allweak;
    g->grayagain = g->weak = g->ephemeron = g->allweak = nullptr;
    propagatelist(g, grayagain);
    propagatelist(g, weak);
    propagatelist(g, ephemeron);
    propagatelist(g, allweak);
}

static size_t atomic(LuaState* L)
{
    LuaSharedState* g = G(L);
    size_t before = g->GCmemtrav;
    g->gcstate = GCSatomic;
    markobject(g, L);   // the running thread
    markvalue(g, &g->l_registry);
    markmt(g);
    remarkupvals(g);
    propagateall(g);
    retraversegrays(g);
    convergeephemerons(g);
    // Weak values of objects about to be finalized go before they revive.
    clearvalues(g, g->weak, nullptr);
    clearvalues(g, g->allweak, nullptr);
    LuaGCObject* origweak = g->weak;
    LuaGCObject* origall = g->allweak;
    separatetobefnz(L, false);
    markbeingfnz(g);
    propagateall(g);
    convergeephemerons(g);
    // Weak keys of revived objects stay until the next cycle.
    clearkeys(g, g->ephemeron, nullptr);
    clearkeys(g, g->allweak, nullptr);
    clearvalues(g, g->weak, origweak);
    clearvalues(g, g->allweak, origall);
    g->currentwhite = otherwhite(g);   // flip: the old white is now dead
    return g->GCmemtrav - before;
}

static size_t singlestep(LuaState* L)
{
    LuaSharedState* g = G(L);
    switch (g->gcstate) {
    case GCSpause:
        restartcollection(g);
        g->GCmemtrav += sizeof(LuaGCObject*) * (size_t)g->strt.size;
        g->gcstate = GCSpropagate;
        return g->GCmemtrav;
    case GCSpropagate:
        if (g->gray) {
            size_t before = g->GCmemtrav;
            propagatemark(g);
            return g->GCmemtrav - before;
        }
        g->gcstate = GCSatomic;
        return 0;
    case GCSatomic: {
        propagateall(g);
        size_t work = atomic(L);
        g->GCestimate = g->GCmemtrav;   // what was found alive
        entersweep(L);
        return work;
    }
    case GCSsweepstring: {
        int i = g->strt.size - g->sweepstrgc < GCSWEEPMAX ? g->strt.size - g->sweepstrgc : GCSWEEPMAX;
        if (i < 0) i = 0;
        sweepstringbuckets(L, g->sweepstrgc, g->sweepstrgc + i);
        g->sweepstrgc += i;
        if (g->sweepstrgc >= g->strt.size) g->gcstate = GCSsweepudata;
        return (size_t)i * GCSWEEPCOST;
    }
    case GCSsweepudata:
        if (g->sweepfin) {
            g->sweepfin = sweeplist(L, g->sweepfin, GCSWEEPMAX);
            return GCSWEEPMAX * GCSWEEPCOST;
        }
        g->gcstate = GCSsweep;
        return 0;
    case GCSsweep:
        if (g->sweepgc) {
            g->sweepgc = sweeplist(L, g->sweepgc, GCSWEEPMAX);
            return GCSWEEPMAX * GCSWEEPCOST;
        }
        endsweep(L);
        g->gcstate = GCSpause;
        return GCSWEEPCOST;
    }
    return 0;
}

void luaC_runtilstate(LuaState* L, int statesmask)
{
    while (!(statesmask & (1 << G(L)->gcstate))) singlestep(L);
}

static void generationalcollection(LuaState* L)
{
    LuaSharedState* g = G(L);
    if (g->GCestimate == 0) {   // a major collection is due
        luaC_fullgc(L, 0);
        g->GCestimate = gettotalbytes(g);
    } else {
        size_t estimate = g->GCestimate;
        luaC_runtilstate(L, 1 << GCSpause);        // a minor collection
        luaC_runtilstate(L, 1 << GCSpropagate);    // and the roots of the next
        g->GCestimate = gettotalbytes(g) > estimate / 100 * (size_t)g->gcmajorinc ? 0 : estimate;
    }
    setpause(g, gettotalbytes(g));
}

static void incstep(LuaState* L)
{
    LuaSharedState* g = G(L);
    ptrdiff_t stepmul = g->gcstepmul < 40 ? 40 : g->gcstepmul;
    ptrdiff_t debt = g->GCdebt / STEPMULADJ + 1;   // bytes to work units
    debt = debt < PTRDIFF_MAX / stepmul ? debt * stepmul : PTRDIFF_MAX;
    do {
        debt -= (ptrdiff_t)singlestep(L);
    } while (debt > -GCSTEPSIZE && g->gcstate != GCSpause);
    if (g->gcstate == GCSpause) setpause(g, g->GCestimate);
    else luaE_setdebt(g, debt / stepmul * STEPMULADJ);
}

// A step or a full collection asked for while a finalizer runs, inside a
// collection, does nothing: it would run the finalizers again, each one
// inside the one before.
void luaC_forcestep(LuaState* L)
{
    LuaSharedState* g = G(L);
    if (finalizer_running()) return;
    if (isgenerational(g)) generationalcollection(L);
    else incstep(L);
    for (int i = 0; g->tobefnz && (i < GCFINALIZENUM || g->gcstate == GCSpause) && !budget_spent(); i++)
        GCTM(L, true);
}

void luaC_step(LuaState* L)
{
    if (G(L)->gcrunning) luaC_forcestep(L);
    else luaE_setdebt(G(L), -GCSTEPSIZE);
}

void luaC_torturestep(LuaState* L)
{
    if (!G(L)->gcrunning) return;
    if (luaC_torture_mode == 2) luaC_fullgc(L, 0);
    else luaC_forcestep(L);
}

void luaC_fullgc(LuaState* L, int isemergency)
{
    LuaSharedState* g = G(L);
    if (finalizer_running()) return;
    int origkind = g->gckind;
    if (isemergency) {
        g->gckind = KGC_EMERGENCY;
    } else {
        g->gckind = KGC_NORMAL;
        callallpendingfinalizers(L, true);
    }
    if (keepinvariant(g)) entersweep(L);   // whiten everything marked so far
    luaC_runtilstate(L, 1 << GCSpause);
    luaC_runtilstate(L, ~(1 << GCSpause));   // start a new cycle
    luaC_runtilstate(L, 1 << GCSpause);      // and run it whole
    if (origkind == KGC_GEN) luaC_runtilstate(L, 1 << GCSpropagate);
    g->gckind = (uint8_t)origkind;
    setpause(g, gettotalbytes(g));
    if (!isemergency) callallpendingfinalizers(L, true);
}

void luaC_changemode(LuaState* L, int mode)
{
    LuaSharedState* g = G(L);
    if (mode == g->gckind) return;
    if (mode == KGC_GEN) {
        luaC_runtilstate(L, 1 << GCSpropagate);
        g->GCestimate = gettotalbytes(g);
        g->gckind = KGC_GEN;
    } else {
        g->gckind = KGC_NORMAL;
        entersweep(L);   // old objects become white again
        luaC_runtilstate(L, (1 << GCSpause) | (1 << GCSpropagate));
    }
}

void luaC_freeallobjects(LuaState* L)
{
    LuaSharedState* g = G(L);
    separatetobefnz(L, true);
    closing = true;
    callallpendingfinalizers(L, false);
    closing = false;
    g->currentwhite = WHITEBITS;   // no fixed bit: everything looks dead
    g->gckind = KGC_NORMAL;
    sweepwholelist(L, &g->finobj);
    sweepwholelist(L, &g->allgc);
    for (int i = 0; i < g->strt.size; i++) sweepwholelist(L, &g->strt.hash[i]);
}
