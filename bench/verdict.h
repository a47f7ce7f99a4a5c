// The verdict every benchmark gives a ratio: measured as the best of rounds
// in which the case and its yardstick take turns (a burst of load elsewhere
// falls on both), judged on the best of each, with a band around the target
// where the figure reads "on target" and does not fail, so that a row that
// sits on its target does not flip the exit status from run to run.
#pragma once

#include "bench/timing.h"

#include <algorithm>

// How far from its target (either side, as a share of it) a figure counts
// as on it.
constexpr double BENCH_TARGET_BAND = 0.03;

// The least cost of each side over rounds; ours and yardstick each measure
// one run and return its cost (seconds, or any figure where less is
// better). The two alternate within every round.
struct BenchBest {
    double ours = 1e300, yardstick = 1e300;
    double ratio() const { return ours / yardstick; }
};

template <class Ours, class Yardstick>
BenchBest bench_best_interleaved(int rounds, Ours ours, Yardstick yardstick)
{
    BenchBest best;
    for (int r = 0; r < std::max(rounds, 1); r++) {
        best.ours = std::min(best.ours, (double)ours());
        best.yardstick = std::min(best.yardstick, (double)yardstick());
    }
    return best;
}

// The same for two runs timed by the wall clock, repeats calls each.
template <class Ours, class Yardstick>
BenchBest bench_best_seconds(int rounds, int repeats, Ours ours, Yardstick yardstick)
{
    return bench_best_interleaved(
        rounds, [&] { return seconds(repeats, ours); }, [&] { return seconds(repeats, yardstick); });
}

// The verdict of every figure a benchmark judges; its exit status is 1 once
// any figure missed.
struct BenchVerdicts {
    bool missed = false;

    // A figure that should be at most target: "ok", "on target" (within the
    // band) or "MISSED"; "no target" when target is 0 or less. Targets are
    // set for x86-64 machines: elsewhere a miss is printed but not counted.
    const char *at_most(double ratio, double target) { return judge(ratio / target, target); }
    // A figure that should be at least target (a real-time factor, a
    // speed-up).
    const char *at_least(double value, double target) { return judge(target / value, target); }
    // A case that could not be measured (its message printed): the run fails.
    void fail() { missed = true; }
    int status() const { return missed ? 1 : 0; }

private:
    const char *judge(double share, double target)
    {
        if (target <= 0)
            return "no target";
        if (share < 1 - BENCH_TARGET_BAND)
            return "ok";
        if (share <= 1 + BENCH_TARGET_BAND)
            return "on target";
#if defined(__x86_64__)
        missed = true;
#endif
        return "MISSED";
    }
};
