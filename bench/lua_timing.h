// Timing a compiled cart-language loop, shared by the API benchmarks.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "vm/lua.h"

// Seconds of one call of the function at index f of L, given n (the loop's
// repeat count) as its argument, with the CPU counters reset first; a
// failing call ends the benchmark.
inline double lua_call_seconds(LuaState *L, int f, int n)
{
    lua_reset_cpu_cycles();
    lua_pushvalue(L, f);
    lua_pushnumber(L, n << 16);
    auto t0 = std::chrono::steady_clock::now();
    if (lua_pcall(L, 1, 0, 0) != 0) {
        std::printf("failed: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return d.count();
}
