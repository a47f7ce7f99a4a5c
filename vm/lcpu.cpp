// The CPU-cycle counters shared by every VM and thread of the process.
#include "vm/lua.h"

int cpu_cycles_slice = 0;
int cpu_cycles_frame = 0;
int cpu_cycles_slice_max = 139810;
int cpu_superyield = 0;

// Counters wrap as 32-bit values; refunds may make the slice count negative.
static int wrap_add(int a, int b) { return (int)((unsigned)a + (unsigned)b); }

void lua_cpu_prepare_for_slice()
{
    cpu_cycles_frame = wrap_add(cpu_cycles_frame, cpu_cycles_slice);
    cpu_cycles_slice = 0;
}

void lua_cpu_prepare_for_resume() { cpu_superyield = 0; }

void lua_set_cpu_cycles_slice_max(int n) { cpu_cycles_slice_max = n; }

int lua_get_cpu_cycles() { return wrap_add(cpu_cycles_frame, cpu_cycles_slice); }

void lua_add_cpu_cycles(int n) { cpu_cycles_slice = wrap_add(cpu_cycles_slice, n); }

void lua_reset_cpu_cycles()
{
    cpu_cycles_frame = 0;
    cpu_cycles_slice = 0;
}

void lua_cpu_superyield() { cpu_superyield = 0x40000000; }

int distance(int a, int b) { return (int)((unsigned)b - (unsigned)a); }
