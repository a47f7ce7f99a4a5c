// Tables: key placement, lookups, rehash sizing, collisions, traversal and
// borders.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/vm/vm_test_util.h"

namespace {

constexpr Fix16 ONE = 0x10000;

LuaValue num(Fix16 raw)
{
    LuaValue v;
    setnvalue(&v, raw);
    return v;
}

void set(LuaState* L, LuaTable* t, const LuaValue& k, Fix16 v)
{
    setnvalue(luaH_set(L, t, &k), v);
}

bool in_array(LuaTable* t, const LuaValue* slot)
{
    return slot >= t->array && slot < t->array + t->sizearray;
}

TEST(Tables, WhereKeysLive)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* t = push_table(L);
    for (int i = 1; i <= 8; i++) set(L, t, num(i * ONE), i);
    const struct {
        Fix16 key;
        bool array;
    } cases[] = {
        {ONE, true},     {8 * ONE, true},  {0, false},          {-ONE, false},
        {0x8000, false}, {0x7FFF8000, false}, {ONE + 1, false}, {INT32_MIN, false},
    };
    for (auto& c : cases) {
        LuaValue k = num(c.key);
        LuaValue* slot = luaH_set(L, t, &k);
        setnvalue(slot, 99);
        EXPECT_EQ(in_array(t, slot), c.array) << std::hex << c.key;
        EXPECT_EQ(nvalue(luaH_get(t, &k)), 99);
    }
    // 1 and 1.00002 are different keys.
    LuaValue one = num(ONE), near_one = num(ONE + 1);
    set(L, t, one, 5);
    set(L, t, near_one, 6);
    EXPECT_EQ(nvalue(luaH_get(t, &one)), 5);
    EXPECT_EQ(nvalue(luaH_get(t, &near_one)), 6);
}

TEST(Tables, TheLastIntegerKeyCanLiveInTheArray)
{
    TestVm vm;
    LuaTable* t = push_table(vm.L);
    for (int i = 1; i <= 32767; i++) setnvalue(luaH_setint(vm.L, t, i), i);
    EXPECT_GE(t->sizearray, 32767);
    EXPECT_TRUE(in_array(t, luaH_getint(t, 32767)));
    EXPECT_EQ(luaH_getn(t), 32767);
}

TEST(Tables, IntegerAccessorsUseWholeNumberKeys)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* t = push_table(L);
    luaH_resize(L, t, 8, 0);
    setnvalue(luaH_setint(L, t, 0), 10);        // key 0, node part
    setnvalue(luaH_setint(L, t, 40), 40);       // beyond the array: node part
    EXPECT_EQ(t->sizearray, 8);
    LuaValue zero = num(0), forty = num(40 * ONE);
    EXPECT_EQ(nvalue(luaH_get(t, &zero)), 10);
    EXPECT_EQ(nvalue(luaH_get(t, &forty)), 40);
    EXPECT_FALSE(in_array(t, luaH_getint(t, 40)));
    EXPECT_EQ(nvalue(luaH_getint(t, 0)), 10);
    // Beyond 32767 only the low 16 bits of n count.
    EXPECT_EQ(luaH_getint(t, 40 + 65536), luaH_getint(t, 40));
    // In the array part too: a wrapped index writes the array slot and adds
    // no node (else every such write would grow the hash part again).
    setnvalue(luaH_setint(L, t, 3 + 65536), 3);
    EXPECT_TRUE(in_array(t, luaH_getint(t, 3)));
    EXPECT_EQ(nvalue(luaH_getint(t, 3)), 3);
    LuaValue minus = num(-32768 * ONE);
    setnvalue(luaH_setint(L, t, 32768), 7);
    EXPECT_EQ(nvalue(luaH_get(t, &minus)), 7);
    int nodes = 0;
    for (int i = 0; i < sizenode(t); i++) nodes += !ttisnil(gval(gnode(t, i)));
    EXPECT_EQ(nodes, 3);   // keys 0, 40 and -32768
}

TEST(Tables, RehashSizesTheArrayPart)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* dense = push_table(L);
    for (int i = 1; i <= 20; i++) setnvalue(luaH_setint(L, dense, i), i);
    EXPECT_EQ(dense->sizearray, 32);
    EXPECT_TRUE(isdummy(dense));

    LuaTable* sparse = push_table(L);
    for (int k : {1, 100, 1000}) setnvalue(luaH_setint(L, sparse, k), k);
    EXPECT_EQ(sparse->sizearray, 1);
    EXPECT_EQ(sizenode(sparse), 2);
}

TEST(Tables, ArrayPartNeverShrinks)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* t = push_table(L);
    for (int i = 1; i <= 64; i++) setnvalue(luaH_setint(L, t, i), i);
    EXPECT_EQ(t->sizearray, 64);
    for (int i = 1; i <= 64; i++) setnilvalue(luaH_setint(L, t, i));
    for (int i = 0; i < 10; i++) {
        char name[16];
        snprintf(name, sizeof name, "key%d", i);
        LuaString* s = push_string(L, name);
        LuaValue k;
        setsvalue(&k, s);
        set(L, t, k, i);
        L->top--;
    }
    EXPECT_EQ(t->sizearray, 64);
    long before = vm.alloc.requests;
    for (int i = 1; i <= 64; i++) setnvalue(luaH_setint(L, t, i), i);
    EXPECT_EQ(vm.alloc.requests, before);
}

TEST(Tables, CollidingNodeMovesToTheFreeNode)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* t = push_table(L);
    luaH_resize(L, t, 0, 4);   // numbers hash modulo 3
    LuaValue a = num(1), b = num(4), d = num(7), c = num(2);
    set(L, t, a, 1);   // main position 1
    set(L, t, b, 2);   // collides: free node 3
    set(L, t, d, 3);   // collides: free node 2
    EXPECT_TRUE(luaV_rawequalobj(gkey(gnode(t, 2)), &d));
    set(L, t, c, 4);   // main position 2, held by d: d moves to node 0
    EXPECT_TRUE(luaV_rawequalobj(gkey(gnode(t, 2)), &c));
    EXPECT_TRUE(luaV_rawequalobj(gkey(gnode(t, 0)), &d));
    EXPECT_EQ(sizenode(t), 4);
    EXPECT_EQ(nvalue(luaH_get(t, &a)), 1);
    EXPECT_EQ(nvalue(luaH_get(t, &b)), 2);
    EXPECT_EQ(nvalue(luaH_get(t, &d)), 3);
    EXPECT_EQ(nvalue(luaH_get(t, &c)), 4);
    // A fifth key finds no free node: the table grows and keeps every entry.
    LuaValue e = num(10);
    set(L, t, e, 5);
    EXPECT_EQ(sizenode(t), 8);
    for (auto& [k, v] : {std::pair{a, 1}, {b, 2}, {c, 4}, {d, 3}, {e, 5}})
        EXPECT_EQ(nvalue(luaH_get(t, &k)), v);
}

TEST(Tables, TraversalOrderAndErrors)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* t = push_table(L);
    for (int i = 1; i <= 3; i++) setnvalue(luaH_setint(L, t, i), i * 10 * ONE);
    LuaString* x = push_string(L, "x");
    push_number(L, ONE);
    table_set(L, t);
    L->top--;

    LuaValue* k = push(L);
    push(L);
    setnilvalue(k);
    std::vector<std::string> seen;
    while (luaH_next(L, t, k))
        seen.push_back(ttisnumber(k) ? std::to_string(nvalue(k) >> 16) : str_of(k));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "x"}));
    (void)x;

    std::string msg;
    EXPECT_EQ(protect(L, [&] {
                  setnvalue(k, 77 * ONE);
                  luaH_next(L, t, k);
              }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "invalid key to 'next'");
    EXPECT_EQ(protect(L, [&] {
                  LuaValue nil;
                  setnilvalue(&nil);
                  luaH_set(L, t, &nil);
              }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "table index is nil");
}

TEST(Tables, TraversalSurvivesClearingTheCurrentKey)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* t = push_table(L);
    for (int i = 0; i < 40; i++) {
        char name[16];
        snprintf(name, sizeof name, "k%d", i);
        push_string(L, name);
        push_int(L, i);
        table_set(L, t);
    }
    for (int i = 1; i <= 10; i++) setnvalue(luaH_setint(L, t, i), i);
    LuaValue* k = push(L);
    push(L);
    setnilvalue(k);
    int count = 0;
    while (luaH_next(L, t, k)) {
        setnilvalue(const_cast<LuaValue*>(luaH_get(t, k)));
        count++;
    }
    EXPECT_EQ(count, 50);
    setnilvalue(k);
    EXPECT_EQ(luaH_next(L, t, k), 0);
}

// A walk owes four cycles for each empty slot or node past 16 that one step
// skips, as a long chain walk does; a walk over a full or ordinarily filled
// table owes nothing.
TEST(Tables, TraversalOwesForTheEmptySlotsItSkips)
{
    const struct {
        const char* name;
        int asize, nodes;       // parts made
        int ints, strings;      // keys 1..ints, then string keys
        bool keep_last_only;    // then everything but the last key of each part cleared
        int owed_min, owed_max; // cycles owed by the whole walk
    } cases[] = {
        {"full array", 1024, 0, 1024, 0, false, 0, 0},
        {"full nodes", 0, 1024, 0, 1024, false, 0, 0},
        {"nodes four-fifths full", 0, 1024, 0, 800, false, 0, 0},
        // One step skips 1023 slots, the last finds the end at once.
        {"array of one value at its end", 1024, 0, 1024, 0, true, (1023 - 16) * 4, (1023 - 16) * 4},
        // Two steps skip the 1023 empty nodes between them.
        {"nodes of one key", 0, 1024, 0, 1024, true, (1023 - 32) * 4, 1023 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestVm vm;
        LuaState* L = vm.L;
        LuaTable* t = push_table(L);
        luaH_resize(L, t, c.asize, c.nodes);
        for (int i = 1; i <= c.ints; i++) setnvalue(luaH_setint(L, t, i), i);
        for (int i = 0; i < c.strings; i++) {
            push_string(L, numbered("key", i).c_str());
            push_int(L, i);
            table_set(L, t);
        }
        if (c.keep_last_only) {
            for (int i = 1; i < c.ints; i++) setnilvalue(luaH_setint(L, t, i));
            for (int i = 0; i < c.nodes - 1 && i < c.strings; i++) {
                LuaValue key;
                setsvalue(&key, luaS_new(L, numbered("key", i).c_str()));
                setnilvalue(const_cast<LuaValue*>(luaH_get(t, &key)));
            }
        }
        ASSERT_EQ(t->sizearray, c.asize);
        ASSERT_EQ(isdummy(t) ? 0 : sizenode(t), c.nodes);
        LuaValue* k = push(L);
        push(L);
        setnilvalue(k);
        lua_reset_cpu_cycles();
        int steps = 0;
        while (luaH_next(L, t, k)) steps++;
        int owed = cpu_cycles_owed;
        lua_reset_cpu_cycles();
        EXPECT_EQ(steps, c.keep_last_only ? 1 : c.ints + c.strings);
        EXPECT_GE(owed, c.owed_min);
        EXPECT_LE(owed, c.owed_max);
    }
}

// A rehash that keeps or shrinks the table's sizes (a full hash part whose
// deleted keys still hold their nodes) moves 64 nodes free for each free
// node it makes, and owes four cycles for each move past that and 16 more,
// as a long walk does; one that grows the table is free, so filling a table
// costs what it always did.
TEST(Tables, RehashOwesOnlyWhenTheTableDoesNotGrow)
{
    const struct {
        const char* name;
        int keep;        // keys of the full hash part of 1024 left before the churn
        int nodes_after; // the hash part the rehash builds
        bool owes;
    } cases[] = {
        {"deleting one key, adding another", 1023, 1024, true},
        {"1022 keys: two free nodes pay for 128 of 1021 moves", 1022, 1024, true},
        {"a thousand keys kept, the rest free", 1000, 1024, false},
        {"most keys deleted", 100, 128, false},
        {"all but a few deleted", 10, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestVm vm;
        LuaState* L = vm.L;
        LuaTable* t = push_table(L);
        lua_reset_cpu_cycles();
        for (int i = 0; i < 1024; i++) set(L, t, num(i * ONE + 0x8000), i);
        ASSERT_EQ(sizenode(t), 1024);
        EXPECT_EQ(cpu_cycles_owed, 0) << "growing rehashes owe nothing";
        for (int i = 0; i < 1024 - c.keep; i++) {
            LuaValue k = num(i * ONE + 0x8000);
            setnilvalue(luaH_set(L, t, &k));
        }
        // Each step deletes the lowest key left and adds one that shares a
        // main position with the highest (the modulus of 1024 nodes is
        // 1023), until one finds its node taken and no free node, and
        // rebuilds the part.
        int live = c.keep, low = 1024 - c.keep, moved = 0, owed = 0;
        LuaNode* before = t->node;
        for (int i = 1023; t->node == before && i > low; i--) {
            LuaValue gone = num(low++ * ONE + 0x8000);
            setnilvalue(luaH_set(L, t, &gone));
            moved = --live;
            lua_reset_cpu_cycles();
            set(L, t, num(i * ONE + 0x8000 + 1023 * 64), i);
            owed = cpu_cycles_owed;
            live++;
        }
        lua_reset_cpu_cycles();
        ASSERT_NE(t->node, before);
        EXPECT_EQ(sizenode(t), c.nodes_after);
        int excess = moved - 64 * (c.nodes_after - (moved + 1));
        EXPECT_EQ(owed, excess > 16 ? (excess - 16) * 4 : 0) << moved << " moved";
        EXPECT_EQ(owed > 0, c.owes) << moved << " moved";
    }
}

TEST(Tables, Borders)
{
    TestVm vm;
    LuaState* L = vm.L;
    auto make = [&](std::initializer_list<int> keys, int asize, int hsize) {
        LuaTable* t = push_table(L);
        luaH_resize(L, t, asize, hsize);
        for (int k : keys) setnvalue(luaH_setint(L, t, k), k);
        return t;
    };
    EXPECT_EQ(luaH_getn(make({}, 0, 0)), 0);
    EXPECT_EQ(luaH_getn(make({1, 2, 3}, 8, 0)), 3);              // binary search in the array
    EXPECT_EQ(luaH_getn(make({1, 2, 4}, 4, 0)), 4);              // last slot used
    EXPECT_EQ(luaH_getn(make({1, 2, 3}, 0, 8)), 3);              // hash part only
    EXPECT_EQ(luaH_getn(make({1, 2, 3, 4, 5, 6, 7}, 4, 4)), 7);  // array then hash
    LuaTable* holes = make({1, 2, 3, 5, 6}, 8, 0);
    int n = luaH_getn(holes);
    EXPECT_TRUE(n == 3 || n == 6) << n;
    EXPECT_FALSE(ttisnil(luaH_getint(holes, n)));
    EXPECT_TRUE(ttisnil(luaH_getint(holes, n + 1)));
}

TEST(Tables, BorderScanIsBounded)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* t = push_table(L);
    luaH_resize(L, t, 0, 65536);
    // Every whole-number key pattern: n and n + 65536 name the same key.
    for (int i = 1; i <= 65536; i++) setnvalue(luaH_setint(L, t, i), 1);
    EXPECT_EQ(luaH_getn(t), 65536);
}

TEST(Tables, PrintTableStateAndTheSecondTraversal)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* t = push_table(L);
    luaH_resize(L, t, 4, 0);
    setnvalue(luaH_setint(L, t, 1), 1);
    setnvalue(luaH_setint(L, t, 3), 3);
    ::testing::internal::CaptureStdout();
    print_table_state(t);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "  table el 0: !nill\n  table el 1: -\n  table el 2: !nill\n  table el 3: -\n");
    LuaValue* k = push(L);
    push(L);
    setnilvalue(k);
    ASSERT_EQ(luaH_next_voleta_all(L, t, k), 1);
    EXPECT_EQ(nvalue(k), ONE);
    ASSERT_EQ(luaH_next_voleta_all(L, t, k), 1);
    EXPECT_EQ(nvalue(k), 3 * ONE);
    EXPECT_EQ(luaH_next_voleta_all(L, t, k), 0);
}

TEST(Strings, InterningAndLongStrings)
{
    TestVm vm;
    LuaState* L = vm.L;
    std::string s40(40, 'a'), s41(41, 'a');
    EXPECT_EQ(luaS_newlstr(L, s40.data(), 40), luaS_newlstr(L, s40.data(), 40));
    LuaString* a = luaS_newlstr(L, s41.data(), 41);
    LuaString* b = luaS_newlstr(L, s41.data(), 41);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->tt, LUA_TLNGSTR);
    EXPECT_TRUE(luaS_eqstr(a, b));
    EXPECT_EQ(luaS_newlstr(L, "ab\0c", 4)->len, 4u);
    EXPECT_NE(luaS_newlstr(L, "ab\0c", 4), luaS_newlstr(L, "ab\0d", 4));
}

TEST(Strings, LongStringKeysHashByContent)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* t = push_table(L);
    std::string text(100, 'q');
    LuaValue k1, k2;
    setsvalue(&k1, push_string(L, text));
    setsvalue(&k2, push_string(L, text));
    set(L, t, k1, 42);
    EXPECT_EQ(nvalue(luaH_get(t, &k2)), 42);
}

TEST(Strings, HashFollowsItsRule)
{
    // h = seed ^ l; for i = l down to step: h ^= (h << 5) + (h >> 2) + byte.
    const char* text = "abc";
    uint32_t h = 7 ^ 3u;
    for (int i = 3; i >= 1; i--) h ^= (h << 5) + (h >> 2) + (uint8_t)text[i - 1];
    EXPECT_EQ(luaS_hash(text, 3, 7), h);
    std::string long_text(100, 'z');
    long_text[99] = 'y';
    long_text[0] = 'x';   // step 4 reads bytes 100, 96, ..., 4: not byte 1
    std::string other = long_text;
    other[0] = 'w';
    EXPECT_EQ(luaS_hash(long_text.data(), 100, 1), luaS_hash(other.data(), 100, 1));
}

}  // namespace
