// Termination signals turned into an orderly quit.
#include "framework/signals.h"

volatile sig_atomic_t kesh_signal_caught;

namespace {

const int caught_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe work: a flag, or the default action again.
void on_signal(int sig)
{
    if (kesh_signal_caught) {
        // The orderly quit is already under way (or stuck): the user means it.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    kesh_signal_caught = sig;
}

}  // namespace

void kesh_catch_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits on a pipe or terminal returns, so
    // the frame loop sees the flag.
    action.sa_flags = 0;
    for (int sig : caught_signals)
        sigaction(sig, &action, nullptr);
}

int kesh_signal_status()
{
    return kesh_signal_caught ? 128 + kesh_signal_caught : 0;
}
