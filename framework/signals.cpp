// Termination signals turned into an orderly quit, with a deadline.
#include "framework/signals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "framework/disk.h"

std::atomic<int> kesh_signal_caught;

namespace {

const int caught_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler wakes the watchdog through a pipe: write is async-signal-safe.
int wake_pipe[2] = {-1, -1};
bool watchdog_running;
// When the watchdog woke for the first signal (steady clock, ns); 0 before.
std::atomic<int64_t> first_signal_ns;

int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Only async-signal-safe work: an atomic, a write, or the default action.
void on_signal(int sig)
{
    int saved_errno = errno;
    int none = 0;
    kesh_signal_caught.compare_exchange_strong(none, sig);
    char byte = 1;
    if (watchdog_running) {
        ssize_t ignored = write(wake_pipe[1], &byte, 1);
        (void)ignored;
    } else if (none != 0) {
        // No watchdog, and the orderly quit is already under way (or stuck):
        // the user means it.
        signal(sig, SIG_DFL);
        raise(sig);
    }
    errno = saved_errno;
}

// Reads one byte, or waits ms for it (-1: for ever); false when none came.
bool wait_byte(int ms)
{
    for (;;) {
        pollfd p = {wake_pipe[0], POLLIN, 0};
        int n = poll(&p, 1, ms);
        if (n < 0 && errno == EINTR)
            continue;  // (the deadline restarts: a signal makes it end at once anyway)
        if (n <= 0)
            return false;
        char byte;
        return read(wake_pipe[0], &byte, 1) == 1;
    }
}

// Waits for the first signal, then for the exit path until the deadline or
// a second signal; then the process ends here with unfinished writes removed.
void watch()
{
    while (!wait_byte(-1)) {
    }
    first_signal_ns = std::max<int64_t>(steady_ns(), 1);
    wait_byte(KESH_SIGNAL_DEADLINE_MS);
    kesh_end_unfinished_writes();
    _exit(kesh_signal_status());
}

void start_watchdog()
{
    if (watchdog_running || pipe(wake_pipe) != 0)
        return;
    fcntl(wake_pipe[1], F_SETFL, O_NONBLOCK);
    fcntl(wake_pipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(wake_pipe[1], F_SETFD, FD_CLOEXEC);
    // No thread (refused, or no memory for its record): the handler's
    // own fallback serves.
    try {
        std::thread(watch).detach();
        watchdog_running = true;
    } catch (const std::exception &) {
        close(wake_pipe[0]);
        close(wake_pipe[1]);
    }
}

}  // namespace

void kesh_catch_signals()
{
    // Before the handler: it reads watchdog_running.
    start_watchdog();
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits on a pipe or terminal returns, so
    // the frame loop sees the flag.
    action.sa_flags = 0;
    for (int sig : caught_signals)
        sigaction(sig, &action, nullptr);
}

int64_t kesh_signal_elapsed_ms()
{
    int64_t at = first_signal_ns.load();
    return at ? (steady_ns() - at) / 1000000 : -1;
}

int kesh_signal_status()
{
    int sig = kesh_signal_caught.load();
    return sig ? 128 + sig : 0;
}
