// Timing shared by the benchmarks.
#pragma once

#include <chrono>

// Keeps the compiler from dropping work on p that it can see through.
inline void escape(void *p)
{
    asm volatile("" : : "g"(p) : "memory");
}

// Seconds of wall time that repeats calls of run take.
template <class F> double seconds(int repeats, F run)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; i++)
        run();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return d.count();
}

// The fewest seconds one call of run takes, over rounds calls.
template <class F> double best_seconds(int rounds, F run)
{
    double best = 1e30;
    for (int r = 0; r < rounds; r++) {
        double s = seconds(1, run);
        if (s < best)
            best = s;
    }
    return best;
}

// Whether a ratio misses its target (none when target is 0 or less). Targets
// are set for x86-64 machines; elsewhere the ratio is only printed.
inline bool target_missed(double ratio, double target)
{
#if defined(__x86_64__)
    return target > 0 && ratio > target;
#else
    (void)ratio;
    (void)target;
    return false;
#endif
}
