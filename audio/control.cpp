// Sound and music control: stopping sound effects, songs, and what plays.
#include "audio/control.h"

#include "audio/audio.h"
#include "audio/mixer.h"
#include "audio/sequence.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "record/cart.h"

#include <algorithm>

void kesh_stop_sfx(VoletaSfx *sfx)
{
    kesh_lock_audio();
    // A null sfx matches every non-music channel, including one that plays only a sound item.
    for (KeshMixChannel &ch : ms0)
        if (sfx ? ch.cur_sfx == sfx : !ch.music_flag)
            kill_channel(&ch);
    kesh_unlock_audio();
}

void kesh_stop_voleta_song(VoletaCart *cart)
{
    kesh_lock_audio();
    for (KeshMixChannel &ch : ms0)
        if (ch.music_flag && (!cart || ch.owner_cart == cart))
            kill_channel(&ch);
    kesh_unlock_audio();
}

void kesh_play_voleta_song(VoletaCart *cart, int pattern, int fade_ms)
{
    kesh_lock_audio();
    // This runs before the pattern checks, so a bad pattern still stops the cart's song.
    kesh_stop_voleta_song(cart);
    if (cart && pattern >= 0 && pattern < 64) {
        const int32_t *values = cart->music[pattern];
        const int32_t length = get_pattern_ticks_length(cart, values);
        if (length != 0) {
            kesh_state.patterns_played = 0;
            kesh_state.current_pattern = pattern;
            for (int i = 0; i < 4; i++) {
                const int32_t v = values[i];
                // A column value of 64 or more marks a silent column. Sfx 63 is still started to
                // set the channel up, then its cur_sfx is cleared, so the channel plays nothing
                // but still carries the pattern fields below. A negative value clamps to sfx 0 and
                // plays it.
                kesh_play_sfx_ex(&cart->sfx[std::clamp(v, 0, 63)], 0, 32, cart, 4 + i);
                KeshMixChannel &ch = ms0[4 + i];
                if (v >= 64)
                    ch.cur_sfx = nullptr;
                ch.music_flag = 1;
                ch.owner_cart = cart;
                ch.cur_pattern = pattern;
                ch.console_channel = i;
                // Every column gets the whole pattern's length in ticks.
                ch.ticks_left = length;
                ch.history_count = 0;
            }
            // A song always fades in from silence.
            fade_len = fade_ms;
            // With fade_len 0, the update jumps straight to 0x10000.
            fade_start_t = kesh_mixer_clock();
            fade0 = 0;
            fade1 = 0x10000;
            kesh_update_music_fading();
        }
    }
    kesh_unlock_audio();
}

int kesh_voleta_song_is_playing(VoletaCart *cart)
{
    kesh_lock_audio();
    int pattern = -1;
    for (const KeshMixChannel &ch : ms0)
        if (ch.music_flag && (!cart || ch.owner_cart == cart)) {
            // The first match in channel order decides; all four columns of one start share the
            // pattern.
            pattern = ch.cur_pattern;
            break;
        }
    kesh_unlock_audio();
    return pattern;
}

int kesh_any_sound_is_playing()
{
    kesh_lock_audio();
    int playing = 0;
    for (const KeshMixChannel &ch : ms0)
        if (ch.cur_sfx || ch.sound_item)
            playing = 1;
    kesh_unlock_audio();
    return playing;
}

int kesh_sfx_is_playing(VoletaSfx *sfx)
{
    kesh_lock_audio();
    int playing = 0;
    for (const KeshMixChannel &ch : ms0)
        if (sfx && ch.cur_sfx == sfx)
            playing = 1;
    kesh_unlock_audio();
    return playing;
}

