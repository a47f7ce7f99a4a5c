// The frame draw (kesh_main_draw) of a running cart's frame, timed next to
// a plain loop that maps 16384 display bytes through a 16-entry table into
// a 128x128 buffer, in the same run.
//
//   draw_bench
//
// Prints one line per case: name, microseconds per draw, the ratio to the
// yardstick (best run of each) and the target. Targets hold for x86-64;
// there the program exits 1 when a ratio is over its target.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/verdict.h"
#include "cart/state.h"
#include "console/mem.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/platform/video.h"
#include "framework/pod.h"
#include "player/draw.h"
#include "player/state.h"
#include "runtime/state.h"

namespace {

constexpr int RUNS = 41, CALLS = 200, BYTES = 128 * 128;

void poke(int a, int v)
{
    voleta_poke(&pstate, pstate.ram_cart, a, v);
}

std::vector<uint8_t> yard_from(BYTES), yard_to(BYTES);
uint8_t yard_table[16];

void yard_map()
{
    const uint8_t *s = yard_from.data();
    uint8_t *d = yard_to.data();
    for (int i = 0; i < BYTES; i++)
        d[i] = yard_table[s[i] & 15];
    escape(d);
}

void draw()
{
    kesh_main_draw();
    escape(kesh_back_page->pixels);
}

BenchVerdicts verdicts;

double ns_per_call(void (*f)(), int calls)
{
    return seconds(calls, f) * 1e9 / calls;
}

// The case and the yardstick in alternate runs, so that a busy machine slows
// both; the best run of each counts.
void measure(const char *name, double target)
{
    BenchBest best = bench_best_interleaved(
        RUNS, [] { return ns_per_call(draw, CALLS); }, [] { return ns_per_call(yard_map, CALLS); });
    std::printf("%-16s %8.2f us  %6.2fx  <= %gx %s\n", name, best.ours / 1e3, best.ratio(), target,
                verdicts.at_most(best.ratio(), target));
}

}  // namespace

int main()
{
    if (voleta_create_console_state()) {
        std::printf("no memory for the console\n");
        return 1;
    }
    for (int i = 0; i < 128; i++)
        poke(REG_DRAW_PAL + i, initial_state[i]);
    pstate.composed_screen = kesh_create_bitmap(128, 128, 8);
    app.capture_frame = kesh_create_bitmap(128, 128, 8);
    pcart.gui_pod = kesh_create_pod(2);
    cpod_add_item(pcart.gui_pod, KESH_ITEM_BITMAP, kesh_create_bitmap(1, 1, 8));
    KeshPalette *pal = kesh_create_palette();
    for (int i = 0; i < 256; i++)
        pal->rgb[i][0] = pal->rgb[i][1] = pal->rgb[i][2] = (uint8_t)i;
    cpod_add_item(pcart.gui_pod, KESH_ITEM_PALETTE, pal);
    pstate.machine_mode = MACHINE_RUNNING;
    pstate.cart_running = 1;
    prun.fps = 30;

    uint32_t seed = 1;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int i = 0; i < BYTES; i++)
        yard_from[i] = pstate.displays[0]->pixels[i] = (uint8_t)(next() & 15);
    for (int i = 0; i < 16; i++)
        yard_table[i] = (uint8_t)(15 - i);

    KeshBitmap *page = kesh_create_bitmap(128, 128, 8);
    kesh_back_page = page;
    measure("mode 0", 4);
    poke(REG_SCREEN_PAL_MODE, 16);
    for (int i = 0; i < 16; i++)
        poke(REG_ROW_SELECT + i, (int)next());
    measure("mode 16", 4);
    poke(REG_SCREEN_PAL_MODE, 0);

    KeshBitmap *framed = kesh_create_bitmap(144, 136, 8);
    kesh_back_page = framed;
    app.tv_frame = 1;
    measure("tv frame", 12);

    kesh_back_page = nullptr;
    kesh_destroy_bitmap(page);
    kesh_destroy_bitmap(framed);
    kesh_destroy_pod(pcart.gui_pod);
    kesh_destroy_bitmap(pstate.composed_screen);
    kesh_destroy_bitmap(app.capture_frame);
    voleta_destroy_console_state();
    return verdicts.status();
}
