// Whole programs run as children by the benchmarks that time start-up and
// idle cost: what the child cost the host, read from wait4.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct ChildRun {
    bool ok = false;       // started and exited with status 0
    double cpu = 0;        // user + system seconds
    double wall = 0;       // seconds from fork to its end
    long peak_rss_kb = 0;  // the child's peak resident memory
    std::string output;    // its standard output
};

// Starts argv (argv[0] found on PATH) with SDL's dummy drivers, then the
// variables of env ("NAME=value") set over them, and its standard error
// discarded; its standard output is read from *out. The child's process
// id, or -1 when it could not be started.
inline pid_t start_child(const std::vector<std::string> &argv,
                         const std::vector<std::string> &env, int *out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        if (std::FILE *null = std::freopen("/dev/null", "w", stderr))
            (void)null;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0)
        close(fds[0]);
    else
        *out = fds[0];
    return pid;
}

// Runs argv (argv[0] found on PATH) with SDL's dummy drivers and its
// standard error discarded.
inline ChildRun run_child(const std::vector<std::string> &argv)
{
    ChildRun run;
    auto start = std::chrono::steady_clock::now();
    int out = -1;
    pid_t pid = start_child(argv, {}, &out);
    if (pid < 0)
        return run;
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0)
        run.output.append(buf, (size_t)n);
    close(out);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    run.wall = took.count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
              usage.ru_stime.tv_usec * 1e-6;
    run.peak_rss_kb = usage.ru_maxrss;
    return run;
}

// Writes text to a file the children read (a cart), replacing it; false
// when it cannot be written.
inline bool write_text(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fputs(text.c_str(), f);
    return std::fclose(f) == 0;
}

// The folder of the running program, with a trailing slash.
inline std::string own_folder()
{
    char exe[1024] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0)
        return "./";
    std::string path = exe;
    return path.substr(0, path.rfind('/') + 1);
}
