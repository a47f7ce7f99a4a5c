// Starting sound effects: the channel choice, the start on a channel, and
// the release of looping sfx.
#include "audio/audio.h"
#include "audio/control.h"
#include "audio/mixer.h"
#include "framework/disk.h"
#include "record/cart.h"

#include <algorithm>
#include <climits>

namespace {

void start_sfx(KeshMixChannel *ch, VoletaSfx *sfx, int offset, int length, VoletaCart *cart,
               int channel)
{
    const int32_t speed = std::max(sfx->speed, 1);
    ch->cur_sfx = sfx;
    ch->console_channel = channel & 3;
    ch->sfx_pos = (int32_t)((int64_t)offset * speed);
    ch->ticks_played = 0;
    ch->owner_cart = cart;
    // Negative: unlimited.
    ch->ticks_left = (int32_t)std::clamp((int64_t)(length ? length : -1) * speed,
                                         (int64_t)INT32_MIN, (int64_t)INT32_MAX);
    ch->music_flag = 0;
    ch->may_loop = 1;
}


// The channel an sfx gets when none is named; -1 when there is none.
int choose_sfx_channel()
{
    if (!shared_load(cconfig.console_channel_mode)) {
        // The first idle channel of 8-15, else the one of them whose sfx
        // has the smallest speed (ties: the lower channel).
        int best = -1;
        for (int c = 8; c < 16; c++) {
            if (!channel_busy(ms0[c]))
                return c;
            if (ms0[c].cur_sfx && !ms0[c].music_flag &&
                (best < 0 || ms0[c].cur_sfx->speed < ms0[best].cur_sfx->speed))
                best = c;
        }
        return best;
    }
    const int32_t mask = shared_load(music_channel_mask);
    auto idle = [](int c) { return !channel_busy(ms0[c]); };
    auto reserved = [mask](int k) { return (mask >> k) & 1; };
    for (int k = 0; k < 4; k++)
        if (idle(k) && idle(k + 4))
            return k;
    // A music column that is off plays nothing to mute.
    for (int k = 0; k < 4; k++)
        if (idle(k) && !ms0[k + 4].sound_item && !ms0[k + 4].cur_sfx && !reserved(k))
            return k;
    for (int k = 0; k < 4; k++)
        if (idle(k) && !reserved(k))
            return k;
    // Take the sfx with the smallest speed (ties: the higher channel).
    int best = -1;
    for (int k = 0; k < 4; k++)
        if ((!reserved(k) || idle(k + 4)) && ms0[k].cur_sfx &&
            (best < 0 || ms0[k].cur_sfx->speed <= ms0[best].cur_sfx->speed))
            best = k;
    return best;
}

}  // namespace

int kesh_play_sfx_ex(VoletaSfx *sfx, int offset, int length, VoletaCart *cart, int channel)
{
    if (channel < -1 || channel > 15)
        return -1;
    kesh_lock_audio();
    if (!sfx) {
        int first = channel, last = channel;
        if (channel < 0) {
            first = 0;
            last = shared_load(cconfig.console_channel_mode) ? 3 : 15;
        }
        for (int c = first; c <= last; c++)
            kill_channel(&ms0[c]);
        channel = -1;
    } else {
        if (channel < 0)
            channel = choose_sfx_channel();
        if (channel >= 0)
            start_sfx(&ms0[channel], sfx, offset, length, cart, channel);
    }
    kesh_unlock_audio();
    return channel;
}

int kesh_play_sfx(VoletaSfx *sfx, VoletaCart *cart)
{
    kesh_stop_sfx(sfx);
    int length = 32;
    if (sfx->loop_start & 0x80)
        length = 0;
    else if (sfx->loop_start > 0 && sfx->loop_end == 0)
        length = sfx->loop_start;
    else if (sfx->loop_start < sfx->loop_end)
        length = -1;
    return kesh_play_sfx_ex(sfx, 0, length, cart, -1);
}

void kesh_release_looping_voleta_channel(int channel)
{
    if (channel < -1 || channel > 15)
        return;
    kesh_lock_audio();
    for (int c = 0; c < 16; c++)
        if (channel < 0 || c == channel)
            ms0[c].may_loop = 0;
    kesh_unlock_audio();
}

