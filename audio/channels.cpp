// The mixer's channel records, and sound effects on them: starting, asking
// and stopping.
#include "audio/audio.h"
#include "audio/control.h"
#include "audio/mixer.h"
#include "cart/cart.h"
#include "framework/disk.h"
#include "framework/extras/xm_player.h"
#include "framework/platform/p_common.h"

#include <algorithm>
#include <cstring>

KeshMixChannel ms0[16];
int16_t xmbuf[KESH_MIX_MAX_SAMPLES];
void (*kesh_post_mix_func)(int16_t *samples, int count);
int (*kesh_mixer_clock)() = kesh_get_time;

namespace {

bool channel_busy(const KeshMixChannel &ch)
{
    return ch.sound_item || ch.cur_sfx || ch.music_flag;
}

void start_sfx(KeshMixChannel *ch, VoletaSfx *sfx, int offset, int length, VoletaCart *cart,
               int channel)
{
    const int32_t speed = std::max(sfx->speed, 1);
    ch->cur_sfx = sfx;
    ch->console_channel = channel & 3;
    ch->sfx_pos = offset * speed;
    ch->ticks_played = 0;
    ch->owner_cart = cart;
    ch->ticks_left = (length ? length : -1) * speed;
    ch->music_flag = 0;
    ch->may_loop = 1;
}

}  // namespace

void kesh_reset_mixer()
{
    std::memset(xmbuf, 0, sizeof xmbuf);
    ps0.module = nullptr;
    std::memset(ms0, 0, sizeof ms0);
}

void kill_channel(KeshMixChannel *ch)
{
    ch->owner_cart = nullptr;
    ch->cur_sfx = nullptr;
    ch->sound_item = nullptr;
    ch->music_flag = 0;
    ch->may_loop = 0;
    ch->ticks_played = 0;
}

int kesh_play_sfx_ex(VoletaSfx *sfx, int offset, int length, VoletaCart *cart, int channel)
{
    if (channel < -1 || channel > 15)
        return -1;
    kesh_lock_audio();
    if (!sfx) {
        int first = channel, last = channel;
        if (channel < 0) {
            first = 0;
            last = cconfig.console_channel_mode ? 3 : 15;
        }
        for (int c = first; c <= last; c++)
            kill_channel(&ms0[c]);
        channel = -1;
    } else {
        // Until the channel choice stands: the first idle channel of 0-3.
        for (int c = 0; channel < 0 && c < 4; c++)
            if (!channel_busy(ms0[c]))
                channel = c;
        if (channel >= 0)
            start_sfx(&ms0[channel], sfx, offset, length, cart, channel);
    }
    kesh_unlock_audio();
    return channel;
}

VoletaSfx *kesh_get_voleta_channel_sfx(int channel)
{
    kesh_lock_audio();
    VoletaSfx *sfx = channel >= 0 && channel < 16 ? ms0[channel].cur_sfx : nullptr;
    kesh_unlock_audio();
    return sfx;
}

void kesh_stop_all_sounds()
{
    kesh_lock_audio();
    for (KeshMixChannel &ch : ms0)
        kill_channel(&ch);
    kesh_unlock_audio();
}
