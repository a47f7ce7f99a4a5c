// Music sequencing.
#include "audio/sequence.h"

#include "audio/mixer.h"
#include "framework/kesh.h"
#include "record/cart.h"

#include <algorithm>

namespace {

enum { PATTERN_LOOP_START = 1, PATTERN_LOOP_BACK = 2, PATTERN_STOP = 4 };

// Counters that run for ever wrap around instead of overflowing.
inline void count_up(int32_t &counter)
{
    counter = (int32_t)((uint32_t)counter + 1);
}

// Whether a sound effect that neither loops nor has used up its ticks goes
// on after this tick; j is the next note.
bool sfx_goes_on(const KeshMixChannel *ch, int32_t j, int32_t speed)
{
    const VoletaSfx *sfx = ch->cur_sfx;
    if (j >= get_sfx_playable_notes(sfx))
        return false;
    for (int32_t n = std::max(j, 0); n < 32; n++)
        if (sfx->notes[n][NOTE_VOLUME] > 0)
            return true;
    if (j >= 0 && j < 31 && sfx->notes[j][NOTE_EFFECT] == 1)
        return true;
    // The reverb tail: 128 ticks past the last note.
    return ch->reverb_level != 0 && (int64_t)ch->sfx_pos < 32 * (int64_t)speed + 128;
}

// The pattern step of a music channel whose pattern has run its length.
void step_pattern(KeshMixChannel *ch)
{
    advanced_pattern = 1;
    VoletaCart *cart = ch->owner_cart;
    int32_t p = ch->cur_pattern;
    const int32_t flags = cart->pattern_flags[p];
    if (flags & PATTERN_STOP) {
        p = -1;
    } else if (flags & PATTERN_LOOP_BACK) {
        if (p != 0 && !(flags & PATTERN_LOOP_START)) {
            // Back to the nearest earlier loop start, or to pattern 0.
            int32_t q = p - 1;
            while (q > 0 && !(cart->pattern_flags[q] & PATTERN_LOOP_START))
                q--;
            p = q;
        }
    } else {
        p++;
    }
    ch->cur_pattern = p;
    kesh_state.current_pattern = p;

    if (p >= 0 && p < 64) {
        const int32_t *values = cart->music[p];
        const int32_t length = get_pattern_ticks_length(cart, values);
        // A pattern of length 0 would never end: the song stops there, as
        // it never starts on one.
        if (length > 0) {
            const int32_t v = values[ch->console_channel & 3];
            ch->cur_sfx = v >= 0 && v < 64 ? &cart->sfx[v] : nullptr;
            ch->sfx_pos = 0;
            ch->ticks_played = 0;
            ch->ticks_left = length;
            return;
        }
    }
    kill_channel(ch);
}

}  // namespace

int sfx_loops(const VoletaSfx *sfx)
{
    return !(sfx->loop_start & 0x80) && sfx->loop_start < sfx->loop_end;
}

int get_sfx_playable_notes(const VoletaSfx *sfx)
{
    if (sfx->loop_start & 0x80)
        return 0;
    if (sfx->loop_end != 0 || sfx->loop_start <= 0)
        return 32;
    return sfx->loop_start;
}

int get_pattern_ticks_length(const VoletaCart *cart, const int32_t *values)
{
    int longest = 0;
    for (int c = 0; c < 4; c++) {
        const int32_t v = values[c];
        if (v < 0 || v > 63)
            continue;
        const VoletaSfx *sfx = &cart->sfx[v];
        const int length = std::max(sfx->speed, 1) * get_sfx_playable_notes(sfx);
        if (!sfx_loops(sfx) && !(sfx->loop_start & 0x80))
            return length;
        longest = std::max(longest, length);
    }
    return longest;
}

void advance_sfx_channel(KeshMixChannel *ch)
{
    VoletaSfx *sfx = ch->cur_sfx;
    const int32_t speed = sfx ? std::max(sfx->speed, 1) : 1;
    const int32_t j = (int32_t)(((int64_t)ch->sfx_pos + 1) / speed);

    count_up(ch->sfx_pos);
    // A negative count is unlimited and stays as it is.
    if (ch->ticks_left >= 0)
        ch->ticks_left--;
    count_up(ch->inst_tick);
    count_up(ch->ticks_played);

    if (sfx && ch->may_loop && sfx_loops(sfx) &&
        (int64_t)ch->sfx_pos >= (int64_t)sfx->loop_end * speed)
        ch->sfx_pos = sfx->loop_start * speed;

    if (sfx && !ch->music_flag) {
        bool ends;
        if (ch->ticks_left == 0)
            ends = true;
        else if (sfx_loops(sfx))
            ends = false;
        else
            ends = !sfx_goes_on(ch, j, speed);
        if (ends)
            ch->cur_sfx = nullptr;
    }

    if (ch->owner_cart && ch->music_flag && ch->ticks_left == 0 && ch->cur_pattern >= 0 &&
        ch->cur_pattern < 64)
        step_pattern(ch);
}
