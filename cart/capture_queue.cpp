// The pending capture of each kind on a worker thread of its own.
#include "cart/capture_queue.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "console/messages.h"
#include "framework/kesh.h"

namespace {

struct CaptureSlot {
    std::thread worker;
    std::atomic<bool> done{false};
    int result = 0;  // written by the worker before done, read after it
    CaptureNotice notice;
};

// The slots join their workers when the program ends by any path (an
// std::exit too), so that a capture never stops half-written.
struct CaptureSlots {
    CaptureSlot slot[CAPTURE_KINDS];
    ~CaptureSlots()
    {
        for (CaptureSlot &s : slot)
            if (s.worker.joinable())
                s.worker.join();
    }
} slots;

// Joins an ended worker and shows its message.
void finish(CaptureSlot &s)
{
    s.worker.join();
    if (s.result == 0)
        show_message(s.notice.saved.c_str(), s.notice.ms);
    else
        show_capture_failure(s.notice.failed.c_str(), s.notice.to_desktop, 1500);
}

}  // namespace

int capture_refused(CaptureKind kind, const char *what)
{
    if (!capture_pending(kind))
        return 0;
    kesh_debugf("%s refused: the last one is still being written\n", what);
    return 1;
}

int capture_start(CaptureKind kind, const char *what, CaptureWork work, CaptureNotice notice)
{
    if (capture_refused(kind, what))
        return CAPTURE_REFUSED;
    CaptureSlot &s = slots.slot[kind];
    if (s.worker.joinable())
        finish(s);
    s.notice = std::move(notice);
    s.done.store(false, std::memory_order_relaxed);
    try {
        s.worker = std::thread([&s, work = std::move(work)] {
            s.result = work();
            s.done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error &e) {
        kesh_debugf("%s not written: no thread (%s)\n", what, e.what());
        return CAPTURE_FAILED;
    }
    return CAPTURE_STARTED;
}

int capture_pending(CaptureKind kind)
{
    const CaptureSlot &s = slots.slot[kind];
    return s.worker.joinable() && !s.done.load(std::memory_order_acquire);
}

void capture_poll()
{
    for (CaptureSlot &s : slots.slot)
        if (s.worker.joinable() && s.done.load(std::memory_order_acquire))
            finish(s);
}

void capture_wait(CaptureKind kind)
{
    CaptureSlot &s = slots.slot[kind];
    if (s.worker.joinable())
        finish(s);
}

void capture_wait_all()
{
    for (int k = 0; k < CAPTURE_KINDS; k++)
        capture_wait((CaptureKind)k);
}
