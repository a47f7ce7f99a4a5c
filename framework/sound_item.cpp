// Sound items: sample buffers the framework plays on mixer channels 8-15.
#include "audio/audio.h"

#include "audio/mixer.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/audio_device.h"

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
    kesh_lock_audio();
    if (kesh_sound_inited)
        kesh_stop_sound(sound);
    kesh_unlock_audio();
    kesh_free(sound->samples);
    kesh_free(sound);
    kesh_items_created--;
}

void kesh_play_sound(KeshSound *sound)
{
    if (!sound || !kesh_sound_inited)
        return;
    kesh_lock_audio();
    kesh_stop_sound(sound);
    int channel = -1;
    for (int c = 8; c < 16 && channel < 0; c++)
        if (!ms0[c].sound_item && !ms0[c].cur_sfx && !ms0[c].music_flag)
            channel = c;
    if (channel < 0) {
        // Replace the shortest item of 12-15 (ties: the lower channel),
        // unless it loops.
        for (int c = 12; c < 16; c++)
            if (ms0[c].sound_item && (channel < 0 || ms0[c].sound_item->num_samples <
                                                         ms0[channel].sound_item->num_samples))
                channel = c;
        if (channel >= 0 && ms0[channel].sound_item->loop)
            channel = -1;
    }
    if (channel >= 0) {
        sound->channel = channel;
        ms0[channel].sound_item = sound;
        ms0[channel].sound_pos = 0;
    }
    kesh_unlock_audio();
}

void kesh_stop_sound(KeshSound *sound)
{
    if (!sound || !kesh_sound_inited)
        return;
    kesh_lock_audio();
    const int c = sound->channel;
    if (c >= 0 && c < 16 && ms0[c].sound_item == sound) {
        kill_channel(&ms0[c]);
        sound->channel = -1;
    }
    kesh_unlock_audio();
}

int kesh_sound_is_playing(KeshSound *sound)
{
    if (!sound)
        return 0;
    kesh_lock_audio();
    const int c = sound->channel;
    const int playing = c >= 0 && c < 16 && ms0[c].sound_item == sound;
    kesh_unlock_audio();
    return playing;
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

void csound_set_volume(KeshSound *sound, int volume)
{
    if (sound && kesh_sound_inited)
        sound->volume = volume;
}

int kesh_get_sound_position()
{
    return 0;
}

void kesh_set_sound_position()
{
}

int kesh_sound_status()
{
    return 0;
}
