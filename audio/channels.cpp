// Sound effects on the mixer's channels: starting, asking and stopping.
#include "audio/audio.h"
#include "audio/control.h"

namespace {

// What each mixer channel plays. No music plays yet, so every channel that
// plays holds a sound effect.
VoletaSfx *channel_sfx[16];

}  // namespace

int kesh_play_sfx_ex(VoletaSfx *sfx, int offset, int length, VoletaCart *cart, int channel)
{
    (void)offset;
    (void)length;
    (void)cart;
    if (channel < -1 || channel > 15)
        return -1;
    kesh_lock_audio();
    if (!sfx) {
        int first = channel < 0 ? 0 : channel, last = channel < 0 ? 3 : channel;
        for (int c = first; c <= last; c++)
            channel_sfx[c] = nullptr;
        channel = -1;
    } else {
        for (int c = 0; channel < 0 && c < 4; c++)
            if (!channel_sfx[c])
                channel = c;
        if (channel >= 0)
            channel_sfx[channel] = sfx;
    }
    kesh_unlock_audio();
    return channel;
}

VoletaSfx *kesh_get_voleta_channel_sfx(int channel)
{
    kesh_lock_audio();
    VoletaSfx *sfx = channel >= 0 && channel < 16 ? channel_sfx[channel] : nullptr;
    kesh_unlock_audio();
    return sfx;
}

void kesh_stop_all_sounds()
{
    kesh_lock_audio();
    for (VoletaSfx *&playing : channel_sfx)
        playing = nullptr;
    kesh_unlock_audio();
}
