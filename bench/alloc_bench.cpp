// The cart heap sits on the guarded allocator, and memory streams grow byte
// by byte: both are measured against the C++ yardsticks in the same run.
//
//   alloc_bench [rounds]
//
// Prints each ratio (ours / yardstick, best of the rounds, the two taken in
// turn); the target is at most 2 for each. Exits 1 when a ratio misses its
// target.
#include "bench/verdict.h"
#include "framework/disk.h"
#include "framework/mem.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int PAIRS = 4000000;
constexpr int BUFFERS = 64;
constexpr int BYTES = 1024 * 1024;  // per buffer: the byte path, not page faults

volatile uint32_t sink;

// Sizes 16..256 in a fixed pseudo-random order.
std::vector<size_t> make_sizes()
{
    std::vector<size_t> sizes(4096);
    uint32_t x = 12345;
    for (size_t &s : sizes) {
        x = x * 1664525u + 1013904223u;
        s = 16 + (x >> 8) % 241;
    }
    return sizes;
}

double pairs_ratio(int rounds)
{
    std::vector<size_t> sizes = make_sizes();
    auto ours = [&] {
        uint32_t sum = 0;
        for (int i = 0; i < PAIRS; i++) {
            uint8_t *p = (uint8_t *)kesh_malloc(sizes[i & 4095]);
            p[1] = (uint8_t)i;
            sum += p[0] + p[1];
            kesh_free(p);
        }
        sink = sum;
    };
    auto yardstick = [&] {
        uint32_t sum = 0;
        for (int i = 0; i < PAIRS; i++) {
            uint8_t *p = (uint8_t *)std::calloc(1, sizes[i & 4095]);
            escape(p);
            p[1] = (uint8_t)i;
            sum += p[0] + p[1];
            std::free(p);
        }
        sink = sum;
    };
    BenchBest best = bench_best_seconds(rounds, 1, ours, yardstick);
    std::printf("kesh_malloc/kesh_free pairs:  %.3f s, calloc/free %.3f s\n", best.ours,
                best.yardstick);
    return best.ratio();
}

double buffer_ratio(int rounds)
{
    auto ours = [] {
        for (int b = 0; b < BUFFERS; b++) {
            KeshStream *s = kesh_create_buffer(0);
            for (int i = 0; i < BYTES; i++)
                cbuffer_add_uint8(s, (uint8_t)i);
            sink = s->data[BYTES / 2] + (uint32_t)s->size;
            kesh_destroy_buffer(s);
        }
    };
    auto yardstick = [] {
        for (int b = 0; b < BUFFERS; b++) {
            std::vector<uint8_t> v;
            for (int i = 0; i < BYTES; i++)
                v.push_back((uint8_t)i);
            escape(v.data());
            sink = v[BYTES / 2] + (uint32_t)v.size();
        }
    };
    BenchBest best = bench_best_seconds(rounds, 1, ours, yardstick);
    std::printf("cbuffer_add_uint8:            %.3f s, vector push_back %.3f s\n", best.ours,
                best.yardstick);
    return best.ratio();
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1)
        rounds = 1;
    kesh_config_default();
    double pairs = pairs_ratio(rounds);
    double buffer = buffer_ratio(rounds);
    BenchVerdicts verdicts;
    std::printf("ratio pairs %.2f %s, buffer %.2f %s (target: at most 2 each)\n", pairs,
                verdicts.at_most(pairs, 2), buffer, verdicts.at_most(buffer, 2));
    return verdicts.status();
}
