// Sound and music control: stopping, and sound items.
#include "audio/control.h"

#include "audio/audio.h"
#include "audio/mixer.h"
#include "framework/disk.h"
#include "framework/platform/audio_device.h"

int32_t fade_vol, fade0, fade1, fade_len, fade_start_t;
KeshMusic *kesh_current_music;

void kesh_stop_sfx(VoletaSfx *sfx)
{
    for (int channel = 0; channel < 16; channel++) {
        VoletaSfx *playing = kesh_get_voleta_channel_sfx(channel);
        if (playing && (!sfx || playing == sfx))
            kesh_play_sfx_ex(nullptr, 0, 0, nullptr, channel);
    }
}

void kesh_stop_voleta_song(VoletaCart *)
{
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

void kesh_set_sound_volume(int volume)
{
    if (kesh_sound_inited)
        shared_store(cconfig.sound_volume, volume);
}

void kesh_set_music_volume(int volume)
{
    shared_store(cconfig.music_volume, volume);
}
