// Memory, string and number bindings called from cart-language loops, each
// next to its yardstick timed in the same run.
//
//   api_bench
//
// One VM state with the API registered runs compiled loops. Per case: ns per
// call, the yardstick's ns per call, their ratio and the target. The
// yardsticks are the same loop calling a test function that returns its
// first argument: a fast one (for the fast bindings) or an ordinary C one
// (for peek, peek4 and sub). Targets hold for x86-64; there the program
// exits 1 when a ratio is over its target.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/lua_timing.h"
#include "bench/verdict.h"
#include "console/state.h"
#include "runtime/api_args.h"
#include "runtime/program.h"
#include "vm/lauxlib.h"

namespace {

constexpr int RUNS = 41;
constexpr int OUTER = 2000;  // runs of the inner loop's 100 calls
constexpr int CALLS = OUTER * 100;

LuaState *L;
BenchVerdicts verdicts;

Fix16 fast_first(LuaState *L)
{
    return fast_arg(L, 1);
}

int c_first(LuaState *L)
{
    lua_settop(L, 1);
    return 1;
}

// A cart-language function of one argument n (the repeats), compiled once
// and left on the stack; its stack index.
int compile(const char *body)
{
    char code[1024];
    std::snprintf(code, sizeof code, "return function(n) local s='hello' for j=1,n do for k=1,100 do %s end end end",
                  body);
    if (luaL_loadbuffer(L, code, std::strlen(code), "=bench") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        std::printf("does not compile: %s\n", body);
        std::exit(1);
    }
    return lua_gettop(L);
}

// Seconds of one call of the function at index f.
double run_lua(int f)
{
    return lua_call_seconds(L, f, OUTER);
}

// The best ns per call of a loop body and of its yardstick body, timed in
// alternate runs.
void measure(const char *name, double target, const char *body, const char *yard_name,
             const char *yard)
{
    int f = compile(body), g = compile(yard);
    BenchBest best = bench_best_interleaved(
        RUNS, [f] { return run_lua(f) * 1e9 / CALLS; }, [g] { return run_lua(g) * 1e9 / CALLS; });
    lua_settop(L, f - 1);
    std::printf("%-16s %7.1f ns/call  %-12s %7.1f ns/call  %6.2fx  <= %gx %s\n", name, best.ours,
                yard_name, best.yardstick, best.ratio(), target,
                verdicts.at_most(best.ratio(), target));
}

}  // namespace

int main()
{
    if (voleta_create_console_state()) {
        std::printf("cannot make the console\n");
        return 1;
    }
    reset_lua_machine();
    L = L0_cart;
    lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
    lua_pushfastfunction(L, fast_first);
    lua_setglobal(L, "fast_first");
    lua_pushcfunction(L, c_first);
    lua_setglobal(L, "c_first");

    measure("flr", 2, "flr(k)", "fast_first", "fast_first(k)");
    measure("band", 2, "band(k,3)", "fast_first", "fast_first(k,3)");
    measure("shl", 2, "shl(k,1)", "fast_first", "fast_first(k,1)");
    measure("mid", 2, "mid(k,1,5)", "fast_first", "fast_first(k,1,5)");
    measure("poke 0x4300", 2, "poke(0x4300,k)", "fast_first", "fast_first(0x4300,k)");
    measure("poke 0x6000", 2, "poke(0x6000,k)", "fast_first", "fast_first(0x6000,k)");
    measure("peek", 1.5, "peek(0x4300)", "c_first", "c_first(0x4300)");
    measure("peek4", 1.5, "peek4(0x4300)", "c_first", "c_first(0x4300)");
    measure("sub 2-4", 2.5, "sub(s,2,4)", "c_first", "c_first(s,2,4)");

    close_lua_machine();
    voleta_destroy_console_state();
    return verdicts.status();
}
