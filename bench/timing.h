// Timing shared by the benchmarks.
#pragma once

#include <chrono>

// Seconds of wall time that repeats calls of run take.
template <class F> double seconds(int repeats, F run)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; i++)
        run();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return d.count();
}
