// Custom and wavetable instruments from the fixture cart instruments.vt:
// the restart rule, sub-sequences, wavetables, one level of nesting and the
// instrument's effects, seen through the oscillator state of each rendered
// tick. Expected values are worked by hand; the working is in the comments.
#include "audio/control.h"
#include "audio/instrument.h"
#include "audio/offline.h"
#include "audio/synth.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/cart_fixture.h"
#include "tests/support/wav.h"

#include <cstring>
#include <vector>

namespace {

using Instrument = AudioTest;

TEST_F(Instrument, RestartRule)
{
    // Instrument 0 plays out after 4 notes x speed 4 = 16 ticks; instrument
    // 1 loops (2^24 ticks). The outer note is note i of a custom sfx.
    CartPtr cart = load_test_cart("instruments.vt");
    enum { KEEP, RESTART };
    struct Case {
        const char *what;
        int i;           // the note's index
        int pitch;       // prev_pitch is 33
        int instrument;  // the note's waveform
        bool changed;    // prev_waveform differs from it
        int effect;
        int inst_tick;
        int result;
    } cases[] = {
        // fresh, effect not 3: always
        {"note 0 is fresh", 0, 33, 1, false, 0, 5, RESTART},
        {"another pitch is fresh", 1, 30, 1, false, 0, 5, RESTART},
        {"played out is fresh", 1, 33, 0, false, 0, 16, RESTART},
        {"a slide that has played out", 1, 30, 0, false, 1, 16, RESTART},
        // fresh, effect 3: only with another waveform
        {"fresh drop, same instrument", 1, 30, 1, false, 3, 5, KEEP},
        {"fresh drop, another instrument", 1, 30, 1, true, 3, 5, RESTART},
        {"played-out drop, same instrument", 1, 33, 0, false, 3, 16, KEEP},
        // not fresh, effect 3 or 4: always
        {"drop, same pitch", 1, 33, 1, false, 3, 5, RESTART},
        {"fade in, same pitch", 1, 33, 1, false, 4, 5, RESTART},
        // not fresh, other effects: only with another waveform
        {"not yet played out", 1, 33, 0, false, 0, 15, KEEP},
        {"same pitch, same instrument", 1, 33, 1, false, 0, 5, KEEP},
        {"same pitch, another instrument", 1, 33, 1, true, 0, 5, RESTART},
        {"a slide onto another pitch continues", 1, 30, 1, false, 1, 5, KEEP},
        {"a slide on note 0 continues", 0, 30, 1, false, 1, 5, KEEP},
        {"vibrato, same pitch", 1, 33, 1, false, 2, 5, KEEP},
        {"fade out, another instrument", 1, 33, 1, true, 5, 5, RESTART},
    };
    for (const Case &k : cases) {
        VoletaSfx outer = make_sfx(16, 0, {});
        outer.notes[k.i][NOTE_PITCH] = k.pitch;
        outer.notes[k.i][NOTE_WAVEFORM] = k.instrument;
        outer.notes[k.i][NOTE_VOLUME] = 5;
        outer.notes[k.i][NOTE_EFFECT] = k.effect;
        outer.notes[k.i][NOTE_CUSTOM] = 0x80;
        KeshMixChannel &ch = ms0[0];
        ch.owner_cart = cart.get();
        ch.cur_sfx = &outer;
        ch.prev_pitch = 33;
        ch.prev_waveform = k.changed ? k.instrument ^ 1 : k.instrument;
        ch.inst_tick = k.inst_tick;
        apply_inst_restart_rule(&ch, k.i);
        EXPECT_EQ(ch.inst_tick, k.result == KEEP ? k.inst_tick : 0) << k.what;
    }
    // The playable ticks behind "played out".
    const int32_t inst0[5] = {33, 0, 5, 0, 0x80}, inst1[5] = {33, 1, 5, 0, 0x80};
    const int32_t inst2[5] = {33, 2, 5, 0, 0x80};
    ms0[0].owner_cart = cart.get();
    EXPECT_EQ(get_sfx_inst_playable_ticks(inst0, &ms0[0]), 16);
    EXPECT_EQ(get_sfx_inst_playable_ticks(inst1, &ms0[0]), 1 << 24);
    EXPECT_EQ(get_sfx_inst_playable_ticks(inst2, &ms0[0]), 0);  // a wavetable
    ms0[0].owner_cart = nullptr;
    EXPECT_EQ(get_sfx_inst_playable_ticks(inst0, &ms0[0]), 0);
}

// Plays sfx n of the cart alone on channel 0 and calls check(t) after each
// of ticks rendered ticks.
template <typename Check>
void each_tick(VoletaCart *cart, VoletaSfx *sfx, int ticks, Check check)
{
    fresh_mixer();
    ASSERT_EQ(kesh_play_sfx_ex(sfx, 0, 0, cart, 0), 0);
    for (int t = 0; t < ticks; t++) {
        render_ticks(1);
        check(t, ms0[0].osc);
    }
}

TEST_F(Instrument, ALoopingInstrumentCyclesAcrossNotesUntilRestarted)
{
    // sfx 9: speed 16, instrument 1 at pitch 33 twice, then with a slide.
    // Instrument 1: speed 2, notes of pitch 24, 26, 28, 30 looping over
    // 1-2. Instrument tick c runs 0-5, then c = 2 at 6 (= 2 x loop end) and
    // on: 2, 3, 4, 5, 2... The outer notes neither restart it (same pitch,
    // slide) nor end it: pitch 33 + (24 + 2 h) - 24.
    CartPtr cart = load_test_cart("instruments.vt");
    each_tick(cart.get(), &cart->sfx[9], 48, [](int t, const KeshOscState &osc) {
        const int h = t < 6 ? t / 2 : 1 + ((t - 6) % 4) / 2;
        EXPECT_EQ(osc.pitch, (33 + 2 * h) << 16) << t;
        EXPECT_EQ(osc.waveform, 3) << t;
        // Volume 7 leaves the outer volume 5: 1792 * 1280 / 1792.
        EXPECT_EQ(osc.tick_volume, 1280) << t;
    });
}

TEST_F(Instrument, APlayedOutInstrumentRestartsAndAShortOneFallsSilent)
{
    // sfx 8: speed 16, instrument 0 (pitches 24, 36, 31, 24 at speed 4) at
    // pitch 33, 33, then 36. Each note finds it played out (16 ticks) and
    // restarts it.
    CartPtr cart = load_test_cart("instruments.vt");
    const int inst[4] = {24, 36, 31, 24};
    each_tick(cart.get(), &cart->sfx[8], 48, [&](int t, const KeshOscState &osc) {
        const int outer = t < 32 ? 33 : 36;
        EXPECT_EQ(osc.pitch, (outer + inst[(t % 16) / 4] - 24) << 16) << t;
    });
    // The same instrument under notes of speed 24: ticks 16-23 of each
    // note are silent.
    VoletaSfx slow = make_sfx(24, 0, {{33, 0, 5, 0}, {40, 0, 5, 0}});
    slow.notes[0][NOTE_CUSTOM] = slow.notes[1][NOTE_CUSTOM] = 0x80;
    each_tick(cart.get(), &slow, 48, [&](int t, const KeshOscState &osc) {
        const int within = t % 24;
        if (within < 16) {
            EXPECT_EQ(osc.tick_volume, 1280) << t;
            EXPECT_EQ(osc.pitch, ((t < 24 ? 33 : 40) + inst[within / 4] - 24) << 16) << t;
        } else {
            EXPECT_EQ(osc.tick_volume, 0) << t;
            EXPECT_EQ(osc.waveform, 0) << t;
        }
    });
}

TEST_F(Instrument, WavetableFromTheNoteBytes)
{
    // sfx 2: note 0 "20000": lo 0x20 = 32 -> 4096, hi 0. Note 1 "00470":
    // lo 0 | (4 & 3) << 6 = 0; hi 1 | 7 << 1 = 15 -> 1920. Note 2 "3fc75"
    // (custom, waveform 4): lo 63 -> 8064; hi 1 | 14 | 5 << 4 | 0x80 = 0xDF
    // = -33 -> -4224. The rest is 0.
    CartPtr cart = load_test_cart("instruments.vt");
    int32_t table[64];
    build_wavetable(&cart->sfx[2], table);
    const int32_t head[6] = {4096, 0, 0, 1920, 8064, -4224};
    for (int j = 0; j < 64; j++)
        EXPECT_EQ(table[j], j < 6 ? head[j] : 0) << j;
    // Full-scale bytes: 0x7F * 128 and 0x80 * 128.
    VoletaSfx extremes = make_sfx(1, 0, {{63, 1, 0, 0}, {0, 0, 7, 7}});
    extremes.notes[1][NOTE_CUSTOM] = 0x80;
    build_wavetable(&extremes, table);
    EXPECT_EQ(table[0], 127 * 128);   // 63 | 1 << 6
    EXPECT_EQ(table[3], -2 * 128);    // 14 | 0x70 | 0x80 = 0xFE
}

TEST_F(Instrument, WavetableNoteSamples)
{
    // sfx 10 note 0: wavetable 2 at pitch 33 (step 1307), volume 5: h =
    // 1920; with detune 0 both oscillators read c: out = 1920 * (L + L / 2)
    // / 3072, L(c) = (T[j] * 1024 + (T[j+1] - T[j]) * (c & 1023)) >> 10.
    CartPtr cart = load_test_cart("instruments.vt");
    fresh_mixer();
    kesh_play_sfx_ex(&cart->sfx[10], 0, 0, cart.get(), 0);
    std::vector<int16_t> out = render(183 * 16);
    save_wav(listening_path("wavetable.wav"), out.data(), (int)out.size());
    struct Case {
        int j;       // sample of the first tick, past the crossfade
        int sample;
    } cases[] = {
        // c = 101 * 1307 & 0xFFFF = 935: L = (4194304 - 4096 * 935) >> 10
        // = 356; 356 + 178 = 534: 1025280 / 3072.
        {101, 333},
        // c 2242: j 2, frac 194: L = 1920 * 194 >> 10 = 363; 544.
        {102, 340},
        // c 3549: j 3, frac 477: (1966080 + 6144 * 477) >> 10 = 4782;
        // 7173 * 1920 / 3072.
        {103, 4483},
        // c 4856: j 4, frac 760: (8257536 - 12288 * 760) >> 10 = -1056;
        // -1584 * 1920 / 3072.
        {104, -990},
        // c 6163: j 6, all zero.
        {105, 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(out[(size_t)k.j], k.sample) << k.j;
    // Note 1 plays wavetable 3, of odd speed: an octave lower, pitch 21:
    // 2615 halved twice.
    kesh_offline_reset(1);
    render_ticks(1);
    kesh_play_sfx_ex(&cart->sfx[10], 0, 0, cart.get(), 0);
    render_ticks(9);
    EXPECT_EQ(ms0[0].osc.waveform, 8);
    EXPECT_EQ(ms0[0].osc.pitch, 21 << 16);
    EXPECT_EQ(ms0[0].osc.step, 653);
}

TEST_F(Instrument, OneLevelOfNesting)
{
    // sfx 12: speed 8, instrument 4 at pitch 33. Instrument 4 (speed 4):
    // note 0 is custom on wavetable 2 (even speed: no octave), note 1 custom
    // on the ordinary sfx 0, which has no further effect: waveform 0.
    CartPtr cart = load_test_cart("instruments.vt");
    int32_t table[64];
    build_wavetable(&cart->sfx[2], table);
    each_tick(cart.get(), &cart->sfx[12], 8, [&](int t, const KeshOscState &osc) {
        EXPECT_EQ(osc.pitch, 33 << 16) << t;
        if (t < 4) {
            EXPECT_EQ(osc.waveform, 8) << t;
            EXPECT_EQ(std::memcmp(osc.wavetable, table, sizeof table), 0) << t;
        } else {
            EXPECT_EQ(osc.waveform, 0) << t;
        }
        EXPECT_EQ(osc.tick_volume, 1280) << t;
    });
}

TEST_F(Instrument, EffectsOfTheInstrumentNotes)
{
    // sfx 11: speed 16, vibrato, instrument 5 at pitch 33 (step 1307).
    // Instrument 5, speed 4: drop (volume 3), fade in, fade out, vibrato
    // (volume 7).
    // Vibrato factor k of q = (sfx_pos >> 1) & 7: narrow while only the
    // outer note has effect 2, wide when both have.
    CartPtr cart = load_test_cart("instruments.vt");
    struct Expected {
        int t, step, tick_volume;
    } expected[] = {
        // Drop (volume 3), tt 2, rr 2: drop_factor 128. q 1, k 129: 1307 *
        // 129 >> 7 = 1317; * 128 / 256 = 658. V 768: 768 * 1280 / 1792 =
        // 548.
        {2, 658, 548},
        // tt 0: drop_factor 256; q 0: 1307.
        {0, 1307, 548},
        // Fade in (volume 7), tt 1: V = 1792 * 1 / 4 = 448: 573440 / 1792 =
        // 320; q 2, k 130: 169910 >> 7 = 1327.
        {5, 1327, 320},
        // Fade out, tt 1, rr 3: V = 3 * 1792 / 4 = 1344: 1720320 / 1792 =
        // 960; q 4: 128.
        {9, 1307, 960},
        // Vibrato with vibrato: q 6, k 124: 162068 >> 7 = 1266.
        {12, 1266, 1280},
        // q 7, k 126: 164682 >> 7 = 1286.
        {14, 1286, 1280},
    };
    std::vector<KeshOscState> states;
    each_tick(cart.get(), &cart->sfx[11], 16,
              [&](int, const KeshOscState &osc) { states.push_back(osc); });
    for (const Expected &e : expected) {
        EXPECT_EQ(states[(size_t)e.t].step, e.step) << e.t;
        EXPECT_EQ(states[(size_t)e.t].tick_volume, e.tick_volume) << e.t;
        EXPECT_EQ(states[(size_t)e.t].waveform, 3) << e.t;
    }
    EXPECT_EQ(states[2].inst_effect, 3);
    EXPECT_EQ(states[12].inst_effect, 2);
}

TEST_F(Instrument, TheOlderNoteLookup)
{
    CartPtr cart = load_test_cart("instruments.vt");
    KeshMixChannel &ch = ms0[0];
    int32_t outer[5] = {33, 0, 5, 4, 0x80};
    ch.owner_cart = nullptr;
    EXPECT_EQ(generate_sfx_inst_note(&ch, outer, 33), outer);
    ch.owner_cart = cart.get();
    // inst_tick 5: note 1 of instrument 0 (pitch 36, volume 7), slot 1 by
    // sfx_pos 3; pitch 33 + 36 - 24; volume 256 * 7 * 5.
    ch.sfx_pos = 3;
    ch.inst_tick = 5;
    int32_t *slot = generate_sfx_inst_note(&ch, outer, 33);
    EXPECT_EQ(slot, ch.inst_notes[1]);
    EXPECT_EQ(slot[NOTE_PITCH], 45);
    EXPECT_EQ(slot[NOTE_VOLUME], 256 * 7 * 5);
    EXPECT_EQ(slot[NOTE_WAVEFORM], 3);
    // Past note 31 the cleared slot comes back.
    ch.inst_tick = 4 * 32;
    slot = generate_sfx_inst_note(&ch, outer, 33);
    EXPECT_EQ(slot[NOTE_PITCH], 0);
    EXPECT_EQ(slot[NOTE_VOLUME], 0);
}

}  // namespace
