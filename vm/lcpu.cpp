// The CPU-cycle counters shared by every VM and thread of the process.
//
// All arithmetic on them is unsigned 32-bit with defined wrapping; the
// frame's count saturates, so a cart that computes for a long time without
// ending its frame never sees a negative CPU figure.
#include <cstdint>

#include "vm/lgc.h"
#include "vm/lua.h"

int cpu_cycles_slice = 0;
int cpu_cycles_frame = 0;
int cpu_cycles_slice_max = 139810;
int cpu_superyield = 0;
int cpu_cycles_owed = 0;
static int cpu_cycles_carried = 0;   // spent past the budget, charged to the next slice

static int wrap_add(int a, int b) { return (int)((uint32_t)a + (uint32_t)b); }

static int saturating_add(int a, int b)
{
    int64_t sum = (int64_t)a + b;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return (int)sum;
}

void lua_cpu_prepare_for_slice()
{
    cpu_cycles_frame = saturating_add(cpu_cycles_frame, cpu_cycles_slice);
    // Cycles carried past more than a slice's budget take whole slices in
    // turn: each starts just over its budget, so the program yields at once.
    cpu_cycles_slice = cpu_cycles_carried;
    cpu_cycles_carried = 0;
    if (cpu_cycles_slice > cpu_cycles_slice_max && cpu_cycles_slice_max >= 0) {
        cpu_cycles_carried = cpu_cycles_slice - cpu_cycles_slice_max - 1;
        cpu_cycles_slice = cpu_cycles_slice_max + 1;
    }
}

void lua_carry_cpu_cycles(int n)
{
    if (n > 0) cpu_cycles_carried = saturating_add(cpu_cycles_carried, n);
}

void lua_cpu_prepare_for_resume() { cpu_superyield = 0; }

void lua_set_cpu_cycles_slice_max(int n) { cpu_cycles_slice_max = n; }

int lua_get_cpu_cycles() { return saturating_add(cpu_cycles_frame, cpu_cycles_slice); }

void lua_add_cpu_cycles(int n) { cpu_cycles_slice = wrap_add(cpu_cycles_slice, n); }

void lua_reset_cpu_cycles()
{
    cpu_cycles_frame = 0;
    cpu_cycles_slice = 0;
    cpu_cycles_owed = 0;
    cpu_cycles_carried = 0;
}

void lua_cpu_superyield() { cpu_superyield = 0x40000000; }

// The free part of one lookup or comparison is longer than any chain a
// table of ordinary keys grows (its keys spread over as many nodes as it
// holds), and than the texts ordinary keys and comparisons read.
int lua_host_work_cycles(int64_t nodes, int64_t bytes)
{
    int64_t cycles = 0;
    if (nodes > LUA_FREE_WALK_NODES) cycles += (nodes - LUA_FREE_WALK_NODES) * 4;
    if (bytes > LUA_FREE_COMPARE_BYTES) cycles += (bytes - LUA_FREE_COMPARE_BYTES) / 32;
    return cycles > INT32_MAX / 2 ? INT32_MAX / 2 : (int)cycles;
}

void lua_owe_host_work(int64_t nodes, int64_t bytes)
{
    int cycles = lua_host_work_cycles(nodes, bytes);
    if (cycles) cpu_cycles_owed = saturating_add(cpu_cycles_owed, cycles);
}

int distance(int a, int b) { return (int)((uint32_t)b - (uint32_t)a); }
