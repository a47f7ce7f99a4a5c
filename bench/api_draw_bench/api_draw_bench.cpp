// Drawing bindings called from cart-language loops, each next to its
// yardstick timed in the same run.
//
//   api_draw_bench
//
// One VM state with the API registered runs compiled loops. Per case: ns per
// call, the yardstick's ns per call, their ratio and the target:
//   pset, pget      the same loop calling a fast function that does nothing
//   rectfill 8x8    that loop
//   spr 8x8         the direct path: voleta_blit into an 8x8 scratch, then
//                   voleta_draw_sprite
//   map 16x16       voleta_draw_sprite_pal over the same cells
//   print           16 characters at a position; no target
// Targets hold for x86-64; there the program exits 1 when a ratio is over
// its target.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/lua_timing.h"
#include "bench/verdict.h"
#include "console/gfx_sprite.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/pod_file.h"
#include "runtime/program.h"
#include "vm/lauxlib.h"

namespace {

constexpr int RUNS = 21;

LuaState *L;
BenchVerdicts verdicts;

int vtf_nothing(LuaState *)
{
    return 0;
}

// A cart-language function of one argument n (the repeats), compiled once
// and left on the stack; its stack index.
int compile(const char *body)
{
    char code[1024];
    std::snprintf(code, sizeof code, "return function(n) for k=1,n do %s end end", body);
    if (luaL_loadbuffer(L, code, std::strlen(code), "=bench") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        std::printf("does not compile: %s\n", body);
        std::exit(1);
    }
    return lua_gettop(L);
}

// Seconds of one call of the function at index f with n repeats.
double run_lua(int f, int n)
{
    return lua_call_seconds(L, f, n);
}

// The best ns per call of a case and of its yardstick, timed in alternate
// runs; calls is the number of drawing calls one run makes.
template <class Case, class Yard>
void measure(const char *name, const char *yard_name, double target, int calls, Case run, Yard yard)
{
    BenchBest best = bench_best_interleaved(
        RUNS, [&] { return run() * 1e9 / calls; }, [&] { return yard() * 1e9 / calls; });
    char goal[32] = "";
    if (target > 0)
        std::snprintf(goal, sizeof goal, "<= %gx ", target);
    std::printf("%-14s %8.1f ns/call  %-20s %8.1f ns/call  %6.2fx  %s%s\n", name, best.ours,
                yard_name, best.yardstick, best.ratio(), goal,
                verdicts.at_most(best.ratio(), target));
}

// A case of a cart loop against the same loop calling nothing().
void against_nothing(const char *name, double target, const char *body, const char *nothing, int calls)
{
    int f = compile(body), g = compile(nothing);
    measure(
        name, "nothing() loop", target, calls * 4, [f] { return run_lua(f, 4); },
        [g] { return run_lua(g, 4); });
}

}  // namespace

int main()
{
    font_pod = kesh_load_pod(SYSTEM_FONT_POD);
    if (!font_pod || voleta_create_console_state()) {
        std::printf("cannot load %s or make the console\n", SYSTEM_FONT_POD);
        return 1;
    }
    for (int i = 0; i < 128; i++)
        voleta_poke(&pstate, pstate.ram_cart, REG_DRAW_PAL + i, initial_state[i]);
    reset_lua_machine();
    L = L0_cart;
    lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
    lua_pushfastfunction(L, vtf_nothing);
    lua_setglobal(L, "nothing");

    VoletaCart *cart = pstate.ram_cart;
    KeshBitmap *t = pstate.draw_target, *sheet = cart->sprite_sheet;
    uint32_t seed = 1;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int i = 0; i < 128 * 128; i++)
        sheet->pixels[i] = (uint8_t)(next() & 15);
    for (int i = 0; i < 128 * 32; i++)
        cart->map->pixels[i] = (uint8_t)(1 + next() % 255);

    against_nothing("pset", 2, "for y=0,127 do for x=0,127 do pset(x,y,7) end end",
                    "for y=0,127 do for x=0,127 do nothing(x,y,7) end end", 128 * 128);
    against_nothing("pget", 2, "for y=0,127 do for x=0,127 do pget(x,y) end end",
                    "for y=0,127 do for x=0,127 do nothing(x,y) end end", 128 * 128);
    against_nothing("rectfill 8x8", 3,
                    "for y=0,120,8 do for x=0,120,8 do rectfill(x,y,x+7,y+7,7) end end",
                    "for y=0,120,8 do for x=0,120,8 do nothing(x,y,x+7,y+7,7) end end", 256);

    int spr = compile("for y=0,120,8 do for x=0,120,8 do spr(1,x,y) end end");
    KeshBitmap *scratch = kesh_create_bitmap(8, 8, 8);
    auto direct_spr = [t, scratch, cart] {
        auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < 4; k++) {
            for (int y = 0; y < 128; y += 8) {
                for (int x = 0; x < 128; x += 8) {
                    std::memset(scratch->pixels, 16, 64);
                    voleta_blit(cart->sprite_source, scratch, 8, 0, 0, 0, 8, 8, 0, 0, pstate.draw_pal);
                    voleta_draw_sprite(scratch, t, 0, 0, x, y, 8, 8);
                }
            }
        }
        escape(t->pixels);
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        return d.count();
    };
    measure("spr 8x8", "blit + draw_sprite", 2.5, 4 * 256, [spr] { return run_lua(spr, 4); }, direct_spr);

    int map = compile("map(0,0,0,0,16,16)");
    auto direct_map = [t, cart] {
        auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < 16; k++) {
            for (int j = 0; j < 16; j++) {
                for (int i = 0; i < 16; i++) {
                    int v = cart->map->rows[j][i];
                    voleta_draw_sprite_pal(cart->sprite_source, t, v % 16 * 8, v / 16 * 8, i * 8, j * 8, 8,
                                           8, pstate.draw_pal);
                }
            }
        }
        escape(t->pixels);
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        return d.count();
    };
    measure("map 16x16", "draw_sprite_pal loop", 1.3, 16, [map] { return run_lua(map, 16); }, direct_map);

    int print = compile("print('0123456789abcdef',0,60,7)");
    measure("print 16 chars", "(none)", 0, 64, [print] { return run_lua(print, 64); },
            [print] { return run_lua(print, 64); });

    kesh_destroy_bitmap(scratch);
    close_lua_machine();
    voleta_destroy_console_state();
    kesh_destroy_pod(font_pod);
    return verdicts.status();
}
