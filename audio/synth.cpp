// Voice synthesis. Every formula is evaluated left to right in 32-bit
// integers, truncating at each division, as the sound of existing carts
// depends on it: do not reorder products and quotients.
#include "audio/synth.h"

#include "audio/control.h"
#include "audio/instrument.h"
#include "audio/mixer.h"
#include "audio/sequence.h"
#include "framework/disk.h"
#include "framework/math.h"
#include "record/cart.h"

#include <algorithm>
#include <cstring>

namespace {

// Hz of the twelve semitones from pitch 36, and of pitch 48.
const int32_t note_dx[13] = {523, 554, 587, 622, 659, 698, 740, 784, 831, 880, 932, 984, 1046};

// The crossfade source: the previous state's first 64 samples.
int16_t ramp_buf[64];

// Vibrato factors over (sfx_pos >> 1) & 7: both effects, and one of them.
const int32_t vibrato_wide[8] = {128, 130, 132, 130, 128, 126, 124, 126};
// Steps are scaled by factor >> 7, so 128 leaves a step as it is. The narrow table bends it by at
// most 2/128 and the wide one by 4/128.
const int32_t vibrato_narrow[8] = {128, 129, 130, 129, 128, 127, 126, 127};

// A triangle over a 16-bit phase. It is -12288 at x = 0, rises to 12288 at 0x8000 and falls back
// to -12287 at 0xFFFF.
inline int32_t tri(int32_t x)
{
    return x < 0x8000 ? (3 * x - 0xC000) / 4 : (0x24000 - 3 * x) / 4;
}

// The tilted saw, turning at 0xE000.
inline int32_t tilt(int32_t x)
{
    // Rises from 0 to about 24572 over the first 7/8 of the phase and falls back to 0 over the
    // last 1/8. Callers subtract 12286 to centre it.
    return x < 0xE000 ? x * 24572 / 0xE000 : (0xFFFF - x) * 24572 / 8192;
}

// The tilted saw with buzz, turning at 0xF000.
inline int32_t tilt_buzz(int32_t x)
{
    // Same peak as tilt, but the fall takes only the last 1/16 of the phase.
    return x < 0xF000 ? x * 24572 / 61440 : (0xFFFF - x) * 24572 / 4096;
}

inline int32_t tri_wave(int32_t x, int buzz)
{
    // With buzz this is three quarters triangle and one quarter tilted saw, centred by 12286.
    return buzz ? (3 * tri(x) + tilt(x) - 12286) / 4 : tri(x);
}

// Linear interpolation in a 64-entry table: the top 6 bits pick an entry and the low 10 bits
// weight the next one, wrapping from 63 to 0. For x = 0x0600, j is 1 and the weight 512 gives the
// midpoint of t[1] and t[2].
inline int32_t wavetable_value(const int32_t *t, int32_t x)
{
    int32_t j = x >> 10;
    return (t[j] * 1024 + (t[(j + 1) & 63] - t[j]) * (x & 0x3FF)) >> 10;
}

// The oscillator loop: out = h * (A + B / 2) / 3072 per sample, where
// wave(c, e, y) gives A + B / 2 from the first phase c, the second phase e
// and the second oscillator's reading y (2e with detune 2).
template <typename Wave>
void osc_loop(KeshOscState *osc, int16_t *buf, int n, int32_t h, int32_t &c, int32_t &e,
              Wave wave)
{
    const int32_t step = osc->step, step2 = osc->step2;
    // With detune 2 the second oscillator reads twice its phase, an octave up.
    const int shift = osc->detune == 2 ? 1 : 0;
    for (int j = 0; j < n; j++) {
        // h is 3/2 of the tick volume, so the net gain is tick volume / 2048. Volume 7 (1792) and
        // a reading of 12288 give 2688 * 12288 / 3072 = 10752.
        buf[j] = clamp16(h * wave(c, e, e << shift) / 3072);
        c = (c + step) & 0xFFFF;
        e = (e + step2) & 0x1FFFF;
    }
}

// A new random value is drawn every period samples. hold_noise 1 keeps it flat for the period;
// otherwise the output glides linearly from the held value to the next one.
void held_noise(KeshOscState *osc, int16_t *buf, int n, int32_t h)
{
    int32_t p = osc->pitch >> 16;
    // The period in samples falls as the pitch rises: pitch 40 gives 24, 0 gives 64 and -10 gives
    // 104. From 64 up, the value changes every sample.
    int32_t period = p >= 64 ? 1 : p >= 1 ? 64 - p : (64 - p) * 4 - 192;
    for (int j = 0; j < n; j++) {
        int32_t count = osc->hold_count;
        int32_t out;
        if (count == 0) {
            // The old next value becomes the held one, so a glide always heads for a value already
            // drawn.
            osc->held_value = osc->next_value;
            osc->next_value = (int32_t)kesh_random(12286) - 6143;
            out = h * osc->held_value / 2048;
        } else if (osc->hold_noise == 1) {
            out = h * osc->held_value / 2048;
        } else {
            // A count left above a new, shorter period by the previous tick
            // makes the first product negative and large: 64 bits.
            int64_t a = (int64_t)h * (period - count) / period * osc->held_value;
            int64_t b = (int64_t)h * count / period * osc->next_value;
            out = (int32_t)((a + b) / 2048);
        }
        buf[j] = clamp16(out);
        // With period 1 the count stays 0 and every sample draws.
        osc->hold_count = (count + 1) % period;
    }
}

// A random walk kept within ±6143. Spread sets its stride from the step; when not buzzing, spikes
// fire where a hash of c falls under spike_limit.
void brown_noise(KeshOscState *osc, int16_t *buf, int n, int32_t h, int32_t &c)
{
    const int32_t step = osc->step;
    // Steps under 50 give a negative spread, clamped to no walk. Step 60 gives 612 and step 100
    // gives 1920.
    int32_t spread = step < 79 ? step * 60 - 2988 : (step + 140) * 8;
    spread = std::max(spread, 0);
    const int32_t spike = osc->buzz ? 0 : osc->spike_volume;
    const int32_t spike_limit = (step + 500) / 3;
    int32_t gain = 80;
    // From pitch 48 the gain falls with pitch: 48 gives 2048 / 64 + 48 = 80, matching the default,
    // and 112 gives 64, which holds from 113 on.
    if (osc->noise_pitch >= 48) {
        gain = 2048 / (osc->noise_pitch + 16);
        gain = gain < 16 ? 64 : gain + 48;
    }
    int32_t level = osc->noise_level;
    for (int j = 0; j < n; j++) {
        // The walk moves only on every second sample.
        osc->noise_toggle ^= 1;
        if (osc->noise_toggle)
            level += (int32_t)kesh_random((uint32_t)spread) - (spread >> 1);
        // The product reaches about 4.3e9; its low 13 bits are the same in
        // unsigned arithmetic.
        if (spike && (((uint32_t)c + 101) * ((uint32_t)c + 317) & 0x1FFF) < (uint32_t)spike_limit)
            level += spike * ((int32_t)kesh_random(12286) - 6143) / 1792;
        // The sample is written from the level before the clamp below, which bounds the walk for
        // later samples.
        buf[j] = clamp16((level >> 6) * gain * h / 2048);
        level = std::clamp(level, -6143, 6143);
        c = (c + step) & 0xFFFF;
    }
    osc->noise_level = level;
}

}  // namespace

int32_t get_dx_for_note_fine(int32_t pitch)
{
    // pitch is 16.16 in semitones. note_dx holds the octave from 36 at 22050 samples a second, so
    // pitch 36 gives 65536 * 523 / 22050 = 1554.
    int32_t n = pitch >> 16;
    int32_t s = ((n % 12) + 12) % 12;
    // Division truncates toward zero, so octave 0 spans pitches -59 to -37. Each octave below 7
    // halves v once, stopping at 0.
    int32_t o = (n + 48) / 12;
    int32_t f = pitch & 0xFFFF;
    // The fraction interpolates between neighbouring semitones: 36 plus 0x8000 gives 32768 * 1077
    // / 22050 = 1600.
    int32_t v = (f * note_dx[s + 1] + (65536 - f) * note_dx[s]) / 22050;
    if (o <= 6) {
        for (int k = 0; k < 7 - o && v; k++)
            v /= 2;
    } else if (o > 7) {
        // Past 16 octaves up every step is clamped anyway.
        v = o - 7 > 16 ? 32768 : v << (o - 7);
    }
    // The clamp lifts the lowest pitches, halved to 0, back to 8.
    return std::clamp(v, 8, 32768);
}

int32_t get_dx_for_note(int note)
{
    int32_t s = ((note % 12) + 12) % 12;
    int32_t o = (note + 48) / 12;
    int32_t v = 65536 * note_dx[s] / 22050;
    if (o <= 6) {
        for (int k = 0; k < 7 - o && v; k++)
            v /= 2;
    } else if (o > 7) {
        // Past 16 octaves up this gives 0, where the fine version gives 32768.
        v = o - 7 > 16 ? 0 : v << (o - 7);
    }
    return v;
}

// Two bumps per period. The first half is a triangle from -8192 up to 8192 at 0x4000; the second
// repeats it at two thirds height, peaking at 2730 at 0xC000.
int32_t inst5(int32_t x)
{
    if (x < 0x8000)
        return (x & 0x4000 ? 0x8000 - x : x) - 8192;
    return ((x & 0x4000 ? 0x10000 - x : x - 0x8000) * 2) / 3 - 8192;
}

void calculate_osc_state(KeshMixChannel *ch, KeshOscState *osc)
{
    const VoletaSfx *sfx = ch->cur_sfx;
    const int32_t speed = sfx ? std::max(sfx->speed, 1) : 1;
    const int32_t pos = ch->sfx_pos;
    // i is the note, t the tick within it and r the ticks left. Speed 16 at pos 37 gives note 2,
    // tick 5, 11 left.
    const int32_t i = pos / speed, t = pos % speed, r = speed - t;
    if (!sfx || pos < 0 || i > 31) {
        osc->tick_volume = 0;
        osc->waveform = 0;
        osc->step = 0;
        return;
    }
    const int32_t *note = sfx->notes[i];
    const int32_t pitch = note[NOTE_PITCH], volume = note[NOTE_VOLUME];
    const int32_t effect = note[NOTE_EFFECT];
    const bool custom = note[NOTE_CUSTOM] != 0;
    osc->waveform = osc->note_waveform = note[NOTE_WAVEFORM];
    osc->note_pitch = pitch;
    osc->note_volume = volume;
    osc->pitch = pitch << 16;
    osc->tick_volume = volume << 8;

    switch (effect) {
    case 1: {  // slide from the previous note (note 0: from pitch 24)
        int32_t from_pitch = i == 0 ? 24 : ch->prev_pitch;
        int32_t from_volume = i == 0 ? volume << 8 : ch->prev_volume << 8;
        // A linear glide over the note, in 16.16: at speed 4, tick 1 is three quarters the
        // previous pitch and one quarter the new.
        osc->pitch = (r * (from_pitch << 16) + t * (pitch << 16)) / speed;
        osc->tick_volume = (t * (volume << 8) + r * from_volume) / speed;
        break;
    }
    case 4:
        // Fades in from 0 on the first tick; effect 5 fades out from full.
        osc->tick_volume = osc->tick_volume * t / speed;
        break;
    case 5:
        osc->tick_volume = r * osc->tick_volume / speed;
        break;
    case 6:
    case 7: {  // the pitch of note number (i & 0x1C) + (pos / a) % 4
        // a is the ticks per arpeggio note, doubled for speeds of 9 and up and for effect 7.
        int32_t a = effect == 6 ? (sfx->speed < 9 ? 2 : 4) : (sfx->speed < 9 ? 4 : 8);
        // Cycles through the group of four notes holding i: note 6 plays notes 4 to 7.
        osc->pitch = sfx->notes[(i & 0x1C) + (pos / a) % 4][NOTE_PITCH] << 16;
        break;
    }
    default:
        break;
    }

    // The spike level takes the volume after the note effects but before the music fade and the
    // detune boost below.
    osc->spike_volume = osc->tick_volume;
    // Zeroed here so a plain note leaves both at 0.
    osc->inst_effect = 0;
    osc->inst_filter = 0;
    // Noise uses the written pitch, untouched by slide, arpeggio or the octave register.
    osc->noise_pitch = pitch;
    if (custom) {
        // The restart rule runs only on a note's first tick.
        if (t == 0)
            apply_inst_restart_rule(ch, i);
        apply_meta_instrument(ch, note, osc);
    } else {
        ch->inst_tick = 0;
    }

    // Bit 4 + k of register 0 drops this channel's pitch an octave before the step is taken.
    const int k = ch->console_channel & 3;
    if (audio_register(0) & (16 << k))
        osc->pitch -= 12 << 16;
    osc->step = get_dx_for_note_fine(osc->pitch);

    if (effect == 2 || osc->inst_effect == 2) {
        // Narrow when only one of the note and the instrument asks for vibrato, wide when both do.
        const int32_t *f = effect == 2 && osc->inst_effect == 2 ? vibrato_wide : vibrato_narrow;
        osc->step = (osc->step * f[(pos >> 1) & 7]) >> 7;
    }
    if (effect == 3) {
        const VoletaCart *cart = ch->owner_cart;
        // For custom notes the drop applies only when bit 0x80 of loop_start is set in the cart
        // sfx numbered by the waveform, clamped to 0..7.
        bool wavetable = custom && cart &&
                         (cart->sfx[std::clamp(note[NOTE_WAVEFORM], 0, 7)].loop_start & 0x80);
        if (!custom || wavetable)
            osc->step = r * osc->step / speed;
    }
    if (osc->inst_effect == 3)
        osc->step = osc->step * osc->drop_factor / 256;
    if (ch->music_flag) {
        // Each scaling truncates in turn; with both values at 256 the volume is unchanged.
        int32_t fade = shared_load(fade_vol) >> 8;
        osc->tick_volume = (fade * osc->tick_volume / 256) * shared_load(cconfig.music_volume) / 256;
    }

    const int32_t f = sfx->filter_bits, g = osc->inst_filter;
    // The larger detune and reverb of the sfx and the instrument win. Buzz and hold are set if
    // either asks.
    osc->detune = std::max(filter_detune(g), filter_detune(f));
    osc->buzz = (f | g) & 4 ? 1 : 0;
    osc->hold_noise = (f | g) & 2 ? 1 : 0;
    // Held noise with lowpass_k above 11 switches to the gliding mode and resets lowpass_k.
    if (osc->waveform == 6 && osc->hold_noise && ch->lowpass_k > 11) {
        osc->hold_noise = 2;
        ch->lowpass_k = 0;
    }

    if (osc->detune == 0) {
        // Without detune, only waveform 7 runs its second oscillator slower, by 2/256, so the two
        // beat slowly.
        osc->step2 = osc->waveform == 7 ? osc->step * 254 / 256 : osc->step;
    } else {
        int32_t factor = 255;
        // Detune 2 on waveform 0 puts the second oscillator at 384/256, a fifth up: step 1554
        // becomes 2331.
        if (osc->waveform == 0)
            factor = osc->detune == 1 ? 193 : 384;
        else if (osc->waveform == 7)
            factor = osc->detune == 1 ? 250 : 508;
        osc->step2 = osc->step * factor / 256;
        // Detuned waveforms 0 to 5 get a quarter more volume; noise and wavetables do not.
        if (osc->waveform <= 5)
            osc->tick_volume = osc->tick_volume * 5 / 4;
    }

    osc->reverb = std::max(filter_reverb(g), filter_reverb(f));
    const int32_t reverb_bits = audio_register(1);
    // Bit k of register 1 forces reverb 2; bit 4 + k raises it to at least 1.
    if (reverb_bits & (1 << k))
        osc->reverb = 2;
    else if (reverb_bits & (16 << k))
        osc->reverb = std::max(osc->reverb, 1);
}

void mix_osc_tick_new(KeshOscState *osc, int16_t *buf, int n, KeshMixChannel *ch)
{
    // Silent only with no volume and no reverb left on the channel; phase2 keeps its value.
    if (osc->tick_volume == 0 && ch->reverb_level == 0) {
        osc->phase = 0;
        std::memset(buf, 0, (size_t)n * sizeof *buf);
        return;
    }
    int32_t c = osc->phase, e = osc->phase2;
    // Equal steps lock the second oscillator to the first one's phase.
    if (osc->step == osc->step2)
        e = c;
    const int32_t h = osc->tick_volume * 3 / 2;
    const int buzz = osc->buzz;
    switch (osc->waveform) {
    case 0:
    case 7:  // the second triangle reads e itself, never doubled
        osc_loop(osc, buf, n, h, c, e, [buzz](int32_t x, int32_t e2, int32_t) {
            return tri_wave(x, buzz) + tri_wave(e2 & 0xFFFF, buzz) / 2;
        });
        break;
    case 1:
        if (buzz)
            osc_loop(osc, buf, n, h, c, e, [](int32_t x, int32_t, int32_t y) {
                return tilt_buzz(x) - 12286 + (tilt_buzz(y & 0xFFFF) - 12286) / 2;
            });
        else
            osc_loop(osc, buf, n, h, c, e, [](int32_t x, int32_t, int32_t y) {
                return tilt(x) - 12286 + (tilt(y & 0xFFFF) - 12286) / 2;
            });
        break;
    case 2:
        if (buzz)
            osc_loop(osc, buf, n, h, c, e, [](int32_t x, int32_t, int32_t y) {
                int32_t a = ((x / 2 - 0x8000) / 4 + (x - 0x8000) / 4) / 2;
                int32_t b = ((y / 2 - 0x8000) / 4 + ((y & 0xFFFF) - 0x8000) / 4) / 2;
                return a + b / 2;
            });
        else
            osc_loop(osc, buf, n, h, c, e, [](int32_t x, int32_t, int32_t y) {
                return (x - 0x8000) / 4 + ((y & 0xFFFF) - 0x8000) / 4 / 2;
            });
        break;
    case 3:
    case 4: {
        // The edge sets the duty: 0x8000 is half low and 0xB000 about 69% low. Buzz moves each
        // edge later.
        int32_t edge = osc->waveform == 3 ? (buzz ? 0x9800 : 0x8000) : (buzz ? 0xC800 : 0xB000);
        osc_loop(osc, buf, n, h, c, e, [edge](int32_t x, int32_t, int32_t y) {
            return (x < edge ? -6143 : 6143) + ((y & 0xFFFF) < edge ? -6143 : 6143) / 2;
        });
        break;
    }
    case 5:
        if (buzz)
            osc_loop(osc, buf, n, h, c, e, [](int32_t x, int32_t, int32_t y) {
                // With buzz the second oscillator is a ±3071 square, halved.
                return inst5(x) + ((y & 0xFFFF) >= 0x8000 ? 3071 : -3071) / 2;
            });
        else
            osc_loop(osc, buf, n, h, c, e,
                     [](int32_t x, int32_t, int32_t y) { return inst5(x) + inst5(y & 0xFFFF) / 2; });
        break;
    case 6:
        // Only brown noise moves c; the second phase is left as it was.
        if (osc->hold_noise)
            held_noise(osc, buf, n, h);
        else
            brown_noise(osc, buf, n, h, c);
        break;
    case 8: {
        const int32_t *table = osc->wavetable;
        osc_loop(osc, buf, n, h, c, e, [table](int32_t x, int32_t, int32_t y) {
            return wavetable_value(table, x) + wavetable_value(table, y & 0xFFFF) / 2;
        });
        break;
    }
    default:
        // Unknown waveforms give silence and keep the phases.
        std::memset(buf, 0, (size_t)n * sizeof *buf);
        break;
    }
    if (osc->reverb == 1 || osc->reverb == 2) {
        // The tick finished 2 or 4 ticks before this one.
        const int16_t *ring = ch->reverb_ring[(ch->ring_index - 2 * osc->reverb + 8) & 7];
        // Adds half of the older tick to each sample. The ring holds eight ticks, and + 8 keeps
        // the index positive before the mask.
        for (int j = 0; j < n; j++)
            buf[j] = clamp16((buf[j] * 4 + ring[j] * 2) / 4);
    }
    osc->phase = c;
    osc->phase2 = e;
}

void mix_sfx_tick(KeshMixChannel *ch, int16_t *tick)
{
    // Samples past the rendered ones stay 0.
    std::memset(tick, 0, KESH_TICK_SAMPLES * sizeof *tick);
    KeshOscState *osc = &ch->osc;
    if (ch->cur_sfx) {
        // Copied before the new state is computed. It has the same phases the new state starts
        // from, so both voices start in step.
        const KeshOscState previous = *osc;
        // On a note's first tick, the outgoing note becomes the slide source.
        if (ch->sfx_pos % std::max(ch->cur_sfx->speed, 1) == 0) {
            ch->prev_waveform = osc->note_waveform;
            ch->prev_pitch = osc->note_pitch;
            ch->prev_volume = osc->note_volume;
        }
        calculate_osc_state(ch, osc);
        mix_osc_tick_new(osc, tick, KESH_TICK_SAMPLES, ch);
        KeshOscState fading = previous;
        std::memset(ramp_buf, 0, sizeof ramp_buf);
        // The copy is rendered and then dropped, so the previous state's phase advance is lost;
        // reverb applies to it too.
        mix_osc_tick_new(&fading, ramp_buf, 64, ch);
        // A 64-sample linear crossfade: sample 0 is all previous, sample 32 half each. The tick
        // must hold at least 64 samples.
        for (int j = 0; j < 64; j++)
            tick[j] = clamp16((tick[j] * j + ramp_buf[j] * (64 - j)) / 64);
    } else if (osc->step && osc->tick_volume) {
        mix_osc_tick_new(osc, tick, 64, ch);
        for (int j = 0; j < 64; j++)
            tick[j] = clamp16(tick[j] * (64 - j) / 64);
        osc->tick_volume = 0;
        ch->inst_tick = 0;
    }
    // The channel moves on every tick, sounding or not.
    advance_sfx_channel(ch);
}
