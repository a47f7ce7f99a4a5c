// The mixer's channel records: resetting and stopping them.
#include "audio/audio.h"
#include "audio/control.h"
#include "audio/mixer.h"
#include "framework/extras/xm_player.h"
#include "framework/platform/p_common.h"

#include <cstring>

KeshMixChannel ms0[16];
KeshXmPlaystate ps0;
KeshMusic *kesh_current_music;
int16_t xmbuf[KESH_MIX_MAX_SAMPLES];
void (*kesh_music_render)(int16_t *out, int count);
void (*kesh_post_mix_func)(int16_t *samples, int count);
int (*kesh_mixer_clock)() = kesh_get_time;

void kesh_reset_mixer()
{
    std::memset(xmbuf, 0, sizeof xmbuf);
    ps0.module = nullptr;
    std::memset(ms0, 0, sizeof ms0);
}

void kesh_reset_mixer_at_tick_start()
{
    kesh_reset_mixer();
    // A zeroed channel holds a whole unread tick of silence; read, it makes
    // the next block render a new tick first.
    for (KeshMixChannel &ch : ms0)
        ch.tick_read = KESH_TICK_SAMPLES;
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

void kesh_stop_all_sounds()
{
    kesh_lock_audio();
    for (KeshMixChannel &ch : ms0)
        kill_channel(&ch);
    kesh_unlock_audio();
}
