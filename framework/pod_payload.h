// The pod chunk payloads of models, materials, animations, sounds and
// synthesizers, for the pod file code: each writer emits a whole chunk, each
// reader takes the payload after the chunk's tag and size, checks every
// count against the bytes left before it allocates, and adds its item to
// the pod. A reader's false is damage: the pod then loads as null.
#pragma once

#include "framework/disk.h"
#include "framework/pod.h"

#include <cstdint>
#include <cstdio>

struct KeshModel;
struct KeshMaterial;
struct KeshAnim;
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
};

// False when the item cannot be written as a readable chunk.
bool kesh_write_model_chunk(const KeshModel *model, KeshStream *s);
bool kesh_write_material_chunk(const KeshMaterial *material, KeshStream *s);
bool kesh_write_anim_chunk(const KeshAnim *anim, KeshStream *s);
bool kesh_write_sound_chunk(KeshSound *sound, KeshStream *s);

bool kesh_read_model_chunk(KeshPodReader &r, KeshPod *pod);
bool kesh_read_material_chunk(KeshPodReader &r, KeshPod *pod);
bool kesh_read_anim_chunk(KeshPodReader &r, KeshPod *pod);
// A sound that cannot be created (depth other than 8 or 16 bits, or no
// memory) is skipped by the declared size and adds nothing.
bool kesh_read_sound_chunk(KeshPodReader &r, KeshPod *pod, int32_t size);
bool kesh_read_synth_chunk(KeshPodReader &r, KeshPod *pod);
