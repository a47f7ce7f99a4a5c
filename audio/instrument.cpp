// Custom and wavetable instruments.
#include "audio/instrument.h"

#include "audio/mixer.h"
#include "audio/sequence.h"
#include "record/cart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const VoletaSfx *instrument_of(const KeshMixChannel *ch, const int32_t *note)
{
    // The note's waveform picks the instrument, clamped so that only sfx 0-7 of the owner cart can
    // serve as one.
    return &ch->owner_cart->sfx[std::clamp(note[NOTE_WAVEFORM], 0, 7)];
}

bool is_wavetable(const VoletaSfx *sfx)
{
    return (sfx->loop_start & 0x80) != 0;
}

// Plays the wavetable sfx: waveform 8, an octave lower at an odd speed.
void use_wavetable(const VoletaSfx *sfx, KeshOscState *osc)
{
    osc->waveform = 8;
    // Pitches are semitones in 16.16, so 12 << 16 is one octave.
    if (sfx->speed & 1)
        osc->pitch -= 12 << 16;
    build_wavetable(sfx, osc->wavetable);
}

// The arpeggio's pitch at instrument tick c of note h.
int32_t arpeggio_pitch(const VoletaSfx *inst, int32_t effect, int64_t h, int64_t c)
{
    const bool slow_speed = inst->speed >= 9;
    // a is the number of instrument ticks per arpeggio step: 2 or 4 for effect 6, 4 or 8 for
    // effect 7, with the larger value at speed 9 and up. For example, effect 6 at speed 4 with c
    // 37 gives h 9, (37/2)%4 = 2, and note 8+2 = 10 of h's group of four.
    const int64_t a = effect == 6 ? (slow_speed ? 4 : 2) : (slow_speed ? 8 : 4);
    return inst->notes[(h & 0x1C) + (c / a) % 4][NOTE_PITCH];
}

// inst_tick as an instrument position, looped into the instrument's loop
// when it has one (the release does not apply to instruments).
int64_t instrument_position(KeshMixChannel *ch, const VoletaSfx *inst, int32_t s)
{
    int64_t c = (uint32_t)ch->inst_tick;
    // Example: speed 4 with loop 2..6 makes tick 24 wrap back to 8. The wrapped tick is stored, so
    // counting goes on from there.
    if (inst->loop_start < inst->loop_end && c >= (int64_t)s * inst->loop_end) {
        c = (int64_t)inst->loop_start * s;
        ch->inst_tick = (int32_t)c;
    }
    return c;
}

}  // namespace

int32_t get_sfx_inst_playable_ticks(const int32_t *note, const KeshMixChannel *ch)
{
    if (!ch->owner_cart)
        return 0;
    const VoletaSfx *inst = instrument_of(ch, note);
    if (is_wavetable(inst) || inst->loop_start >= inst->loop_end)
        return get_sfx_playable_notes(inst) * std::max(inst->speed, 1);
    return 1 << 24;
}

void apply_inst_restart_rule(KeshMixChannel *ch, int i)
{
    const int32_t *note = ch->cur_sfx->notes[i];
    const int32_t effect = note[NOTE_EFFECT];
    const bool played_out =
        (int64_t)(uint32_t)ch->inst_tick >= get_sfx_inst_playable_ticks(note, ch);
    // A note is fresh when the instrument has played out, or when it is not a slide (effect 1) and
    // is either note 0 or a new pitch.
    const bool fresh =
        played_out || (effect != 1 && (i == 0 || note[NOTE_PITCH] != ch->prev_pitch));
    const bool changed = note[NOTE_WAVEFORM] != ch->prev_waveform;
    bool restart;
    // A fresh note restarts unless it has effect 3 on the same waveform. A held note restarts only
    // for effect 3, effect 4 or a new waveform.
    if (fresh)
        restart = effect != 3 || changed;
    else
        restart = effect == 3 || effect == 4 || changed;
    if (restart)
        ch->inst_tick = 0;
}

void build_wavetable(const VoletaSfx *sfx, int32_t *table)
{
    for (int j = 0; j < 32; j++) {
        const int32_t *n = sfx->notes[j];
        // Packs the note back into two bytes. The first is the pitch ORed with waveform bits 0-1
        // at bits 6-7. The second holds waveform bit 2, volume in bits 1-3, effect in bits 4-6 and
        // bit 7 of the custom value.
        const int32_t lo = n[NOTE_PITCH] | ((n[NOTE_WAVEFORM] & 3) << 6);
        const int32_t hi = ((n[NOTE_WAVEFORM] >> 2) & 1) | ((n[NOTE_VOLUME] << 1) & 0x0E) |
                           ((n[NOTE_EFFECT] << 4) & 0x70) | (n[NOTE_CUSTOM] & 0x80);
        // A signed byte times 128 gives samples from -16384 to 16256.
        table[2 * j] = (int8_t)(uint8_t)lo * 128;
        table[2 * j + 1] = (int8_t)(uint8_t)hi * 128;
    }
}

void apply_meta_instrument(KeshMixChannel *ch, const int32_t *note, KeshOscState *osc)
{
    if (!ch->owner_cart)
        return;
    const VoletaSfx *inst = instrument_of(ch, note);
    osc->inst_filter = inst->filter_bits;
    if (is_wavetable(inst)) {
        use_wavetable(inst, osc);
        osc->inst_effect = 0;
        return;
    }

    const int32_t s = std::max(inst->speed, 1);
    const int64_t c = instrument_position(ch, inst, s);
    const int64_t h = c / s;
    // Past note 31, or past the instrument's playable notes, the tick is silent.
    if (h > 31 || h >= get_sfx_playable_notes(inst)) {
        osc->tick_volume = 0;
        osc->waveform = 0;
        return;
    }
    const int32_t *n = inst->notes[h];
    const int32_t tt = (int32_t)(c % s), rr = s - tt;
    const int32_t n_pitch = n[NOTE_PITCH], n_volume = n[NOTE_VOLUME];
    const int32_t n_effect = n[NOTE_EFFECT];
    // The note's last tick records it as the one that last finished; a
    // slide reads that record afterwards.
    if (tt == s - 1) {
        ch->inst_prev_pitch = n_pitch;
        ch->inst_prev_volume = n_volume;
        ch->inst_prev_waveform = n[NOTE_WAVEFORM];
    }
    // Source of a slide: pitch 24 at the note's own volume on note 0.
    const int32_t from_pitch = h == 0 ? 24 << 16 : ch->inst_prev_pitch << 16;
    const int32_t from_volume = h == 0 ? n_volume << 8 : ch->inst_prev_volume << 8;

    int32_t p = n_pitch << 16, v = n_volume << 8;
    switch (n_effect) {
    case 1:
        // A slide blends from the previous instrument note. With s 4 and tt 1, the result is a
        // quarter of the new value and three quarters of the old.
        v = (v * tt + rr * from_volume) / s;
        p = (rr * from_pitch + n_pitch * 65536 * tt) / s;
        break;
    case 3:
        // drop_factor falls from 256 at tt 0 to 256/s on the note's last tick.
        osc->drop_factor = rr * 256 / s;
        break;
    case 4:
        v = v * tt / s;
        break;
    case 5:
        v = rr * v / s;
        break;
    case 6:
    case 7:
        p = arpeggio_pitch(inst, n_effect, h, c) << 16;
        break;
    default:
        break;
    }

    osc->waveform = n[NOTE_WAVEFORM];
    if (n[NOTE_CUSTOM]) {
        // One level of nesting: only a wavetable is played from here.
        const VoletaSfx *nested = instrument_of(ch, n);
        if (is_wavetable(nested)) {
            osc->inst_filter = nested->filter_bits;
            use_wavetable(nested, osc);
        }
    }
    osc->inst_effect = n_effect;
    // The instrument pitch counts relative to 24: pitch 24 keeps the outer note's pitch, and 36
    // raises it by an octave.
    osc->pitch = osc->pitch + p - (24 << 16);
    osc->noise_pitch += n_pitch - 24;
    osc->spike_volume = v * 7 / std::max(n_volume, 1);
    // 1792 is volume 7 times 256. An instrument note at volume 7 without an envelope leaves
    // tick_volume as it is, while volume 3 scales it by 768/1792.
    osc->tick_volume = v * osc->tick_volume / 1792;
}

int32_t *generate_sfx_inst_note(KeshMixChannel *ch, int32_t *note, int pitch)
{
    if (!ch->owner_cart) {
        std::printf("no cart!\n");
        return note;
    }
    // Two slots are alternated by sfx_pos parity, so the slot handed out for the previous position
    // is left intact.
    int32_t *slot = ch->inst_notes[ch->sfx_pos & 1];
    std::memset(slot, 0, sizeof ch->inst_notes[0]);
    const VoletaSfx *inst = instrument_of(ch, note);
    const int32_t s = std::max(inst->speed, 1);
    const int64_t c = instrument_position(ch, inst, s);
    const int64_t h = c / s;
    if (h > 31)
        return slot;
    const int32_t *n = inst->notes[h];
    const int32_t tt = (int32_t)(c % s);
    std::memcpy(slot, n, sizeof ch->inst_notes[0]);
    const int32_t effect = n[NOTE_EFFECT];
    const int32_t own = effect == 6 || effect == 7 ? arpeggio_pitch(inst, effect, h, c)
                                                   : n[NOTE_PITCH];
    slot[NOTE_PITCH] = pitch + own - 24;
    int32_t f = 256;
    if (effect == 4)
        f = ((tt + 1) * 256) / s;
    else if (effect == 5)
        f = ((s - tt) * 256) / s;
    // f is a 256-based envelope factor, and the product multiplies in both the instrument's volume
    // and the outer note's volume.
    slot[NOTE_VOLUME] = f * slot[NOTE_VOLUME] * note[NOTE_VOLUME];
    return slot;
}
