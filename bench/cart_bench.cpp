// cart_bench: the speed of the working cart's pieces against plain
// yardsticks measured in the same run.
//   undo push: pushing a 64 KiB snapshot that differs from the current one
//   in one byte at most 3 times a plain byte-by-byte comparison of the two
//   snapshots.
// Usage: cart_bench; exits 1 when a target is missed.
#include "framework/mem.h"
#include "framework/undo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using bench_clock = std::chrono::steady_clock;

// Keeps the compiler from dropping work whose result it can see through.
void escape(void *p)
{
    asm volatile("" : : "g"(p) : "memory");
}

// Prints one comparison; false when the ratio is above its target.
bool report(const char *what, double ours, const char *yardstick, double theirs, double target)
{
    double ratio = ours / theirs;
    bool ok = ratio <= target;
    std::printf("%-18s %9.2f us   %-22s %9.2f us   ratio %5.2f (target <= %g) %s\n", what,
                ours * 1e6, yardstick, theirs * 1e6, ratio, target, ok ? "ok" : "MISSED");
    return ok;
}

// ---- undo push ----

constexpr int SNAPSHOT = 65536;
constexpr int BATCH = 256;  // pushes per timed batch, their snapshots made beforehand

// Bytes that differ between a and b, compared one by one (the compiler
// may vectorize the loop; the push must keep up with that).
__attribute__((noinline)) int count_differences(const uint8_t *a, const uint8_t *b, int n)
{
    int differ = 0;
    for (int i = 0; i < n; i++)
        differ += a[i] != b[i];
    return differ;
}

bool bench_undo_push()
{
    std::vector<uint8_t> a(SNAPSHOT), b;
    for (int i = 0; i < SNAPSHOT; i++)
        a[i] = (uint8_t)("function _update() x += 1 end\n"[i % 30]);
    b = a;
    b[SNAPSHOT / 2] ^= 0x20;

    // The yardstick: the best of many comparisons.
    double compare = 1e9;
    for (int round = 0; round < 2000; round++) {
        auto start = bench_clock::now();
        int differ = count_differences(a.data(), b.data(), SNAPSHOT);
        escape(&differ);
        std::chrono::duration<double> took = bench_clock::now() - start;
        compare = std::min(compare, took.count());
    }

    // Pushes alternate between the two snapshots, so each stores a patch;
    // the snapshots of a batch are made before it is timed.
    KeshUndoStack *stack = kesh_create_undo_stack();
    stack->tail_length = 24;
    double push = 1e9;
    int stored = 0;
    std::vector<KeshStream *> ready(BATCH);
    for (int batch = 0; batch < 12; batch++) {
        for (int i = 0; i < BATCH; i++) {
            ready[i] = kesh_create_buffer(SNAPSHOT);
            cbuffer_add_data(ready[i], (i & 1 ? b : a).data(), SNAPSHOT);
        }
        auto start = bench_clock::now();
        for (int i = 0; i < BATCH; i++)
            stored += kesh_push_undo_state(ready[i], stack, 0);
        std::chrono::duration<double> took = bench_clock::now() - start;
        push = std::min(push, took.count() / BATCH);
        kesh_clear_undo_stack(stack);
    }
    kesh_destroy_undo_stack(stack);
    if (stored != 12 * (BATCH - 1)) {
        std::printf("undo push: %d of %d pushes stored a patch\n", stored, 12 * (BATCH - 1));
        return false;
    }
    return report("undo push 64 KiB", push, "byte-by-byte compare", compare, 3);
}

}  // namespace

int main()
{
    bool ok = true;
    ok = bench_undo_push() && ok;
    // The text cart reading case goes here.
    return ok ? 0 : 1;
}
