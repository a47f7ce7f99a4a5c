// vm_bench [--runs K] [SCRIPT.lua ...]: times the interpreter against stock
// Lua 5.2 on integer-only scripts (default: every script in bench/vm, K = 5).
//
// Each script runs as a child process under `vmrun --budget 0` (the budget
// test and charge still run on every instruction) and under `lua5.2`; a
// run's time is the child's user + system CPU time, and the best of K runs
// counts. Prints one line per script (name, our ms, lua5.2 ms, ratio) and
// the geometric mean of the ratios. Exit status: 0, 1 when a pair of
// outputs differs, 2 when lua5.2 is missing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Timed {
    double ms = 0;        // best user + system time
    std::string output;   // standard output of the last run
    bool ok = false;      // exited with status 0
};

// Runs argv once; its CPU time in ms, or a negative value when it cannot start.
double run_once(const std::vector<std::string>& argv, std::string* output, bool* ok)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    output->clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) output->append(buf, (size_t)n);
    close(fds[0]);
    int status;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) < 0) return -1;
    *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

Timed best_of(const std::vector<std::string>& argv, int runs)
{
    Timed t;
    t.ms = -1;
    for (int i = 0; i < runs; i++) {
        bool ok = false;
        double ms = run_once(argv, &t.output, &ok);
        if (ms < 0) return t;
        t.ok = ok;
        if (t.ms < 0 || ms < t.ms) t.ms = ms;
    }
    return t;
}

bool have_lua52()
{
    std::string out;
    bool ok = false;
    return run_once({"lua5.2", "-e", ""}, &out, &ok) >= 0 && ok;
}

int usage()
{
    fputs("usage: vm_bench [--runs K] [SCRIPT.lua ...]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    std::vector<std::string> scripts;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = atoi(argv[++i]);
            if (runs < 1) return usage();
        } else if (argv[i][0] == '-') {
            return usage();
        } else {
            scripts.push_back(argv[i]);
        }
    }
    if (scripts.empty()) {
        for (const auto& e : std::filesystem::directory_iterator(BENCH_SCRIPTS))
            if (e.path().extension() == ".lua") scripts.push_back(e.path().string());
        std::sort(scripts.begin(), scripts.end());
    }
    if (!have_lua52()) {
        fputs("vm_bench: lua5.2 not found; install it with: sudo apt-get install lua5.2\n", stderr);
        return 2;
    }

    int status = 0;
    double log_sum = 0;
    int counted = 0;
    printf("%-16s %10s %10s %7s\n", "script", "vmrun ms", "lua5.2 ms", "ratio");
    for (const std::string& script : scripts) {
        std::string name = std::filesystem::path(script).stem().string();
        Timed ours = best_of({VMRUN_PATH, "--budget", "0", script}, runs);
        Timed stock = best_of({"lua5.2", script}, runs);
        if (ours.ms < 0 || stock.ms < 0 || !ours.ok || !stock.ok) {
            printf("%-16s failed to run\n", name.c_str());
            status = 1;
            continue;
        }
        if (ours.output != stock.output) {
            printf("%-16s outputs differ: vmrun \"%s\", lua5.2 \"%s\"\n", name.c_str(), ours.output.c_str(),
                   stock.output.c_str());
            status = 1;
            continue;
        }
        double ratio = ours.ms / std::max(stock.ms, 0.001);
        printf("%-16s %10.1f %10.1f %7.2f\n", name.c_str(), ours.ms, stock.ms, ratio);
        log_sum += std::log(ratio);
        counted++;
    }
    if (counted > 0) printf("%-16s %10s %10s %7.2f\n", "geometric mean", "", "", std::exp(log_sum / counted));
    return status;
}
