// Console memory's block operations timed next to std::memcpy and
// std::memset of one 128x128 bitmap (16384 bytes) in the same run.
//
//   mem_bench
//
// Prints one line per case: name, ns per call, ratio to its yardstick
// (best of the runs each), and the target ratio.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/timing.h"
#include "console/block.h"
#include "console/display.h"
#include "console/mem.h"
#include "console/state.h"

namespace {

constexpr int RUNS = 9;
constexpr int CALLS = 4000;

volatile int sink;

// Nanoseconds per call of f, best of the runs.
template <class F> double best_ns(F f, int calls = CALLS)
{
    return best_seconds(RUNS, [&] { seconds(calls, f); }) * 1e9 / calls;
}

void line(const char *name, double ns, double yardstick, const char *target)
{
    std::printf("%-44s %9.1f ns  %6.2fx  %s\n", name, ns, ns / yardstick, target);
}

}  // namespace

int main()
{
    if (voleta_create_console_state()) {
        std::printf("no memory for the console\n");
        return 1;
    }
    std::vector<uint8_t> a(16384), b(16384);
    for (size_t i = 0; i < a.size(); i++)
        a[i] = (uint8_t)(i * 7);
    for (int i = 0; i < 128 * 128; i++)
        pstate.displays[0]->pixels[i] = (uint8_t)(i * 5 % 16);
    for (int i = 0x8000; i < 0x10000; i++)
        pstate.ram[i] = (uint8_t)(i * 3);

    double copy = best_ns([&] {
        std::memcpy(b.data(), a.data(), b.size());
        escape(b.data());
    });
    double fill = best_ns([&] {
        std::memset(b.data(), 0x12, b.size());
        escape(b.data());
    });
    std::printf("%-44s %9.1f ns\n", "yardstick std::memcpy 16384 bytes", copy);
    std::printf("%-44s %9.1f ns\n", "yardstick std::memset 16384 bytes", fill);

    VoletaCart *cart = pstate.ram_cart;
    line("memcpy 0x0000 <- 0x6000 (screen to sheet)",
         best_ns([&] { voleta_memcpy(&pstate, cart, 0x0000, 0x6000, 0x2000); }), copy, "<= 10x");
    line("memcpy 0x8000 <- 0x6000 (into a raw bank)",
         best_ns([&] { voleta_memcpy(&pstate, cart, 0x8000, 0x6000, 0x2000); }), copy, "<= 8x");
    line("memcpy 0x6000 <- 0x8000 (from a raw bank)",
         best_ns([&] { voleta_memcpy(&pstate, cart, 0x6000, 0x8000, 0x2000); }), copy, "<= 8x");
    line("memset 0x6000 0x12 0x2000",
         best_ns([&] { voleta_memset(&pstate, cart, 0x6000, 0x12, 0x2000); }), fill, "<= 8x");

    double bytes = best_ns([&] {
        int sum = 0;
        for (int x = 0x6000; x < 0x8000; x++)
            voleta_poke(&pstate, cart, x, x);
        for (int x = 0x6000; x < 0x8000; x++)
            sum += voleta_peek(&pstate, cart, x);
        sink = sum;
    }, 50);
    std::printf("%-44s %9.2f ns per byte\n", "poke then peek over 0x6000-0x7FFF", bytes / 16384);
    voleta_destroy_console_state();
    return 0;
}
