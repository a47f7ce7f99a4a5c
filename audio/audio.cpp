// The framework's audio mixer: the volumes, the music fade and the sound
// device's end.
#include "audio/audio.h"

#include "audio/control.h"
#include "audio/mixer.h"
#include "framework/extras/xm_player.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/audio_device.h"

#include <algorithm>

int32_t fade_vol, fade0, fade1, fade_len, fade_start_t;

void kill_all_music()
{
    // Also reached from kesh_update_music_fading with the lock already held, so there the lock is
    // taken nested.
    kesh_lock_audio();
    for (KeshMixChannel &ch : ms0)
        if (ch.music_flag)
            kill_channel(&ch);
    kesh_unlock_audio();
}

void cmusic_stop(void *, int fade_ms)
{
    // Starts from the volume reached so far, so stopping during a fade-in does not jump. With
    // fade_ms 0 the update below stores 0 at once and kills the music.
    fade0 = shared_load(fade_vol);
    fade1 = 0;
    fade_start_t = kesh_mixer_clock();
    fade_len = fade_ms;
    kesh_update_music_fading();
}

void kesh_update_music_fading()
{
    kesh_lock_audio();
    const int32_t now = kesh_mixer_clock();
    if (fade_vol != fade1) {
        // In 64 bits: a long fade times 0x10000 passes 32.
        const int64_t a = (int64_t)now - fade_start_t;
        if (fade_len != 0 && a < fade_len) {
            // Linear blend: fade0 0x10000, fade1 0, fade_len 1000 and a 250 give 750*65536/1000 =
            // 49152 (0xC000). The clamp bounds the result when the clock reads earlier than
            // fade_start_t.
            const int64_t v = ((fade_len - a) * fade0 + a * fade1) / fade_len;
            shared_store(fade_vol, (int32_t)std::clamp<int64_t>(v, 0, 0x10000));
            kesh_unlock_audio();
            return;
        }
        shared_store(fade_vol, fade1);
    }
    // Once the target is silence, this runs on every later call too. Clearing ps0.active stops the
    // tracker render in mix_in_xm.
    if (fade1 == 0) {
        ps0.active = 0;
        kill_all_music();
    }
    kesh_unlock_audio();
}

int kesh_sound_exit()
{
    return kesh_sound_exit_plat();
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
