// Waiting for the download client's detached workers to end, so that a test
// tears down its host and folders only once no worker can reach them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "console/state.h"
#include "player/download.h"
#include "runtime/state.h"

// True once every worker has ended; false after 20 s.
inline bool wait_for_download_workers()
{
    for (int i = 0; i < 2000 && download_workers_alive() > 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return download_workers_alive() == 0;
}

// The download state as the workers write it.
inline int32_t download_state_now()
{
    return std::atomic_ref<int32_t>(prun.download_state).load();
}

// True when a download just started is in `expected`, or already ended: a
// fast worker may finish before the test looks.
inline bool started_as(int32_t state, int32_t expected)
{
    return state == expected || state == 2 || state == 3;
}
