// printh to a log file against printh to standard output, through the
// player: `voleta -x` runs a cart that calls printh 1000 times a frame for
// some console seconds, to a file in one run and to standard output in the
// other, taking turns with a cart that builds the same lines and prints
// none (the floor both stand on). The host CPU time each spends on the
// calls, above the floor, is set against each other: the file at most 2
// times standard output. The whole runs' ratio is printed beside.
//
// Beside them a cart writes one line to a file every frame for MINUTES
// console minutes (10 by default; headless runs keep real time, so this
// takes as long), and the player's log.txt must stay under 100 KB.
//
// Usage: printh_bench [ROUNDS, 5] [MINUTES, 10; 0 leaves the long run out].
// Exits 1 when a target is missed, 2 when a run fails.
#include "bench/child.h"
#include "bench/verdict.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr int CALLS = 1000, SECONDS = 5;
constexpr double RATIO_TARGET = 2, LOG_KB_TARGET = 100;

struct Case {
    const char *name;
    const char *call;  // one frame's call i, of line s
    double cpu = 1e30, console_seconds = 0;
};

// A cart that runs frames of CALLS calls until seconds have passed, then
// prints "time T" and stops.
std::string frame_cart(const std::string &call, int seconds)
{
    return "function _update() for i = 1, " + std::to_string(CALLS) +
           " do local s = 'line ' .. i " + call + " end if time() >= " + std::to_string(seconds) +
           " then printh('time ' .. time()) stop() end end\n";
}

// The figure after "time " in the output, 0 when absent.
double console_time(const std::string &output)
{
    size_t at = output.rfind("time ");
    return at == std::string::npos ? 0 : std::atof(output.c_str() + at + 5);
}

// One headless run in a home of its own (emptied first); false when it
// failed.
bool run_cart(const std::string &player, const std::string &dir, const char *name,
              const std::string &code, ChildRun &run)
{
    std::string home = dir + "/" + name, cart = home + ".lua";
    std::error_code error;
    std::filesystem::remove_all(home, error);
    std::filesystem::create_directories(home, error);
    if (!write_text(cart, code))
        return false;
    run = run_child({player, "-x", cart, "-home", home, "-desktop", home, "-gif_len", "0"});
    return run.ok;
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    double minutes = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 10;
    char folder[] = "/tmp/printh_bench_XXXXXX";
    if (!mkdtemp(folder)) {
        std::printf("printh_bench: no temporary folder\n");
        return 2;
    }
    std::string dir = folder, player = own_folder() + "../../player/voleta";

    // The long run goes on beside the timed ones; it is idle most of the
    // time.
    ChildRun long_run;
    bool long_ok = true;
    std::thread long_thread;
    if (minutes > 0) {
        int seconds = (int)(minutes * 60);
        std::string code = "function _update() printh('frame ' .. t(), 'every_frame') if time() >= " +
                           std::to_string(seconds) + " then printh('time ' .. time()) stop() end end\n";
        long_thread = std::thread([&, code] { long_ok = run_cart(player, dir, "long", code, long_run); });
    }

    Case cases[] = {
        {"to a file", "printh(s, 'log')"},
        {"to standard output", "printh(s)"},
        {"no printh (the floor)", "s = s .. ''"},
    };
    bool ok = true;
    for (int r = 0; r < rounds && ok; r++)
        for (Case &c : cases) {
            ChildRun run;
            ok = ok && run_cart(player, dir, "frames", frame_cart(c.call, SECONDS), run);
            c.cpu = std::min(c.cpu, run.cpu);
            c.console_seconds = console_time(run.output);
        }
    if (long_thread.joinable())
        long_thread.join();
    struct stat st {};
    bool log_found = minutes > 0 && stat((dir + "/long/log.txt").c_str(), &st) == 0;
    double long_seconds = console_time(long_run.output);
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (!ok || !long_ok) {
        std::printf("printh_bench: %s failed to run a cart\n", player.c_str());
        return 2;
    }

    BenchVerdicts verdicts;
    const Case &file = cases[0], &out = cases[1], &floor = cases[2];
    double calls = CALLS * 30.0 * std::max(file.console_seconds, 1.0);
    for (const Case &c : cases)
        std::printf("%-22s %7.3f cpu s for %.2f console s\n", c.name, c.cpu, c.console_seconds);
    std::printf("per call above the floor: to a file %.2f us, to standard output %.2f us\n",
                (file.cpu - floor.cpu) / calls * 1e6, (out.cpu - floor.cpu) / calls * 1e6);
    double ratio = (file.cpu - floor.cpu) / std::max(out.cpu - floor.cpu, 1e-6);
    std::printf("file against standard output, above the floor: %.2f (target <= %.0f) %s; "
                "whole runs: %.2f\n",
                ratio, RATIO_TARGET, verdicts.at_most(ratio, RATIO_TARGET), file.cpu / out.cpu);
    if (minutes > 0) {
        if (!log_found) {
            std::printf("the long run left no log.txt\n");
            verdicts.fail();
        } else {
            double kb = st.st_size / 1024.0;
            std::printf("a line to a file every frame for %.0f console s: log.txt %.1f KB "
                        "(target < %.0f) %s\n",
                        long_seconds, kb, LOG_KB_TARGET, verdicts.at_most(kb, LOG_KB_TARGET));
        }
    }
    return verdicts.status();
}
