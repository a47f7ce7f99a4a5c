// vm_bench [--runs K] [--vmrun PATH] [SCRIPT.lua ...]: times the interpreter
// against three yardsticks on integer-only scripts (default: every script in
// bench/vm, K = 5): Debian's lua5.2, lua5.4 and LuaJIT's interpreter
// (luajit -joff). --vmrun times another build of vmrun (an older one, to
// set before and after side by side) instead of the one built beside it.
//
// Each script runs as a child process under `vmrun --budget 0` (the budget
// test and charge still run on every instruction), under `vmrun` with its
// default budget (yielding at every slice's end) and under each yardstick;
// a run's time is the child's user + system CPU time, and the best of K
// runs counts. The K rounds take every program in turn, so that a burst of
// load elsewhere falls on all of them alike. Prints one line per script:
// our ms, the default budget's time against --budget 0 ("budget"), and our
// time against each yardstick; then the geometric mean of every ratio. A
// yardstick that is not installed is named and its column left out.
// Exit status: 0, 1 when a run fails or an output differs from ours, 2 when
// no yardstick is installed.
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
    double ms = -1;       // best user + system time; negative: never ran
    std::string output;   // standard output of the last run
    bool ok = true;       // every run exited with status 0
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

// One more run of argv into t, keeping the best time.
void run_into(const std::vector<std::string>& argv, Timed* t)
{
    bool ok = false;
    double ms = run_once(argv, &t->output, &ok);
    if (ms < 0) {
        t->ok = false;
        return;
    }
    t->ok = t->ok && ok;
    if (t->ms < 0 || ms < t->ms) t->ms = ms;
}

struct Yardstick {
    const char* name;                  // column title
    std::vector<std::string> command;  // the script's path follows
    bool present = false;
    double log_sum = 0;
    int counted = 0;
};

bool installed(const Yardstick& y)
{
    std::vector<std::string> argv = y.command;
    argv.insert(argv.end(), {"-e", ""});
    std::string out;
    bool ok = false;
    return run_once(argv, &out, &ok) >= 0 && ok;
}

int usage()
{
    fputs("usage: vm_bench [--runs K] [--vmrun PATH] [SCRIPT.lua ...]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    std::string vmrun = VMRUN_PATH;
    std::vector<std::string> scripts;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = atoi(argv[++i]);
            if (runs < 1) return usage();
        } else if (strcmp(argv[i], "--vmrun") == 0 && i + 1 < argc) {
            vmrun = argv[++i];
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
    Yardstick yards[] = {
        {"lua5.2", {"lua5.2"}},
        {"lua5.4", {"lua5.4"}},
        {"luajit", {"luajit", "-joff"}},
    };
    int present = 0;
    for (Yardstick& y : yards) {
        y.present = installed(y);
        if (y.present) present++;
        else printf("vm_bench: %s not found; its column is left out (Debian package %s)\n", y.name,
                    y.name[3] == 'j' ? "luajit" : y.name);
    }
    if (present == 0) return 2;

    int status = 0;
    double budget_log_sum = 0;
    int budget_counted = 0;
    printf("%-16s %9s %7s", "script", "vmrun ms", "budget");
    for (const Yardstick& y : yards)
        if (y.present) printf(" %9s %6s", (std::string(y.name) + " ms").c_str(), (std::string("x") + (y.name + 3)).c_str());
    printf("\n");
    for (const std::string& script : scripts) {
        std::string name = std::filesystem::path(script).stem().string();
        Timed ours, budgeted;
        std::vector<Timed> theirs(std::size(yards));
        for (int r = 0; r < runs; r++) {
            run_into({vmrun, "--budget", "0", script}, &ours);
            run_into({vmrun, script}, &budgeted);
            for (size_t y = 0; y < std::size(yards); y++) {
                if (!yards[y].present) continue;
                std::vector<std::string> argv = yards[y].command;
                argv.push_back(script);
                run_into(argv, &theirs[y]);
            }
        }
        if (ours.ms < 0 || !ours.ok || budgeted.ms < 0 || !budgeted.ok || budgeted.output != ours.output) {
            printf("%-16s vmrun failed to run\n", name.c_str());
            status = 1;
            continue;
        }
        double budget = budgeted.ms / std::max(ours.ms, 0.001);
        budget_log_sum += std::log(budget);
        budget_counted++;
        printf("%-16s %9.1f %7.3f", name.c_str(), ours.ms, budget);
        std::string trouble;
        for (size_t y = 0; y < std::size(yards); y++) {
            Yardstick& ys = yards[y];
            if (!ys.present) continue;
            const Timed& t = theirs[y];
            if (t.ms < 0 || !t.ok) {
                printf(" %9s %6s", "failed", "-");
                trouble += std::string(" ") + ys.name + " failed;";
                status = 1;
            } else if (t.output != ours.output) {
                printf(" %9s %6s", "differs", "-");
                trouble += std::string(" ") + ys.name + " printed \"" + t.output + "\";";
                status = 1;
            } else {
                double ratio = ours.ms / std::max(t.ms, 0.001);
                printf(" %9.1f %6.2f", t.ms, ratio);
                ys.log_sum += std::log(ratio);
                ys.counted++;
            }
        }
        printf("\n");
        if (!trouble.empty()) printf("  vmrun printed \"%s\";%s\n", ours.output.c_str(), trouble.c_str());
        fflush(stdout);
    }
    printf("%-16s %9s %7.3f", "geometric mean", "",
           budget_counted ? std::exp(budget_log_sum / budget_counted) : 0.0);
    for (const Yardstick& y : yards)
        if (y.present) printf(" %9s %6.2f", "", y.counted ? std::exp(y.log_sum / y.counted) : 0.0);
    printf("\n");
    return status;
}
