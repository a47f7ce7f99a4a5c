// Music sequencing: pattern lengths, the pattern flags, the end of a sound
// effect and its loop points, seen through the channel records tick by
// tick. Expected counts are worked by hand from the sfx and pattern data.
#include "audio/control.h"
#include "audio/history.h"
#include "audio/offline.h"
#include "audio/sequence.h"
#include "audio/synth.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/cart_fixture.h"
#include "tests/support/wav.h"

#include <cstring>
#include <vector>

namespace {

using Sequence = AudioTest;

// Sets sfx n of cart: speed, loop start and end, every note sounding.
void set_sfx(VoletaCart *cart, int n, int speed, int loop_start, int loop_end)
{
    VoletaSfx &s = cart->sfx[n];
    s.speed = speed;
    s.loop_start = loop_start;
    s.loop_end = loop_end;
    for (int i = 0; i < 32; i++) {
        s.notes[i][NOTE_PITCH] = 30;
        s.notes[i][NOTE_WAVEFORM] = 3;
        s.notes[i][NOTE_VOLUME] = 4;
    }
}

TEST_F(Sequence, PatternLengths)
{
    CartPtr cart = empty_cart();
    VoletaCart *c = cart.get();
    set_sfx(c, 0, 10, 0, 0);     // plays 32 notes: 320 ticks
    set_sfx(c, 1, 3, 0, 8);      // loops: 96
    set_sfx(c, 2, 10, 16, 0);    // short, 16 notes: 160
    set_sfx(c, 3, 5, 0x80, 0);   // wavetable: 0
    set_sfx(c, 4, 0, 0, 0);      // speed 0 counts 1: 32
    set_sfx(c, 5, 5, 2, 6);      // loops: 160
    set_sfx(c, 6, 4, 0x81, 10);  // wavetable bit with a loop: 0, never loops
    const int off = 0x41;
    struct Case {
        const char *what;
        int32_t values[4];
        int length;
    } cases[] = {
        {"one plain column", {0, off, off, off}, 320},
        {"looping then short: the short one decides", {1, 2, off, off}, 160},
        {"the first non-looping column decides, not the longest", {2, 0, off, off}, 160},
        {"a looping column is skipped", {1, 0, off, off}, 320},
        {"all looping: the longest", {1, 5, off, off}, 160},
        {"a wavetable alone", {3, off, off, off}, 0},
        {"a wavetable with a loop alone", {6, off, off, off}, 0},
        {"a wavetable never decides", {3, 1, off, off}, 96},
        {"speed 0 counts as 1", {3, 4, off, off}, 32},
        {"every column off", {off, off, off, off}, 0},
        {"off columns skipped, also 64 and negative", {64, -1, 1, off}, 96},
    };
    for (const Case &k : cases)
        EXPECT_EQ(get_pattern_ticks_length(c, k.values), k.length) << k.what;
}

// A cart whose 64 patterns all play sfx 0 (2 ticks) on column 0, looping
// sfx 1 on column 1 and sfx 0 on column 3, column 2 off, with the given
// pattern flags.
CartPtr flag_cart(std::initializer_list<std::pair<int, int>> flags)
{
    CartPtr cart = empty_cart();
    VoletaCart *c = cart.get();
    set_sfx(c, 0, 1, 2, 0);
    set_sfx(c, 1, 1, 0, 1);
    for (int p = 0; p < 64; p++) {
        c->music[p][0] = 0;
        c->music[p][1] = 1;
        c->music[p][2] = 0x42;
        c->music[p][3] = 0;
    }
    for (auto [p, f] : flags)
        c->pattern_flags[p] = f;
    return cart;
}

TEST_F(Sequence, PatternFlagsStepTheSong)
{
    enum { LOOP_START = 1, LOOP_BACK = 2, STOP = 4 };
    struct Case {
        const char *what;
        std::initializer_list<std::pair<int, int>> flags;
        int start;
        std::vector<int> patterns;  // the current pattern after each step
    } cases[] = {
        {"plain patterns count up", {}, 10, {11, 12, 13}},
        {"loop back to the nearest earlier loop start",
         {{1, LOOP_START}, {3, LOOP_START}, {5, LOOP_BACK}},
         3,
         {4, 5, 3, 4, 5, 3}},
        {"loop back without a loop start goes to 0", {{2, LOOP_BACK}}, 0, {1, 2, 0, 1, 2, 0}},
        {"loop back at pattern 0 repeats it", {{0, LOOP_BACK}}, 0, {0, 0, 0}},
        {"loop back on its own loop start repeats it",
         {{0, LOOP_START}, {1, LOOP_START | LOOP_BACK}},
         0,
         {1, 1, 1}},
        {"the stop flag wins over loop back", {{1, STOP | LOOP_BACK}}, 0, {1, -1}},
        {"running past 63", {}, 62, {63, 64}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        CartPtr cart = flag_cart(k.flags);
        fresh_mixer();
        kesh_play_voleta_song(cart.get(), k.start, 0);
        EXPECT_EQ(kesh_state.current_pattern, k.start);
        EXPECT_EQ(kesh_state.patterns_played, 0);
        int played = 0;
        for (int expected : k.patterns) {
            // Every pattern lasts 2 ticks: nothing steps after the first.
            render_ticks(1);
            EXPECT_EQ(kesh_state.patterns_played, played);
            render_ticks(1);
            played++;
            EXPECT_EQ(kesh_state.current_pattern, expected);
            EXPECT_EQ(kesh_state.patterns_played, played);
            const bool on = expected >= 0 && expected < 64;
            for (int c = 4; c < 8; c++) {
                // The four channels stepped in the same tick.
                EXPECT_EQ(ms0[c].music_flag, on ? 1 : 0) << c;
                if (on) {
                    EXPECT_EQ(ms0[c].cur_pattern, expected) << c;
                    EXPECT_EQ(ms0[c].ticks_left, 2) << c;
                    EXPECT_EQ(ms0[c].sfx_pos, 0) << c;
                }
            }
            // Column 2 is off: silent, but it keeps counting.
            if (on) {
                EXPECT_EQ(ms0[6].cur_sfx, nullptr);
                EXPECT_EQ(ms0[7].cur_sfx, &cart->sfx[0]);
            }
        }
        // A stopped song steps no more.
        render_ticks(4);
        if (k.patterns.back() < 0 || k.patterns.back() > 63) {
            EXPECT_EQ(kesh_state.patterns_played, played);
            EXPECT_EQ(kesh_voleta_song_is_playing(nullptr), -1);
        }
        kesh_stop_all_sounds();
    }
}

TEST_F(Sequence, AStepOntoAPatternOfLengthZeroStopsTheSong)
{
    // song.vt: pattern 6 plays sfx 0 (16 ticks), pattern 7 only the
    // wavetable sfx 3 (length 0).
    CartPtr cart = load_test_cart("song.vt");
    fresh_mixer();
    kesh_play_voleta_song(cart.get(), 6, 0);
    render_ticks(15);
    EXPECT_EQ(ms0[4].cur_pattern, 6);
    EXPECT_EQ(ms0[4].music_flag, 1);
    render_ticks(1);
    EXPECT_EQ(kesh_state.current_pattern, 7);
    for (int c = 4; c < 8; c++)
        EXPECT_EQ(ms0[c].music_flag, 0) << c;
    EXPECT_EQ(kesh_music_is_playing(), 0);
    // Nothing is left to hang on: the channels stay idle.
    render_ticks(100);
    EXPECT_EQ(kesh_any_sound_is_playing(), 0);
    EXPECT_EQ(kesh_state.patterns_played, 1);
}

// Ticks rendered until channel c's sfx ended (at most limit).
int ticks_until_end(int c, int limit)
{
    for (int t = 1; t <= limit; t++) {
        render_ticks(1);
        if (!ms0[c].cur_sfx)
            return t;
    }
    return -1;
}

TEST_F(Sequence, EndOfASoundEffect)
{
    CartPtr cart = load_test_cart("sfx_end.vt");
    struct Case {
        const char *what;
        int sfx, offset, length;
        int ticks;  // rendered before the sfx ends; -1 never
    } cases[] = {
        // The next note j = (sfx_pos + 1) / speed is taken before the step.
        {"8 playable notes at speed 2 end after the 8th", 1, 0, 0, 16},
        {"silent later notes: ends after note 3 at speed 3", 2, 0, 0, 12},
        {"a silent slide on the next note plays it", 3, 0, 0, 15},
        {"reverb plays on to the end of its playable notes", 4, 0, 0, 96},
        {"every note sounding: 32 notes at speed 4", 5, 0, 0, 128},
        {"from note 30: two notes", 5, 30, 0, 8},
        {"a length of 3 notes", 5, 0, 3, 12},
        {"a length past the last note: the notes end it", 5, 0, 40, 128},
        {"a looping sfx does not end", 0, 0, 0, -1},
        {"a length ends a looping sfx", 0, 0, 5, 20},
    };
    for (const Case &k : cases) {
        fresh_mixer();
        ASSERT_EQ(kesh_play_sfx_ex(&cart->sfx[k.sfx], k.offset, k.length, cart.get(), 1), 1);
        EXPECT_EQ(ticks_until_end(1, 600), k.ticks) << k.what;
        // Ending leaves the rest of the channel as it was.
        if (k.ticks > 0) {
            EXPECT_EQ(ms0[1].owner_cart, cart.get()) << k.what;
        }
    }
}

TEST_F(Sequence, UnlimitedCountersNeverOverflow)
{
    CartPtr cart = load_test_cart("sfx_end.vt");
    fresh_mixer();
    kesh_play_sfx_ex(&cart->sfx[0], 0, 0, cart.get(), 0);
    KeshMixChannel &ch = ms0[0];
    EXPECT_EQ(ch.ticks_left, -4);
    // Near the top of the counters, as after years of play.
    ch.ticks_left = INT32_MIN;
    ch.ticks_played = INT32_MAX;
    ch.inst_tick = INT32_MAX;
    render_ticks(2);
    EXPECT_EQ(ch.ticks_left, INT32_MIN);
    EXPECT_EQ(ch.ticks_played, INT32_MIN + 1);
    EXPECT_EQ(ch.cur_sfx, &cart->sfx[0]);
    // An idle channel counts too.
    ms0[9].sfx_pos = INT32_MAX;
    ms0[9].ticks_left = -1;
    render_ticks(1);
    EXPECT_EQ(ms0[9].sfx_pos, INT32_MIN);
    EXPECT_EQ(ms0[9].ticks_left, -1);
}

TEST_F(Sequence, ALoopingSfxCyclesBetweenItsLoopPoints)
{
    // sfx 0 of sfx_end.vt: speed 4, loop 2..5, note n at pitch 16 + n.
    // Tick t plays position t up to 19, then 8 + (t - 20) % 12: notes 0-4,
    // then 2, 3, 4 over and over.
    auto position = [](int t) { return t < 20 ? t : 8 + (t - 20) % 12; };
    CartPtr cart = load_test_cart("sfx_end.vt");
    VoletaSfx *sfx = &cart->sfx[0];
    fresh_mixer();
    kesh_play_sfx_ex(sfx, 0, 0, cart.get(), 0);
    for (int t = 0; t < 200; t++) {
        render_ticks(1);
        const int played = position(t) / 4;
        // The tick rendered sounds the note's pitch.
        EXPECT_EQ(ms0[0].osc.note_pitch, 16 + played) << t;
        EXPECT_EQ(ms0[0].osc.step, get_dx_for_note_fine((16 + played) << 16)) << t;
        // The playing note is the next tick's.
        const int note = kesh_get_sfx_playing_note(sfx);
        ASSERT_EQ(note, position(t + 1) / 4) << t;
        if (t >= 20) {
            EXPECT_TRUE(note >= 2 && note <= 4) << t;
        }
    }
}

TEST_F(Sequence, AReleasedLoopPlaysOnToNote31ThenKeepsItsChannelSilently)
{
    CartPtr cart = load_test_cart("sfx_end.vt");
    VoletaSfx *sfx = &cart->sfx[0];
    fresh_mixer();
    kesh_play_sfx_ex(sfx, 0, 0, cart.get(), 0);
    render_ticks(30);  // in the loop: notes 2-4
    ASSERT_LE(kesh_get_sfx_playing_note(sfx), 4);
    kesh_release_looping_voleta_channel(0);
    EXPECT_EQ(ms0[0].may_loop, 0);
    int last = kesh_get_sfx_playing_note(sfx);
    // On through notes 5..31, one after the other, 4 ticks each.
    int steps = 0;
    while (kesh_get_sfx_playing_note(sfx) < 32 && steps < 200) {
        render_ticks(1);
        steps++;
        int note = kesh_get_sfx_playing_note(sfx);
        EXPECT_TRUE(note == last || note == last + 1) << note;
        last = note;
        if (note < 32) {
            EXPECT_EQ(ms0[0].osc.note_pitch, 16 + (ms0[0].sfx_pos - 1) / 4);
        }
    }
    EXPECT_EQ(last, 32);
    // Past note 31: silent after the fade of the last note, but the sfx
    // keeps its channel.
    std::vector<int16_t> out = render(183 * 20);
    for (size_t i = 183; i < out.size(); i++)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(ms0[0].cur_sfx, sfx);
    EXPECT_EQ(kesh_play_sfx_ex(sfx, 0, 0, cart.get(), -1), 1);
}

TEST_F(Sequence, SilenceFollowsTheNaturalEndAfterTheFade)
{
    // sfx 2: notes 0-3 at speed 3 end after 12 ticks; the 13th tick fades
    // the last note out over 64 samples.
    CartPtr cart = load_test_cart("sfx_end.vt");
    fresh_mixer();
    kesh_play_sfx_ex(&cart->sfx[2], 0, 0, cart.get(), 0);
    std::vector<int16_t> out = render(183 * 16);
    save_wav(listening_path("natural_end.wav"), out.data(), (int)out.size());
    // Each block renders a new tick: tick k of the sfx is out[183 k...].
    bool sounding = false;
    for (int j = 0; j < 64; j++)
        sounding |= out[(size_t)(183 * 12 + j)] != 0;
    EXPECT_TRUE(sounding);
    for (size_t i = 183 * 12 + 64; i < out.size(); i++)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(ms0[0].cur_sfx, nullptr);
}

}  // namespace
