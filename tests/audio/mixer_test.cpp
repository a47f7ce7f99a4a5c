// The mixer body: tick timing across blocks, the per-tick effects, the
// crossfade and fade-out seen through a whole render, the mute rule, the
// mix-down knee, the volume and the sound-item overlay. Expected samples
// are worked by hand; the working is in the comments.
#include "audio/control.h"
#include "audio/mixer.h"
#include "audio/offline.h"
#include "audio/recording.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/math.h"
#include "framework/mem.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/sfx_fixtures.h"
#include "tests/support/wav.h"

#include <algorithm>
#include <cstring>

namespace {

using Mixer = AudioTest;

TEST(MixDown, KneeAboveThreeQuartersOfFullScale)
{
    struct Case {
        int16_t a, b, sum;
    } cases[] = {
        {0x3000, 0x2FFF, 24575},     // below 0x6000: the plain sum
        {0x3000, 0x3000, 24576},     // 0x6000 + 0 / 5
        {0x3000, 0x3004, 24576},     // 0x6000 + 4 / 5
        {0x3000, 0x3005, 24577},     // 0x6000 + 5 / 5
        {32767, 32767, 32767},       // 24576 + 40958 / 5
        {-0x3000, -0x2FFF, -24575},  // not below -0x5FFF
        {-0x3000, -0x3000, -24576},  // 0 / 5 - 0x6000
        {-0x3000, -0x3005, -24577},  // -5 / 5 - 0x6000
        {-32768, -32768, -32768},    // -40960 / 5 - 24576
    };
    for (const Case &c : cases) {
        int16_t a = c.a;
        mix_down(&a, &c.b, 1);
        EXPECT_EQ(a, c.sum) << c.a << " + " << c.b;
    }
}

TEST(MixDown, UnusedForms)
{
    int16_t a[3] = {30000, -30000, 100};
    const int16_t b[3] = {30000, -30000, 23};
    voleta_mix_down(a, b, 3);
    EXPECT_EQ(a[0], 32767);
    EXPECT_EQ(a[1], -32767);
    EXPECT_EQ(a[2], 123);
    // The table soft clip: v = 65536, j 256, f 0: entry 256 = 0.
    int16_t z = 0;
    const int16_t zero = 0;
    mix_down_galdrin(&z, &zero, 1);
    EXPECT_EQ(z, 0);
    // Two full-scale samples: v = 131070, j 511, f 254: entry 511 (i 255:
    // x 65280, r 32639: 65280 * 32895 >> 16 = 32766) and entry 512 (i 256:
    // 65536 * 32767 >> 16 = 32767): (32766 * 1 + 32767 * 254) >> 8 =
    // 8355584 >> 8 = 32639.
    int16_t top = 32767;
    const int16_t top_b = 32767;
    mix_down_galdrin(&top, &top_b, 1);
    EXPECT_EQ(top, 32639);
}

TEST_F(Mixer, FirstTickOfANoteFadesInOverSixtyFourSamples)
{
    // Pitch 33: step 1307; volume 4: h = 1024 * 3 / 2 = 1536. The render
    // starts with the zero tick left by the reset, so tick j of the note is
    // output sample 183 + j, and the crossfade from the silent state gives
    // out * j / 64 below 64.
    VoletaSfx sfx = make_sfx(32, 0, {{33, 0, 4, 0}});
    play(&sfx, 0);
    std::vector<int16_t> out = render(183 * 3);
    save_wav(listening_path("first_tick.wav"), out.data(), (int)out.size());
    for (int j = 0; j < 183; j++)
        EXPECT_EQ(out[(size_t)j], 0);
    // c 0: tri -12288, B / 2 -6144, out -9216 * 0 / 64.
    EXPECT_EQ(out[183], 0);
    // c 1307: tri (3921 - 49152) / 4 = -11307, B / 2 -5653: 1536 * -16960 /
    // 3072 = -8480; -8480 / 64 = -132.
    EXPECT_EQ(out[184], -132);
    // c 65350: tri (147456 - 196050) / 4 = -12148, -6074: -9111; * 50 / 64.
    EXPECT_EQ(out[183 + 50], -7117);
    // c wraps to 66657 - 65536 = 1121: tri -11447, -5723: -8585; * 51 / 64.
    EXPECT_EQ(out[183 + 51], -6841);
    // c 83648 & 0xFFFF = 18112: tri (54336 - 49152) / 4 = 1296, 648: 972.
    EXPECT_EQ(out[183 + 64], 972);
}

// A square of pitch 0 an octave down (step: 1554 halved four times, 97)
// at volume 4 stays in its low half, -4607 (1536 * -9214 / 3072), for the
// first 337 samples of the note: ticks 1 and 2 of the note are output
// samples 183-365 and 366-548 (tick 2 rises at sample 155, c = 17751 +
// 97 * 155 = 32786).
struct LowSquare {
    VoletaSfx sfx;
    explicit LowSquare(int filter = 0, std::initializer_list<TestNote> notes = {{0, 3, 4, 0}},
                       int speed = 30)
        : sfx(make_sfx(speed, filter, notes))
    {
        audio_regs[0] = 0x10;
    }
};

TEST_F(Mixer, DistortionTruncatesOrMasksEachSample)
{
    struct Case {
        const char *what;
        int reg;
        int16_t low, high;  // tick 2 samples 0 and 160
    } cases[] = {
        {"none", 0, -4607, 4607},
        // bit k: -((4607) & 0xF000), 4607 & 0xF000.
        {"bit k", 0x01, -4096, 4096},
        // bit k + 4: -4607 = 0x...EE01 & 0xF007 = 0xE001; 0x11FF & 0xF007.
        {"bit k + 4", 0x10, -8191, 4103},
        {"both: bit k wins", 0x11, -4096, 4096},
        {"another channel's bits", 0x22, -4607, 4607},
    };
    for (const Case &c : cases) {
        LowSquare low;
        std::vector<int16_t> out = play_alone(&low.sfx, 2, c.reg, 183 * 4);
        EXPECT_EQ(out[366], c.low) << c.what;
        EXPECT_EQ(out[366 + 160], c.high) << c.what;
    }
}

TEST_F(Mixer, LowpassCarriesTheLastSampleAcrossTicks)
{
    struct Case {
        const char *what;
        int reg;
        int16_t end1, start2;  // the last sample of tick 1, the first of tick 2
    } cases[] = {
        {"none", 0, -4607, -4607},
        // K 8: y = (y + x) / 2 settles at -4606 ((-4606 - 4607) / 2 truncates
        // to -4606); tick 2 starts from it: (-4606 * 8 - 4607 * 8) / 16.
        {"strength 8", 0x10, -4606, -4606},
        // K 12: (-4604 * 12 - 4607 * 4) / 16 = -73676 / 16 = -4604.
        {"strength 12", 0x01, -4604, -4604},
    };
    for (const Case &c : cases) {
        LowSquare low;
        std::vector<int16_t> out = play_alone(&low.sfx, 3, c.reg, 183 * 4);
        EXPECT_EQ(out[365], c.end1) << c.what;
        EXPECT_EQ(out[366], c.start2) << c.what;
    }
}

TEST_F(Mixer, CrossfadeAndFadeOut)
{
    struct Case {
        const char *what;
        int16_t at0, at32, at63, at64;
    };
    // Note 1 at volume 2: 768 * -9214 / 3072 = -2303. Tick 2 crossfades:
    // (-2303 * j - 4607 * (64 - j)) / 64: j 32 gives -221120 / 64, j 63
    // -149696 / 64.
    {
        LowSquare low(0, {{0, 3, 4, 0}, {0, 3, 2, 0}}, 1);
        std::vector<int16_t> out = play_alone(&low.sfx, 0, 0x10, 183 * 4);
        EXPECT_EQ(out[366], -4607);
        EXPECT_EQ(out[366 + 32], -3455);
        EXPECT_EQ(out[366 + 63], -2339);
        EXPECT_EQ(out[366 + 64], -2303);
    }
    // A volume-0 note after it: -4607 * (64 - j) / 64, then silence.
    const Case silent = {"", -4607, -2303, -71, 0};
    {
        LowSquare low(0, {{0, 3, 4, 0}, {0, 3, 0, 0}}, 1);
        std::vector<int16_t> out = play_alone(&low.sfx, 0, 0x10, 183 * 4);
        EXPECT_EQ(out[366], silent.at0);
        EXPECT_EQ(out[366 + 32], silent.at32);
        EXPECT_EQ(out[366 + 63], silent.at63);
        for (int j = 64; j < 183; j++)
            EXPECT_EQ(out[(size_t)(366 + j)], 0) << j;
    }
    // Stopped after its first tick, with reverb 2 (filter (2 * 3) << 3):
    // the same fade, then silence with no reverb tail.
    {
        kesh_offline_reset(1);
        LowSquare low(6 << 3);
        play(&low.sfx, 0);
        std::vector<int16_t> out = render(366);
        EXPECT_EQ(out[365], -4607);
        kesh_play_sfx_ex(nullptr, 0, 0, nullptr, 0);
        out = render(183 * 4);
        EXPECT_EQ(out[0], silent.at0);
        EXPECT_EQ(out[32], silent.at32);
        EXPECT_EQ(out[63], silent.at63);
        for (int j = 64; j < 183 * 4; j++)
            EXPECT_EQ(out[(size_t)j], 0) << j;
    }
}

TEST_F(Mixer, HeldNoiseUnderStrongLowpassIsInterpolatedNotFiltered)
{
    // Noise at pitch 54 (period 10) with the hold-noise bit.
    VoletaSfx sfx = make_sfx(30, 2, {{54, 6, 5, 0}});
    auto noise = [&](int lowpass_reg) {
        return play_alone(&sfx, 3, lowpass_reg, 183 * 3, 183, 3);
    };
    std::vector<int16_t> held = noise(0), k12 = noise(0x01), k15 = noise(0x11), k8 = noise(0x10);
    // Plain held noise stays put for ten samples at a time.
    int changes = 0;
    for (int j = 183 + 65; j < 366; j++)
        changes += held[(size_t)j] != held[(size_t)j - 1];
    EXPECT_LE(changes, 12);
    EXPECT_GE(changes, 9);
    // Strengths 12 and 15 give the same unfiltered, interpolated noise.
    EXPECT_EQ(k12, k15);
    int moving = 0;
    for (int j = 183 + 64; j < 366; j++)
        moving += k12[(size_t)j] != k12[(size_t)j - 1];
    EXPECT_GT(moving, 100);
    // Strength 8 filters plain held noise.
    EXPECT_NE(k8, held);
    EXPECT_NE(k8, k12);
}

// Rising zero crossings in samples [from, to).
int rising_crossings(const std::vector<int16_t> &s, int from, int to)
{
    int n = 0;
    for (int i = from + 1; i < to; i++)
        n += s[(size_t)i - 1] < 0 && s[(size_t)i] >= 0;
    return n;
}

TEST_F(Mixer, ANoteRepeatsEvery65536OverStepSamples)
{
    // Pitch 33, step 1307: 21000 samples hold 21000 * 1307 / 65536 = 418.8
    // cycles; organ crosses zero upwards twice a cycle.
    for (int waveform : {0, 1, 2, 3, 4, 5, 7}) {
        kesh_offline_reset(1);
        VoletaSfx sfx = make_sfx(255, 0, {});
        for (int i = 0; i < 32; i++) {
            sfx.notes[i][NOTE_PITCH] = 33;
            sfx.notes[i][NOTE_WAVEFORM] = waveform;
            sfx.notes[i][NOTE_VOLUME] = 5;
        }
        play(&sfx, 0);
        std::vector<int16_t> out = render(22000);
        int per_cycle = waveform == 5 ? 2 : 1;
        EXPECT_NEAR(rising_crossings(out, 1000, 22000), 419 * per_cycle, 3 * per_cycle)
            << "waveform " << waveform;
    }
}

TEST_F(Mixer, OctaveDownAndHalfRateHalveTheFrequency)
{
    VoletaSfx sfx = make_sfx(255, 0, {{33, 3, 5, 0}});
    auto crossings = [&](int reg0) {
        return rising_crossings(play_alone(&sfx, 0, reg0, 20480, 1024), 2000, 20480);
    };
    int plain = crossings(0), octave = crossings(0x10), half = crossings(0x01);
    // 18480 * 1307 / 65536 = 368.5; the octave: step 653, 184.1.
    EXPECT_NEAR(plain, 368, 2);
    EXPECT_NEAR(octave, 184, 2);
    EXPECT_NEAR(half, 184, 2);
}

TEST_F(Mixer, HalfRatePlaysEachRenderedSampleTwice)
{
    audio_regs[0] = 0x01;
    VoletaSfx sfx = make_sfx(4, 0, {{33, 2, 5, 0}, {40, 1, 5, 0}});
    play(&sfx, 0);
    std::vector<int16_t> out = render(2048, 1024);
    for (int i = 0; i < 2048; i += 2)
        ASSERT_EQ(out[(size_t)i], out[(size_t)i + 1]) << i;
    // The zero tick lasts 366 samples; the note's first rendered sample is
    // 0 (crossfade), its second sounds at 368.
    for (int i = 0; i < 368; i++)
        ASSERT_EQ(out[(size_t)i], 0) << i;
    EXPECT_NE(out[368], 0);
}

TEST_F(Mixer, BlockSizeDoesNotChangeTheSamples)
{
    VoletaSfx a, b, c;
    sfx_fixture(0, &a);
    sfx_fixture(1, &b);
    sfx_fixture(2, &c);
    audio_regs[1] = 0x20;  // reverb on channel 1
    audio_regs[3] = 0x04;  // lowpass on channel 2
    auto start = [&] {
        kesh_offline_reset(5);
        play(&a, 0);
        play(&b, 1);
        play(&c, 2);
    };
    const int total = 12000;
    start();
    std::vector<int16_t> ticks = render(total, 183);
    save_wav(listening_path("three_fixtures.wav"), ticks.data(), total);
    for (int block : {100, 1024, 4096, 1}) {
        start();
        EXPECT_EQ(render(total, block), ticks) << "blocks of " << block;
    }
    // A block of 40, then blocks of 100: the second block takes samples
    // 40-139 of the first tick.
    start();
    std::vector<int16_t> odd = render(40, 40);
    std::vector<int16_t> rest = render(total - 40, 100);
    odd.insert(odd.end(), rest.begin(), rest.end());
    EXPECT_EQ(odd, ticks);
}

TEST_F(Mixer, AnSfxMutesTheMusicOfItsConsoleChannel)
{
    VoletaSfx effect, tune;
    sfx_fixture(0, &effect);
    sfx_fixture(2, &tune);
    fade_vol = 0x10000;
    auto start = [&](bool with_sfx, bool with_music) {
        kesh_offline_reset(1);
        if (with_sfx)
            play(&effect, 2);
        if (with_music) {
            play(&tune, 6);
            ms0[6].music_flag = 1;
        }
    };
    start(true, true);
    std::vector<int16_t> both = render(8000);
    EXPECT_EQ(ms0[6].sfx_pos, ms0[2].sfx_pos);  // the music kept counting
    start(true, false);
    std::vector<int16_t> sfx_only = render(8000);
    start(false, true);
    std::vector<int16_t> music_only = render(8000);
    EXPECT_EQ(both, sfx_only);
    EXPECT_NE(music_only, std::vector<int16_t>(8000));
    // Without the console channel mode nothing is muted.
    cconfig.console_channel_mode = 0;
    start(true, true);
    EXPECT_NE(render(8000), sfx_only);
}

TEST_F(Mixer, VolumeShiftsEachMixedSample)
{
    KeshSound *item = kesh_create_sound(4, 16);
    ASSERT_NE(item, nullptr);
    const int16_t data[4] = {-3, 5, -24575, 24575};  // inside the knee
    std::memcpy(item->samples, data, sizeof data);
    ms0[0].sound_item = item;
    cconfig.sound_volume = 128;
    std::vector<int16_t> out = render(4, 4);
    // (s * 128) >> 8, an arithmetic shift: -384 >> 8 = -2; 640 >> 8 = 2;
    // -3145600 >> 8 = -12288; 3145600 >> 8 = 12287.
    EXPECT_EQ(out, (std::vector<int16_t>{-2, 2, -12288, 12287}));
    ms0[0].sound_item = nullptr;
    kesh_destroy_sound(item);
}

// The brown noise of a note of pitch 62 at volume 7 from a fresh channel
// (level 0, toggle 0, phase 0), as its formula gives it with the draws of
// the generator seeded with seed: the level before its clamp, scaled, for
// each sample of the note's first tick. Step 6976 (1744 << 2); spread
// (6976 + 140) * 8 = 56928; spike 1792 below (6976 + 500) / 3 = 2492;
// gain 2048 / 78 + 48 = 74; h 1792 * 3 / 2 = 2688.
std::vector<int32_t> loud_noise_levels(uint32_t seed)
{
    kesh_srand(seed);
    std::vector<int32_t> raw;
    int32_t level = 0, toggle = 0, c = 0;
    for (int j = 0; j < KESH_TICK_SAMPLES; j++) {
        toggle ^= 1;
        if (toggle)
            level += (int32_t)kesh_random(56928) - 28464;
        if ((((uint32_t)c + 101) * ((uint32_t)c + 317) & 0x1FFF) < 2492)
            level += 1792 * ((int32_t)kesh_random(12286) - 6143) / 1792;
        raw.push_back((level >> 6) * 74 * 2688 / 2048);
        level = std::clamp(level, -6143, 6143);
        c = (c + 6976) & 0xFFFF;
    }
    return raw;
}

TEST_F(Mixer, LoudNoiseSaturatesInsteadOfWrapping)
{
    VoletaSfx sfx = make_sfx(8, 0, {{62, 6, 7, 0}});
    const uint32_t seed = 1;
    const std::vector<int32_t> raw = loud_noise_levels(seed);
    // The reset's unread tick, then the note's first tick, which the channel
    // keeps in its tick buffer.
    std::vector<int16_t> out = play_alone(&sfx, 0, 0, 2 * 183, 183, seed);
    save_wav(listening_path("loud_noise.wav"), out.data(), (int)out.size());
    const int16_t *stored = ms0[0].tick_buf;
    for (int j = 0; j < KESH_TICK_SAMPLES; j++) {
        // The first 64 samples fade in from the silent state: weight j / 64.
        const int32_t want = std::clamp(raw[(size_t)j], -32768, 32767) * std::min(j, 64) / 64;
        EXPECT_EQ(stored[j], want) << "sample " << j << ", level " << raw[(size_t)j];
    }
    // A few of them, and the mix: channel 0 alone passes the knee three
    // times (with channels 1, 2 and 4), 32767 giving 26214, 24903, 24641.
    struct Case {
        int index;
        int32_t raw;
        int16_t stored, mixed;
    } cases[] = {
        {64, 29526, 29526, 24615},    // below the range: as it is
        {86, 31080, 31080, 24628},
        {164, -31468, -31468, -24631},
        {66, 40306, 32767, 24641},     // past it: at its end, not -25230
        {134, 51184, 32767, 24641},    // not -14352
        {68, -36033, -32768, -24641},  // not 29503
        {118, -49339, -32768, -24641},
        // In the fade-in: 32767 * 8 / 64; wrapped, -31931 * 8 / 64 = -3991.
        {8, 33605, 4095, 4095},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(raw[(size_t)c.index], c.raw) << c.index;
        EXPECT_EQ(stored[c.index], c.stored) << c.index;
        EXPECT_EQ(out[(size_t)(183 + c.index)], c.mixed) << c.index;
    }
}

TEST_F(Mixer, SoundItemReplacesTheChannelLoopsAndStops)
{
    KeshSound *item = kesh_create_sound(300, 16);
    ASSERT_NE(item, nullptr);
    int16_t *data = (int16_t *)item->samples;
    for (int i = 0; i < 300; i++)
        data[i] = (int16_t)(i - 150);
    VoletaSfx sfx;
    sfx_fixture(0, &sfx);
    for (int loop : {0, 1}) {
        kesh_offline_reset(1);
        item->loop = loop;
        play(&sfx, 0);  // replaced by the item while it plays
        ms0[0].sound_item = item;
        ms0[0].sound_pos = 0;
        std::vector<int16_t> out = render(183 * 2);
        for (int i = 0; i < 300; i++)
            ASSERT_EQ(out[(size_t)i], i - 150) << i;
        if (loop) {
            EXPECT_EQ(out[300], -150);
            EXPECT_EQ(out[365], 65 - 150);
            EXPECT_EQ(ms0[0].sound_item, item);
        } else {
            // The channel is stopped, sfx and all; its note fades out.
            EXPECT_EQ(ms0[0].sound_item, nullptr);
            EXPECT_EQ(ms0[0].cur_sfx, nullptr);
        }
    }
    // An 8-bit item is not read as 16-bit samples: the channel stops.
    KeshSound *bytes = kesh_create_sound(100, 8);
    ASSERT_NE(bytes, nullptr);
    kesh_offline_reset(1);
    ms0[0].sound_item = bytes;
    EXPECT_EQ(render(183), std::vector<int16_t>(183));
    EXPECT_EQ(ms0[0].sound_item, nullptr);
    kesh_destroy_sound(bytes);
    kesh_destroy_sound(item);
}

void add_one(int16_t *samples, int count)
{
    for (int i = 0; i < count; i++)
        samples[i]++;
}

TEST_F(Mixer, TheRecordingTapTakesTheOutputAfterTheHook)
{
    VoletaSfx sfx;
    sfx_fixture(0, &sfx);
    play(&sfx, 0);
    std::vector<int16_t> stored(1000, 0x5555);
    KeshStream *s = kesh_fopen_memory(stored.data(), (int)stored.size() * 2);
    ASSERT_NE(s, nullptr);
    kesh_audio_buffer = s;
    render(183);  // the flag is clear: nothing recorded
    EXPECT_EQ(s->pos, 0);
    kesh_state.audio_recording = 1;
    kesh_set_post_mix_func(add_one);
    std::vector<int16_t> out = render(366);
    EXPECT_EQ(s->pos, 366 * 2);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), stored.begin()));
    EXPECT_EQ(out[0], 1);  // the hook's change is in the output and the recording
    kesh_audio_buffer = nullptr;
    render(183);  // the flag without a stream records nothing
    kesh_state.audio_recording = 0;
    kesh_fclose(s);
}

}  // namespace
