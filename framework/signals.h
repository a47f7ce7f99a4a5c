// Termination signals (SIGINT, SIGTERM, SIGHUP) end the run through the
// normal exit path, so that cart data and settings are written; the
// process then ends with 128 + the signal, as a shell expects.
#pragma once

#include <csignal>

// The first termination signal caught, 0 while none. Written only by the
// handler.
extern volatile sig_atomic_t kesh_signal_caught;

// Installs the handler for the three signals (before the host library
// starts, which then leaves them alone). A second signal while the first is
// being handled ends the process at once, as the signal would by default.
void kesh_catch_signals();
// 128 + the caught signal, or 0 when none was caught.
int kesh_signal_status();
