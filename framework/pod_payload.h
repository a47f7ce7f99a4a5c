// The pod chunk payloads for the pod file code: each writer emits a whole
// chunk, each reader takes the payload after the chunk's tag and size,
// checks every count against the bytes left before it allocates, and adds
// its item to the pod. A reader's false is damage: the pod then loads as
// null. Sounds are the framework's; models, materials, animations and
// synthesizers are the extras' (framework/extras/pod_chunks.h), reached
// through kesh_extras_pod_hooks.
#pragma once

#include "framework/disk.h"
#include "framework/pod.h"

#include <cstdint>
#include <cstdio>

struct KeshSound;

// A chunk tag as the int32 stored in a file (the first letter in the low
// byte).
constexpr int32_t kesh_chunk_tag(const char (&t)[5])
{
    return (int32_t)((uint32_t)(uint8_t)t[0] | (uint32_t)(uint8_t)t[1] << 8 |
                     (uint32_t)(uint8_t)t[2] << 16 | (uint32_t)(uint8_t)t[3] << 24);
}

// The stream a pod is read from.
struct KeshPodReader {
    KeshStream *s;
    int64_t file_end;  // a file stream's size when the read started; -1 unknown

    // Bytes from the position to the end of the data; a file whose size or
    // position cannot be told counts as endless (its reads still fail short).
    int64_t left() const
    {
        if (s->kind == KESH_STREAM_MEMORY)
            return s->size - s->pos;
        long here = s->kind == KESH_STREAM_FILE ? std::ftell(s->file) : -1;
        return here < 0 || file_end < 0 ? INT64_MAX : file_end - here;
    }
    // True when n bytes (n >= 0) remain to be read.
    bool fits(int64_t n) const { return n >= 0 && n <= left(); }
};

// n bytes (n >= 0) written or read whole; false when short.
bool kesh_pod_write_block(const void *data, int64_t n, KeshStream *s);
bool kesh_pod_read_block(void *data, int64_t n, KeshStream *s);

// False when the sound cannot be written as a readable chunk.
bool kesh_write_sound_chunk(KeshSound *sound, KeshStream *s);
// A sound that cannot be created (depth other than 8 or 16 bits, or no
// memory) is skipped by the declared size and adds nothing.
bool kesh_read_sound_chunk(KeshPodReader &r, KeshPod *pod, int32_t size);

// Items of the extras' kinds (KESH_ITEM_MODEL, _MATERIAL, _ANIM, _SYNTH),
// which the framework handles only through this table. kesh_extras_init
// fills it, and every maker of such an item calls that first; a program
// that reads pod files of them without making one calls it itself. While
// it is empty a pod file holding one of their chunks does not load (most
// of them declare no size, so they cannot be skipped); the player, which
// reads no such file, so carries none of their code.
struct KeshExtrasPodHooks {
    void (*destroy)(void *item, int kind);
    // Writes the item's whole chunk; false when it cannot be written.
    bool (*write)(const void *item, int kind, KeshStream *s);
    // Reads a CMOD, CMAT, CANI or CSYN payload into the pod; false: damage.
    bool (*read)(KeshPodReader &r, KeshPod *pod, int32_t tag);
};
extern KeshExtrasPodHooks kesh_extras_pod_hooks;
