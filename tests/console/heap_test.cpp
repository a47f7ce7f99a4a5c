// The cart heap: charges by kind, the memory limit and the host limit, and a
// VM state living on it.
#include <cstdint>
#include <string>
#include <vector>

#include "console/heap.h"
#include "console/state.h"
#include "tests/support/console_state.h"
#include "tests/vm/interp/api_util.h"
#include "vm/lopcodes.h"
#include "vm/lstate.h"

namespace {

using CartHeap = ConsoleTest;

void *alloc(void *block, size_t osize, size_t nsize)
{
    return voleta_lua_alloc(nullptr, block, osize, nsize);
}

TEST_F(CartHeap, NewBlocksAreChargedByKind)
{
    struct {
        size_t kind;
        int compiling;
        int charge;  // of a 100-byte block
    } cases[] = {
        {0, 0, 50}, {0, 1, 0},            // arrays and buffers; free while compiling
        {4, 0, 92}, {4, 1, 92},           // strings
        {5, 0, 50}, {6, 1, 50},           // tables, closures
        {1, 0, 50}, {3, 0, 50},
        {7, 0, 32}, {8, 0, 32}, {9, 0, 32}, {10, 0, 32}, {11, 0, 32}, {19, 0, 32},
        {2, 0, 0}, {20, 0, 0}, {255, 0, 0},
    };
    for (auto k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " compiling " << k.compiling);
        pstate.compiling_program = k.compiling;
        void *block = alloc(nullptr, k.kind, 100);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(pstate.cart_heap_used, k.charge);
        EXPECT_EQ(((uint8_t *)block)[99], 0) << "zero-filled";
        pstate.compiling_program = 0;
        alloc(block, 100, 0);
        EXPECT_EQ(pstate.cart_heap_used, 0);
    }
}

// A reallocated block keeps its class of charge: free, half or full.
TEST_F(CartHeap, ReallocationKeepsTheClassOfCharge)
{
    struct {
        size_t kind, size;
        int charge;
        size_t new_size;
        int new_charge;
    } cases[] = {
        {2, 100, 0, 300, 0},
        {5, 100, 50, 300, 150},
        {0, 101, 50, 31, 15},
        {4, 100, 92, 300, 300},   // a string's charge is not half its size
        {7, 64, 32, 100, 50},     // 32 is half of 64
        {7, 100, 32, 200, 200},
    };
    for (auto k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " size " << k.size);
        uint8_t *block = (uint8_t *)alloc(nullptr, k.kind, k.size);
        block[k.size - 1] = 0xA7;
        EXPECT_EQ(pstate.cart_heap_used, k.charge);
        block = (uint8_t *)alloc(block, k.size, k.new_size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(pstate.cart_heap_used, k.new_charge);
        if (k.new_size >= k.size) {
            EXPECT_EQ(block[k.size - 1], 0xA7) << "contents kept";
        }
        alloc(block, k.new_size, 0);
        EXPECT_EQ(pstate.cart_heap_used, 0);
    }
}

TEST_F(CartHeap, BlocksAreEightByteAligned)
{
    std::vector<void *> blocks;
    for (size_t n = 1; n <= 80; n++) {
        blocks.push_back(alloc(nullptr, n % 12, n));
        ASSERT_EQ((uintptr_t)blocks.back() % 8, 0u) << n;
        blocks.back() = alloc(blocks.back(), n, 2 * n + 3);
        ASSERT_EQ((uintptr_t)blocks.back() % 8, 0u) << n;
    }
    for (size_t n = 1; n <= 80; n++)
        alloc(blocks[n - 1], 2 * n + 3, 0);
    EXPECT_EQ(pstate.cart_heap_used, 0);
}

// Past the limit a request still succeeds and asks the VM to yield; the
// test reads the total before the request.
TEST_F(CartHeap, PastTheLimitFlagsAndYields)
{
    struct {
        int used, code;
        bool flagged;
    } cases[] = {
        {0x204000, 0, false}, {0x204001, 0, true}, {0x200000, 0x4000, false},
        {0x200000, 0x4001, true}, {0x4000000, 0, true},
    };
    for (auto k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.used << " + " << k.code);
        pstate.cart_heap_used = k.used;
        pstate.cart_code_size = k.code;
        pstate.out_of_memory_pending = 0;
        cpu_superyield = 0;
        void *block = alloc(nullptr, 5, 64);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(pstate.cart_heap_used, k.used + 32);
        EXPECT_EQ(pstate.out_of_memory_pending, k.flagged);
        EXPECT_EQ(cpu_superyield != 0, k.flagged);
        EXPECT_EQ(pstate.host_alloc_error, 0);
        alloc(block, 64, 0);
    }
}

// Past the host limit new and growing blocks are refused with two console
// lines (read from standard output, as a headless run prints them);
// shrinking, keeping the size and freeing still work.
TEST_F(CartHeap, PastTheHostLimitOnlyGrowthIsRefused)
{
    void *block = alloc(nullptr, 5, 4096);
    pstate.cart_heap_used = 0x4000001 + 2048;
    pstate.headless_run = 1;  // console lines go to standard output
    testing::internal::CaptureStdout();
    EXPECT_EQ(alloc(nullptr, 4, 2048), nullptr);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "host allocation error\n64mb + 2k\n\n");
    EXPECT_EQ(pstate.host_alloc_error, 1);
    EXPECT_EQ(pstate.out_of_memory_pending, 1);
    pstate.host_alloc_error = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(alloc(block, 4096, 4097), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pstate.host_alloc_error, 1);
    EXPECT_EQ(pstate.cart_heap_used, 0x4000001 + 2048) << "a refused request changes nothing";
    block = alloc(block, 4096, 4096);
    ASSERT_NE(block, nullptr);
    block = alloc(block, 4096, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(pstate.cart_heap_used, 0x4000001 + 50);
    alloc(block, 100, 0);
    EXPECT_EQ(pstate.cart_heap_used, 0x4000001);
}

TEST_F(CartHeap, BlockTheFrameworkCannotSupplyChangesNothing)
{
    void *block = alloc(nullptr, 5, 100);
    EXPECT_EQ(alloc(nullptr, 5, (size_t)1 << 31), nullptr);
    EXPECT_EQ(alloc(block, 100, (size_t)1 << 31), nullptr);
    EXPECT_EQ(pstate.cart_heap_used, 50);
    EXPECT_EQ(pstate.host_alloc_error, 0);
    alloc(block, 100, 0);
}

// A cart loop on a VM state of this heap doubles a string past the limit:
// the allocations succeed, a request that finds the total over the limit
// flags it, and the thread stops after the instruction that allocated.
// Closing the state gives back its charges and leaves another state's.
TEST_F(CartHeap, CartLoopPastTheLimitYieldsAndCloses)
{
    LuaState *other = lua_newstate(voleta_lua_alloc, nullptr);
    ASSERT_NE(other, nullptr);
    const int before = pstate.cart_heap_used;
    LuaState *L = lua_newstate(voleta_lua_alloc, nullptr);
    ASSERT_NE(L, nullptr);
    // The superyield word is above this budget and the cycles never reach
    // it: only the heap's request can end a resume.
    BudgetScope budget(0x3FFFFFFF);
    ASSERT_EQ(load_text(L, "local s = '0123456789abcdefghijklmn'\n"
                           "done = 0\n"
                           "while true do\n"
                           "  s = s .. s\n"
                           "  done = done + 1\n"
                           "end\n"),
              LUA_OK);
    int done = -1;
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        pstate.out_of_memory_pending = 0;
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
        ASSERT_EQ(lua_resume(L, nullptr, 0), LUA_YIELD) << text_at(L, -1);
        EXPECT_EQ(pstate.out_of_memory_pending, 1);
        EXPECT_EQ(pstate.host_alloc_error, 0);
        EXPECT_GT(pstate.cart_heap_used, CART_MEMORY_LIMIT);
        // The first yield comes right after the concatenation. The frame
        // keeps the mark of that yield, so its next one lets one more
        // instruction through (the budget's own rule).
        const LuaInstruction *pc = L->ci->u.l.savedpc;
        EXPECT_EQ(GET_OPCODE(pc[-1 - pass]), OP_CONCAT);
        EXPECT_EQ(GET_OPCODE(pc[0]), pass == 0 ? OP_GETTABUP : OP_ADD);
        lua_getglobal(L, "done");
        EXPECT_GT(lua_tointeger(L, -1), done) << "the loop went on";
        done = lua_tointeger(L, -1);
        lua_pop(L, 1);
        // The string that concatenation made is held and charged (its
        // length plus 17).
        EXPECT_GE(pstate.cart_heap_used, (24 << (done + 1)) + 17);
    }
    lua_close(L);
    EXPECT_EQ(pstate.cart_heap_used, before);
    lua_close(other);
    EXPECT_EQ(pstate.cart_heap_used, 0);
}

}  // namespace
