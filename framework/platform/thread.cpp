#include "framework/platform/thread.h"

#include "framework/kesh.h"
#include "framework/mem.h"

#include <SDL.h>

#include <exception>
#include <new>

namespace {

// The entry travels as the thread's data pointer, so that the record can be
// freed while the thread runs. No exception leaves the thread (that would
// end the process through std::terminate): the thread's work ends unfinished
// and says why in the log, and whoever waits for it sees no result.
int run_entry(void *data)
{
    try {
        return reinterpret_cast<int (*)()>(data)();
    } catch (const std::bad_alloc &) {
        kesh_debug("out of memory: a worker thread\n");
    } catch (const std::exception &e) {
        kesh_debugf("a worker thread failed: %s\n", e.what());
    } catch (...) {
        kesh_debug("a worker thread failed\n");
    }
    return -1;
}

}  // namespace

KeshThread *kesh_create_thread(int (*entry)())
{
    KeshThread *t = (KeshThread *)kesh_calloc(sizeof(KeshThread));
    if (!t)
        return nullptr;
    t->thread = SDL_CreateThread(run_entry, "kesh_thread", reinterpret_cast<void *>(entry));
    if (!t->thread) {
        kesh_free(t);
        return nullptr;
    }
    return t;
}

void kesh_destroy_thread(KeshThread *thread)
{
    if (!thread)
        return;
    SDL_DetachThread(thread->thread);
    kesh_free(thread);
}
