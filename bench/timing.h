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
