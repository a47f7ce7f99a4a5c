// The collector: weak tables, ephemerons, finalizers and their errors,
// shrinking after a full collection, generational mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "tests/vm/vm_test_util.h"
#include "vm/ldebug.h"
#include "vm/lgcwait.h"

namespace {

constexpr Fix16 ONE = 0x10000;

void fullgc(LuaState* L) { lua_gc(L, LUA_GCCOLLECT, 0); }

// A table on the stack whose metatable has __mode = mode.
LuaTable* weak_table(LuaState* L, const char* mode)
{
    LuaTable* t = push_table(L);
    LuaTable* mt = push_table(L);
    push_string(L, "__mode");
    push_string(L, mode);
    table_set(L, mt);
    set_metatable(L, t, mt);
    L->top--;
    return t;
}

// A table with id at [1], left on the stack.
LuaTable* object(LuaState* L, int id)
{
    LuaTable* t = push_table(L);
    setnvalue(luaH_setint(L, t, 1), id);
    return t;
}

int count_entries(LuaState* L, LuaTable* t)
{
    LuaValue* k = push(L);
    push(L);
    setnilvalue(k);
    int n = 0;
    while (luaH_next(L, t, k)) n++;
    L->top -= 2;
    return n;
}

// t[k] = v, with the back barrier.
void store(LuaState* L, LuaTable* t, const LuaValue* k, const LuaValue* v)
{
    *luaH_set(L, t, k) = *v;
    luaC_barrierback(L, t, v);
}

TEST(Collector, WeakTablesDropUnreachableObjectsButNotStrings)
{
    const struct {
        const char* mode;
        int left;   // entries after a collection, of the four below
    } cases[] = {{"k", 3}, {"v", 3}, {"kv", 2}, {"", 4}};
    for (auto& c : cases) {
        TestVm vm;
        LuaState* L = vm.L;
        LuaTable* w = weak_table(L, c.mode);
        luaD_checkstack(L, 10);   // the pointers below stay valid
        LuaValue* kept = push(L);
        sethvalue(kept, object(L, 1));
        L->top--;
        auto entry = [&](bool key_obj, bool value_obj, bool anchored) {
            LuaValue k, v;
            if (key_obj) sethvalue(&k, anchored ? hvalue(kept) : object(L, 2));
            else setsvalue(&k, luaS_new(L, numbered("key", count_entries(L, w)).c_str()));
            if (value_obj) sethvalue(&v, object(L, 3));
            else setsvalue(&v, luaS_new(L, numbered("value", count_entries(L, w)).c_str()));
            store(L, w, &k, &v);
            L->top = kept + 1;
        };
        entry(true, false, false);   // unreachable key: weak keys drop it
        entry(false, true, false);   // unreachable value: weak values drop it
        entry(false, false, false);  // strings: never removed
        entry(true, false, true);    // anchored key
        fullgc(L);
        EXPECT_EQ(count_entries(L, w), c.left) << "mode " << c.mode;
    }
}

TEST(Collector, EphemeronChain)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* e = weak_table(L, "k");
    LuaValue* root = push(L);
    sethvalue(root, object(L, 1));
    L->top--;
    // e[k1] = k2, e[k2] = k3, e[k3] = k4: each key is reached only through
    // the previous entry's value.
    LuaValue prev = *root;
    for (int i = 2; i <= 4; i++) {
        LuaValue next;
        sethvalue(&next, object(L, i));
        store(L, e, &prev, &next);
        L->top = root + 1;
        prev = next;
    }
    ptrdiff_t root_at = savestack(L, root);   // a collection may move the stack
    fullgc(L);
    EXPECT_EQ(count_entries(L, e), 3);
    setnilvalue(restorestack(L, root_at));
    fullgc(L);
    EXPECT_EQ(count_entries(L, e), 0);
}

// Chains of keys 1 -> 2 -> ... in weak-keyed tables, each key's value the
// next key, made from the head on or from the tail back, in one table or
// alternating over two: the whole chain survives while its head is held,
// whichever way its entries lie and however long it is, and all of it goes
// once the head is not.
TEST(Collector, EphemeronChainsLiveExactlyWhileTheirHeadIs)
{
    const struct {
        int links;
        bool from_tail;
        int tables;
    } cases[] = {{3, false, 1}, {3, true, 1},     {3000, false, 1},
                 {3000, true, 1}, {3000, false, 2}, {3000, true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.links << " links from the " << (c.from_tail ? "tail" : "head")
                                        << " over " << c.tables << " tables");
        TestVm vm;
        LuaState* L = vm.L;
        LuaTable* e[2] = {weak_table(L, "k"), weak_table(L, "k")};   // left on the stack
        // The link from key id to key id + 1 lives in e[id % tables].
        auto link = [&](int id) { return e[id % c.tables]; };
        // The one anchored key: the head, or while made from the tail the
        // chain's first key so far.
        ptrdiff_t held_at = savestack(L, push(L));
        int first = c.from_tail ? c.links + 1 : 1;
        sethvalue(restorestack(L, held_at), object(L, first));
        L->top = restorestack(L, held_at) + 1;
        LuaValue last = *restorestack(L, held_at);
        for (int step = 1; step <= c.links; step++) {
            int id = c.from_tail ? c.links + 1 - step : 1 + step;
            LuaValue k;
            sethvalue(&k, object(L, id));
            LuaValue* held = restorestack(L, held_at);
            if (c.from_tail) {
                store(L, link(id), &k, held);
                *held = k;
            } else {
                store(L, link(id - 1), &last, &k);
                last = k;
            }
            L->top = held + 1;
        }
        fullgc(L);
        fullgc(L);
        const LuaValue* v = restorestack(L, held_at);
        for (int id = 1; id <= c.links; id++) {
            ASSERT_TRUE(ttistable(v)) << "key " << id;
            ASSERT_EQ(nvalue(luaH_getint(hvalue(v), 1)), id);
            v = luaH_get(link(id), v);
        }
        ASSERT_TRUE(ttistable(v));
        EXPECT_EQ(nvalue(luaH_getint(hvalue(v), 1)), c.links + 1);
        setnilvalue(restorestack(L, held_at));
        fullgc(L);
        EXPECT_EQ(count_entries(L, e[0]) + (c.tables > 1 ? count_entries(L, e[1]) : 0), 0);
    }
}

// Weak-keyed tables with an object graph drawn at random from a seed: each
// link of a chain of keys (each value the next key) in a table drawn at
// random, in shuffled order, with some objects held strongly by others,
// some anchored, and one weak table (with its links) reached only as a
// value of another, under a key of the chain (links in it past that key
// cannot be reached through it).
struct EphemeronWorld {
    int tables = 64;
    int links = 1000;
    unsigned seed = 1;
    int anchored = 0;       // objects anchored besides the chain's head
    int strong_links = 0;   // objects holding another object at [2]
    bool hold_head = true;
    bool some_kv = false;   // every 16th table weak in its values too
    int hidden_under = 0;   // the key of the hidden table; 0: one drawn at random
};

struct EphemeronResult {
    long long work = 0;                           // entries looked at in the collection
    std::set<std::tuple<int, int, int>> entries;  // table, key id, value id
};

// Objects are tables holding their id at [1]; object 1 is the chain's head.
EphemeronResult collect_world(const EphemeronWorld& w)
{
    TestVm vm;
    LuaState* L = vm.L;
    std::mt19937 rng(w.seed);
    luaD_checkstack(L, 8);
    LuaTable* objects = push_table(L);   // every object, while the world is made
    LuaTable* anchors = push_table(L);   // what stays held
    LuaTable* weak = push_table(L);      // the weak tables, but the hidden one
    std::vector<LuaTable*> tables;
    for (int i = 0; i < w.tables; i++) {
        tables.push_back(weak_table(L, w.some_kv && i % 16 == 15 ? "kv" : "k"));
        if (i != 1) *luaH_setint(L, weak, i + 1) = L->top[-1];
        L->top--;
    }
    int count = w.links + 1;
    for (int id = 1; id <= count; id++) {
        object(L, id);
        *luaH_setint(L, objects, id) = L->top[-1];
        L->top--;
    }
    auto obj = [&](int id) { return *luaH_getint(objects, id); };
    // Link i (key i, value i + 1) goes to a random table, in shuffled order.
    std::vector<int> order(w.links);
    for (int i = 0; i < w.links; i++) order[i] = i + 1;
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
        LuaValue k = obj(i), v = obj(i + 1);
        store(L, tables[rng() % tables.size()], &k, &v);
    }
    for (int i = 0; i < w.strong_links; i++) {
        LuaValue held = obj(1 + (int)(rng() % count));
        *luaH_setint(L, hvalue(&held), 2) = obj(1 + (int)(rng() % count));
    }
    // The hidden table is a value of a key of the chain.
    if (w.tables > 1) {
        LuaValue hidden, key = obj(w.hidden_under ? w.hidden_under : 1 + (int)(rng() % count));
        sethvalue(&hidden, tables[1]);
        store(L, tables[0], &key, &hidden);
    }
    for (int i = 0; i < w.anchored; i++) *luaH_setint(L, anchors, i + 2) = obj(1 + (int)(rng() % count));
    if (w.hold_head) *luaH_setint(L, anchors, 1) = obj(1);
    setnilvalue(L->top - 3);   // the objects are held only as the world holds them
    EphemeronResult r;
    long long before = luaC_ephemeron_work;
    fullgc(L);
    r.work = luaC_ephemeron_work - before;
    fullgc(L);
    const LuaTable* hidden = w.tables > 1 ? tables[1] : nullptr;
    for (int t = 0; t < w.tables; t++) {
        if (!vm.alloc.live.count(tables[t])) continue;   // the hidden one, collected
        LuaValue* k = push(L);
        push(L);
        setnilvalue(k);
        while (luaH_next(L, tables[t], k)) {
            int kid = ttistable(k) ? (int)nvalue(luaH_getint(hvalue(k), 1)) : -1;
            bool object_value = ttistable(k + 1) && hvalue(k + 1) != hidden;
            int vid = object_value ? (int)nvalue(luaH_getint(hvalue(k + 1), 1)) : -1;
            r.entries.insert({t, kid, vid});
        }
        L->top -= 2;
    }
    return r;
}

// A chain of keys spread at random over many weak tables, in shuffled order:
// all of it lives while its head is held and all of it goes once it is not,
// and the work of converging grows with the chain's length, not its square.
TEST(Collector, EphemeronChainsOverManyTablesConvergeInLinearWork)
{
    long long work[2];
    for (int size = 0; size < 2; size++) {
        EphemeronWorld w;
        w.links = size ? 8000 : 2000;
        w.hidden_under = 1;   // the head: the whole chain is reached
        EphemeronResult held = collect_world(w);
        EXPECT_EQ((int)held.entries.size(), w.links + 1);   // the hidden table's entry too
        work[size] = held.work;
        w.hold_head = false;
        EXPECT_EQ(collect_world(w).entries.size(), 0u);
    }
    // Four times the chain: about four times the work (the square: sixteen).
    EXPECT_LT(work[1], work[0] * 6) << work[0] << " then " << work[1];
}

// With the entries that may wait on their keys limited, or none at all,
// the collection falls back to passes over the tables and keeps exactly the
// same entries; so it does on graphs of every shape.
TEST(Collector, EphemeronsKeepTheSameEntriesWhateverMayWait)
{
    for (unsigned seed = 1; seed <= 12; seed++) {
        EphemeronWorld w;
        w.seed = seed;
        w.tables = 1 + (int)(seed % 5) * 4;
        w.links = 300;
        w.anchored = (int)(seed % 4) * 3;
        w.strong_links = (int)(seed % 3) * 40;
        w.hold_head = seed % 2;
        w.some_kv = seed % 3 == 0;
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << w.tables << " tables");
        EphemeronResult all = collect_world(w);
        for (uint32_t limit : {0u, 1u, 100u}) {
            uint32_t saved = luaC_ephemeron_wait_limit;
            luaC_ephemeron_wait_limit = limit;
            EphemeronResult limited = collect_world(w);
            luaC_ephemeron_wait_limit = saved;
            EXPECT_EQ(limited.entries, all.entries) << "limit " << limit;
        }
    }
}

// ---- Weak tables written or re-moded mid-cycle --------------------------------

// What an entry holds: a new string, a table only the entry reaches, or a
// table also held on the stack.
enum class Held { string, lone_table, held_table };

struct MidCycleEntry {
    Held key, value;
    bool after;   // written once the mark phase has traversed the table
};

// A weak part drops a lone table; strings and held tables stay, and so does
// whatever a strong part holds. A weak key's value lives while its key does.
bool entry_kept(const char* mode, const MidCycleEntry& e)
{
    bool weakkey = mode && strchr(mode, 'k'), weakvalue = mode && strchr(mode, 'v');
    return !(weakkey && e.key == Held::lone_table) && !(weakvalue && e.value == Held::lone_table);
}

// A table of mode `from` is traversed by the mark phase; then entries are
// written into it and its mode becomes `to`, before the atomic step. Once
// that step is over nothing the table still holds may be about to be freed,
// and after a full collection it holds just what its mode `to` keeps.
TEST(Collector, WeakTablesWrittenOrRemodedMidCycleKeepWhatTheyHold)
{
    const std::vector<MidCycleEntry> every = {
        {Held::string, Held::string, false},     {Held::string, Held::lone_table, false},
        {Held::lone_table, Held::string, false}, {Held::held_table, Held::lone_table, false},
        {Held::string, Held::string, true},      {Held::string, Held::lone_table, true},
        {Held::string, Held::held_table, true},  {Held::lone_table, Held::string, true},
        {Held::lone_table, Held::held_table, true}, {Held::held_table, Held::lone_table, true},
        {Held::lone_table, Held::lone_table, true},
    };
    const struct {
        const char* from;   // nullptr: no metatable
        const char* to;
    } cases[] = {
        {"v", "v"},         // new keys of a weak-valued table
        {"k", "k"},         // new entries of an ephemeron
        {"k", nullptr},     // weak keys made strong
        {"k", "v"},         // weak keys to weak values
        {"v", nullptr},     // weak values made strong
        {"v", "k"},
        {nullptr, "k"},     // a strong table made weak-keyed
        {nullptr, "v"},
        {"kv", nullptr},    // all-weak made strong
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.from ? c.from : "none") << " to " << (c.to ? c.to : "none"));
        TestVm vm;
        LuaState* L = vm.L;
        LuaSharedState* g = G(L);
        luaD_checkstack(L, 40);
        LuaTable* t = c.from ? weak_table(L, c.from) : push_table(L);
        LuaValue* held = push(L);   // the held tables, one per entry
        sethvalue(held, push_table(L));
        L->top--;
        LuaValue* base = L->top;
        auto make = [&](Held h, int i, const char* role, LuaValue* out) {
            if (h == Held::string) {
                setsvalue(out, luaS_new(L, (std::string(role) + std::to_string(i)).c_str()));
            } else {
                sethvalue(out, object(L, i));
                L->top = base;
                if (h == Held::held_table) store(L, hvalue(held), out, out);
            }
        };
        auto write = [&](bool after) {
            for (size_t i = 0; i < every.size(); i++) {
                if (every[i].after != after) continue;
                LuaValue k, v;
                make(every[i].key, (int)i, "key", &k);
                make(every[i].value, (int)i + 100, "value", &v);
                store(L, t, &k, &v);
                luaC_barrierback(L, t, &k);
                L->top = base;
            }
        };
        write(false);
        luaC_runtilstate(L, bitmask(GCSpause));
        luaC_runtilstate(L, ~bitmask(GCSpause));   // a cycle starts
        luaC_runtilstate(L, bitmask(GCSatomic));   // everything traversed
        ASSERT_FALSE(iswhite(obj2gco(t)));
        write(true);
        LuaTable* mt = c.to ? weak_table(L, c.to)->metatable : nullptr;
        L->top = base;
        set_metatable(L, t, mt);
        luaC_runtilstate(L, bitmask(GCSsweepstring));   // the atomic step is over
        int about_to_be_freed = 0;
        if (t->metatable && isdead(g, obj2gco(t->metatable))) {
            about_to_be_freed++;
            t->metatable = nullptr;
        }
        for (int i = 0; i < sizenode(t); i++) {
            LuaNode* n = gnode(t, i);
            if (ttisnil(gval(n))) continue;
            if ((iscollectable(gkey(n)) && isdead(g, gcvalue(gkey(n)))) ||
                (iscollectable(gval(n)) && isdead(g, gcvalue(gval(n))))) {
                about_to_be_freed++;
                // The rest of the test reads no freed object.
                setnilvalue(gval(n));
                if (iscollectable(gkey(n))) setdeadvalue(gkey(n));
            }
        }
        EXPECT_EQ(about_to_be_freed, 0) << "entries and metatable of the table";
        luaC_runtilstate(L, bitmask(GCSpause));
        fullgc(L);
        std::set<int> left;
        for (int i = 0; i < sizenode(t); i++) {
            LuaNode* n = gnode(t, i);
            if (ttisnil(gval(n))) continue;
            int id = ttisstring(gkey(n)) ? atoi(svalue(gkey(n)) + 3) : nvalue(luaH_getint(hvalue(gkey(n)), 1));
            left.insert(id);
        }
        std::set<int> kept;
        for (size_t i = 0; i < every.size(); i++)
            if (entry_kept(c.to, every[i])) kept.insert((int)i);
        EXPECT_EQ(left, kept);
    }
}

// ---- Finalizers ----------------------------------------------------------------

std::vector<int> finalized;
LuaTable* keep = nullptr;   // where the resurrecting finalizer stores objects
int seen_superyield = -1;

int table_id(LuaState* L)
{
    LuaValue* arg = L->ci->func + 1;
    return ttistable(arg) ? nvalue(luaH_getint(hvalue(arg), 1)) : -1;
}

int record_gc(LuaState* L)
{
    finalized.push_back(table_id(L));
    return 0;
}

int resurrect_gc(LuaState* L)
{
    finalized.push_back(table_id(L));
    LuaValue* arg = L->ci->func + 1;
    *luaH_setint(L, keep, table_id(L)) = *arg;
    luaC_barrierback(L, keep, arg);
    return 0;
}

int failing_gc(LuaState* L)
{
    finalized.push_back(table_id(L));
    luaG_runerror(L, "boom %d", table_id(L) << 16);
}

int superyield_gc(LuaState* L)
{
    seen_superyield = cpu_superyield;
    if (table_id(L) == 2) lua_cpu_superyield();
    return 0;
}

LuaTable* gc_metatable(LuaState* L, LuaCFunction f)
{
    LuaTable* mt = push_table(L);
    push_string(L, "__gc");
    setfvalue(push(L), f);
    table_set(L, mt);
    return mt;
}

// An object with id and finalizer f, left unanchored.
void finalizable(LuaState* L, LuaTable* mt, int id)
{
    LuaTable* t = object(L, id);
    set_metatable(L, t, mt);
    L->top--;
}

// Whether some node of a live table, or some object, still carries a mark
// of an entry waiting on its key.
bool waiting_marks_left(LuaState* L)
{
    LuaSharedState* g = G(L);
    for (LuaGCObject* list : {g->allgc, g->finobj, g->tobefnz}) {
        for (LuaGCObject* o = list; o; o = o->next) {
            if (o->marked & bitmask(WAITEDBIT)) return true;
            if (o->tt != LUA_TTABLE || isdummy(gco2t(o))) continue;
            for (int i = 0; i < sizenode(gco2t(o)); i++) {
                LuaNode* n = gnode(gco2t(o), i);
                if ((n->i_key.tt | n->i_val.tt) & ~0x7F) return true;
            }
        }
    }
    return false;
}

// Keys of every kind a cart or the host can make wait in two weak tables at
// once, along a chain stored from its tail: tables, C closures, threads,
// full userdata (which cannot wait: passes find their entries) and tables
// with a finalizer, revived by it after their entries were dropped. The
// chain lives while its head is held and goes once it is not, and no mark
// of a waiting entry is left in a node or an object.
TEST(Collector, EphemeronKeysOfEveryKindWaitAndLeaveNoMark)
{
    constexpr int links = 200;
    for (bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "head held" : "head dropped");
        TestVm vm;
        LuaState* L = vm.L;
        finalized.clear();
        luaD_checkstack(L, 16);
        LuaTable* mt = gc_metatable(L, record_gc);
        LuaTable* anchor = push_table(L);
        LuaTable* w[2] = {weak_table(L, "k"), weak_table(L, "k")};
        LuaTable* keys = push_table(L);
        lua_gc(L, LUA_GCSTOP, 0);   // nothing is collected while the world is made
        for (int i = 1; i <= links + 1; i++) {
            switch (i % 5) {
            case 0: object(L, i); break;
            case 1:
                lua_pushnil(L);
                lua_pushcclosure(L, record_gc, 1);
                break;
            case 2: lua_newthread(L); break;
            case 3: lua_newuserdata(L, 8); break;
            case 4: set_metatable(L, object(L, i), mt); break;
            }
            *luaH_setint(L, keys, i) = L->top[-1];
            L->top--;
        }
        for (int i = links; i >= 1; i--) {
            store(L, w[i % 2], luaH_getint(keys, i), luaH_getint(keys, i + 1));
            LuaValue own = *luaH_getint(keys, i);
            object(L, -i);
            store(L, w[1 - i % 2], &own, L->top - 1);
            L->top--;
        }
        if (hold) *luaH_setint(L, anchor, 1) = *luaH_getint(keys, 1);
        L->top--;   // the keys table
        fullgc(L);
        EXPECT_FALSE(waiting_marks_left(L));
        // Revived keys keep their entries until the next cycle, and so
        // the first of them, key 4, keeps the rest of the chain.
        EXPECT_EQ((int)finalized.size(), hold ? 0 : links / 5);
        EXPECT_EQ(count_entries(L, w[0]) + count_entries(L, w[1]), hold ? 2 * links : 2 * (links - 3));
        fullgc(L);
        EXPECT_FALSE(waiting_marks_left(L));
        EXPECT_EQ(count_entries(L, w[0]) + count_entries(L, w[1]), hold ? 2 * links : 0);
    }
}

TEST(Collector, FinalizersRunInReverseOrderOfMarking)
{
    TestVm vm;
    LuaState* L = vm.L;
    finalized.clear();
    LuaTable* mt = gc_metatable(L, record_gc);
    for (int id = 1; id <= 3; id++) finalizable(L, mt, id);
    fullgc(L);
    EXPECT_EQ(finalized, (std::vector<int>{3, 2, 1}));
    fullgc(L);
    EXPECT_EQ(finalized.size(), 3u);   // once each

    // A metatable that gets __gc only later does not mark the object.
    LuaTable* late = push_table(L);
    finalizable(L, late, 9);
    push_string(L, "__gc");
    setfvalue(push(L), record_gc);
    table_set(L, late);
    fullgc(L);
    EXPECT_EQ(finalized.size(), 3u);
}

TEST(Collector, FinalizerResurrectsItsObject)
{
    TestVm vm;
    LuaState* L = vm.L;
    finalized.clear();
    keep = push_table(L);
    LuaTable* mt = gc_metatable(L, resurrect_gc);
    LuaTable* wv = weak_table(L, "v");
    LuaTable* wk = weak_table(L, "k");
    LuaTable* obj = object(L, 7);
    set_metatable(L, obj, mt);
    LuaValue o = L->top[-1], one;
    setnvalue(&one, ONE);
    store(L, wv, &one, &o);
    store(L, wk, &o, &one);
    L->top--;
    fullgc(L);
    EXPECT_EQ(finalized, (std::vector<int>{7}));
    ASSERT_TRUE(ttistable(luaH_getint(keep, 7)));
    EXPECT_EQ(hvalue(luaH_getint(keep, 7)), obj);
    EXPECT_EQ(nvalue(luaH_getint(obj, 1)), 7);   // still whole
    EXPECT_EQ(count_entries(L, wv), 0);          // weak values: gone before it ran
    EXPECT_EQ(count_entries(L, wk), 1);          // weak keys: until the next cycle
    fullgc(L);
    EXPECT_EQ(count_entries(L, wk), 1);          // kept alive by keep now
    setnilvalue(luaH_setint(L, keep, 7));
    fullgc(L);
    EXPECT_EQ(finalized.size(), 1u);             // not finalized twice
    EXPECT_FALSE(vm.alloc.live.count(obj));
    EXPECT_EQ(count_entries(L, wk), 0);
}

TEST(Collector, FinalizerErrorsReachOnlyAProtectedRun)
{
    TestVm vm;
    LuaState* L = vm.L;
    finalized.clear();
    LuaTable* mt = gc_metatable(L, failing_gc);
    ptrdiff_t top = savestack(L, L->top);
    finalizable(L, mt, 1);
    fullgc(L);   // nothing protected: the error is dropped
    EXPECT_EQ(finalized, (std::vector<int>{1}));
    EXPECT_EQ(savestack(L, L->top), top);

    finalizable(L, mt, 2);
    std::string msg;
    EXPECT_EQ(protect(L, [&] { fullgc(L); }, &msg), LUA_ERRGCMM);
    EXPECT_EQ(msg, "error in __gc metamethod (boom 2)");
    EXPECT_EQ(savestack(L, L->top), top);
}

TEST(Collector, FinalizersRunWithTheSuperyieldSetAside)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* mt = gc_metatable(L, superyield_gc);
    finalizable(L, mt, 1);
    lua_cpu_superyield();
    fullgc(L);
    EXPECT_EQ(seen_superyield, 0);
    EXPECT_EQ(cpu_superyield, 0x40000000);
    // A request made by the finalizer itself stays.
    lua_cpu_prepare_for_resume();
    finalizable(L, mt, 2);
    fullgc(L);
    EXPECT_EQ(cpu_superyield, 0x40000000);
    lua_cpu_prepare_for_resume();
}

TEST(Collector, EmergencyCollectionRunsNoFinalizerAndShrinksNothing)
{
    TestVm vm;
    LuaState* L = vm.L;
    finalized.clear();
    LuaTable* mt = gc_metatable(L, record_gc);
    LuaState* co = lua_newthread(L);
    luaD_checkstack(co, 3000);
    LuaTable* strings = push_table(L);
    for (int i = 1; i <= 3000; i++) setsvalue(luaH_setint(L, strings, i), luaS_new(L, numbered("str", i).c_str()));
    L->top--;
    finalizable(L, mt, 5);
    auto figure = [&] { return lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0); };
    int strt = G(L)->strt.size, stack = co->stacksize;

    luaC_fullgc(L, 1);
    EXPECT_TRUE(finalized.empty());
    EXPECT_EQ(G(L)->strt.size, strt);
    EXPECT_EQ(co->stacksize, stack);
    int after_emergency = figure();

    fullgc(L);
    EXPECT_EQ(finalized, (std::vector<int>{5}));
    EXPECT_LT(G(L)->strt.size, strt);
    EXPECT_LT(co->stacksize, stack);
    int after_full = figure();
    size_t shrunk = (size_t)(strt - G(L)->strt.size) * sizeof(void*) +
                    (size_t)(stack - co->stacksize) * sizeof(LuaValue);
    EXPECT_GE((size_t)(after_emergency - after_full), shrunk);
    EXPECT_EQ((size_t)after_full, vm.alloc.bytes());
}

TEST(Collector, GenerationalModeKeepsWhatIsReachable)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* root = push_table(L);
    LuaTable* wv = weak_table(L, "v");
    LuaState* co = lua_newthread(L);
    lua_gc(L, LUA_GCGEN, 0);
    lua_gc(L, LUA_GCSTEP, 0);   // root, wv and co are old now
    // New objects reached only through old ones.
    for (int i = 1; i <= 50; i++) {
        LuaTable* t = object(L, i);
        setsvalue(luaH_setint(L, t, 2), luaS_new(L, numbered("payload", i).c_str()));
        *luaH_setint(L, root, i) = L->top[-1];
        luaC_barrierback(L, root, L->top - 1);
        L->top--;
    }
    LuaTable* on_stack = object(co, 99);   // only on the thread's stack
    LuaTable* dropped = push_table(L);
    LuaValue one, dv;
    setnvalue(&one, ONE);
    sethvalue(&dv, dropped);
    store(L, wv, &one, &dv);
    L->top--;
    for (int i = 0; i < 5; i++) lua_gc(L, LUA_GCSTEP, 0);
    for (int i = 1; i <= 50; i++) {
        const LuaValue* v = luaH_getint(root, i);
        ASSERT_TRUE(ttistable(v)) << i;
        EXPECT_EQ(nvalue(luaH_getint(hvalue(v), 1)), i);
        EXPECT_EQ(str_of(luaH_getint(hvalue(v), 2)), numbered("payload", i));
    }
    EXPECT_EQ(nvalue(luaH_getint(on_stack, 1)), 99);
    EXPECT_TRUE(ttisnil(luaH_getint(wv, 1)));
    EXPECT_FALSE(vm.alloc.live.count(dropped));
    // Back to incremental: everything unreachable goes.
    for (int i = 1; i <= 50; i++) setnilvalue(luaH_setint(L, root, i));
    lua_gc(L, LUA_GCINC, 0);
    fullgc(L);
    EXPECT_EQ(count_entries(L, root), 0);
    EXPECT_EQ(gettotalbytes(G(L)), vm.alloc.bytes());
}


// The string-table sweep, cycle after cycle in small steps and in both
// modes: dead short strings are freed and counted out of the table, live
// ones keep their text and stay the interned copy.
TEST(Collector, StringSweepFreesDeadStringsAndKeepsTheLiveOnes)
{
    for (bool generational : {false, true}) {
        TestVm vm;
        LuaState* L = vm.L;
        LuaTable* keep = push_table(L);
        if (generational) lua_gc(L, LUA_GCGEN, 0);
        std::vector<LuaString*> kept, dropped;
        for (int round = 0; round < 4; round++) {
            uint32_t before = G(L)->strt.nuse;
            for (int i = 0; i < 300; i++) {
                LuaString* s = luaS_new(L, numbered(round % 2 ? "odd" : "even", round * 1000 + i).c_str());
                if (i % 3 == 0) {
                    LuaValue v;
                    setsvalue(&v, s);
                    *luaH_setint(L, keep, (int)kept.size() + 1) = v;
                    luaC_barrierback(L, keep, &v);
                    kept.push_back(s);
                } else {
                    dropped.push_back(s);
                }
            }
            // Steps until two cycles have passed, whatever the mode.
            for (int i = 0; i < 400; i++) lua_gc(L, LUA_GCSTEP, 0);
            fullgc(L);
            EXPECT_EQ(G(L)->strt.nuse, before + 100) << "round " << round << " generational " << generational;
            for (LuaString* s : dropped) EXPECT_FALSE(vm.alloc.live.count(s));
            dropped.clear();   // their blocks may be reused from here on
        }
        for (size_t i = 0; i < kept.size(); i++) {
            const LuaValue* v = luaH_getint(keep, (int)i + 1);
            ASSERT_TRUE(ttisshrstring(v)) << i;
            EXPECT_EQ(rawtsvalue(v), kept[i]);
            int round = (int)i / 100;
            std::string text = numbered(round % 2 ? "odd" : "even", round * 1000 + (int)(i % 100) * 3);
            EXPECT_EQ(str_of(v), text);
            EXPECT_EQ(luaS_new(L, text.c_str()), kept[i]);   // still the interned one
        }
        EXPECT_EQ(gettotalbytes(G(L)), vm.alloc.bytes());
    }
}

}  // namespace
