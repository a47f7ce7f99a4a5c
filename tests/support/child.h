// Running a piece of a test in a forked child process, where limits and a
// lost privilege do not reach the test program itself.
#pragma once

#include <functional>

struct ChildLimits {
    // A child of root gives up root first, so that folder permissions hold.
    bool unprivileged = false;
    // Above 0: the largest file the child may write (RLIMIT_FSIZE), with
    // SIGXFSZ ignored so that a write past it fails instead of killing it.
    long file_size = 0;
    // Above 0: a watchdog that kills the child after this many seconds, so
    // that a body that blocks fails instead of hanging the test.
    unsigned watchdog_seconds = 0;
};

// Runs body in a child and returns its exit status: body's result, or -1
// when the child did not exit normally or could not be set up.
int run_in_child(const std::function<int()> &body, const ChildLimits &limits);
