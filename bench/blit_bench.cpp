// Blits, scaled copies and sprites, each timed against the plain loop that
// does the same work, measured in the same run.
//
//   blit_bench [rounds]
//
// Prints each ratio (ours / yardstick, best of the rounds) with its target
// and exits 1 when any ratio is over its target.
#include "bench/verdict.h"
#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/platform/video.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int SIDE = 128;

// A 128 x 128 source: about half the pixels 0, the rest 1-255.
KeshBitmap *noise(int bits)
{
    // Seeds the generator with 1 on each call, so every source of a given depth gets the same
    // pixels and runs compare like with like.
    KeshBitmap *b = kesh_create_bitmap(SIDE, SIDE, bits);
    uint32_t x = 1;
    for (int y = 0; y < SIDE; y++) {
        for (int i = 0; i < SIDE; i++) {
            x = x * 1664525u + 1013904223u;
            // Bit 24 picks zero or non-zero. The | 1 keeps every non-zero value non-zero after the
            // 8-bit mask, so it is odd, from 1 to 255, and the sprite cases really draw about half
            // the pixels.
            uint32_t v = (x >> 24) & 1 ? (x >> 8) | 1 : 0;
            kesh_putpixel(b, i, y, bits == 8 ? v & 255 : v);
        }
    }
    return b;
}

// One line of the final report; ratio is ours over yardstick, from the best of the rounds.
struct Case {
    std::string name;
    double target;
    double ratio;
};

// Filled by measure in call order and read only by main once every case has run.
std::vector<Case> results;

template <class Ours, class Yardstick>
void measure(const std::string &name, double target, int rounds, int repeats, Ours ours,
             Yardstick yardstick)
{
    BenchBest best = bench_best_seconds(rounds, repeats, ours, yardstick);
    // Divides by repeats to print microseconds per call, e.g. 0.02 s over 20000 repeats prints
    // 1.00 us.
    std::printf("%-42s %8.2f us, yardstick %8.2f us\n", name.c_str(), best.ours / repeats * 1e6,
                best.yardstick / repeats * 1e6);
    results.push_back({name, target, best.ratio()});
}

void same_depth(int rounds, int bits)
{
    KeshBitmap *src = noise(bits), *dst = kesh_create_bitmap(SIDE, SIDE, bits);
    // 128 x 128 pixels at bits / 8 bytes each: 16384 bytes at 8 bits, 65536 at 32. The memcpy
    // copies them as one block, so it takes the pixels as contiguous.
    size_t bytes = (size_t)SIDE * SIDE * (size_t)bits / 8;
    measure(bits == 8 ? "kesh_blit 8-bit / memcpy" : "kesh_blit 32-bit / memcpy", 1.5, rounds,
            20000,
            [&] {
                kesh_blit(src, dst, 0, 0, 0, 0, SIDE, SIDE);
                escape(dst->pixels);
            },
            [&] {
                std::memcpy(dst->pixels, src->pixels, bytes);
                escape(dst->pixels);
            });
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);
}

void through_palette(int rounds)
{
    KeshBitmap *src = noise(8), *dst = kesh_create_bitmap(SIDE, SIDE, 32);
    uint32_t table[256];
    // Writes i into each of the three low bytes under full alpha, e.g. 0x80 gives 0xFF808080. The
    // yardstick only has to do the same amount of work per pixel.
    for (int i = 0; i < 256; i++)
        table[i] = 0xFF000000u | (uint32_t)i * 0x010101u;
    measure("kesh_blit 8 onto 32 / table lookups", 1.25, rounds, 5000,
            [&] {
                kesh_blit(src, dst, 0, 0, 0, 0, SIDE, SIDE);
                escape(dst->pixels);
            },
            [&] {
                const uint8_t *s = src->pixels;
                uint32_t *d = (uint32_t *)dst->pixels;
                for (int i = 0; i < SIDE * SIDE; i++)
                    d[i] = table[s[i]];
                escape(dst->pixels);
            });
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);
}

void stretch(int rounds, int side)
{
    KeshBitmap *src = noise(8), *dst = kesh_create_bitmap(side, side, 8);
    std::string name = "kesh_stretch_blit 128 to " + std::to_string(side) + " / sampling";
    // Repeats are fewer for the larger output (1000 at 512, 250 at 1024), since each call writes
    // four times as many pixels.
    int repeats = side == 512 ? 1000 : 250;
    measure(name, 1.1, rounds, repeats,
            [&] {
                kesh_stretch_blit(src, dst, 0, 0, side, side, 0);
                escape(dst->pixels);
            },
            [&] {
                // Step is a 16.16 fixed-point source distance per destination pixel: (128 << 16) /
                // 512 = 16384, a quarter pixel. Starting at step / 2 samples pixel centres, and
                // the last index, (step / 2 + (side - 1) * step) >> 16, stays below 128.
                int step = (SIDE << 16) / side;
                int y = step / 2;
                for (int i = 0; i < side; i++, y += step) {
                    const uint8_t *s = src->rows[y >> 16];
                    uint8_t *d = dst->rows[i];
                    int x = step / 2;
                    for (int k = 0; k < side; k++, x += step)
                        d[k] = s[x >> 16];
                }
                escape(dst->pixels);
            });
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);
}

void sprites(int rounds)
{
    KeshBitmap *src = noise(8), *dst = kesh_create_bitmap(SIDE, SIDE, 8);
    measure("kesh_draw_sprite8 / skip-zero loop", 1.25, rounds, 5000,
            [&] {
                kesh_draw_sprite8(src, dst, 0, 0, 0, 0, SIDE, SIDE);
                escape(dst->pixels);
            },
            [&] {
                for (int y = 0; y < SIDE; y++) {
                    const uint8_t *s = src->rows[y];
                    uint8_t *d = dst->rows[y];
                    for (int x = 0; x < SIDE; x++)
                        if (s[x])
                            d[x] = s[x];
                }
                escape(dst->pixels);
            });
    measure("kesh_draw_sprite_col / skip-zero loop", 1.25, rounds, 5000,
            [&] {
                // The yardstick writes colour 7 wherever the source pixel is non-zero, the work
                // this call is measured against.
                kesh_draw_sprite_col(src, dst, 0, 0, 0, 0, SIDE, SIDE, 7, 0);
                escape(dst->pixels);
            },
            [&] {
                for (int y = 0; y < SIDE; y++) {
                    const uint8_t *s = src->rows[y];
                    uint8_t *d = dst->rows[y];
                    for (int x = 0; x < SIDE; x++)
                        if (s[x])
                            d[x] = 7;
                }
                escape(dst->pixels);
            });
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);
}

}  // namespace

int main(int argc, char **argv)
{
    // A non-numeric or non-positive argument gives atoi 0 or less, which becomes one round.
    int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    if (rounds < 1)
        rounds = 1;
    // Runs before any bitmap is created or drawn.
    kesh_config_default();
    same_depth(rounds, 8);
    same_depth(rounds, 32);
    through_palette(rounds);
    stretch(rounds, 512);
    stretch(rounds, 1024);
    sprites(rounds);
    BenchVerdicts verdicts;
    // Every case is judged only after all have run, so one miss still prints the rest.
    for (const Case &c : results)
        std::printf("ratio %-42s %.2f (target at most %.2f) %s\n", c.name.c_str(), c.ratio, c.target,
                    verdicts.at_most(c.ratio, c.target));
    return verdicts.status();
}
