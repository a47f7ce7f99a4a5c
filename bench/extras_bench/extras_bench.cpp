// The tracker player and the node synthesizer.
//
//   extras_bench
//
// Tracker: an 8-channel module whose channels all play looping 16-bit
// samples with vibrato, portamento and volume slides on every row, 60
// seconds through kesh_mix_xm_chunk in blocks of 1024 samples, against a
// yardstick that does the sample interpolation alone for as many channel
// samples. Prints ns per channel-sample of both, their ratio (target: at
// most 3) and the real-time factor.
//
// Synthesizer: a one-second synth of 16 generators of 16 oscillators
// (sine, triangle, noise), every parameter modulated by another node, and
// the four filters. Prints the real-time factor of kesh_synth_generate
// (target: at least 1) and the slowest kesh_synth_generate_slice as a share
// of a 1/30 s frame. Times are the process's CPU time, so that other work
// on the machine does not count; the tracker and its yardstick run in turn,
// best of three each. Exits 1 when a target is missed.
#include "audio/audio.h"
#include "bench/verdict.h"
#include "framework/extras/synth.h"
#include "framework/extras/xm_module.h"
#include "framework/extras/xm_player.h"
#include "framework/mem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// The fewest CPU seconds of the process that one call of run takes, over
// rounds calls: the machine's other work does not count.
template <class F> double cpu_seconds(int rounds, F run)
{
    double best = 1e30;
    for (int r = 0; r < rounds; r++) {
        timespec a, b;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
        run();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
        best = std::min(best, (double)(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) * 1e-9);
    }
    return best;
}

constexpr int BLOCK = 1024;
constexpr int BLOCKS = 1292;  // 60 seconds
constexpr int SAMPLE = 2000;

KeshXmModule *busy_module()
{
    KeshXmModule *m = kesh_create_xm();
    m->song_length = 1;
    m->num_channels = 8;
    m->tempo = 6;
    m->bpm = 125;
    m->num_patterns = 1;
    m->patterns = (KeshXmPattern *)kesh_calloc(sizeof(KeshXmPattern));
    m->patterns[0].rows = 64;
    m->num_instruments = 8;
    m->instruments = (KeshXmInstrument *)kesh_calloc(9 * sizeof(KeshXmInstrument));
    for (int i = 1; i <= 8; i++) {
        KeshXmInstrument &in = m->instruments[i];
        in.num_samples = 1;
        in.length = SAMPLE;
        in.data = (int16_t *)kesh_calloc((SAMPLE + 1) * 2);
        for (int k = 0; k <= SAMPLE; k++)
            in.data[k] = (int16_t)(9000 * std::sin(k * 2 * M_PI * (i + 1) / SAMPLE));
        in.loop_length = SAMPLE;
        in.sample_type = 0x11;
        in.bits = 16;
        in.volume = 64;
        in.finetune = -256;
    }
    // Each row: a volume column, and vibrato, portamento up and down or a
    // volume slide in turn; a new note every 16 rows.
    const uint8_t effects[4][2] = {{4, 0x46}, {1, 3}, {2, 3}, {10, 1}};
    for (int c = 0; c < 8; c++)
        for (int r = 0; r < 64; r++) {
            uint8_t *cell = m->patterns[0].cells + c * 320 + r * 5;
            if (r % 16 == 0) {
                cell[0] = (uint8_t)(37 + c * 3);
                cell[1] = (uint8_t)(c + 1);
            }
            cell[2] = 0x50;
            cell[3] = effects[(r + c) % 4][0];
            cell[4] = effects[(r + c) % 4][1];
        }
    return m;
}

// mix_channel's interpolation alone over a looping sample at an 8.24 step.
void yardstick(const int16_t *data, int16_t *out, int count, int32_t &pos, int32_t &frac,
               int32_t delta)
{
    for (int i = 0; i < count; i++) {
        int32_t f = frac >> 16;
        int32_t s = ((256 - f) * data[pos] + f * data[pos + 1]) >> 8;
        out[i] = (int16_t)((4096 * s) >> 12);
        frac += delta;
        pos += frac >> 24;
        frac &= 0xFFFFFF;
        if (pos >= SAMPLE)
            pos -= SAMPLE;
    }
}

BenchVerdicts verdicts;

void bench_tracker()
{
    KeshXmModule *m = busy_module();
    static KeshXmPlaystate ps;
    static int16_t out[BLOCK];
    auto player = [&] {
        kesh_mix_xm_init(m, &ps, 22050);
        ps.loop = 1;
        ps.active = 1;
        for (int b = 0; b < BLOCKS; b++) {
            kesh_mix_xm_chunk(&ps, out, BLOCK);
            escape(out);
        }
    };
    const double channel_samples = 8.0 * BLOCK * BLOCKS;
    auto plain = [&] {
        for (int c = 0; c < 8; c++) {
            int32_t pos = 0, frac = 0, delta = get_delta(37 + c * 3, 128);
            for (int b = 0; b < BLOCKS; b++) {
                yardstick(m->instruments[c + 1].data, out, BLOCK, pos, frac, delta);
                escape(out);
            }
        }
    };
    BenchBest best = bench_best_interleaved(
        3, [&] { return cpu_seconds(1, player); }, [&] { return cpu_seconds(1, plain); });
    std::printf("tracker: %.2f ns per channel-sample, yardstick %.2f ns, ratio %.2f "
                "(target <= 3) %s, real-time factor %.0f\n",
                best.ours * 1e9 / channel_samples, best.yardstick * 1e9 / channel_samples,
                best.ratio(), verdicts.at_most(best.ratio(), 3),
                (double)BLOCK * BLOCKS / 22050 / best.ours);
    kesh_destroy_xm(m);
    kesh_free(m);
}

void set(KeshSynthParam &p, int32_t base, int mode, int source)
{
    p.base = base;
    p.mode = mode;
    p.source = source;
}

KeshSynth *busy_synth()
{
    KeshSynth *s = kesh_create_synth(22050);
    s->seed = 7;
    // Node 31 is a slow pulse that modulates generator 0; generator n is
    // modulated by generator n - 1.
    KeshSynthNode &lfo = s->nodes[31];
    lfo.kind = 1;
    lfo.type = 2;
    lfo.loop = 1;
    set(lfo.param[0], 0x4000, 0, 0);
    set(lfo.param[1], 0x400, 0, 0);
    set(lfo.param[2], 0x8000, 0, 0);
    set(lfo.param[3], 1, 0, 0);
    const int types[3] = {3, 1, 4};
    for (int n = 0; n < 16; n++) {
        KeshSynthNode &g = s->nodes[n];
        g.kind = 1;
        g.type = types[n % 3];
        g.loop = 1;
        int src = n == 0 ? 31 : n - 1;
        const int32_t bases[8] = {0x40000 + n * 0x8000, 0x800, n % 3 == 2 ? 0x10000 : 0x6000,
                                  0x7FFF, 0x18000, 0x100, 0x8000, 0};
        for (int k = 0; k < 8; k++)
            set(g.param[k], bases[k], 1, src);
    }
    for (int n = 16; n < 20; n++) {
        KeshSynthNode &f = s->nodes[n];
        f.kind = 2;
        f.type = n - 15;
        set(f.param[0], 0, 1, n - 1);
    }
    set(s->nodes[16].param[1], 0x8000, 0, 0);
    set(s->nodes[16].param[2], 0x4000, 0, 0);
    set(s->nodes[17].param[1], 200, 0, 0);
    set(s->nodes[17].param[2], 0x8000, 0, 0);
    set(s->nodes[17].param[3], 8, 0, 0);
    set(s->nodes[18].param[1], 0x7FFFFFFF, 0, 0);
    set(s->nodes[18].param[2], -0x7FFFFFFF, 0, 0);
    set(s->nodes[18].param[3], 64, 0, 0);
    set(s->nodes[19].param[1], 0, 1, 5);
    set(s->nodes[19].param[4], 0x8000, 0, 0);
    return s;
}

void bench_synth()
{
    KeshSynth *s = busy_synth();
    double whole = cpu_seconds(2, [&] { kesh_synth_generate(s, nullptr, 0); });
    double slowest = 0;
    s->busy = 1;
    s->next_node = 0;
    while (s->busy)
        slowest = std::max(slowest, cpu_seconds(1, [&] { kesh_synth_generate_slice(s, nullptr, 0); }));
    std::printf("synth: real-time factor %.2f (target >= 1) %s, slowest slice %.0f%% of a 1/30 s "
                "frame\n",
                1.0 / whole, verdicts.at_least(1.0 / whole, 1), slowest * 30 * 100);
    kesh_destroy_synth(s);
}

}  // namespace

int main()
{
    bench_tracker();
    bench_synth();
    return verdicts.status();
}
