// The tracker module player.
#include "framework/extras/xm_player.h"

#include "framework/extras/xm_module.h"
#include "framework/math.h"
#include "framework/mem.h"
#include "framework/sound_item.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Amiga periods: 12 notes x 8 finetune steps.
const uint32_t ptab[96] = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814,
    808, 802, 796, 791, 785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725,
    720, 715, 709, 704, 699, 694, 689, 684, 678, 675, 670, 665, 660, 655, 651, 646,
    640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592, 588, 584, 580, 575,
    570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513,
    508, 505, 502, 498, 494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457,
};

int32_t clamp32(int64_t v)
{
    return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

int16_t clamp16(int64_t v)
{
    return (int16_t)std::clamp<int64_t>(v, -32768, 32767);
}

// Clamped because the playstate holds 16 channel records: 0-7 play and 8-15 are their shadows, so
// a header count above 8 would reach the shadows.
int channel_count(const KeshXmModule *m)
{
    return std::clamp(m->num_channels, 0, 8);
}

// The instrument of a channel, or null when it has none the module holds.
KeshXmInstrument *channel_instrument(KeshXmPlaystate *ps, const KeshXmChannel *ch)
{
    KeshXmModule *m = ps->module;
    // Instrument 0 and numbers past num_instruments count as none, so record 0 of the instruments
    // array is never returned and callers fall back to silence.
    if (!m || !m->instruments || ch->instrument < 1 || ch->instrument > m->num_instruments)
        return nullptr;
    return &m->instruments[ch->instrument];
}

// The pattern at the current song position; null for one the module does
// not hold (played as 64 empty rows).
const KeshXmPattern *current_pattern(KeshXmPlaystate *ps)
{
    KeshXmModule *m = ps->module;
    if (ps->order_pos < 0 || ps->order_pos > 255 || !m->patterns)
        return nullptr;
    int p = m->order[ps->order_pos];
    return p < m->num_patterns ? &m->patterns[p] : nullptr;
}

int current_rows(KeshXmPlaystate *ps)
{
    const KeshXmPattern *p = current_pattern(ps);
    return p ? p->rows : 64;
}

// After unify_note_identity, fine lies in 0..255, so the pitch is note + fine/256. Rising, the
// target is reached once note >= target. Falling, the pitch is at or below the target only when
// note < target, or note == target with fine 0. With note == target and fine 128 the pitch is
// still half a semitone above, so it keeps sliding.
void snap_portamento(KeshXmChannel *ch, bool rising)
{
    if (rising ? ch->note >= ch->porta_target
               : ch->note < ch->porta_target || (ch->note == ch->porta_target && ch->fine == 0)) {
        ch->note = ch->porta_target;
        ch->fine = 0;
    }
}

}  // namespace

int get_delta(int note, int fine)
{
    // For note 10 and fine -16, fine >> 8 is -1 and fine & 255 is 240, so n = 9 and f = 240: the
    // same pitch as 10 minus 16/256.
    int64_t n = (int64_t)note + (fine >> 8);  // arithmetic shift: floor division
    int64_t f = fine & 255;
    if (n < 0)
        return 1;
    // Row n % 12 and column f >> 5 pick one of 8 finetune steps per semitone (f 0-31 is column 0,
    // f 224-255 column 7); each octave n / 12 halves x through ldexp, doubling the step. For note
    // 48 and fine 0: entry 907, p = 14512, x = 14512·64/16 = 58048, d about 5.92 million, a step
    // of about 0.353 sample per output sample.
    double p = ptab[(n % 12) * 8 + (f >> 5)] * 16.0;
    double x = std::ldexp(p * 64.0, -(int)((n / 12) & 31));
    if (x == 0)
        return 3749769;
    double d = 916317184.0 / x / 44742 * 65536 * 256 + 0.5;
    return (int)std::clamp(d, 1.0, 2147483647.0);
}

int unify_note_identity(KeshXmChannel *ch)
{
    // For note 10 and fine 300 the result is note 11 and fine 44; the note is clamped to ±2^24 so
    // repeated slides cannot overflow it.
    int64_t n = (int64_t)ch->note + (ch->fine >> 8);
    ch->note = (int32_t)std::clamp<int64_t>(n, -(1 << 24), 1 << 24);
    ch->fine &= 255;
    return ch->fine;
}

void kesh_mix_xm_init(KeshXmModule *module, KeshXmPlaystate *ps, int rate)
{
    ps->module = module;
    ps->order_pos = ps->row = ps->tick = ps->loop = 0;
    ps->tick_samples = ps->tick_pos = 0;
    // A null module leaves tick_samples 0, which kesh_mix_xm_chunk treats as nothing to play and
    // answers with silence.
    if (!module)
        return;
    // Only playing channels are cleared; shadows 8-15 are filled by start_tick's copy before they
    // are ever mixed. index picks the channel's column of pattern cells.
    for (int k = 0; k < channel_count(module); k++) {
        std::memset(&ps->channels[k], 0, sizeof(KeshXmChannel));
        ps->channels[k].index = k;
    }
    ps->speed = module->tempo;
    // Samples per tick = rate·5 / (bpm·2): 44100 Hz at 125 bpm gives 220500 / 250 = 882, and 22050
    // Hz gives 441.
    int64_t t = module->bpm > 0 ? (int64_t)rate * 5 / ((int64_t)module->bpm * 2) : 0;
    // The 16384 ceiling equals each channel's buffer size, since a whole tick is rendered into
    // that buffer.
    ps->tick_samples = (t >= 1 && t <= 16384) ? (int32_t)t : 0;
    // tick_pos equal to tick_samples makes the first kesh_mix_xm_chunk call start tick 0 at once.
    ps->tick_pos = ps->tick_samples;
}

void update_channel_row(KeshXmPlaystate *ps, KeshXmChannel *ch)
{
    // Rows past 63, a missing pattern and an out-of-range channel index all read this all-zero
    // cell, a row with nothing in it.
    static const uint8_t empty[5] = {};
    const KeshXmPattern *p = current_pattern(ps);
    const uint8_t *cell = empty;
    if (p && ps->row >= 0 && ps->row < 64 && ch->index >= 0 && ch->index < 8)
        cell = p->cells + ch->index * 320 + ps->row * 5;
    // The previous row's effect and param, used at the end to carry out a jump one row late.
    const int32_t before = ch->effect, before_param = ch->param;
    if (cell[1])
        ch->instrument = cell[1];
    // Cells are ignored while the channel has no instrument, except a jump (effect 11), which must
    // still be recorded.
    if (ch->instrument != 0 || cell[3] == 11) {
        if (cell[3]) {
            ch->effect = cell[3];
            // A zero parameter beside an effect keeps the last param, so a slide of 4 keeps
            // sliding by 4; without an effect, cell[4] is taken even when 0.
            if (cell[4])
                ch->param = cell[4];
        } else {
            ch->effect = 0;
            ch->param = cell[4];
        }
        int n = cell[0];
        // Notes 97 and up are key off: only the volume drops to 0, the note and sample position
        // stay.
        if (n > 96) {
            ch->volume = 0;
        } else if (n && ch->effect == 3) {
            ch->porta_target = n;
            ch->env_point = ch->env_tick = 0;
        } else if (n) {
            // A fresh note restarts the sample at 0, the envelope and the vibrato, and takes the
            // instrument's volume (0 when it names no held instrument).
            ch->note = n;
            if (ch->instrument) {
                ch->pos = ch->frac = ch->fine = 0;
                ch->env_point = ch->env_tick = ch->vib_phase = 0;
                KeshXmInstrument *in = channel_instrument(ps, ch);
                ch->volume = in ? in->volume : 0;
            }
        }
        // A zero byte leaves the volume as set above; otherwise 16 is subtracted, so byte 16 gives
        // 0 and byte 80 gives 64.
        if (cell[2])
            ch->volume = cell[2] - 16;
    }
    // A jump set on the previous row takes effect now.
    if (before == 11) {
        ps->jump = before_param;
        ch->effect = 0;
    }
}

void update_channel_tick(KeshXmPlaystate *ps, KeshXmChannel *ch)
{
    // A local copy, so arpeggio offsets change only this tick's delta and never build up in
    // ch->note.
    int64_t note = ch->note;
    if (ps->tick != 0) {
        switch (ch->effect) {
        case 0:
            // Effect 0 is arpeggio cycling by tick: param 0x37 adds 3 semitones on ticks 1, 4,
            // ..., 7 on ticks 2, 5, ..., and nothing on ticks 3, 6; param 0 changes nothing. Tick
            // 0 skips all effects.
            if (ps->tick % 3 == 1)
                note += ch->param >> 4;
            else if (ps->tick % 3 == 2)
                note += ch->param & 15;
            break;
        case 1:
            // Each parameter unit moves 16/256 semitone per tick: param 4 over 5 ticks raises
            // 80/256, nearly a third of a semitone; whole semitones are carried into note.
            ch->fine += ch->param * 16;
            unify_note_identity(ch);
            note = ch->note;
            break;
        case 2:
            ch->fine -= ch->param * 16;
            unify_note_identity(ch);
            note = ch->note;
            break;
        case 3: {
            // The direction is fixed before moving, so snap_portamento stops at the target instead
            // of swinging past it.
            bool rising = ch->note < ch->porta_target;
            ch->fine += rising ? ch->param * 16 : -ch->param * 16;
            unify_note_identity(ch);
            snap_portamento(ch, rising);
            note = ch->note;
            break;
        }
        case 10:
            // The volume only falls, by param per tick, and the result is held within 0..63.
            ch->volume = std::clamp(ch->volume - ch->param, 0, 63);
            break;
        default:
            break;
        }
    }
    KeshXmInstrument *in = channel_instrument(ps, ch);
    if (!in) {
        // Without an instrument the delta is left as it was; mix_channel outputs silence for such
        // a channel.
        ch->env_volume = 64;
        return;
    }
    int v = 0;
    if (ch->effect == 4) {
        // Vibrato: the phase advances the high nibble · 32 per tick in an 11-bit cycle; g is
        // shifted a quarter cycle and folded into a triangle t of 0..1024, so v swings between
        // ±512·depth/16. Param 0x48 steps 128, a 16-tick cycle, with v within ±256, one semitone
        // each way.
        ch->vib_phase = (ch->vib_phase + (ch->param >> 4) * 32) & 0x7FF;
        int g = (ch->vib_phase + 512) & 0x7FF;
        int t = g <= 1023 ? g : 2048 - g;
        v = ((512 - t) * (ch->param & 15)) / 16;
    }
    // relative_note shifts whole semitones; finetune is halved into the fine units of 1/256
    // semitone and subtracted, together with the vibrato offset.
    ch->delta = get_delta(clamp32(note + in->relative_note),
                          clamp32((int64_t)ch->fine + v - in->finetune / 2));
    int n = std::clamp(in->num_vol_points, 0, 12);
    // The envelope is used only when env[8], the volume type, has bit 0 set and there are points;
    // counts above the 12 stored are clamped.
    if (n > 0 && (in->env[8] & 1)) {
        const int32_t *x = in->vol_env, *y = in->vol_env + 12;
        // The point advances at most one a tick, when env_tick reaches the next x; the clamp keeps
        // env_point valid when the instrument has fewer points.
        if (ch->env_point < n - 1 && ch->env_tick >= x[ch->env_point + 1])
            ch->env_point++;
        ch->env_point = std::clamp(ch->env_point, 0, n - 1);
        int p = ch->env_point;
        // Linear interpolation between points p and p + 1; at the last point or equal x values
        // y[p] holds. With x 0 and 10, y 64 and 0, tick 5 gives (5·0 + 64·5)/10 = 32.
        int64_t dx = p + 1 < n ? (int64_t)x[p + 1] - x[p] : 0;
        if (dx == 0)
            ch->env_volume = y[p];
        else
            ch->env_volume = clamp32((((int64_t)ch->env_tick - x[p]) * y[p + 1] +
                                      (int64_t)y[p] * (x[p + 1] - (int64_t)ch->env_tick)) / dx);
        // Saturates so an envelope resting on its last point never wraps.
        if (ch->env_tick < INT32_MAX)
            ch->env_tick++;
    } else {
        ch->env_volume = 64;
    }
}

void mix_channel(KeshXmPlaystate *ps, KeshXmChannel *ch, int16_t *buf, int count)
{
    // The default buffer holds 16384 samples, so count must not exceed that.
    if (!buf)
        buf = ch->buffer;
    // The level is volume times envelope, 4096 at 64·64, which the >> 12 below turns into unity
    // gain.
    const int64_t a = (int64_t)ch->volume * ch->env_volume;
    KeshXmInstrument *in = channel_instrument(ps, ch);
    if (a == 0 || !in) {
        std::memset(buf, 0, sizeof(int16_t) * count);
        return;
    }
    // A render callback takes the place of sample playback and receives the combined level.
    if (in->render) {
        in->render(ps, ch, buf, count, clamp32(a));
        return;
    }
    if (in->num_samples == 0 || in->length <= 0 || !in->data) {
        std::memset(buf, 0, sizeof(int16_t) * count);
        return;
    }
    // A channel whose instrument changed under it may stand past the end.
    if (ch->pos < 0 || ch->pos >= in->length) {
        ch->volume = 0;
        std::memset(buf, 0, sizeof(int16_t) * count);
        return;
    }
    // A loop needs both a length and a loop type in bits 0-1; every loop type wraps forward here.
    const bool looping = in->loop_length > 0 && (in->sample_type & 3) != 0;
    const int32_t loop_end = in->loop_start + in->loop_length;
    // The position is pos plus a 24-bit fraction; delta is added each sample and whole samples are
    // carried into pos.
    int64_t frac = ch->frac & 0xFFFFFF;
    int32_t pos = ch->pos;
    for (int i = 0; i < count; i++) {
        int64_t s;
        if (in->bits == 8) {
            s = kesh_random(32000);
        } else {
            int32_t f = (int32_t)(frac >> 16);
            // Interpolates on the top 8 bits of the fraction, so f 128 gives the mean of two
            // samples; at the last sample data[pos + 1] reads the guard after the data.
            s = ((256 - f) * in->data[pos] + f * in->data[pos + 1]) >> 8;
        }
        buf[i] = clamp16((a * s) >> 12);
        frac += ch->delta;
        // A delta of 0x1800000, a step of 1.5, carries 1 then 2 samples in turn.
        pos += (int32_t)(frac >> 24);
        frac &= 0xFFFFFF;
        if (looping && pos >= loop_end)
            pos = in->loop_start + (pos - in->loop_start) % in->loop_length;
        if (pos >= in->length) {
            // A sample without a loop ran out: the channel stays silent in later ticks and the
            // rest of this block is zeroed.
            ch->volume = 0;
            std::memset(buf + i + 1, 0, sizeof(int16_t) * (count - i - 1));
            break;
        }
    }
    // Saved so the next tick continues where this one stopped; frac stays within 24 bits.
    ch->pos = pos;
    ch->frac = (int32_t)frac;
}

void mix_channels_to_target(KeshXmPlaystate *ps, int16_t *out, int start, int count)
{
    // Only channels 0-7 are summed; each shadow was already blended into its channel's buffer by
    // start_tick.
    const int channels = ps->module ? channel_count(ps->module) : 0;
    for (int i = 0; i < count; i++) {
        int32_t sum = 0;
        for (int k = 0; k < channels; k++)
            sum += ps->channels[k].buffer[start + i];
        // The sum is divided by 3, then clamped: three channels at 20000 give 20000, and eight at
        // full scale (87378) are held at 32767.
        out[i] = (int16_t)std::clamp(sum / 3, -32767, 32767);
    }
}

namespace {

// Starts a tick: the song's end, the shadows, the rows, then each channel's
// tick rendered with its crossfade. False when the song ended.
bool start_tick(KeshXmPlaystate *ps)
{
    KeshXmModule *m = ps->module;
    const int channels = channel_count(m);
    // Past the last order entry, a pending jump (effect 11 from the final row) decides first; then
    // loop restarts at position 0, or else the song ends.
    if (ps->order_pos < 0 || ps->order_pos >= m->song_length) {
        KeshXmChannel *jumper = nullptr;
        for (int k = 0; k < channels && !jumper; k++)
            if (ps->channels[k].effect == 11)
                jumper = &ps->channels[k];
        if (jumper) {
            // A jump to a position at or past song_length goes to position 0.
            ps->order_pos = jumper->param < m->song_length ? jumper->param : 0;
            jumper->effect = 0;
            ps->row = ps->tick = 0;
        } else if (!ps->loop || m->song_length <= 0) {
            return false;
        } else {
            ps->order_pos = 0;
        }
    }
    // Copies each channel's state but not its buffer, so the shadow goes on rendering the old
    // voice from where the previous tick left it.
    for (int k = 0; k < channels; k++)
        std::memcpy(&ps->channels[k + 8], &ps->channels[k], offsetof(KeshXmChannel, buffer));
    // Reset each tick so only a jump read in this tick's rows is followed.
    ps->jump = -1;
    if (ps->tick == 0) {
        for (int k = 0; k < channels; k++)
            update_channel_row(ps, &ps->channels[k]);
        // After a jump the rows are read again at row 0 of the new position, so that row starts in
        // this same tick.
        if (ps->jump != -1) {
            ps->order_pos = ps->jump;
            ps->row = ps->tick = 0;
            for (int k = 0; k < channels; k++)
                update_channel_row(ps, &ps->channels[k]);
        }
    }
    // The crossfade covers the first 128 samples, or the whole tick when it is shorter.
    const int fade = std::min(128, (int)ps->tick_samples);
    for (int k = 0; k < channels; k++) {
        KeshXmChannel *ch = &ps->channels[k], *shadow = &ps->channels[k + 8];
        update_channel_tick(ps, ch);
        mix_channel(ps, ch, nullptr, ps->tick_samples);
        mix_channel(ps, shadow, nullptr, 128);
        for (int i = 0; i < fade; i++)
            ch->buffer[i] = (int16_t)((shadow->buffer[i] * (128 - i) + ch->buffer[i] * i) >> 7);
    }
    ps->tick++;
    ps->tick_pos = 0;
    // At speed 6, ticks 0-5 make a row; once the row reaches current_rows (such as 64) the order
    // position advances, and the song's end is checked when the next tick starts.
    if (ps->tick >= ps->speed) {
        ps->tick = 0;
        ps->row++;
        if (ps->row >= current_rows(ps)) {
            ps->row = 0;
            ps->order_pos++;
        }
    }
    return true;
}

}  // namespace

void kesh_mix_xm_chunk(KeshXmPlaystate *ps, int16_t *out, int count)
{
    int done = 0;
    // Without a module, or with a tick length the buffers cannot hold, nothing plays and the whole
    // of out is zeroed.
    if (!ps->module || ps->tick_samples < 1 || ps->tick_samples > 16384) {
        ps->active = 0;
    } else {
        while (done < count) {
            // The rest of the current tick is copied from the buffers; once it is used up a new
            // tick refills every buffer from sample 0.
            if (ps->tick_pos < ps->tick_samples) {
                int n = std::min(count - done, ps->tick_samples - ps->tick_pos);
                mix_channels_to_target(ps, out + done, ps->tick_pos, n);
                ps->tick_pos += n;
                done += n;
            } else if (!start_tick(ps)) {
                ps->active = 0;
                break;
            }
        }
    }
    if (done < count)
        std::memset(out + done, 0, sizeof(int16_t) * (count - done));
}

void kesh_mix_xm(KeshXmModule *module, KeshSound *sound)
{
    if (!module || !sound || sound->bits != 16 || !sound->samples)
        return;
    KeshXmPlaystate *ps = (KeshXmPlaystate *)kesh_calloc(sizeof(KeshXmPlaystate));
    if (!ps)
        return;
    kesh_mix_xm_init(module, ps, sound->frequency);
    // Rendered once: without loop the song ends and whatever remains stays zero.
    ps->loop = 0;
    ps->active = 1;
    int64_t total = 0;
    if (module->song_length > 0 && module->bpm > 0)
        total = (int64_t)module->song_length * module->tempo * (110250 / (module->bpm * 2)) * 64;
    total = std::min<int64_t>(total, sound->num_samples);
    int16_t *out = (int16_t *)kesh_sound_lock(sound);
    // Rendered in blocks of 4096; nothing is rendered when the rate gave no playable tick length.
    for (int64_t at = 0; ps->tick_samples > 0 && at < total; at += 4096)
        kesh_mix_xm_chunk(ps, out + at, (int)std::min<int64_t>(4096, total - at));
    kesh_sound_release(sound);
    kesh_free(ps);
}

int kesh_calculate_xm_length(KeshXmModule *module)
{
    if (!module || module->song_length <= 0 || module->bpm <= 0)
        return 0;
    // The same formula as kesh_mix_xm, computed in 64 bits and then saturated.
    int64_t n = (int64_t)(110250 / (module->bpm * 2)) * module->tempo * 64 * module->song_length;
    return (int)std::clamp<int64_t>(n, 0, INT32_MAX);
}
