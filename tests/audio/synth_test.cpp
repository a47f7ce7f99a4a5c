// Voice synthesis: pitch to step, the oscillator state of a tick, and the
// rendering of each waveform. Expected samples are worked by hand from the
// formulas; the working is in the comments.
#include "audio/control.h"
#include "audio/mixer.h"
#include "audio/synth.h"
#include "framework/math.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/wav.h"

#include <algorithm>
#include <cstring>

namespace {

using Synth = AudioTest;

TEST(PitchToStep, FromTheSemitoneTable)
{
    struct Case {
        const char *what;
        int32_t pitch;
        int32_t step;
    } cases[] = {
        // n 33: s 9, o 81/12 = 6; 65536 * 880 / 22050 = 2615; halved once.
        {"pitch 33, one halving", 33 << 16, 1307},
        // n 0: s 0, o 4; 65536 * 523 / 22050 = 1554; 777, 388, 194.
        {"pitch 0, three halvings", 0, 194},
        // n 36: o 84/12 = 7 leaves 1554 as it is.
        {"pitch 36, o = 7", 36 << 16, 1554},
        // n 45: 65536 * 880 / 22050 = 2615, o 93/12 = 7.
        {"pitch 45, o = 7", 45 << 16, 2615},
        // n 63: s 3, o 111/12 = 9; 65536 * 622 / 22050 = 1848, << 2.
        {"pitch 63, the shift branch", 63 << 16, 7392},
        // n 102: s 6, o 12; 65536 * 740 / 22050 = 2199, << 5 = 70368.
        {"pitch 102, clamped high", 102 << 16, 32768},
        // n -60: s 0, o -12/12 = -1; 1554 halved 8 times is 6.
        {"pitch -60, clamped low", -60 * 65536, 8},
        // f 0x8000: (32768 * 932 + 32768 * 880) / 22050 = 59375616 / 22050
        // = 2692, o 6: 1346.
        {"pitch 33.5, interpolated", (33 << 16) + 0x8000, 1346},
        // n -7: s 5, o 41/12 = 3; 65536 * 698 / 22050 = 2074; four
        // halvings: 1037, 518, 259, 129.
        {"pitch -7, a negative note", -7 * 65536, 129},
    };
    for (const Case &c : cases)
        EXPECT_EQ(get_dx_for_note_fine(c.pitch), c.step) << c.what;
    // The integer form neither interpolates nor clamps.
    EXPECT_EQ(get_dx_for_note(33), 1307);
    EXPECT_EQ(get_dx_for_note(-60), 6);
    EXPECT_EQ(get_dx_for_note(102), 70368);
}

// The state of channel 0 at sfx_pos for its sfx.
KeshOscState state_at(VoletaSfx *sfx, int sfx_pos, int prev_pitch = 0, int prev_volume = 0)
{
    KeshMixChannel &ch = ms0[0];
    ch.cur_sfx = sfx;
    ch.sfx_pos = sfx_pos;
    ch.prev_pitch = prev_pitch;
    ch.prev_volume = prev_volume;
    KeshOscState osc;
    std::memset(&osc, 0, sizeof osc);
    calculate_osc_state(&ch, &osc);
    return osc;
}

TEST_F(Synth, NoteEffectsOnPitchVolumeAndStep)
{
    // Slide on note 0 at speed 4, tick 1 (t 1, r 3), from pitch 24 at the
    // note's own volume: pitch (3 * 24 + 1 * 36) / 4 = 27, volume
    // (1 * 1024 + 3 * 1024) / 4 = 1024; step of 27: 1848 halved = 924.
    VoletaSfx slide0 = make_sfx(4, 0, {{36, 0, 4, 1}});
    KeshOscState s = state_at(&slide0, 1);
    EXPECT_EQ(s.pitch, 27 << 16);
    EXPECT_EQ(s.tick_volume, 1024);
    EXPECT_EQ(s.step, 924);

    // Slide on note 1 from the previous note (pitch 40, volume 2), tick 2:
    // pitch (2 * 40 + 2 * 30) / 4 = 35; volume (2 * 1536 + 2 * 512) / 4.
    VoletaSfx slide1 = make_sfx(4, 0, {{10, 0, 3, 0}, {30, 0, 6, 1}});
    s = state_at(&slide1, 6, 40, 2);
    EXPECT_EQ(s.pitch, 35 << 16);
    EXPECT_EQ(s.tick_volume, 1024);

    // Fade in at t 1: 1536 * 1 / 4 = 384. Fade out: 3 * 1536 / 4 = 1152.
    VoletaSfx fades = make_sfx(4, 0, {{33, 0, 6, 4}, {33, 0, 6, 5}});
    EXPECT_EQ(state_at(&fades, 1).tick_volume, 384);
    EXPECT_EQ(state_at(&fades, 5).tick_volume, 1152);

    // The envelopes over the note's four ticks: 1536 * t / 4 and
    // (4 - t) * 1536 / 4.
    for (int t = 0; t < 4; t++) {
        EXPECT_EQ(state_at(&fades, t).tick_volume, 384 * t) << t;
        EXPECT_EQ(state_at(&fades, 4 + t).tick_volume, 384 * (4 - t)) << t;
    }

    // Drop at t 1: 3 * 1307 / 4 = 980; over the note: r * 1307 / 4.
    VoletaSfx drop = make_sfx(4, 0, {{33, 0, 5, 3}});
    EXPECT_EQ(state_at(&drop, 1).step, 980);
    EXPECT_EQ(state_at(&drop, 0).step, 1307);
    EXPECT_EQ(state_at(&drop, 3).step, 326);

    // Vibrato at sfx_pos 4: q 2, k 130: 1307 * 130 >> 7 = 169910 >> 7.
    VoletaSfx vibrato = make_sfx(4, 0, {{0, 0, 0, 0}, {33, 0, 5, 2}});
    EXPECT_EQ(state_at(&vibrato, 4).step, 1327);
}

TEST_F(Synth, DetuneSetsTheSecondOscillator)
{
    struct Case {
        int waveform, detune;
        int32_t step2, tick_volume;
    } cases[] = {
        // Pitch 33, step 1307, volume 5 (1280).
        {0, 0, 1307, 1280},
        {7, 0, 1296, 1280},  // 1307 * 254 / 256 = 1296.8
        {3, 1, 1301, 1600},  // 1307 * 255 / 256; 1280 * 5 / 4
        {0, 1, 985, 1600},   // 1307 * 193 / 256 = 985.3
        {0, 2, 1960, 1600},  // 1307 * 384 / 256 = 1960.5
        {7, 1, 1276, 1280},  // 1307 * 250 / 256 = 1276.4, volume unscaled
        {7, 2, 2593, 1280},  // 1307 * 508 / 256 = 2593.6
    };
    for (const Case &c : cases) {
        VoletaSfx sfx = make_sfx(1, c.detune << 3, {{33, c.waveform, 5, 0}});
        KeshOscState s = state_at(&sfx, 0);
        EXPECT_EQ(s.step2, c.step2) << "waveform " << c.waveform << " detune " << c.detune;
        EXPECT_EQ(s.tick_volume, c.tick_volume) << "waveform " << c.waveform;
        EXPECT_EQ(s.detune, c.detune);
    }
}

TEST_F(Synth, RegistersAndMusicScaling)
{
    VoletaSfx sfx = make_sfx(1, 3 << 3, {{5, 3, 4, 0}});  // reverb 1
    EXPECT_EQ(state_at(&sfx, 0).reverb, 1);
    audio_regs[1] = 1;  // 0x5F41 bit 0: reverb 2
    EXPECT_EQ(state_at(&sfx, 0).reverb, 2);
    audio_regs[1] = 0;
    audio_regs[0] = 0x10;  // octave down: the note -7 steps 129
    EXPECT_EQ(state_at(&sfx, 0).step, 129);
    audio_regs[0] = 0x20;  // another channel's bit
    EXPECT_EQ(state_at(&sfx, 0).step, get_dx_for_note_fine(5 << 16));
    audio_regs[0] = 0;

    // A music channel: ((0x8000 >> 8) * 1024 / 256) * 128 / 256 = 256.
    fade_vol = 0x8000;
    cconfig.music_volume = 128;
    ms0[0].music_flag = 1;
    EXPECT_EQ(state_at(&sfx, 0).tick_volume, 256);
}

TEST_F(Synth, OutsideTheNotesIsSilence)
{
    VoletaSfx sfx = make_sfx(2, 0, {{33, 0, 5, 0}});
    for (int i = 0; i < 32; i++)
        sfx.notes[i][NOTE_VOLUME] = 5;
    EXPECT_EQ(state_at(&sfx, 63).tick_volume, 1280);
    KeshOscState past = state_at(&sfx, 64);  // note 32
    EXPECT_EQ(past.tick_volume, 0);
    EXPECT_EQ(past.step, 0);
}

TEST_F(Synth, ArpeggiosStepThroughTheirGroupOfFour)
{
    VoletaSfx sfx = make_sfx(4, 0, {});
    for (int i = 0; i < 32; i++) {
        sfx.notes[i][NOTE_PITCH] = 10 + i;
        sfx.notes[i][NOTE_VOLUME] = 5;
        sfx.notes[i][NOTE_EFFECT] = 6;
    }
    // Speed 4, a 2: note 5's ticks (sfx_pos 20-23) sound notes 6, 6, 7, 7.
    const int fast4[4] = {16, 16, 17, 17};
    for (int t = 0; t < 4; t++)
        EXPECT_EQ(state_at(&sfx, 20 + t).pitch, fast4[t] << 16) << t;
    // Slow at speed 4, a 4: (pos / 4) % 4 = 1 for all of note 5: note 5.
    for (int i = 0; i < 32; i++)
        sfx.notes[i][NOTE_EFFECT] = 7;
    for (int t = 0; t < 4; t++)
        EXPECT_EQ(state_at(&sfx, 20 + t).pitch, 15 << 16) << t;
    // Fast at speed 9, a 4: sfx_pos 45-53 (note 5) give notes 7, 7, 7,
    // then 4, 4, 4, 4, then 5, 5: four ticks each.
    sfx.speed = 9;
    for (int i = 0; i < 32; i++)
        sfx.notes[i][NOTE_EFFECT] = 6;
    const int fast9[9] = {17, 17, 17, 14, 14, 14, 14, 15, 15};
    for (int t = 0; t < 9; t++)
        EXPECT_EQ(state_at(&sfx, 45 + t).pitch, fast9[t] << 16) << t;
}

TEST_F(Synth, VibratoAtSpeedOneHasAPeriodOfSixteenTicks)
{
    VoletaSfx sfx = make_sfx(1, 0, {});
    for (int i = 0; i < 32; i++) {
        sfx.notes[i][NOTE_PITCH] = 33;
        sfx.notes[i][NOTE_VOLUME] = 5;
        sfx.notes[i][NOTE_EFFECT] = 2;
    }
    int steps[32];
    for (int p = 0; p < 32; p++)
        steps[p] = state_at(&sfx, p).step;
    for (int p = 0; p < 16; p++)
        EXPECT_EQ(steps[p], steps[p + 16]) << p;
    for (int p = 0; p < 32; p += 2)
        EXPECT_EQ(steps[p], steps[p + 1]) << p;
    EXPECT_GT(steps[4], steps[0]);   // k 130
    EXPECT_LT(steps[12], steps[0]);  // k 126
}

// Renders n samples of osc on channel 0 (reverb level 0 unless given).
std::vector<int16_t> render_osc(KeshOscState osc, int n, int reverb_level = 0)
{
    std::vector<int16_t> buf((size_t)n);
    ms0[0].reverb_level = reverb_level;
    mix_osc_tick_new(&osc, buf.data(), n, &ms0[0]);
    return buf;
}

// A state whose h is 3072, so that each sample is exactly A + B / 2.
KeshOscState unit_state(int waveform, int32_t step, int32_t step2, int detune = 0, int buzz = 0)
{
    KeshOscState osc;
    std::memset(&osc, 0, sizeof osc);
    osc.waveform = waveform;
    osc.step = step;
    osc.step2 = step2;
    osc.detune = detune;
    osc.buzz = buzz;
    osc.tick_volume = 2048;
    return osc;
}

struct SampleCase {
    const char *what;
    KeshOscState osc;
    int index;
    int16_t sample;
};

TEST_F(Synth, WaveformSamples)
{
    const KeshOscState tri = unit_state(0, 4096, 4096);
    const KeshOscState tri_buzz = unit_state(0, 4096, 4096, 0, 1);
    const KeshOscState tri_detune2 = unit_state(0, 4096, 6144, 2);
    const KeshOscState tilt = unit_state(1, 4096, 4096);
    const KeshOscState tilt_detune2 = unit_state(1, 4096, 4080, 2);
    const KeshOscState tilt_buzz = unit_state(1, 4096, 4096, 0, 1);
    const KeshOscState saw = unit_state(2, 4096, 4096);
    const KeshOscState saw_buzz = unit_state(2, 4096, 4096, 0, 1);
    KeshOscState saw_buzz_detune2 = unit_state(2, 4096, 4080, 2, 1);
    saw_buzz_detune2.phase2 = 0x18000;
    const KeshOscState square = unit_state(3, 4096, 4096);
    const KeshOscState square_buzz = unit_state(3, 4096, 4096, 0, 1);
    const KeshOscState pulse = unit_state(4, 4096, 4096);
    const KeshOscState pulse_buzz = unit_state(4, 4096, 4096, 0, 1);
    const KeshOscState tri7 = unit_state(7, 4096, 4064);
    const KeshOscState saw_detune1 = unit_state(2, 4096, 4080, 1);
    const KeshOscState square_detune1 = unit_state(3, 4096, 4080, 1);
    const KeshOscState organ_detune2 = unit_state(5, 4096, 4080, 2);
    const KeshOscState organ = unit_state(5, 4096, 4096);
    const KeshOscState organ_buzz = unit_state(5, 4096, 4096, 0, 1);
    const SampleCase cases[] = {
        // c = 4096 j. tri(0) = (0 - 0xC000) / 4 = -12288, B / 2 = -6144.
        {"triangle", tri, 0, -18432},
        // tri(4096) = (12288 - 49152) / 4 = -9216; -9216 - 4608.
        {"triangle", tri, 1, -13824},
        // tri(0x8000) = (0x24000 - 0x18000) / 4 = 12288; + 6144.
        {"triangle", tri, 8, 18432},
        // tri(61440) = (147456 - 184320) / 4 = -9216.
        {"triangle", tri, 15, -13824},
        // the phase wraps to 0.
        {"triangle", tri, 16, -18432},
        // (3 * -12288 + 0 - 12286) / 4 = -12287; B / 2 = -6143.
        {"triangle buzz", tri_buzz, 0, -18430},
        // w(4096) = 4096 * 24572 / 0xE000 = 1755; (-27648 + 1755 - 12286)
        // / 4 = -9544; B / 2 = -4772.
        {"triangle buzz", tri_buzz, 1, -14316},
        // tri(0xE000) = -6144, w = 8191 * 24572 / 8192 = 24569;
        // (-18432 + 24569 - 12286) / 4 = -1537; B / 2 = -768.
        {"triangle buzz", tri_buzz, 14, -2305},
        // e = 6144: tri = (18432 - 49152) / 4 = -7680, not doubled: -3840.
        {"triangle detune 2", tri_detune2, 1, -13056},
        // c 8192: -6144; e 12288: -3072 / 2.
        {"triangle detune 2", tri_detune2, 2, -7680},
        // g(0) - 12286 = -12286; B / 2 = -6143.
        {"tilted saw", tilt, 0, -18429},
        // g(4096) = 1755: -10531; -10531 / 2 = -5265.
        {"tilted saw", tilt, 1, -15796},
        // g(0xE000) = 8191 * 24572 / 8192 = 24569: 12283 + 6141.
        {"tilted saw", tilt, 14, 18424},
        // g(61440) = 4095 * 24572 / 8192 = 12283: -3 + -1.
        {"tilted saw", tilt, 15, -4},
        // y = 2e = 8160: g = 8160 * 24572 / 57344 = 3496; (3496 - 12286)
        // / 2 = -4395; A = -10531.
        {"tilted saw detune 2", tilt_detune2, 1, -14926},
        // 4096 * 24572 / 61440 = 1638: -10648 - 5324.
        {"tilted saw buzz", tilt_buzz, 1, -15972},
        // c 0xF000: 4095 * 24572 / 4096 = 24566: 12280 + 6140.
        {"tilted saw buzz", tilt_buzz, 15, 18420},
        // Waveform 7's own detune (254 / 256): e = 4064, tri = (12192 -
        // 49152) / 4 = -9240, / 2 = -4620; A -9216.
        {"triangle 7", tri7, 1, -13836},
        {"triangle 7", tri7, 0, -18432},
        // (0 - 0x8000) / 4 = -8192, -4096.
        {"saw", saw, 0, -12288},
        // e = 4080: (4080 - 32768) / 4 = -7172, / 2 = -3586; A -7168.
        {"saw detune 1", saw_detune1, 1, -10754},
        // -28672 / 4 = -7168, -3584.
        {"saw", saw, 1, -10752},
        {"saw", saw, 8, 0},
        // ((2048 - 32768) / 4 + (4096 - 32768) / 4) / 2 = (-7680 - 7168)
        // / 2 = -7424; B / 2 = -3712.
        {"saw buzz", saw_buzz, 1, -11136},
        // A = ((0 - 32768) / 4 + -8192) / 2 = -8192; y = 2 * 0x18000 =
        // 196608, y / 2 = 98304, y & 0xFFFF = 0: ((98304 - 32768) / 4 +
        // (0 - 32768) / 4) / 2 = (16384 - 8192) / 2 = 4096; B / 2 = 2048.
        {"saw buzz detune 2, y / 2 of the full y", saw_buzz_detune2, 0, -6144},
        // -6143 + -6143 / 2 (-3071).
        {"square", square, 0, -9214},
        {"square", square, 8, 9214},
        {"square", square, 9, 9214},
        // c 32768 is high, e = 8 * 4080 = 32640 still low: 6143 - 3071.
        {"square detune 1", square_detune1, 8, 3072},
        // buzz moves the edge to 0x9800 = 38912: c 36864 is below.
        {"square buzz", square_buzz, 9, -9214},
        {"square buzz", square_buzz, 10, 9214},
        // edge 0xB000 = 45056.
        {"pulse", pulse, 10, -9214},
        {"pulse", pulse, 11, 9214},
        // buzz: edge 0xC800 = 51200.
        {"pulse buzz", pulse_buzz, 12, -9214},
        {"pulse buzz", pulse_buzz, 13, 9214},
        // o(0) = -8192, B / 2 = -4096.
        {"organ", organ, 0, -12288},
        // o(8192) = 0.
        {"organ", organ, 2, 0},
        // o(0x4000) = 0x8000 - 0x4000 - 8192 = 8192, + 4096.
        {"organ", organ, 4, 12288},
        // o(0x8000) = 0 * 2 / 3 - 8192.
        {"organ", organ, 8, -12288},
        // o(0xC000) = (0x4000 * 2) / 3 - 8192 = 10922 - 8192 = 2730; 1365.
        {"organ", organ, 12, 4095},
        // o(4096) = -4096; y = 2 * 4080 = 8160: o = -32, / 2 = -16.
        {"organ detune 2", organ_detune2, 1, -4112},
        // B is -3071 below 0x8000: -8192 - 1535.
        {"organ buzz", organ_buzz, 0, -9727},
        // 2730 + 3071 / 2.
        {"organ buzz", organ_buzz, 12, 4265},
    };
    for (const SampleCase &c : cases) {
        std::vector<int16_t> out = render_osc(c.osc, c.index + 1);
        EXPECT_EQ(out[(size_t)c.index], c.sample) << c.what << " sample " << c.index;
    }
}

TEST_F(Synth, WavetableInterpolatesBetweenEntries)
{
    KeshOscState osc = unit_state(8, 512, 512);
    for (int j = 0; j < 64; j++)
        osc.wavetable[j] = 100 * j;
    osc.phase = 0xFC00;
    std::vector<int16_t> out = render_osc(osc, 3);
    // c 0xFC00: j 63, fraction 0: 6300. B: the same 6300 / 2.
    EXPECT_EQ(out[0], 9450);
    // c 0xFE00: fraction 512: (6300 * 1024 + (0 - 6300) * 512) >> 10 =
    // 3150 (entry 63 runs into entry 0); B / 2 = 1575.
    EXPECT_EQ(out[1], 4725);
    // c wraps to 0: entry 0.
    EXPECT_EQ(out[2], 0);
    // c 1536: j 1, fraction 512: (100 * 1024 + 100 * 512) >> 10 = 150.
    osc.phase = 1536;
    EXPECT_EQ(render_osc(osc, 1)[0], 225);
}

TEST_F(Synth, ReverbTapReadsTwoOrFourTicksBack)
{
    KeshMixChannel &ch = ms0[0];
    ch.ring_index = 1;
    for (int j = 0; j < KESH_TICK_SAMPLES; j++) {
        ch.reverb_ring[7][j] = 1000;   // (1 - 2) mod 8
        ch.reverb_ring[5][j] = -2000;  // (1 - 4) mod 8
        ch.reverb_ring[1][j] = 9999;   // the slot being written next: unread
    }
    KeshOscState osc = unit_state(3, 4096, 4096);
    osc.reverb = 1;
    // (-9214 * 4 + 1000 * 2) / 4 = -34856 / 4.
    EXPECT_EQ(render_osc(osc, 1)[0], -8714);
    osc.reverb = 2;
    // (-36856 - 4000) / 4 = -40856 / 4.
    EXPECT_EQ(render_osc(osc, 1)[0], -10214);
    // A silent state on a reverberating channel still taps the ring.
    osc.tick_volume = 0;
    osc.reverb = 1;
    EXPECT_EQ(render_osc(osc, 1, 1)[0], 500);
    // Silent with reverb level 0: zeros and the phase back at 0.
    osc.phase = 1234;
    ch.reverb_level = 0;
    int16_t buf[4] = {1, 1, 1, 1};
    mix_osc_tick_new(&osc, buf, 4, &ch);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(osc.phase, 0);
    // A loud tick over a loud ring passes the range and saturates: the
    // triangle's 18432 at 0x8000 plus 32767 / 2 is 34815; its -18432 at 0
    // plus -32768 / 2 is -34816.
    KeshOscState loud = unit_state(0, 4096, 4096);
    loud.reverb = 1;
    loud.phase = 0x8000;
    std::fill_n(ch.reverb_ring[7], KESH_TICK_SAMPLES, (int16_t)32767);
    EXPECT_EQ(render_osc(loud, 1)[0], 32767);
    loud.phase = 0;
    std::fill_n(ch.reverb_ring[7], KESH_TICK_SAMPLES, (int16_t)-32768);
    EXPECT_EQ(render_osc(loud, 1)[0], -32768);
}

TEST_F(Synth, HeldNoiseHoldsForItsPeriod)
{
    // Pitch 54: period 64 - 54 = 10.
    KeshOscState osc = unit_state(6, 0, 0);
    osc.pitch = 54 << 16;
    osc.hold_noise = 1;
    std::vector<int16_t> out = render_osc(osc, 40);
    for (int j = 0; j < 40; j++)
        EXPECT_EQ(out[(size_t)j], out[(size_t)(j / 10 * 10)]) << j;
    // The first value is the zero next_value; later runs differ.
    EXPECT_EQ(out[0], 0);
    EXPECT_NE(out[10], out[20]);

    // Interpolated: a straight line from held_value to next_value.
    osc.hold_noise = 2;
    osc.hold_count = 1;
    osc.held_value = 2048;
    osc.next_value = 4096;
    out = render_osc(osc, 3);
    // h 3072: ((3072 * 9) / 10 * 2048 + (3072 * 1) / 10 * 4096) / 2048 =
    // (2764 * 2048 + 307 * 4096) / 2048 = 2764 + 614.
    EXPECT_EQ(out[0], 3378);
    // count 2: (2457 * 2048 + 614 * 4096) / 2048 = 2457 + 1228.
    EXPECT_EQ(out[1], 3685);
    // A count left above a shorter period: count 30, period 10:
    // (3072 * -20) / 10 * 2048 + (3072 * 30) / 10 * 4096 = -6144 * 2048 +
    // 9216 * 4096; / 2048 = -6144 + 18432.
    osc.hold_count = 30;
    EXPECT_EQ(render_osc(osc, 1)[0], 12288);
}

TEST_F(Synth, BrownNoiseRepeatsUnderTheSameSeed)
{
    KeshOscState osc = unit_state(6, 1307, 1307);
    osc.spike_volume = 1280;
    osc.noise_pitch = 33;
    kesh_srand(7);
    std::vector<int16_t> a = render_osc(osc, 500);
    kesh_srand(7);
    std::vector<int16_t> b = render_osc(osc, 500);
    kesh_srand(8);
    std::vector<int16_t> c = render_osc(osc, 500);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    int nonzero = 0;
    for (int16_t s : a)
        nonzero += s != 0;
    EXPECT_GT(nonzero, 400);
}

}  // namespace
