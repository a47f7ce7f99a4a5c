// Playing sound items on the mixer's channels 8-15.
#include "audio/audio.h"

#include "audio/mixer.h"
#include "framework/platform/audio_device.h"

void kesh_play_sound(KeshSound *sound)
{
    if (!sound || !kesh_sound_inited)
        return;
    // An item destroyed while it plays leaves its channel.
    kesh_sound_stop_hook = kesh_stop_sound;
    kesh_lock_audio();
    // Stopping the item first means it is never on two channels at once, and a replay starts again
    // from sample 0.
    kesh_stop_sound(sound);
    int channel = -1;
    // A channel qualifies here only with no sound item, no sfx and no music, which is the same
    // test as channel_busy.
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
        // Example: if items of 1000, 500, 500 and 800 samples play on channels 12-15, channel 13
        // is picked, because the strict < keeps the lower channel on a tie. If that item loops,
        // nothing is replaced and the sound does not play.
        if (channel >= 0 && ms0[channel].sound_item->loop)
            channel = -1;
    }
    if (channel >= 0) {
        // The channel is recorded on the item so that stop and is_playing can check that ms0[c]
        // still holds this item.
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
    // The item's channel may since have been taken by another item. The channel is killed only
    // while it still plays this one.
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
    // The check is made under the lock, so it sees the channel as the audio thread leaves it
    // between blocks.
    const int playing = c >= 0 && c < 16 && ms0[c].sound_item == sound;
    kesh_unlock_audio();
    return playing;
}

void csound_set_volume(KeshSound *sound, int volume)
{
    // The volume is stored on the item itself, without taking the audio lock.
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
