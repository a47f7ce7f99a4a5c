// Host threads: start one, and let it go.
#pragma once

struct SDL_Thread;

// A started thread; a zero-filled record whose one used field is the host
// thread handle.
struct KeshThread {
    SDL_Thread *thread;
};

// Starts entry, without argument, on a new host thread named "kesh_thread".
// Null when the record or the thread cannot be made. An exception that
// leaves entry ends only the thread, with a line in the log.
KeshThread *kesh_create_thread(int (*entry)());
// Detaches the thread (never waits for it) and frees the record; the thread
// runs on. Null is ignored.
void kesh_destroy_thread(KeshThread *thread);
