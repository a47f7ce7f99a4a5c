// Rendering node synthesizers: generators and filters worked by hand, the
// render steps, and the mended edge cases.
#include "framework/extras/synth.h"

#include "framework/disk.h"
#include "framework/math.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "framework/sound_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

void param(KeshSynthNode &n, int k, int32_t base, int mode = 0, int source = 0)
{
    n.param[k].base = base;
    n.param[k].mode = mode;
    n.param[k].source = source;
}

// A looping generator of one oscillator: type, step (before doubling),
// amplitude and p2.
void generator(KeshSynth *s, int n, int type, int32_t step, int32_t amp, int32_t p2 = 0)
{
    KeshSynthNode &g = s->nodes[n];
    g.kind = 1;
    g.type = type;
    g.loop = 1;
    param(g, 0, step);
    param(g, 1, amp);
    param(g, 2, p2);
    param(g, 3, 1);
}

std::vector<int16_t> samples(KeshSound *sound)
{
    const int16_t *p = (const int16_t *)sound->samples;
    return std::vector<int16_t>(p, p + sound->num_samples);
}

TEST(SynthRender, PulseWorkedByHand)
{
    // Step 0x400000, doubled: 0x800000 a node sample, so a cycle of 2^28 is
    // 32 node samples. w = phase >> 12 is below p2 = 0x8000 for the first
    // 16: +4096 * (0x4000 >> 4) = 4194304, >> 8 = 16384, else -16384. Each
    // output sample averages four: +16384 for n mod 8 < 4, else -16384;
    // then the first and last 256 are scaled by i / 256.
    KeshSynth *s = kesh_create_synth(600);
    generator(s, 0, 2, 0x400000, 0x4000, 0x8000);
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 0), 0);
    ASSERT_NE(s->sound, nullptr);
    std::vector<int16_t> out = samples(s->sound);
    ASSERT_EQ(out.size(), 600u);
    for (int n = 0; n < 600; n++) {
        int v = n % 8 < 4 ? 16384 : -16384;
        if (n < 256)
            v = v * n / 256;
        if (599 - n < 256)
            v = v * (599 - n) / 256;
        ASSERT_EQ(out[n], v) << n;
    }
    EXPECT_EQ(s->nodes[0].buffer, nullptr);  // flags 0 frees the buffers
    kesh_destroy_synth(s);
}

TEST(SynthRender, OscillatorBankAndHeldCycle)
{
    // Three pulse oscillators, step 0x200000 doubled: 64 node samples a
    // cycle for ratio 1, 32 for p4 = 2.0, 128 for 1 / 2.0; amplitudes 1,
    // p6 = 0.5, 0.5. At full amplitude oscillator 0 adds +-4096 * 4096 >> 8
    // = +-65536, the others ((+-16777216 >> 12) * (0x8000 >> 4)) >> 8 =
    // +-32768; each is high in the first half of its cycle.
    KeshSynth *s = kesh_create_synth(256);
    generator(s, 0, 2, 0x200000, 0x10000, 0x8000);
    param(s->nodes[0], 3, 3);
    param(s->nodes[0], 4, 0x20000);
    param(s->nodes[0], 6, 0x8000);
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 1), 0);
    for (int i = 0; i < s->length; i++) {
        int want = (i % 64 < 32 ? 65536 : -65536) + (i % 32 < 16 ? 32768 : -32768) +
                   (i % 128 < 64 ? 32768 : -32768);
        ASSERT_EQ(s->nodes[0].buffer[i], want) << i;
    }
    // With loop 0 the phase holds at the cycle's end: w = 0xFFFF, low.
    s->nodes[0].loop = 0;
    param(s->nodes[0], 3, 1);
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 1), 0);
    for (int i = 0; i < s->length; i++)
        ASSERT_EQ(s->nodes[0].buffer[i], i < 32 ? 65536 : -65536) << i;
    // A triangle peak of 2 counts as 0: w = 0 is the +4096 peak.
    s->nodes[0].type = 1;
    param(s->nodes[0], 2, 2);
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 1), 0);
    EXPECT_EQ(s->nodes[0].buffer[0], 65536);
    kesh_destroy_synth(s);

    // A one-second synth makes a sound of 22050 samples.
    s = kesh_create_synth(22050);
    generator(s, 0, 2, 0x1000, 0x100, 0x8000);
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 0), 0);
    EXPECT_EQ(s->sound->num_samples, 22050);
    EXPECT_EQ(s->sound->bits, 16);
    kesh_destroy_synth(s);
}

TEST(SynthRender, LowAndHighPassProductsPass32Bits)
{
    // Node 0: a pulse always high (p2 = 0x10000) at amplitude 0x7FFF0000:
    // 4096 * 0x7FFF000 >> 8 = 0x7FFF0000 = V in every sample.
    // Node 1, high-pass with k = 0x8000: g = (0x40000 - 0x4000) >> 4 = 15360;
    // out[1] = (15360 * (V + V - V)) >> 14 = 2013204480 (the product is
    // 3.3e13); out[2] = (15360 * (V + out[1] - V)) >> 14 = 1887379200.
    // Low-pass p1 = 0x20000 passes the samples.
    KeshSynth *s = kesh_create_synth(100);
    generator(s, 0, 2, 0x400000, 0x7FFF0000, 0x10000);
    KeshSynthNode &f = s->nodes[1];
    f.kind = 2;
    f.type = 1;
    param(f, 0, 0, 1, 0);
    param(f, 0, 0, 0, 0);
    f.param[0].source = 0;
    param(f, 1, 0x20000);
    param(f, 2, 0x8000);
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 1), 0);
    const int32_t *b = s->nodes[1].buffer;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(s->nodes[0].buffer[7], 0x7FFF0000);
    EXPECT_EQ(b[0], 0x7FFF0000);
    EXPECT_EQ(b[1], 2013204480);
    EXPECT_EQ(b[2], 1887379200);
    // The low-pass at p1 = 0x8000: e = 0x4000, f = 8192, c = 14336;
    // y = (V * 14336 + out * 2048) / 16384 from y = out[0] = V.
    param(f, 1, 0x8000);
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 1), 0);
    EXPECT_EQ(s->nodes[1].buffer[1],
              (int32_t)(((int64_t)0x7FFF0000 * 14336 + (int64_t)2013204480 * 2048) / 16384));
    kesh_destroy_synth(s);
}

TEST(SynthRender, EdgeCasesOfTheRender)
{
    // A still sine at amplitude 0.5: one cycle over the sound.
    KeshSynth *s = kesh_create_synth(2048);
    generator(s, 0, 3, 0, 0x8000);
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 0), 0);
    std::vector<int16_t> out = samples(s->sound);
    EXPECT_GE(*std::max_element(out.begin(), out.end()), 32000);
    EXPECT_LE(*std::min_element(out.begin(), out.end()), -32000);
    int crossings = 0;
    for (size_t i = 300; i + 300 < out.size(); i++)
        crossings += (out[i - 1] >= 0) != (out[i] >= 0);
    EXPECT_EQ(crossings, 1);
    EXPECT_GT(out[512], 30000);
    EXPECT_LT(out[1536], -30000);
    kesh_destroy_synth(s);

    // Reduce with p3 = 32 quantises to multiples of 2048 (q = 8: a multiple
    // of 0x4000 divided by 8). Node 0 feeds node 1 and node 2 feeds node 1:
    // the output node is node 1; node 2, rendered as its source, is not.
    s = kesh_create_synth(64);
    generator(s, 0, 3, 0x200000, 0x10000);
    KeshSynthNode &r = s->nodes[1];
    r.kind = 2;
    r.type = 3;
    param(r, 0, 0, 1, 0);
    param(r, 1, 0x7FFFFFFF);
    param(r, 2, -0x7FFFFFFF);
    param(r, 3, 32);
    param(r, 5, 0, 1, 2);
    generator(s, 2, 2, 0x200000, 0x1000, 0x8000);
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 1), 0);
    EXPECT_EQ(s->output_node, 1);
    bool moved = false;
    for (int i = 0; i < s->length; i++) {
        ASSERT_EQ(s->nodes[1].buffer[i] % 2048, 0) << i;
        moved |= s->nodes[1].buffer[i] != 0;
    }
    EXPECT_TRUE(moved);

    // A delay with p3 = 1 copies its input; with p2 = 0 only the first tap.
    KeshSynthNode &d = s->nodes[3];
    d.kind = 2;
    d.type = 2;
    param(d, 0, 0, 0, 2);
    param(d, 1, 20);
    param(d, 2, 0xFFFF);
    param(d, 3, 1);
    s->nodes[0].kind = s->nodes[1].kind = 0;
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 1), 0);
    EXPECT_EQ(std::vector<int32_t>(s->nodes[3].buffer, s->nodes[3].buffer + s->length),
              std::vector<int32_t>(s->nodes[2].buffer, s->nodes[2].buffer + s->length));
    param(d, 3, 5);
    param(d, 2, 0);
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 1), 0);
    EXPECT_EQ(s->nodes[3].buffer[100], s->nodes[2].buffer[100]);
    kesh_destroy_synth(s);
}

TEST(SynthRender, MendedCases)
{
    // Cycle A -> B -> A, sources 32 and -1, a triangle peak of 2.
    KeshSynth *s = kesh_create_synth(300);
    generator(s, 0, 1, 0x400000, 0x10000, 2);
    generator(s, 1, 2, 0x400000, 0x10000, 0x8000);
    param(s->nodes[0], 1, 0x1000, 2, 1);
    param(s->nodes[1], 1, 0x1000, 2, 0);
    param(s->nodes[1], 4, 0x1000, 1, 32);
    KeshSynthNode &f = s->nodes[2];
    f.kind = 2;
    f.type = 1;
    param(f, 0, 0, 0, -1);
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 1), 0);
    EXPECT_EQ(s->nodes[1].param[4].mode, 0);
    EXPECT_EQ(s->output_node, 2);
    for (int i = 0; i < s->length; i++)
        ASSERT_EQ(s->nodes[2].buffer[i], 0);
    // A peak of 2 counts as 0: the first sample is the +4096 peak, times
    // 0x1000 amplitude read through node 1's buffer... only its sign here.
    EXPECT_NE(s->nodes[0].buffer[0], 0);

    // A 100-sample sound of a 300-sample synth: 100 written, fades inside.
    KeshSound *small = kesh_create_sound(100, 16);
    generator(s, 0, 2, 0x400000, 0x4000, 0x10000);
    s->nodes[1].kind = s->nodes[2].kind = 0;
    ASSERT_EQ(kesh_synth_generate(s, small, 0), 0);
    std::vector<int16_t> out = samples(small);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[99], 0);
    EXPECT_EQ(out[50], 16384 * 50 / 256 * 49 / 256);
    // An 8-bit sound gets nothing; a synth shorter than 4 renders nothing.
    KeshSound *eight = kesh_create_sound(100, 8);
    EXPECT_EQ(kesh_synth_generate(s, eight, 0), -1);
    EXPECT_EQ(eight->samples[50], 0);
    s->length = 3;
    EXPECT_EQ(kesh_synth_generate(s, small, 1), -1);
    EXPECT_EQ(s->busy, 0);
    EXPECT_EQ(s->nodes[0].buffer, nullptr);
    kesh_destroy_sound(small);
    kesh_destroy_sound(eight);
    kesh_destroy_synth(s);
}

// A synth of noise, a wavetable, note steps and a resampler under a mix.
KeshSynth *busy_synth()
{
    KeshSynth *s = kesh_create_synth(1500);
    s->seed = 1234;
    generator(s, 0, 4, 0x100000, 0x8000);
    generator(s, 1, 4, 0x100000, 0x8000, 0x10000);
    generator(s, 2, 5, 0x300000, 0x8000);
    s->nodes[2].table_len = 8;
    for (int k = 0; k < 8; k++)
        s->nodes[2].table[k] = (int8_t)(k * 30 - 100);
    generator(s, 3, 6, 0x80000, 0x8000, 2);
    s->nodes[3].table_len = 4;
    s->nodes[3].table[1] = 7;
    generator(s, 4, 7, 0x200000, 0x10000);
    param(s->nodes[4], 2, 0, 0, 2);
    param(s->nodes[4], 3, 5);
    param(s->nodes[4], 4, 0x18000, 1, 3);
    param(s->nodes[4], 6, 0x8000);
    KeshSynthNode &m = s->nodes[5];
    m.kind = 2;
    m.type = 4;
    param(m, 0, 0, 1, 0);
    param(m, 1, 0, 1, 1);
    param(m, 2, 0, 1, 4);
    param(m, 3, 0, 2, 2);
    param(m, 4, 0x8000);
    param(m, 6, 1);
    return s;
}

TEST(SynthRender, SlicesSavesAndSeeds)
{
    kesh_srand(99);
    uint32_t hi0, lo0, hi1, lo1;
    kesh_random_get_seeds(&hi0, &lo0);
    KeshSynth *s = busy_synth();
    ASSERT_EQ(kesh_synth_generate(s, nullptr, 0), 0);
    kesh_random_get_seeds(&hi1, &lo1);
    EXPECT_EQ(hi0, hi1);
    EXPECT_EQ(lo0, lo1);
    std::vector<int16_t> whole = samples(s->sound);
    int peak = 0;
    for (int16_t v : whole)
        peak = std::max(peak, std::abs((int)v));
    EXPECT_GT(peak, 100);

    KeshSound *sliced = kesh_create_sound(1500, 16);
    s->busy = 1;
    s->next_node = 0;
    for (int k = 0; k < 32; k++)
        EXPECT_EQ(kesh_synth_generate_slice(s, sliced, 0), 0);
    EXPECT_EQ(s->busy, 0);
    EXPECT_EQ(kesh_synth_generate_slice(s, sliced, 0), 0);
    EXPECT_EQ(samples(sliced), whole);

    // Through a CSYN chunk and back.
    KeshPod *pod = kesh_create_pod(1);
    cpod_add_item(pod, KESH_ITEM_SYNTH, s);
    KeshStream *buf = kesh_create_buffer(0);
    ASSERT_EQ(kesh_save_pod_file("", pod, buf), 0);
    KeshStream *in = kesh_fopen_memory(buf->data, buf->size);
    KeshPod *back = kesh_load_pod_file("", in);
    kesh_fclose(in);
    ASSERT_NE(back, nullptr);
    KeshSynth *t = (KeshSynth *)cpod_get_item(back, 0, KESH_ITEM_SYNTH);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(kesh_synth_generate(t, nullptr, 0), 0);
    EXPECT_EQ(samples(t->sound), whole);
    kesh_destroy_pod(back);
    kesh_fclose(buf);
    kesh_destroy_pod(pod);
    kesh_destroy_sound(sliced);
}

}  // namespace
