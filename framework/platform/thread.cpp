#include "framework/platform/thread.h"

#include "framework/mem.h"

#include <SDL.h>

namespace {

// The entry travels as the thread's data pointer, so that the record can be
// freed while the thread runs.
int run_entry(void *data)
{
    return reinterpret_cast<int (*)()>(data)();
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
