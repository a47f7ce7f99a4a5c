// The pending captures, in the order asked, written by one worker thread.
#include "cart/capture_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "console/messages.h"
#include "framework/kesh.h"
#include "framework/signals.h"

namespace {

struct CaptureJob {
    std::string what, path;
    int64_t pixels = 0;
    CaptureWork work;
    CaptureNotice notice;
    int result = 0;
};

// Everything below is guarded by lock, but for abandoned, which work in
// progress reads without it.
struct CaptureQueue {
    std::mutex lock;
    std::condition_variable wake;  // the worker: a job was queued, or stop
    std::condition_variable ended; // the waiters: a job ended
    std::deque<CaptureJob> waiting;
    CaptureJob *running = nullptr;  // the job the worker writes
    std::deque<CaptureJob> done;    // ended, their messages not shown yet
    int64_t pixels = 0;             // of the waiting and running jobs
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
            job.result = job.work();
            job.work = nullptr;  // what it held goes now
            hold.lock();
            running = nullptr;
            pixels -= job.pixels;
            done.push_back(std::move(job));
            ended.notify_all();
        }
    }
};

CaptureQueue queue;

void show(const CaptureJob &job)
{
    if (job.result == 0)
        show_message(job.notice.saved.c_str(), job.notice.ms);
    else
        show_capture_failure(job.notice.failed.c_str(), job.notice.to_desktop, 1500);
}

// Drops the jobs not yet started, with a log line each (lock held).
void abandon_waiting()
{
    for (const CaptureJob &job : queue.waiting) {
        kesh_debugf("%s abandoned: the run was ended by a signal: %s\n", job.what.c_str(),
                    job.path.c_str());
        queue.pixels -= job.pixels;
    }
    queue.waiting.clear();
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
    if (!queue.worker.joinable()) {
        try {
            queue.worker = std::thread([] { queue.work(); });
        } catch (const std::system_error &e) {
            kesh_debugf("%s not written: no thread (%s)\n", what, e.what());
            return CAPTURE_FAILED;
        }
    }
    CaptureJob job;
    job.what = what;
    job.path = path;
    job.pixels = pixels;
    job.work = std::move(work);
    job.notice = std::move(notice);
    queue.waiting.push_back(std::move(job));
    queue.pixels += pixels;
    queue.wake.notify_one();
    return CAPTURE_STARTED;
}

int capture_path_pending(const char *path)
{
    std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.running && queue.running->path == path)
        return 1;
    for (const CaptureJob &job : queue.waiting)
        if (job.path == path)
            return 1;
    return 0;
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
    std::deque<CaptureJob> ended;
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        ended.swap(queue.done);
    }
    for (const CaptureJob &job : ended)
        show(job);
}

void capture_wait_all()
{
    {
        std::unique_lock<std::mutex> hold(queue.lock);
        auto idle = [] { return queue.waiting.empty() && !queue.running; };
        if (kesh_signal_caught) {
            auto grace = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(CAPTURE_SIGNAL_GRACE_MS);
            if (!queue.ended.wait_until(hold, grace, idle)) {
                // The run is being ended: what cannot finish now is given up.
                queue.abandoned = true;
                abandon_waiting();
                if (queue.running)
                    kesh_debugf("%s abandoned: the run was ended by a signal: %s\n",
                                queue.running->what.c_str(), queue.running->path.c_str());
            }
        }
        queue.ended.wait(hold, idle);
    }
    // Nothing is pending: the worker ends until the next capture.
    queue.stop_worker();
    queue.abandoned = false;
    capture_poll();
}

int capture_abandoned()
{
    return queue.abandoned.load(std::memory_order_relaxed);
}
