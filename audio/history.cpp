// Playback queries and the mixer's per-tick history.
#include "audio/history.h"

#include "audio/audio.h"
#include "audio/control.h"
#include "audio/mixer.h"
#include "framework/extras/xm_player.h"
#include "framework/kesh.h"
#include "framework/platform/video.h"
#include "framework/text.h"
#include "record/cart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The single record that every kesh_get_voleta_mixer_state call returns; the next call overwrites
// it.
KeshMixerState hist0;

int32_t sfx_speed(const VoletaSfx *sfx)
{
    // A speed of 0 or less counts as 1, so the note division never divides by zero.
    return std::max(sfx->speed, 1);
}

// The music channel with an sfx that has played the most ticks (ties: the
// later channel), or -1.
int leading_music_channel()
{
    int best = -1;
    for (int c = 0; c < 16; c++) {
        const KeshMixChannel &ch = ms0[c];
        // The >= lets a later channel with equal ticks take over.
        if (ch.cur_sfx && ch.music_flag &&
            (best < 0 || ch.ticks_played >= ms0[best].ticks_played))
            best = c;
    }
    return best;
}

// The record of the channel's history for time_ms: the predicted block
// start maps to the first record, one block later to the last.
void aligned_record(const KeshMixChannel &ch, int time_ms)
{
    const int32_t n = ch.history_count;
    if (n <= 0)
        return;
    // These are the mixer's defaults for an unopened device: 22050 Hz mono.
    const int64_t rate = kesh_state.requested_rate ? kesh_state.requested_rate : 22050;
    const int64_t channels = kesh_state.requested_channels ? kesh_state.requested_channels : 1;
    // This is the length of the last rendered block. For example, 1024 bytes of mono 16-bit audio
    // is 512 samples, and 512*1000/22050 gives 23 ms. It is at least 1, so the division below
    // cannot divide by zero.
    const int64_t block_ms =
        std::max<int64_t>((last_callback_len / (2 * channels)) * 1000 / rate, 1);
    // In 64 bits: hours after the block the product passes 32.
    const int64_t d = std::max<int64_t>((int64_t)time_ms - ch.block_start, 0);
    // Spreads the block's records over its length. With 4 records and block_ms 23, a time 10 ms
    // after block_start gives 10*3/23 = 1. Times before the start give record 0; times 23 ms or
    // later give the last record.
    const int64_t index = std::clamp<int64_t>(d * (n - 1) / block_ms, 0, n - 1);
    hist0 = ch.history[index];
}

}  // namespace

void add_mixer_state_history_record(KeshMixChannel *ch)
{
    // The array holds 64 records, so later ticks of the block go unrecorded.
    if (ch->history_count >= 64)
        return;
    KeshMixerState &r = ch->history[ch->history_count++];
    r.sfx_pos = ch->sfx_pos;
    r.ticks_played = ch->ticks_played;
    r.sfx = ch->cur_sfx;
    r.note = ch->cur_sfx ? ch->sfx_pos / sfx_speed(ch->cur_sfx) : 0;
    r.pattern = ch->cur_pattern;
    r.patterns_played = kesh_state.patterns_played;
}

KeshMixerState *kesh_get_voleta_mixer_state(int channel, int time_ms)
{
    kesh_lock_audio();
    // Cleared first so that an unknown channel, or -1 with no leading channel, yields a zero
    // record.
    std::memset(&hist0, 0, sizeof hist0);
    if (channel == -1)
        channel = leading_music_channel();
    if (channel >= 0 && channel < 16)
        aligned_record(ms0[channel], time_ms);
    kesh_unlock_audio();
    return &hist0;
}

VoletaSfx *kesh_get_voleta_channel_sfx(int channel)
{
    kesh_lock_audio();
    VoletaSfx *sfx = channel >= 0 && channel < 16 ? ms0[channel].cur_sfx : nullptr;
    kesh_unlock_audio();
    return sfx;
}

int kesh_get_sfx_playing_note(VoletaSfx *sfx)
{
    int note = -1;
    kesh_lock_audio();
    for (const KeshMixChannel &ch : ms0)
        if (sfx && ch.cur_sfx == sfx) {
            // The first channel in order that plays sfx decides the note.
            note = ch.sfx_pos / sfx_speed(sfx);
            break;
        }
    kesh_unlock_audio();
    return note;
}

int kesh_get_voleta_song_ticks()
{
    int ticks = 0;
    kesh_lock_audio();
    for (const KeshMixChannel &ch : ms0)
        if (ch.cur_sfx && ch.music_flag)
            ticks = std::max(ticks, (int)ch.sfx_pos);
    kesh_unlock_audio();
    return ticks;
}

int kesh_music_is_playing()
{
    int playing = 0;
    kesh_lock_audio();
    const KeshMixChannel *first = nullptr;
    for (const KeshMixChannel &ch : ms0)
        if (ch.music_flag && ch.owner_cart) {
            first = &ch;
            break;
        }
    // Console songs take precedence. Tracker music counts only with a module loaded and a fade
    // that is not resting at silence.
    if (first && first->cur_pattern != -1)
        playing = 1;
    else if (kesh_current_music && ps0.module && (fade1 != 0 || fade_vol != 0))
        playing = ps0.active ? 1 : 0;
    kesh_unlock_audio();
    return playing;
}

int kesh_music_get_fading_state()
{
    // kesh_music_is_playing takes the lock itself, so it is asked before locking here.
    if (!kesh_music_is_playing())
        return 0;
    kesh_lock_audio();
    int state = 0;
    // Fading in means a non-zero target not yet reached; fading out means a silent target with
    // volume left.
    if (fade1 > 0 && fade_vol < fade1)
        state = 1;
    else if (fade1 == 0 && fade_vol > 0)
        state = 2;
    kesh_unlock_audio();
    return state;
}

void debug_voleta_channels()
{
    char line[64];
    for (int c = 0; c < 16; c++) {
        const KeshMixChannel &ch = ms0[c];
        std::snprintf(line, sizeof line, "chan %d %c %c %d", c, channel_busy(ch) ? 'P' : '-',
                      ch.music_flag ? 'S' : '-', ch.ticks_left);
        // Each channel gets one 8-pixel row, starting from the top of the page.
        kesh_draw_text(kesh_back_page, line, kesh_font2, 0, 8 * c);
    }
}
