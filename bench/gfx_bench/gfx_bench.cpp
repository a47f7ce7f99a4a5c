// Console drawing timed on a 128x128 target next to std::memset and
// std::memcpy of 16384 bytes in the same run.
//
//   gfx_bench
//
// Prints one line per case: name, pixels drawn, Mpixel/s, the ratio (ns per
// pixel drawn over ns per byte of the case's yardstick, best run of each)
// and the target ratio. Targets hold for x86-64; there the program exits 1
// when a ratio is over its target.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/verdict.h"
#include "console/gfx_oval.h"
#include "console/gfx_pixel.h"
#include "console/gfx_sprite.h"
#include "console/mem.h"
#include "console/registers.h"
#include "console/state.h"

namespace {

constexpr int RUNS = 41;
constexpr int SIDE = 128, BYTES = SIDE * SIDE;

// Nanoseconds per call of f, over one run of calls.
template <class F> double run_ns(F &f, int calls)
{
    return seconds(calls, f) * 1e9 / calls;
}

void poke(int a, int v)
{
    voleta_poke(&pstate, pstate.ram_cart, a, v);
}

void set_pattern(int32_t word)
{
    poke(REG_FILL_PATTERN, word & 255);
    poke(REG_FILL_PATTERN + 1, word >> 8 & 255);
    poke(REG_FILL_PATTERN + 2, word >> 16 & 255);
}

void reset_draw_state()
{
    for (int i = 0; i < 128; i++)
        poke(REG_DRAW_PAL + i, initial_state[i]);
}

// The yardsticks: one 128x128 bitmap's bytes set and copied.
std::vector<uint8_t> yard_from(BYTES), yard_to(BYTES);

void yard_set()
{
    std::memset(yard_to.data(), 0x12, BYTES);
    escape(yard_to.data());
}

void yard_copy()
{
    std::memcpy(yard_to.data(), yard_from.data(), BYTES);
    escape(yard_to.data());
}

BenchVerdicts verdicts;

// Times one case and its yardstick in alternate runs, so that a busy
// machine slows both; the best run of each counts. pixels is what one call
// draws.
template <class F>
void measure(const char *name, long pixels, bool against_copy, double target, int calls, F draw)
{
    void (*yard)() = against_copy ? yard_copy : yard_set;
    int yard_calls = std::max(1, (int)(calls * pixels / BYTES) * 8);
    BenchBest best = bench_best_interleaved(
        RUNS, [&] { return run_ns(draw, calls); }, [&] { return run_ns(yard, yard_calls); });
    double per_pixel = best.ours / (double)pixels;
    double ratio = per_pixel / (best.yardstick / BYTES);
    char goal[32] = "";
    if (target > 0)
        std::snprintf(goal, sizeof goal, "<= %gx %s ", target, against_copy ? "memcpy" : "memset");
    std::printf("%-22s %6ld px  %8.1f Mpx/s  %7.2fx  %s%s\n", name, pixels, 1e3 / per_pixel, ratio,
                goal, verdicts.at_most(ratio, target));
}

// Pixels that a drawing changes on a target of 16s.
template <class F> long changed_pixels(KeshBitmap *t, F draw)
{
    std::memset(t->pixels, 16, BYTES);
    draw();
    long n = 0;
    for (int i = 0; i < BYTES; i++)
        n += t->pixels[i] != 16;
    return n;
}

}  // namespace

int main()
{
    if (voleta_create_console_state()) {
        std::printf("no memory for the console\n");
        return 1;
    }
    reset_draw_state();
    KeshBitmap *t = pstate.draw_target;
    VoletaCart *cart = pstate.ram_cart;
    uint32_t seed = 1;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int i = 0; i < BYTES; i++)
        cart->sprite_sheet->pixels[i] = (uint8_t)(next() & 15);
    for (int i = 0; i < SIDE * 32; i++)
        cart->map->pixels[i] = (uint8_t)(1 + next() % 255);

    for (int i = 0; i < BYTES; i++)
        yard_from[i] = (uint8_t)(i * 7);

    auto rectfill = [t] {
        draw_rectfill(t, 0, 0, SIDE - 1, SIDE - 1, 0x17);
        escape(t->pixels);
    };
    measure("rectfill", BYTES, false, 16, 2000, rectfill);
    set_pattern(0x5A5A);
    measure("rectfill_pattern", BYTES, false, 16, 2000, rectfill);
    set_pattern(0);
    poke(REG_BITPLANES, 0xF7);
    measure("rectfill_masks", BYTES, false, 20, 2000, rectfill);
    poke(REG_BITPLANES, 0xFF);
    set_pattern(0x15A5A);
    measure("rectfill_transparent", BYTES, false, 0, 500, rectfill);
    set_pattern(0);

    auto circfill = [t] {
        draw_filloval(t, 0, 0, SIDE - 1, SIDE - 1, 7);
        escape(t->pixels);
    };
    measure("circfill", changed_pixels(t, circfill), false, 32, 2000, circfill);

    KeshBitmap *scratch = kesh_create_bitmap(8, 8, 8);
    auto spr = [t, scratch, cart] {
        for (int n = 0; n < 256; n++) {
            std::memset(scratch->pixels, 16, 64);
            voleta_blit(cart->sprite_source, scratch, n % 16 * 8, n / 16 * 8, 0, 0, 8, 8, 0, 0,
                        pstate.draw_pal);
            voleta_draw_sprite(scratch, t, 0, 0, n % 16 * 8, n / 16 * 8, 8, 8);
        }
        escape(t->pixels);
    };
    measure("spr", BYTES, true, 250, 200, spr);

    auto map = [t, cart] {
        for (int j = 0; j < 16; j++) {
            for (int i = 0; i < 16; i++) {
                int v = cart->map->rows[j][i];
                voleta_draw_sprite_pal(cart->sprite_source, t, v % 16 * 8, v / 16 * 8, i * 8, j * 8,
                                       8, 8, pstate.draw_pal);
            }
        }
        escape(t->pixels);
    };
    measure("map", BYTES, true, 200, 200, map);

    auto tline = [t] {
        for (int row = 0; row < SIDE; row++)
            draw_tline(t, 0, row << 16, (SIDE - 1) << 16, row << 16, 0, row * 0x2000, 0x2000, 0, 0, 13);
        escape(t->pixels);
    };
    measure("tline", BYTES, true, 600, 100, tline);

    kesh_destroy_bitmap(scratch);
    voleta_destroy_console_state();
    return verdicts.status();
}
