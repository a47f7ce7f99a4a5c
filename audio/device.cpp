// The sound device's life and the device callback's gate between silence
// and the mixer body.
#include "audio/audio.h"
#include "audio/mixer.h"
#include "framework/disk.h"
#include "framework/extras/xm_player.h"
#include "framework/kesh.h"
#include "framework/platform/audio_device.h"

#include <algorithm>
#include <cstring>

namespace {

void stop_music_now()
{
    cmusic_stop(nullptr, 0);
}

}  // namespace

int kesh_sound_init(int rate, int channels)
{
    // A device opened by an earlier start-up may be running.
    kesh_lock_audio();
    kesh_reset_mixer();
    kesh_unlock_audio();
    // The framework's frame and exit reach the mixer through these.
    kesh_audio_hooks = {kesh_update_music_fading, stop_music_now, kesh_sound_exit};
    kesh_sound_stop_hook = kesh_stop_sound;
    kesh_debugf("kesh_sound_init mix_buffer_size: %d\n", cconfig.mix_buffer_size);
    if (cconfig.headless)
        return 0;
    kesh_state.requested_rate = rate;
    kesh_state.requested_channels = channels;
    int result = kesh_sound_init_plat(rate, channels, kesh_mixer_callback);
    kesh_set_sound_volume(cconfig.sound_volume);
    kesh_set_music_volume(cconfig.music_volume);
    if (result) {
        kesh_state.requested_rate = 0;
        kesh_state.requested_channels = 0;
    }
    return result;
}

void kesh_set_post_mix_func(void (*func)(int16_t *samples, int count))
{
    kesh_post_mix_func = func;
}

KeshXmPlaystate *kesh_get_xm_playstate()
{
    return &ps0;
}

void kesh_mixer_callback(void *userdata, uint8_t *bytes, int length)
{
    if (length <= 0)
        return;
    if (shared_load(kesh_state.paused) || shared_load(kesh_state.audio_hold) ||
        kesh_state.requested_rate != kesh_state.obtained_rate ||
        kesh_state.requested_channels != kesh_state.obtained_channels) {
        std::memset(bytes, 0, (size_t)length);
        return;
    }
    // The channel buffers hold 4096 samples: a longer block is mixed in
    // pieces.
    const int piece = KESH_MIX_MAX_SAMPLES * 2 * std::max(kesh_state.requested_channels, 1);
    for (int done = 0; done < length; done += piece)
        kesh_mixer_callback_0(userdata, bytes + done, std::min(piece, length - done));
}
