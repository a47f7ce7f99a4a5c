// The pending captures, in the order asked, written by one worker thread.
#include "cart/capture_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cart/capture_names.h"
#include "console/messages.h"
#include "framework/kesh.h"
#include "framework/signals.h"

namespace {

// How often the exit's wait looks at the signal flag: a signal cannot wake
// a condition variable.
constexpr auto SIGNAL_LOOK = std::chrono::milliseconds(10);
// How long the exit waits, once it has abandoned the pending captures, for
// the one being written to stop (it does at its next row); past that the
// exit goes on without it.
constexpr auto STOP_WAIT = std::chrono::milliseconds(200);

struct CaptureJob {
    std::string what, path;
    int64_t pixels = 0;
    CaptureWork work;
    CaptureNotice notice;
    int result = 0;
    bool committing = false;  // its work has claimed its commit: it is written
};

// Everything below is guarded by lock, but for abandoned, which work in
// progress reads without it.
struct CaptureQueue {
    std::mutex lock;
    std::condition_variable wake;  // the worker: a job was queued, or stop
    std::condition_variable ended; // the waiters: a job ended
    // A list, which asks for no memory until a job comes: the queue is made
    // before main, where a refusal could not be reported.
    std::list<CaptureJob> waiting;
    CaptureJob *running = nullptr;  // the job the worker writes
    // Ended, their messages not shown yet. Room for every pending job is
    // kept, so the worker never allocates (capture_start reserves it).
    std::vector<CaptureJob> done;
    // The paths of the jobs not yet shown: a path is taken until its
    // capture's end is shown (two jobs may share a fixed name).
    std::unordered_map<std::string, int> paths;
    int64_t pixels = 0;  // of the waiting and running jobs
    std::thread worker;
    bool stop = false;
    std::atomic<bool> abandoned{false};

    // The worker is joined when the program ends by any path (an std::exit
    // too), after the pending captures, so none stops half-written.
    ~CaptureQueue() { stop_worker(); }

    void stop_worker()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        wake.notify_all();
        if (worker.joinable())
            worker.join();
        std::lock_guard<std::mutex> hold(lock);
        stop = false;
    }

    void work()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return stop || !waiting.empty(); });
            if (waiting.empty())
                return;  // stopping, nothing left
            CaptureJob job = std::move(waiting.front());
            waiting.pop_front();
            running = &job;
            hold.unlock();
            job.result = run(job.work);
            job.work = nullptr;  // what it held goes now
            hold.lock();
            running = nullptr;
            pixels -= job.pixels;
            done.push_back(std::move(job));
            ended.notify_all();
        }
    }

    // A job's work; a capture whose work throws (memory refused) failed.
    static int run(const CaptureWork &work)
    {
        try {
            return work();
        } catch (const std::exception &) {
            return 1;
        }
    }

    void unpend(const std::string &path)
    {
        auto at = paths.find(path);
        if (at != paths.end() && --at->second <= 0)
            paths.erase(at);
    }
};

CaptureQueue queue;

void show(const CaptureJob &job)
{
    if (job.result == 0) {
        show_message(job.notice.saved, job.notice.ms);
        return;
    }
    try {
        show_capture_failure(job.notice.failed, job.notice.to_desktop, 1500);
    } catch (const std::bad_alloc &) {
        show_message(job.notice.failed, 1500);
    }
}

void say_abandoned(const CaptureJob &job)
{
    kesh_debugf("%s abandoned: the run was ended by a signal: %s\n", job.what.c_str(),
                job.path.c_str());
}

// Drops the jobs not yet started, with a log line each (lock held).
void abandon_waiting()
{
    for (const CaptureJob &job : queue.waiting) {
        say_abandoned(job);
        queue.pixels -= job.pixels;
        queue.unpend(job.path);
    }
    queue.waiting.clear();
}

// When the exit's wait must abandon what is left: the grace after the
// signal, counted from its arrival when the watchdog noted it.
std::chrono::steady_clock::time_point abandon_at()
{
    auto now = std::chrono::steady_clock::now();
    int64_t since = kesh_signal_elapsed_ms();
    int64_t left = CAPTURE_SIGNAL_GRACE_MS - (since > 0 ? since : 0);
    return now + std::chrono::milliseconds(left > 0 ? left : 0);
}

}  // namespace

int capture_refused(const char *what, int64_t pixels)
{
    std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.pixels == 0 || queue.pixels + pixels <= CAPTURE_PENDING_PIXELS_MAX)
        return 0;
    kesh_debugf("%s refused: %lld pixels of captures are still to be written (at most %lld)\n",
                what, (long long)queue.pixels, (long long)CAPTURE_PENDING_PIXELS_MAX);
    return 1;
}

int capture_start(const char *what, int64_t pixels, const std::string &path, CaptureWork work,
                  CaptureNotice notice)
{
    if (capture_refused(what, pixels))
        return CAPTURE_REFUSED;
    std::lock_guard<std::mutex> hold(queue.lock);
    try {
        if (!queue.worker.joinable())
            queue.worker = std::thread([] { queue.work(); });
    } catch (const std::exception &e) {
        kesh_debugf("%s not written: no thread (%s)\n", what, e.what());
        return CAPTURE_FAILED;
    }
    bool pending = false;
    try {
        CaptureJob job;
        job.what = what;
        job.path = path;
        job.pixels = pixels;
        job.work = std::move(work);
        job.notice = std::move(notice);
        size_t room = queue.done.size() + queue.waiting.size() + 2;
        if (queue.done.capacity() < room)
            queue.done.reserve(std::max(room, 2 * queue.done.capacity()));
        ++queue.paths[path];
        pending = true;
        queue.waiting.push_back(std::move(job));
    } catch (const std::bad_alloc &) {
        if (pending)
            queue.unpend(path);
        return CAPTURE_FAILED;
    }
    queue.pixels += pixels;
    queue.wake.notify_one();
    return CAPTURE_STARTED;
}

int capture_path_pending(const char *path)
{
    std::lock_guard<std::mutex> hold(queue.lock);
    try {
        return queue.paths.count(path) ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return 1;  // not known to be free
    }
}

int capture_pending()
{
    std::lock_guard<std::mutex> hold(queue.lock);
    return (int)queue.waiting.size() + (queue.running ? 1 : 0);
}

int64_t capture_pending_pixels()
{
    std::lock_guard<std::mutex> hold(queue.lock);
    return queue.pixels;
}

void capture_poll()
{
    capture_names_next_update();
    std::lock_guard<std::mutex> hold(queue.lock);
    for (const CaptureJob &job : queue.done) {
        queue.unpend(job.path);
        if (job.result)
            capture_name_freed(job.path);
        show(job);
    }
    queue.done.clear();  // its room stays for the jobs still pending
}

void capture_wait_all()
{
    bool idle = true;
    {
        std::unique_lock<std::mutex> hold(queue.lock);
        auto done = [] { return queue.waiting.empty() && !queue.running; };
        bool timed = false;
        std::chrono::steady_clock::time_point deadline{};
        while (!done()) {
            if (!timed && kesh_signal_caught) {
                timed = true;
                deadline = abandon_at();
            }
            if (timed && std::chrono::steady_clock::now() >= deadline) {
                // The run is being ended: what cannot finish now is given up.
                queue.abandoned = true;
                abandon_waiting();
                // One that has claimed its commit is written: it is waited for.
                if (queue.running && !queue.running->committing)
                    say_abandoned(*queue.running);
                // The one being written stops at its next row.
                idle = queue.ended.wait_for(hold, STOP_WAIT, done);
                break;
            }
            queue.ended.wait_for(hold, SIGNAL_LOOK);
        }
    }
    if (idle) {
        // Nothing is pending: the worker ends until the next capture.
        queue.stop_worker();
        queue.abandoned = false;
    }
    // Else a capture did not stop in time: the exit goes on, the watchdog
    // ends the process if it is still being written.
    capture_poll();
}

int capture_abandoned()
{
    return queue.abandoned.load(std::memory_order_relaxed);
}

int capture_claim_commit()
{
    std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.abandoned)
        return 0;
    // Only the worker's own job is marked: a capture written on the frame
    // thread is no job of the queue.
    if (queue.running && std::this_thread::get_id() == queue.worker.get_id())
        queue.running->committing = true;
    return 1;
}
