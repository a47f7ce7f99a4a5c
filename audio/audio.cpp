// The framework's audio mixer: the audio lock and the sound device's end. No
// music plays yet, so there is nothing to fade or stop.
#include "audio/audio.h"

#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/audio_device.h"

void kesh_lock_audio()
{
    kesh_lock_audio_plat();
}

void kesh_unlock_audio()
{
    kesh_unlock_audio_plat();
}

void cmusic_stop(void *music, int fade_ms)
{
    (void)music;
    (void)fade_ms;
}

void kesh_update_music_fading()
{
}

int kesh_sound_exit()
{
    return kesh_sound_exit_plat();
}

KeshSound *kesh_create_sound(int num_samples, int bits)
{
    if (num_samples < 0 || bits < 0)
        return nullptr;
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
    kesh_free(sound->samples);
    kesh_free(sound);
    kesh_items_created--;
}
