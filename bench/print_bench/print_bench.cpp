// The print engine timed against filled rectangles of the same character
// cells in the same run: 21 lines of 32 glyphs of the system font printed
// into a display, plain and then wide and tall over a background.
//
//   print_bench [rounds]
//
// Prints each case's time per screen and its ratio to the fills (best of
// the rounds each) with the target, and exits 1 when a ratio is over it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/verdict.h"
#include "console/gfx_pixel.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/pod.h"
#include "framework/pod_file.h"

namespace {

constexpr int LINES = 21, GLYPHS = 32, REPEATS = 200;
constexpr double TARGET = 3.0;

void poke(int address, int value)
{
    voleta_poke(&pstate, pstate.ram_cart, address, value);
}

struct Result {
    const char *name;
    double print_us, fill_us;
};

// One screen: the lines as one text, each line its own cell row.
Result measure(const char *name, int attrs, int cell_w, int cell_h, int rounds, const std::string &text)
{
    KeshBitmap *t = pstate.draw_target;
    poke(REG_PRINT_ATTRS, attrs);
    auto print = [&] {
        pstate.cursor_x = pstate.cursor_y = 0;
        voleta_print_text(t, text.data(), (int)text.size(), 0, 0x17);
        escape(t->pixels);
    };
    auto fill = [&] {
        for (int line = 0; line < LINES; line++)
            for (int i = 0; i < GLYPHS; i++)
                draw_rectfill(t, i * cell_w, line * cell_h, i * cell_w + cell_w - 1,
                              line * cell_h + cell_h - 1, 7);
        escape(t->pixels);
    };
    BenchBest best = bench_best_seconds(rounds, REPEATS, print, fill);
    return {name, best.ours / REPEATS * 1e6, best.yardstick / REPEATS * 1e6};
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    kesh_config_default();
    font_pod = kesh_load_pod(SYSTEM_FONT_POD);
    if (!font_pod || voleta_create_console_state()) {
        std::printf("cannot load %s or make the console\n", SYSTEM_FONT_POD);
        return 1;
    }
    for (int i = 0; i < 128; i++)
        poke(REG_DRAW_PAL + i, initial_state[i]);
    poke(REG_FEATURES, FEATURE_NO_NEWLINE);  // no newline after the last line
    std::string text;
    for (int line = 0; line < LINES; line++) {
        for (int i = 0; i < GLYPHS; i++)
            text += (char)(0x21 + (line * GLYPHS + i) % 94);
        if (line < LINES - 1)
            text += '\n';
    }
    std::vector<Result> results = {
        measure("plain, 4x6 cells", 0, 4, 6, rounds, text),
        measure("wide and tall on a background, 8x12 cells", 0x1D, 8, 12, rounds, text),
    };
    BenchVerdicts verdicts;
    for (const Result &r : results) {
        double ratio = r.print_us / r.fill_us;
        std::printf("%-44s print %8.2f us, draw_rectfill %8.2f us, ratio %.2f (target at most %.1f) %s\n",
                    r.name, r.print_us, r.fill_us, ratio, TARGET, verdicts.at_most(ratio, TARGET));
    }
    voleta_destroy_console_state();
    kesh_destroy_pod(font_pod);
    return verdicts.status();
}
