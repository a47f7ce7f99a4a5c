// Test pieces in a forked child.
#include "tests/support/child.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int run_in_child(const std::function<int()> &body, const ChildLimits &limits)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // A root child drops to uid and gid 65534, group first because after setuid it could no
        // longer change its group; any failed set-up exits 127, which reaches the caller as 127,
        // not -1.
        if (limits.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(127);
        if (limits.file_size > 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit r{(rlim_t)limits.file_size, (rlim_t)limits.file_size};
            if (setrlimit(RLIMIT_FSIZE, &r) != 0)
                _exit(127);
        }
        if (limits.watchdog_seconds > 0) {
            signal(SIGALRM, SIG_DFL);
            alarm(limits.watchdog_seconds);
        }
        _exit(body());
    }
    int status = 0;
    // A child ended by the watchdog's SIGALRM, or by any other signal, has not exited normally and
    // gives -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
