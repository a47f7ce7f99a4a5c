// Collector torture: random object graphs mutated through the barrier-using
// setters while the collector steps (or collects fully) at every point
// where it may. A shadow model of the graph checks what survives; the
// sanitizers catch anything freed too early.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "tests/vm/vm_test_util.h"
#include "vm/lfunc.h"

namespace {

// Root slots live at integer keys 1..SLOTS of the root table, so slot s is key s + 1 everywhere
// below.
constexpr int SLOTS = 48;      // root slots
// Key 1 of every node table holds its id, so the links start at key 2.
constexpr int LINKS = 3;       // links of each node, at keys 2..4

// The graph as it should be: node id -> linked ids (0 for none).
struct Shadow {
    // Each id maps to LINKS entries, where index k mirrors key 2 + k and 0 marks an empty link.
    std::map<int, std::vector<int>> links;
    // One id per root slot, with 0 for an empty slot; ids start at 1, so 0 never names a node.
    std::vector<int> root = std::vector<int>(SLOTS, 0);
};

struct Torture {
    LuaState* L;
    LuaTable* root;
    Shadow shadow;
    std::mt19937 rng;
    int next_id = 1;

    // push_table leaves root on the Lua stack, where it stays for the whole run, so the base of
    // the graph is never collected.
    Torture(LuaState* L_, unsigned seed) : L(L_), rng(seed) { root = push_table(L); }

    // Returns an index in [0, n); n must be positive, which is why callers test live.empty()
    // first.
    int pick(int n) { return (int)(rng() % (unsigned)n); }

    // The node table of a reachable id, found by walking from the root.
    LuaTable* node_of(int id)
    {
        // Searches the real Lua graph, not the shadow, so a link made from its result points at
        // the table the collector actually kept; returns nullptr when no root slot reaches id.
        for (int s = 0; s < SLOTS; s++) {
            const LuaValue* v = luaH_getint(root, s + 1);
            if (ttistable(v)) {
                // Each slot gets a fresh visited set, so cycles cannot loop, but a node reachable
                // from several slots is searched again under each.
                std::set<LuaTable*> seen;
                if (LuaTable* t = find(hvalue(v), id, seen)) return t;
            }
        }
        return nullptr;
    }
    LuaTable* find(LuaTable* t, int id, std::set<LuaTable*>& seen)
    {
        // Already visited in this walk, through a cycle or a shared node.
        if (!seen.insert(t).second) return nullptr;
        if (nvalue(luaH_getint(t, 1)) == id) return t;
        for (int k = 2; k < 2 + LINKS; k++) {
            const LuaValue* v = luaH_getint(t, k);
            if (ttistable(v))
                if (LuaTable* r = find(hvalue(v), id, seen)) return r;
        }
        return nullptr;
    }

    std::vector<int> reachable_ids()
    {
        std::set<int> seen;
        std::vector<int> todo;
        // Walks the shadow depth-first from the nonempty root slots; the result comes out sorted
        // because it is copied from a std::set.
        for (int id : shadow.root)
            if (id) todo.push_back(id);
        while (!todo.empty()) {
            int id = todo.back();
            todo.pop_back();
            if (!seen.insert(id).second) continue;
            for (int l : shadow.links[id])
                if (l) todo.push_back(l);
        }
        return {seen.begin(), seen.end()};
    }

    void set_link(LuaTable* t, int k, LuaTable* target)
    {
        LuaValue v;
        if (target) sethvalue(&v, target);
        else setnilvalue(&v);
        *luaH_setint(L, t, k) = v;
        // The barrier follows the store so that a table the collector has already marked is
        // rescanned and the new target is not freed; clearing a link takes the same path.
        luaC_barrierback(L, t, &v);
    }

    void step()
    {
        std::vector<int> live = reachable_ids();
        switch (pick(7)) {
        case 0:
        case 1: {   // a new node linked to live ones, into a root slot
            int id = next_id++;
            // The new table stays on the stack until root links it, so the checkGC calls below
            // cannot free it.
            LuaTable* t = push_table(L);
            setnvalue(luaH_setint(L, t, 1), id);
            luaC_checkGC(L);
            std::vector<int> links(LINKS, 0);
            for (int k = 0; k < LINKS && !live.empty(); k++) {
                if (pick(2)) continue;
                // Links only go to ids that are live in the shadow, so node_of finds them whenever
                // the real graph agrees with the shadow.
                links[k] = live[(size_t)pick((int)live.size())];
                set_link(t, 2 + k, node_of(links[k]));
            }
            // A string payload, short or long.
            std::string text = numbered(pick(2) ? "s" : std::string(60, 'L').c_str(), id);
            // The payload is pushed to anchor it across the table store and barrier, then popped;
            // the 60-character prefix makes it a long string, and the one-letter prefix a short
            // one.
            setsvalue(push(L), luaS_newlstr(L, text.data(), text.size()));
            LuaValue key;
            setsvalue(&key, luaS_new(L, "payload"));
            *luaH_set(L, t, &key) = L->top[-1];
            luaC_barrierback(L, t, L->top - 1);
            L->top--;
            luaC_checkGC(L);
            int slot = pick(SLOTS);
            // Overwrites whatever the slot held, so the old node may become garbage here.
            set_link(root, slot + 1, t);
            shadow.root[(size_t)slot] = id;
            shadow.links[id] = links;
            // Pops the node table pushed above, which root now reaches.
            L->top--;
            break;
        }
        case 2: {   // drop a root slot
            int slot = pick(SLOTS);
            set_link(root, slot + 1, nullptr);
            shadow.root[(size_t)slot] = 0;
            break;
        }
        case 3:
        case 4: {   // relink a live node
            if (live.empty()) break;
            int id = live[(size_t)pick((int)live.size())];
            // Two times in three the link goes to a live id; otherwise it is cleared.
            int target = pick(3) ? live[(size_t)pick((int)live.size())] : 0;
            int k = pick(LINKS);
            set_link(node_of(id), 2 + k, target ? node_of(target) : nullptr);
            shadow.links[id][(size_t)k] = target;
            break;
        }
        case 5: {   // garbage: tables, closures with upvalues, userdata
            // Nothing made here is stored in the graph, so it all becomes garbage once the two
            // stack slots are popped.
            LuaTable* t = push_table(L);
            for (int i = 1; i <= pick(40); i++) setnvalue(luaH_setint(L, t, i), i);
            LuaCClosure* c = luaF_newCclosure(L, 2);
            setclCvalue(push(L), c);
            sethvalue(&c->upvalue[0], t);
            luaS_newudata(L, (size_t)pick(100), t);
            L->top -= 2;
            luaC_checkGC(L);
            break;
        }
        case 6:
            // Values 4 to 7 fall through to checkGC, so half of these only give the collector its
            // usual chance; GCGEN and GCINC switch its mode mid-run.
            switch (pick(8)) {
            case 0: lua_gc(L, LUA_GCCOLLECT, 0); break;
            case 1: lua_gc(L, LUA_GCSTEP, 1); break;
            case 2: lua_gc(L, LUA_GCGEN, 0); break;
            case 3: lua_gc(L, LUA_GCINC, 0); break;
            default: luaC_checkGC(L); break;
            }
            break;
        }
    }

    void check()
    {
        for (int s = 0; s < SLOTS; s++) {
            const LuaValue* v = luaH_getint(root, s + 1);
            int id = shadow.root[(size_t)s];
            // A root slot must hold a table exactly when the shadow gives it an id.
            ASSERT_EQ(ttistable(v), id != 0) << "slot " << s;
            if (id) check_node(hvalue(v), id, 0);
        }
    }
    void check_node(LuaTable* t, int id, int depth)
    {
        ASSERT_EQ(nvalue(luaH_getint(t, 1)), id);
        LuaValue key;
        setsvalue(&key, luaS_new(L, "payload"));
        const LuaValue* payload = luaH_get(t, &key);
        ASSERT_TRUE(ttisstring(payload));
        // The payload must end in the decimal digits of id, as built from numbered(prefix, id).
        ASSERT_EQ(str_of(payload).substr(str_of(payload).size() - std::to_string(id).size()), std::to_string(id));
        // Only four levels of links are checked, because cycles would otherwise recurse forever;
        // each root slot is checked from its own start.
        if (depth > 3) return;
        for (int k = 0; k < LINKS; k++) {
            int want = shadow.links[id][(size_t)k];
            const LuaValue* v = luaH_getint(t, 2 + k);
            ASSERT_EQ(ttistable(v), want != 0);
            if (want) check_node(hvalue(v), want, depth + 1);
        }
    }
};

void run(int mode, unsigned seed, int steps)
{
    luaC_torture_mode = mode;
    TestVm vm;
    LuaState* L = vm.L;
    Torture t(L, seed);
    for (int i = 0; i < steps; i++) {
        t.step();
        // The graph is checked every 50 steps. A failed ASSERT inside check only leaves that
        // helper, so HasFatalFailure is tested to stop the run.
        if (i % 50 == 49) {
            t.check();
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    t.check();
    // Switches back to incremental mode before the final collection, since a step may have chosen
    // generational mode.
    lua_gc(L, LUA_GCINC, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // After a full collection, the collector's byte count must match what the test allocator still
    // holds.
    EXPECT_EQ(gettotalbytes(G(L)), vm.alloc.bytes());
    luaC_torture_mode = 1;
}

TEST(CollectorTorture, StepAtEveryPoint)
{
    // Three seeds, with a collector step at every point.
    for (unsigned seed : {1u, 2u, 3u}) run(1, seed, 3000);
}

TEST(CollectorTorture, FullCollectionAtEveryPoint)
{
    // Mode 2 runs a whole collection at every point, so this test uses one seed and fewer steps.
    run(2, 4, 800);
}

}  // namespace
