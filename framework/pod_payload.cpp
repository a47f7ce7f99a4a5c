// Pod chunk payloads of sounds: the writer, and a reader that checks every
// count first.
#include "framework/pod_payload.h"

#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/sound_item.h"

// Zero-initialised as a global, so every hook is null until filled; the pod file writer and reader
// test write and read for null before calling them.
KeshExtrasPodHooks kesh_extras_pod_hooks;

namespace {

constexpr int32_t CSND = kesh_chunk_tag("CSND");

}  // namespace

bool kesh_pod_write_block(const void *data, int64_t n, KeshStream *s)
{
    return n == 0 || kesh_fwrite(data, 1, (int)n, s) == n;
}

bool kesh_pod_read_block(void *data, int64_t n, KeshStream *s)
{
    return n == 0 || kesh_fread(data, 1, (int)n, s) == n;
}

bool kesh_write_sound_chunk(KeshSound *sound, KeshStream *s)
{
    // Example: 1000 samples of 16 bits give 2000 bytes; the check comes before any header byte is
    // written, so an oversized sound emits nothing.
    int64_t bytes = (int64_t)sound->num_samples * sound->bits / 8;
    if (bytes < 0 || bytes > (int64_t)KESH_MAX_ALLOC)
        return false;
    kesh_fwrite_int32(CSND, s);
    // The declared size counts the six int32 fields after it plus the samples.
    kesh_fwrite_int32((int32_t)(24 + bytes), s);
    kesh_fwrite_int32(sound->num_samples, s);
    kesh_fwrite_int32(sound->bits, s);
    kesh_fwrite_int32(sound->frequency, s);
    kesh_fwrite_int32(sound->channels, s);
    kesh_fwrite_int32(0, s);
    kesh_fwrite_int32(0, s);
    bool ok = kesh_pod_write_block(kesh_sound_lock(sound), bytes, s);
    kesh_sound_release(sound);
    return ok;
}

// Samples are whole bytes: a depth other than 8 or 16 bits counts as a
// sound that cannot be created.
bool kesh_read_sound_chunk(KeshPodReader &r, KeshPod *pod, int32_t size)
{
    KeshStream *s = r.s;
    if (!r.fits(8))
        return false;
    int32_t n = kesh_fread_int32(s), bits = kesh_fread_int32(s);
    KeshSound *sound = nullptr;
    int64_t bytes = (int64_t)n * bits / 8;
    if (bits == 8 || bits == 16) {
        // The 16 bytes are frequency, channels and two zero fields before the samples, all checked
        // before the sound is allocated.
        if (n < 0 || !r.fits(16 + bytes))
            return false;
        sound = kesh_create_sound(n, bits);
    }
    if (!sound) {
        // Eight payload bytes are already read, so the skip is the declared size less 8.
        if (size < 8 || !r.fits((int64_t)size - 8))
            return false;
        kesh_fseek(s, size - 8, 1);
        return true;
    }
    // The sound joins the pod before its samples are read; a short read then fails the whole load,
    // and kesh_load_pod_file destroys the pod with it.
    if (cpod_add_item_or_destroy(pod, KESH_ITEM_SOUND, sound) < 0)
        return false;
    sound->frequency = kesh_fread_int32(s);
    sound->channels = kesh_fread_int32(s);
    kesh_fread_int32(s);
    kesh_fread_int32(s);
    bool ok = kesh_pod_read_block(kesh_sound_lock(sound), bytes, s);
    kesh_sound_release(sound);
    csound_set_frequency(sound, sound->frequency);
    return ok;
}
