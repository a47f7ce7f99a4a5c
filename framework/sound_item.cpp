// Sound items: sample buffers that pods load and save and the extras render
// into; the audio mixer plays them on channels 8-15.
#include "framework/sound_item.h"

#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/audio_device.h"

// Called by kesh_destroy_sound with the audio lock held, so the mixer lets go of the item before
// its sample buffer and record are freed.
void (*kesh_sound_stop_hook)(KeshSound *sound);

KeshSound *kesh_create_sound(int num_samples, int bits)
{
    if (num_samples < 0 || bits < 0)
        return nullptr;
    // Multiplied in 64 bits so a large count cannot wrap before the size check: 1000 samples at 16
    // bits give 1000 * 2 = 2000 bytes, while a depth below 8 bits gives 0 bytes.
    uint64_t bytes = (uint64_t)num_samples * (uint64_t)(bits / 8);
    if (bytes > KESH_MAX_ALLOC - 16)
        return nullptr;
    KeshSound *s = (KeshSound *)kesh_malloc(sizeof(KeshSound));
    if (!s)
        return nullptr;
    s->samples = (uint8_t *)kesh_malloc((size_t)bytes);
    if (!s->samples) {
        kesh_free(s);
        return nullptr;
    }
    s->num_samples = num_samples;
    s->bits = bits;
    s->frequency = 22050;
    s->channels = 1;
    s->volume = 256;
    s->channel = -1;
    kesh_items_created++;
    return s;
}

void kesh_destroy_sound(KeshSound *sound)
{
    if (!sound)
        return;
    // The hook runs with the lock held, and the frees come only after unlocking, so the mixer is
    // not reading the samples while they are released.
    kesh_lock_audio();
    if (kesh_sound_inited && kesh_sound_stop_hook)
        kesh_sound_stop_hook(sound);
    kesh_unlock_audio();
    kesh_free(sound->samples);
    kesh_free(sound);
    // Balances the increment in kesh_create_sound.
    kesh_items_created--;
}

uint8_t *kesh_sound_lock(KeshSound *sound)
{
    return sound ? sound->samples : nullptr;
}

void kesh_sound_release(KeshSound *)
{
}

void csound_set_frequency(KeshSound *sound, int frequency)
{
    if (sound)
        sound->frequency = frequency;
}
