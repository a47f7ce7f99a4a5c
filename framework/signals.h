// Termination signals (SIGINT, SIGTERM, SIGHUP) end the run through the
// normal exit path, so that cart data and settings are written; the
// process then ends with 128 + the signal, as a shell expects. A run that
// cannot get there in time (a frame held by a long collection, a capture
// still encoding) is ended by a watchdog: the temporary files of writes
// still open are removed (kesh_end_unfinished_writes) and the process ends
// with the same status. A second signal does that at once.
#pragma once

#include <atomic>
#include <cstdint>

// The first termination signal caught, 0 while none. Written only by the
// handler (a lock-free atomic: safe there and on every thread).
extern std::atomic<int> kesh_signal_caught;

// How long after the first signal the watchdog lets the exit path run.
constexpr int KESH_SIGNAL_DEADLINE_MS = 1500;

// Installs the handler for the three signals (before the host library
// starts, which then leaves them alone) and starts the watchdog thread.
void kesh_catch_signals();
// 128 + the caught signal, or 0 when none was caught.
int kesh_signal_status();
// Milliseconds since the first signal came, as the watchdog noted its
// arrival; -1 before it has (no signal yet, or no watchdog). Waits at the
// exit count their grace from it.
int64_t kesh_signal_elapsed_ms();
