// startup_bench: the cost of starting the player, from start to exit of
// `voleta -x` on a cart that stops at once, against an empty lua5.2 process
// (`lua5.2 -e ''`). The two run in turn, best of the rounds each.
// Targets: the player's wall time at most 5 times lua5.2's, and its peak
// resident memory at most 14 MB. The CPU time of both is printed beside.
// Usage: startup_bench [ROUNDS, 20]; exits 1 when a target is missed, 2 when
// a program cannot run.
#include "bench/child.h"
#include "bench/verdict.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    char folder[] = "/tmp/startup_bench_XXXXXX";
    if (!mkdtemp(folder)) {
        std::printf("startup_bench: no temporary folder\n");
        return 2;
    }
    std::string dir = folder, cart = dir + "/stops.lua";
    if (FILE *f = std::fopen(cart.c_str(), "w")) {
        std::fputs("x = 1\n", f);
        std::fclose(f);
    }
    const std::string player = own_folder() + "../player/voleta";
    ChildRun ours, theirs;
    ours.wall = ours.cpu = theirs.wall = theirs.cpu = 1e30;
    ours.peak_rss_kb = 1L << 40;
    bool ran = true;
    auto keep_best = [&ran](ChildRun &best, const ChildRun &run) {
        ran = ran && run.ok;
        best.wall = std::min(best.wall, run.wall);
        best.cpu = std::min(best.cpu, run.cpu);
        best.peak_rss_kb = std::min(best.peak_rss_kb, run.peak_rss_kb);
        return run.wall;
    };
    BenchBest wall = bench_best_interleaved(
        rounds,
        [&] {
            return keep_best(ours, run_child({player, "-x", cart, "-home", dir, "-desktop", dir}));
        },
        [&] { return keep_best(theirs, run_child({"lua5.2", "-e", ""})); });
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (!ran) {
        std::printf("startup_bench: %s or lua5.2 failed to run\n", player.c_str());
        return 2;
    }
    BenchVerdicts verdicts;
    double mb = ours.peak_rss_kb / 1024.0;
    std::printf("voleta -x start to exit %7.2f ms   lua5.2 -e '' %7.2f ms   ratio %5.2f "
                "(target <= 5) %s\n",
                wall.ours * 1e3, wall.yardstick * 1e3, wall.ratio(), verdicts.at_most(wall.ratio(), 5));
    std::printf("voleta -x CPU time        %7.2f ms   lua5.2 -e '' %7.2f ms   ratio %5.2f\n",
                ours.cpu * 1e3, theirs.cpu * 1e3, ours.cpu / theirs.cpu);
    std::printf("voleta -x peak resident memory %.1f MB (target <= 14) %s\n", mb,
                verdicts.at_most(mb, 14));
    return verdicts.status();
}
