// Node synthesizers: the record, its sound and its node buffers.
#include "framework/extras/synth.h"
#include "framework/extras/pod_chunks.h"

#include "framework/kesh.h"
#include "framework/extras/xm_player.h"
#include "framework/math.h"
#include "framework/mem.h"
#include "framework/sound_item.h"

#include <algorithm>
#include <climits>
#include <cmath>

KeshSynth *kesh_create_synth(int output_length)
{
    kesh_extras_init();  // pods can destroy and store it
    KeshSynth *s = (KeshSynth *)kesh_malloc(sizeof(KeshSynth));
    if (!s)
        return nullptr;
    // write_sound averages four internal samples into each output sample, so 1000 output samples
    // give a length of 4000. The multiply is unsigned and wraps.
    s->length = (int32_t)((uint32_t)output_length * 4u);
    kesh_items_created++;
    return s;
}

void kesh_destroy_synth(KeshSynth *synth)
{
    if (!synth)
        return;
    // Frees the sound and the node buffers before the record.
    kesh_synth_clear_buffers(synth);
    kesh_free(synth);
    kesh_items_created--;
}

// Length, seed and the nodes' parameters are left untouched.
void kesh_synth_clear_buffers(KeshSynth *synth)
{
    if (!synth)
        return;
    kesh_destroy_sound(synth->sound);  // clears the mixer channel it plays on
    synth->sound = nullptr;
    for (KeshSynthNode &node : synth->nodes) {
        kesh_free(node.buffer);
        node.buffer = nullptr;
    }
}

// ---- rendering ----
// Every product and sum is taken in 64 bits; what is stored into buffers,
// phases and states wraps to 32 bits (the phase's wrap is part of the
// design).

namespace {

// One bit per node 0..31. evaluate_synth_node sets a node's bit while its sources render and skips
// any node met again with its bit set, which ends cycles among sources.
uint32_t in_progress;   // nodes whose render has begun and not ended
// kesh_synth_generate_slice clears it before each top-level evaluation and checks it afterwards.
bool render_failed;     // a node buffer could not be had

int32_t wrap32(int64_t v)
{
    // Going through unsigned keeps the low 32 bits without signed overflow.
    return (int32_t)(uint32_t)(uint64_t)v;
}

// A 64-bit product or sum that wraps where it would pass 64 bits (only
// extreme parameters get there).
int64_t mul64(int64_t a, int64_t b)
{
    // Unsigned arithmetic wraps by definition, where signed overflow would be undefined.
    return (int64_t)((uint64_t)a * (uint64_t)b);
}

int64_t add64(int64_t a, int64_t b)
{
    return (int64_t)((uint64_t)a + (uint64_t)b);
}

bool valid_node(int n)
{
    return n >= 0 && n < 32;
}

// The buffer of node n, or null for an index outside 0..31 or no buffer.
const int32_t *node_buffer(KeshSynth *synth, int n)
{
    return valid_node(n) ? synth->nodes[n].buffer : nullptr;
}

int32_t *new_buffer(KeshSynth *synth)
{
    // The buffer is zeroed, so a filter whose input is missing leaves silence.
    int32_t *b = (int32_t *)synth_kesh_calloc((size_t)synth->length * sizeof(int32_t));
    if (!b)
        render_failed = true;
    return b;
}

void free_buffers(KeshSynth *synth)
{
    for (KeshSynthNode &node : synth->nodes) {
        kesh_free(node.buffer);
        node.buffer = nullptr;
    }
}

// The wave value of one oscillator at cycle position w, full scale 4096.
struct GeneratorState {
    // Added to every oscillator's step. p7 moves it on each 256th sample, and it is held within
    // ±0x10000000.
    int32_t sweep;
    // The smoothed random walk of type 4 when p2 is not 0.
    int32_t noise_state;
    int32_t previous;  // the contribution most recently added to out
    int32_t *noise;    // 4096 values for type 4
    // The width of one table entry in cycle positions: 0x10000 / table_len, or 0x10000 when there
    // is no table.
    int32_t inv;
    // True when p0 is a fixed 0. The render then sets p0 to 0x10000000 / length, which spans one
    // 28-bit phase cycle over the whole buffer.
    bool still;
};

// The sine wave at every cycle position, as (int)(sin(2 * 3.1415 * w / 2^16)
// * 65536) >> 4 in double precision, computed once.
const int32_t *sine_table()
{
    // Filled on the first call and reused by every later one.
    static int32_t table[65536];
    static bool filled = false;
    if (!filled) {
        for (int w = 0; w < 65536; w++)
            table[w] = (int32_t)(std::sin((w * 3.1415 + w * 3.1415) / 65536.0) * 65536) >> 4;
        filled = true;
    }
    return table;
}

void fill_noise(int32_t *table)
{
    for (int k = 0; k < 4096; k++)
        table[k] = (int32_t)kesh_random(0x20000) - 0x10000;
}

// w is the cycle position 0..0xFFFF, the top 16 bits of the 28-bit phase; most types return about
// ±4096.
int64_t wave_value(KeshSynth *synth, KeshSynthNode *node, GeneratorState &g, int64_t w,
                   uint32_t phase, int64_t cycles)
{
    const int32_t p0 = node->param[0].value, p2 = node->param[2].value;
    const int table_len = std::clamp(node->table_len, 0, 64);
    switch (node->type) {
    case 1: {
        // Values 1..3 would make d / 4 zero and divide by it, so they act as 0, which leaves only
        // the falling half. With d = 0x8000, the wave rises from -0x10000 at w = 0 to +0x10000 at
        // w = d, and w = 0x4000 gives 0.
        int64_t d = p2 >= 1 && p2 <= 3 ? 0 : p2;
        int64_t e = w < d ? ((w << 15) / (d / 4)) - 0x10000
                          : (((0x10000 - w) << 15) / ((0x10003 - d) / 4)) - 0x10000;
        return e >> 4;
    }
    case 2:
        return w < p2 ? 4096 : -4096;
    case 3:
        return sine_table()[w];
    case 4: {
        if (p2 == 0)
            return g.noise[w >> 7] >> 4;
        // The spread m grows with the square of sweep + p0. The walk keeps (f - 1) / f of its sum,
        // with f = 0x40000 / m; an m above 0x40000 gives f = 0 and resets the state to 0.
        int64_t v = std::max<int64_t>((int64_t)g.sweep + p0, 0);
        int64_t m = std::min<int64_t>(((v >> 9) * (v >> 9)) >> 2, UINT32_MAX);
        int64_t r1 = kesh_random((uint32_t)m);
        int64_t r2 = kesh_random((uint32_t)m);
        int64_t x = r1 + g.noise_state - r2;
        if (m == 0) {
            g.noise_state = wrap32(x);
        } else {
            int64_t f = 0x40000 / m;
            g.noise_state = f == 0 ? 0 : wrap32((f - 1) * x / f);
        }
        return g.noise_state >> 4;
    }
    case 5: {
        // Linear interpolation over the table's h entries: entry idx is weighted by inv - frac and
        // the next one by frac. Without looping, or for a still oscillator, the last entry is held
        // instead of blending back into the first.
        int64_t h = table_len ? table_len : 64;
        int64_t t = w * h, idx = t >> 16;
        int64_t frac = w - ((t & ~(int64_t)0xFFFF) / h), gain;
        if ((g.still || !node->loop) && idx >= h - 1) {
            frac = 0;
            gain = g.inv;
        } else {
            gain = g.inv - frac;
        }
        int64_t a = node->table[idx % h], b = node->table[(idx + 1) % h];
        return ((a * gain + b * frac) * h / 120) >> 4;
    }
    case 6: {
        // Each table entry times the step s (1 when p2 is 0 or above 30) is a note offset from
        // note 49. The value is get_delta of that note over get_delta of note 49.
        int64_t s = p2 == 0 || p2 > 30 ? 1 : p2;
        int64_t c = node->table[(table_len * w) >> 16];
        int64_t note = std::clamp<int64_t>(c * s + 49, INT32_MIN, INT32_MAX);
        return kesh_fdiv(get_delta((int)note, 0), get_delta(49, 0)) >> 4;
    }
    case 7: {
        const int32_t *src = node_buffer(synth, node->param[2].source);
        if (!src)
            return 0;
        // Plays another node's buffer. Each completed cycle moves 256 source samples, the phase's
        // top 8 bits pick the sample within it, and the next 12 bits blend it with the following
        // one; positions are clamped to the buffer.
        int64_t pos = cycles * 256 + (int32_t)(phase >> 20);
        int64_t fr = (phase >> 8) & 0xFFF;
        int64_t a = src[std::clamp<int64_t>(pos, 0, synth->length - 1)];
        int64_t b = src[std::clamp<int64_t>(pos + 1, 0, synth->length - 1)];
        return ((0x1000 - fr) * a + fr * b) >> 16;
    }
    default:
        // Other types repeat the previous oscillator's contribution.
        return g.previous >> 4;
    }
}

// Each sample evaluates the parameters, sums count oscillators (p3, 1..16) whose steps are p0
// times a ratio, and advances their phases. The buffer is published only at the end, so
// evaluate_synth_node does not see it while this node renders.
void render_generator(KeshSynth *synth, int n)
{
    KeshSynthNode *node = &synth->nodes[n];
    int32_t *out = new_buffer(synth);
    if (!out)
        return;
    GeneratorState g = {};
    // Evaluated once for sample 0 before the loop, so that count can read p3.
    evaluate_all_p(synth, n, 0);
    const int count = std::clamp(node->param[3].value, 1, 16);
    uint32_t phase[16] = {};
    int64_t cycles[16] = {};
    int32_t ratio[16], amp[16], table_p4 = 0, table_p6 = 0;
    bool noise_filled = false;
    if (node->type == 4) {
        g.noise = (int32_t *)synth_kesh_calloc(4096 * sizeof(int32_t));
        if (!g.noise) {
            render_failed = true;
            kesh_free(out);
            return;
        }
    }
    const int table_len = std::clamp(node->table_len, 0, 64);
    g.inv = table_len > 0 ? 0x10000 / table_len : 0x10000;
    g.still = node->param[0].base == 0 && node->param[0].mode == 0;
    for (int i = 0; i < synth->length; i++) {
        evaluate_all_p(synth, n, i);
        const KeshSynthParam *p = node->param;
        if (g.still)
            node->param[0].value = 0x10000000 / synth->length;
        // The tables change only with p4 and p6.
        const bool same = i > 0 && p[4].value == table_p4 && p[6].value == table_p6;
        table_p4 = p[4].value;
        table_p6 = p[6].value;
        ratio[0] = amp[0] = 0x10000;
        for (int k = 1; k < count && !same; k++) {
            // Partial k takes amp[k - 2] times p6; odd partials climb by p4 and even ones fall by
            // it. p4 = 0x20000 and p6 = 0x8000 give ratios 1, 2, 0.5, 4, 0.25 and amplitudes 1,
            // 0.5, 0.5, 0.25, 0.25.
            amp[k] = fmul_i(amp[std::max(k - 2, 0)], p[6].value);
            if (k == 1)
                ratio[k] = p[4].value;
            else if (k & 1)
                ratio[k] = fmul_i(ratio[k - 2], p[4].value);
            else
                ratio[k] = kesh_fdiv(ratio[k - 2], p[4].value);
        }
        int64_t sum = 0;
        for (int k = 0; k < count; k++) {
            // p5 offsets each oscillator's cycle position by k * p5.
            int64_t w = ((int64_t)p[5].value * k + (phase[k] >> 12)) & 0xFFFF;
            int64_t e = wave_value(synth, node, g, w, phase[k], cycles[k]);
            e *= p[1].value >> 4;
            // The fundamental is added at full amplitude; the others are scaled by amp[k].
            int64_t add = k == 0 ? e >> 8 : mul64(e >> 12, amp[k] >> 4) >> 8;
            g.previous = wrap32(add);
            sum = add64(sum, add);
            int64_t step = k == 0 ? p[0].value : fmul_i(p[0].value, ratio[k]);
            // This sits inside the oscillator loop, so on each 256th sample the sweep takes p7
            // once per oscillator.
            if ((i & 255) == 0)
                g.sweep = (int32_t)std::clamp<int64_t>((int64_t)g.sweep + p[7].value,
                                                       -0x10000000, 0x10000000);
            // max(sweep, -step) keeps the advance at 0 or more whenever the step is not negative.
            int32_t ph = wrap32((int64_t)(int32_t)phase[k] + step + std::max<int64_t>(g.sweep, -step));
            // The noise table is filled on the first sample and, for a looping oscillator 0, again
            // whenever the phase passes its 28 bits.
            if (node->type == 4 && k == 0 &&
                (!noise_filled || (node->loop == 1 && (ph & 0xF0000000) != 0))) {
                fill_noise(g.noise);
                noise_filled = true;
            }
            // The bits above 28 count the completed cycles that type 7 reads.
            cycles[k] += ph >> 28;
            // Looping wraps the phase within 28 bits. Otherwise it stops at the cycle's end, so
            // the wave plays once.
            if (node->loop == 1)
                ph &= 0x0FFFFFFF;
            else if (ph < 0 || ph > 0x0FFFFFFF)
                ph = 0x0FFFFFFF;
            phase[k] = (uint32_t)ph;
        }
        out[i] = wrap32(sum);
    }
    kesh_free(g.noise);
    node->buffer = out;
}

}  // namespace

// 16.16 fixed point: 0x8000 times 0x8000 gives 0x4000.
int32_t fmul_i(int32_t a, int32_t b)
{
    return (int32_t)(((int64_t)a * b) >> 16);
}

void *synth_kesh_calloc(size_t n)
{
    return kesh_calloc(n);
}

// Sets each parameter's value for sample i. Mode 1 adds the source node's sample to base, and mode
// 2 multiplies the two as 16.16 numbers (shifts of 4, 4 and 8). Other modes, and a source with no
// buffer, give base.
void evaluate_all_p(KeshSynth *synth, int n, int i)
{
    KeshSynthNode *node = &synth->nodes[n];
    for (int k = 0; k < 8; k++) {
        KeshSynthParam *p = &node->param[k];
        const int32_t *src = p->mode ? node_buffer(synth, p->source) : nullptr;
        if (!src)
            p->value = p->base;
        else if (p->mode == 1)
            p->value = wrap32((int64_t)p->base + src[i]);
        else if (p->mode == 2)
            p->value = wrap32((((int64_t)(p->base >> 4)) * (src[i] >> 4)) >> 8);
        else
            p->value = p->base;
    }
    // After the sources are applied, generators get doubled p0 and p7, and delay filters get a
    // halved p1.
    if (node->kind == 1) {
        node->param[0].value = wrap32((int64_t)node->param[0].value * 2);
        node->param[7].value = wrap32((int64_t)node->param[7].value * 2);
    } else if (node->kind == 2 && node->type == 2) {
        node->param[1].value /= 2;
    }
}

// Renders node n after its sources, depth first, at most once. A node with a buffer, of kind 0, or
// already on the stack returns at once.
void evaluate_synth_node(KeshSynth *synth, int n)
{
    if (!valid_node(n))
        return;
    KeshSynthNode *node = &synth->nodes[n];
    if (node->kind == 0 || node->buffer || (in_progress & (1u << n)))
        return;
    in_progress |= 1u << n;
    // An invalid source switches its parameter to mode 0 for good. A node naming itself is not
    // evaluated again.
    for (KeshSynthParam &p : node->param) {
        if (p.mode != 0 && !valid_node(p.source))
            p.mode = 0;
        else if (p.mode != 0 && p.source != n)
            evaluate_synth_node(synth, p.source);
    }
    if (node->kind == 1)
        render_generator(synth, n);
    else if (node->kind == 2)
        apply_synth_filter(synth, n);
    in_progress &= ~(1u << n);
}

// The output is allocated before the type dispatch. An absent input or an unknown type therefore
// leaves it silent, and a parameter sourcing this node reads its output as written so far.
void apply_synth_filter(KeshSynth *synth, int n)
{
    KeshSynthNode *node = &synth->nodes[n];
    if (node->buffer)
        return;
    node->buffer = new_buffer(synth);
    if (!node->buffer || !node_buffer(synth, node->param[0].source))
        return;
    switch (node->type) {
    case 1: apply_synth_filter_lphp(synth, n); break;
    case 2: apply_synth_filter_delay(synth, n); break;
    case 3: apply_synth_filter_reduce(synth, n); break;
    case 4: apply_synth_filter_mix(synth, n); break;
    default: break;
    }
}

// Two passes: a first-order high-pass set by p2, then a one-pole low-pass set by p1.
void apply_synth_filter_lphp(KeshSynth *synth, int n)
{
    KeshSynthNode *node = &synth->nodes[n];
    const int32_t *in = node_buffer(synth, node->param[0].source);
    int32_t *out = node->buffer;
    out[0] = in[0];
    for (int i = 1; i < synth->length; i++) {
        evaluate_all_p(synth, n, i);
        int64_t k = std::clamp(node->param[2].value, 0, 0x10000);
        // k = 0 gives a gain of 0x4000, a factor of 1, so the pass copies the input; k = 0x10000
        // gives 0x3000, a factor of 0.75.
        int64_t gain = (0x40000 - fmul_i((int32_t)k, (int32_t)k)) >> 4;
        out[i] = wrap32((gain * ((int64_t)in[i] + out[i - 1] - in[i - 1])) >> 14);
    }
    int32_t y = out[0];
    for (int i = 0; i < synth->length; i++) {
        evaluate_all_p(synth, n, i);
        int32_t p1 = node->param[1].value;
        if (p1 > 0x10000) {
            y = out[i];
            continue;
        }
        int64_t e = std::max(p1, 0) >> 1;
        int64_t f = (((e * e) >> 15) * e) >> 14;
        // c is the share of the previous output kept, out of 0x4000. p1 = 0 gives c = 0x4000 and
        // holds out[0]; p1 = 0x10000 gives f = 0x10000 and c = 0, which passes the input through.
        int64_t c = (0x10000 - f) >> 2;
        y = wrap32(((int64_t)y * c + (int64_t)out[i] * (0x4000 - c)) / 0x4000);
        out[i] = y;
    }
}

namespace {

// The taps of a delay from tap j on once the scale has reached 0: every one
// reads in[0], with the gain falling until it is 64 or less. Gains near 1
// give thousands of such taps, the same for every sample, so the last sum
// is kept.
struct DelayTail {
    bool valid;
    int64_t gain, j, g, taps, sum;
};

// The input is in[0] for every call in one filter pass, so the memo's key leaves it out.
int64_t delay_tail(DelayTail &memo, int64_t in0, int64_t gain, int64_t j, int64_t g,
                   int64_t taps)
{
    if (memo.valid && memo.gain == gain && memo.j == j && memo.g == g && memo.taps == taps)
        return memo.sum;
    memo = {true, gain, j, g, taps, 0};
    for (; j < taps; j++) {
        memo.sum += (in0 * gain) / 0x4000;
        gain = (gain * g) / 0x10000;
        if (gain <= 64)
            break;
    }
    return memo.sum;
}

}  // namespace

// Each sample sums up to p3 taps at i - j * d, each tap's gain being the previous one's times g.
// With p4 set, tap positions are scaled by a factor that shrinks by p4 each tap. Taps stop once
// the gain is 64 or less: g = 0x8000 takes 0x4000 down to 64 after 8 taps.
void apply_synth_filter_delay(KeshSynth *synth, int n)
{
    KeshSynthNode *node = &synth->nodes[n];
    const int32_t *in = node_buffer(synth, node->param[0].source);
    int32_t *out = node->buffer;
    DelayTail memo = {};
    for (int i = 0; i < synth->length; i++) {
        evaluate_all_p(synth, n, i);
        const KeshSynthParam *p = node->param;
        int64_t d = std::max(p[1].value, 1);
        int64_t g = std::clamp(p[2].value, 0, 0xFFFF);
        // 0 and 0x10000 both leave tap positions unscaled.
        int32_t m = p[4].value ? p[4].value : 0x10000;
        int64_t gain = 0x4000, sum = 0;
        int32_t scale = 0x10000;
        for (int64_t j = 0; j < p[3].value; j++) {
            int64_t c = i - j * d;
            // With p4 = 0x8000, the scale halves from 0x10000 and reaches 0 after 17 taps;
            // delay_tail then sums the rest.
            if (m != 0x10000 && scale == 0) {
                sum += delay_tail(memo, in[0], gain, j, g, p[3].value);
                break;
            }
            if (m != 0x10000) {
                c = mul64(c, scale) >> 16;
                if (c >= 0 && c < synth->length)
                    sum += (in[c] * gain) / 0x4000;
            } else if (c >= 0) {
                sum += (in[c] * gain) / 0x4000;
            } else {
                break;  // later taps lie further back still
            }
            gain = (gain * g) / 0x10000;
            scale = fmul_i(scale, m);
            if (gain <= 64)
                break;
        }
        out[i] = wrap32(sum);
    }
}

// Clamps the input to at most p1, then at least p2, so p2 wins when it lies above p1. A p3 outside
// -3..3 quantizes to steps of 0x4000 / (p3 / 4): p3 = 0x10000 gives steps of 1, and p3 = 0x400
// gives steps of 0x40.
void apply_synth_filter_reduce(KeshSynth *synth, int n)
{
    KeshSynthNode *node = &synth->nodes[n];
    const int32_t *in = node_buffer(synth, node->param[0].source);
    int32_t *out = node->buffer;
    for (int i = 0; i < synth->length; i++) {
        evaluate_all_p(synth, n, i);
        const KeshSynthParam *p = node->param;
        int64_t v = std::max(std::min(in[i], p[1].value), p[2].value);
        // The range keeps q from being 0.
        if (p[3].value < -3 || p[3].value > 3) {
            int64_t q = p[3].value / 4;
            int64_t prod = v * q;
            prod -= prod % 0x4000;
            v = prod / q;
        }
        out[i] = wrap32(v);
    }
}

// Each sample is p0 to p3 summed and scaled by p4 as a 16.16 gain. A nonzero base of p6 then makes
// the buffer a loop of half its length: a triangle window rises to 1 at the middle, the second
// half is added onto the first, and the result is copied after it.
void apply_synth_filter_mix(KeshSynth *synth, int n)
{
    KeshSynthNode *node = &synth->nodes[n];
    int32_t *out = node->buffer;
    const int length = synth->length;
    for (int i = 0; i < length; i++) {
        evaluate_all_p(synth, n, i);
        const KeshSynthParam *p = node->param;
        int64_t sum = (int64_t)p[0].value + p[1].value + p[2].value + p[3].value;
        out[i] = wrap32(((int64_t)(p[4].value >> 4) * sum) / 4096);
    }
    const int half = length / 2;
    if (node->param[6].base == 0 || half == 0)
        return;
    // The shift keeps the window multiplier at 4096 or less: half = 10000 takes a shift of 2 and a
    // div of 2500.
    int shift = 0;
    while ((half >> shift) > 4096)
        shift++;
    const int64_t div = half >> shift;
    for (int i = 0; i < length; i++)
        out[i] = wrap32((((int64_t)(i < half ? i : length - i) >> shift) * out[i]) / div);
    for (int i = 0; i < half; i++)
        out[i] = wrap32((int64_t)out[i] + out[i + half]);
    for (int j = half; j < length; j++)
        out[j] = out[j - half];
}

namespace {

// Ends a render early: nothing written, buffers freed.
int abandon_render(KeshSynth *synth)
{
    // Clearing busy ends kesh_synth_generate's loop.
    synth->busy = 0;
    free_buffers(synth);
    kesh_random_restore();
    return -1;
}

// Writes the output node's buffer into the target sound, four samples
// averaged into one, with fades at both ends.
int write_sound(KeshSynth *synth, KeshSound *target)
{
    // Only 16-bit sounds with sample memory are written.
    if (!target || target->bits != 16 || !target->samples)
        return -1;
    const KeshSynthNode *out = &synth->nodes[synth->output_node];
    int16_t *s = (int16_t *)kesh_sound_lock(target);
    // The shorter of the sound and the rendered output.
    const int count = std::min(target->num_samples, synth->length / 4);
    for (int k = 0; k < count; k++) {
        int64_t sum = (int64_t)out->buffer[4 * k] + out->buffer[4 * k + 1] +
                      out->buffer[4 * k + 2] + out->buffer[4 * k + 3];
        s[k] = (int16_t)std::clamp<int64_t>(sum / 4, -32767, 32767);
    }
    // A mix made into a loop gets no fades, since its ends already meet.
    const bool looped = out->kind == 2 && out->type == 4 && out->param[6].base != 0;
    if (!looped && synth->length > 256)
        for (int i = 0; i < 256 && i < count; i++) {
            // Linear fades over the first and last 256 samples.
            s[i] = (int16_t)(s[i] * i / 256);
            s[count - 1 - i] = (int16_t)(s[count - 1 - i] * i / 256);
        }
    kesh_sound_release(target);
    return 0;
}

}  // namespace

// Renders one top-level node per call, in index order. output_node ends as the highest-index node
// that had not already been rendered as a source of a lower one. After node 31 the output is
// written and busy is cleared. The result is 0 while nodes remain, otherwise write_sound's result
// or -1.
int kesh_synth_generate_slice(KeshSynth *synth, KeshSound *sound, int flags)
{
    if (!synth || synth->busy != 1)
        return 0;
    kesh_random_save();
    // Every slice reseeds from seed, so each top-level render starts the same random sequence. The
    // saved generator state is restored on every way out below.
    kesh_srand((uint32_t)synth->seed);
    if (synth->length < 4)
        return abandon_render(synth);
    // A next_node of 0 or less starts a fresh render.
    if (synth->next_node <= 0) {
        synth->next_node = 0;
        synth->output_node = -1;
        free_buffers(synth);
    }
    if (synth->next_node < 32) {
        KeshSynthNode *node = &synth->nodes[synth->next_node];
        if (node->kind != 0 && !node->buffer)
            synth->output_node = synth->next_node;
        render_failed = false;
        in_progress = 0;
        evaluate_synth_node(synth, synth->next_node);
        if (render_failed)
            return abandon_render(synth);
    }
    synth->next_node++;
    if (synth->next_node <= 31) {
        kesh_random_restore();
        return 0;
    }
    synth->busy = 0;
    KeshSound *target = sound;
    if (!target) {
        // When no sound is passed, the synthesizer's own sound of length / 4 16-bit samples is
        // made once and then reused.
        if (!synth->sound)
            synth->sound = kesh_create_sound(synth->length / 4, 16);
        target = synth->sound;
    }
    int result = -1;
    if (valid_node(synth->output_node) && synth->nodes[synth->output_node].buffer)
        result = write_sound(synth, target);
    // Bit 0 of flags keeps the node buffers after the write.
    if (!(flags & 1))
        free_buffers(synth);
    kesh_random_restore();
    return result;
}

// Runs slices until busy clears and returns the last slice's result.
int kesh_synth_generate(KeshSynth *synth, KeshSound *sound, int flags)
{
    if (!synth)
        return -1;
    synth->busy = 1;
    synth->next_node = 0;
    int result = 0;
    while (synth->busy)
        result = kesh_synth_generate_slice(synth, sound, flags);
    return result;
}
