// Sound and music control: the channel choice, starting and stopping sfx,
// songs and their fades on the offline clock, the mute of a music column,
// sound items and tracker-music items, and the lifetimes of what the mixer
// reads. Expected values are worked by hand; the working is in the comments.
#include "audio/audio.h"
#include "audio/control.h"
#include "audio/history.h"
#include "audio/mixer.h"
#include "audio/offline.h"
#include "framework/disk.h"
#include "framework/extras/xm_player.h"
#include "framework/kesh.h"
#include "framework/platform/audio_device.h"
#include "framework/platform/p_common.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/cart_fixture.h"
#include "tests/support/wav.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class Control : public AudioTest {
protected:
    void TearDown() override
    {
        kesh_mixer_clock = kesh_get_time;
        music_channel_mask = 0;
        kesh_sound_inited = saved_inited;
        AudioTest::TearDown();
    }
    int32_t saved_inited = kesh_sound_inited;
};

// A channel's state in a row of the choice table.
enum : int {
    IDLE = 0,
    MUSIC = -1,      // music column playing an sfx
    MUSIC_OFF = -2,  // music column that is off
    ITEM = -3,       // a sound item
    // a positive value: an sfx of that speed
};

VoletaSfx *sfx_of_speed(int speed)
{
    static VoletaSfx records[40];
    records[speed].speed = speed;
    return &records[speed];
}

void set_channel(int c, int state)
{
    KeshMixChannel &ch = ms0[c];
    static KeshSound item;
    kill_channel(&ch);
    if (state > 0) {
        ch.cur_sfx = sfx_of_speed(state);
    } else if (state == MUSIC || state == MUSIC_OFF) {
        ch.music_flag = 1;
        ch.cur_sfx = state == MUSIC ? sfx_of_speed(1) : nullptr;
    } else if (state == ITEM) {
        ch.sound_item = &item;
    }
}

TEST_F(Control, ChannelChoice)
{
    struct Case {
        const char *what;
        int console_mode;
        int mask;
        int channels[16];
        int chosen;
    } cases[] = {
        {"an idle pair: all idle", 1, 0, {}, 0},
        {"an idle pair: the first", 1, 0, {16}, 1},
        {"an idle pair: a busy music channel rules its pair out", 1, 0, {0, 0, 0, 0, ITEM}, 1},
        {"an idle pair before an off music column", 1, 0, {0, 0, 0, 0, MUSIC_OFF}, 1},
        {"an off music column",
         1, 0, {0, 0, 0, 0, MUSIC, MUSIC_OFF, MUSIC, MUSIC}, 1},
        {"an off music column: a masked one is skipped",
         1, 2, {0, 0, 0, 0, MUSIC, MUSIC_OFF, MUSIC, MUSIC}, 0},
        {"an idle channel over playing music", 1, 0, {0, 0, 0, 0, MUSIC, MUSIC, MUSIC, MUSIC}, 0},
        {"an idle channel over playing music: the mask keeps channel 0 free",
         1, 1, {0, 0, 0, 0, MUSIC, MUSIC, MUSIC, MUSIC}, 1},
        {"an idle channel over playing music: a full mask leaves none",
         1, 15, {0, 0, 0, 0, MUSIC, MUSIC, MUSIC, MUSIC}, -1},
        {"the smallest speed, channel 0 kept free",
         1, 1, {0, 16, 8, 12, MUSIC, MUSIC, MUSIC, MUSIC}, 2},
        {"the smallest speed: ties go to the higher channel", 1, 0, {16, 8, 8, 12}, 2},
        {"the smallest speed: a masked channel over idle music may be taken",
         1, 4, {16, 16, 4, 16}, 2},
        {"the smallest speed: not over its playing music",
         1, 4, {16, 16, 4, 16, 0, 0, MUSIC, 0}, 3},
        {"sound items only: no sfx to take", 1, 0, {ITEM, ITEM, ITEM, ITEM}, -1},
        {"without console mode: the first idle of 8-15", 0, 0, {}, 8},
        {"without console mode: 0-7 are never chosen",
         0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 0}, 15},
        {"without console mode: smallest speed, ties to the lower",
         0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 3, 9, 9, 3, 9, 9}, 10},
        {"without console mode: music is never taken",
         0, 0, {0, 0, 0, 0, 0, 0, 0, 0, MUSIC, 5, 5, 5, 5, 5, 5, 5}, 9},
        {"without console mode: sound items are never taken",
         0, 0, {0, 0, 0, 0, 0, 0, 0, 0, ITEM, ITEM, ITEM, ITEM, ITEM, ITEM, ITEM, ITEM}, -1},
    };
    VoletaSfx probe = make_sfx(30, 0, {{30, 3, 4, 0}});
    for (const Case &k : cases) {
        kesh_offline_reset(1);
        cconfig.console_channel_mode = k.console_mode;
        music_channel_mask = k.mask;
        for (int c = 0; c < 16; c++)
            set_channel(c, k.channels[c]);
        const int chosen = kesh_play_sfx_ex(&probe, 0, 0, nullptr, -1);
        EXPECT_EQ(chosen, k.chosen) << k.what;
        if (chosen >= 0) {
            EXPECT_EQ(ms0[chosen].cur_sfx, &probe) << k.what;
            EXPECT_EQ(ms0[chosen].music_flag, 0) << k.what;
            EXPECT_EQ(ms0[chosen].console_channel, chosen & 3) << k.what;
        }
        for (int c = 0; c < 16; c++) {
            if (c != chosen) {
                EXPECT_NE(ms0[c].cur_sfx, &probe) << k.what;
            }
        }
    }
}

TEST_F(Control, ExplicitChannels)
{
    VoletaSfx a = make_sfx(4, 0, {{30, 3, 4, 0}}), b = make_sfx(8, 0, {{40, 3, 4, 0}});
    struct Case {
        int channel, result;
    } cases[] = {{2, 2}, {15, 15}, {0, 0}, {16, -1}, {-2, -1}, {1000, -1}};
    for (const Case &k : cases) {
        kesh_offline_reset(1);
        for (int c = 0; c < 16; c++)
            kesh_play_sfx_ex(&a, 5, 0, nullptr, c);
        EXPECT_EQ(kesh_play_sfx_ex(&b, 3, 2, nullptr, k.channel), k.result) << k.channel;
        for (int c = 0; c < 16; c++) {
            // A busy channel is replaced; a refused number changes nothing.
            const bool replaced = c == k.result;
            EXPECT_EQ(ms0[c].cur_sfx, replaced ? &b : &a) << k.channel << " " << c;
            EXPECT_EQ(ms0[c].sfx_pos, replaced ? 3 * 8 : 5 * 4) << k.channel << " " << c;
            EXPECT_EQ(ms0[c].ticks_left, replaced ? 2 * 8 : -4) << k.channel << " " << c;
        }
    }
}

TEST_F(Control, AReplacedSfxPlaysOutTheTickInProgress)
{
    // Blocks of 100 samples: the sfx replaced 100 samples into a tick
    // starts at the next tick, 83 samples later.
    VoletaSfx low = make_sfx(32, 0, {{0, 3, 4, 0}}), high = make_sfx(32, 0, {{48, 3, 4, 0}});
    play(&low, 0);
    render(183 + 100, 283);
    kesh_play_sfx_ex(&high, 0, 0, nullptr, 0);
    EXPECT_EQ(ms0[0].tick_read, 100);
    render(83, 83);
    EXPECT_EQ(ms0[0].sfx_pos, 0);
    EXPECT_EQ(ms0[0].osc.note_pitch, 0);  // the low note's tick played out
    render(1, 1);
    EXPECT_EQ(ms0[0].osc.note_pitch, 48);
    EXPECT_EQ(ms0[0].sfx_pos, 1);
}

TEST_F(Control, PlaySfxLengths)
{
    CartPtr cart = load_test_cart("sfx_end.vt");
    VoletaSfx wavetable = make_sfx(3, 0, {{30, 3, 4, 0}});
    wavetable.loop_start = 0x85;
    wavetable.loop_end = 0;
    VoletaSfx loop_start_only = make_sfx(3, 0, {{30, 3, 4, 0}});
    loop_start_only.loop_start = 0;
    loop_start_only.loop_end = 0;
    VoletaSfx equal_loop = make_sfx(2, 0, {{30, 3, 4, 0}});
    equal_loop.loop_start = 6;
    equal_loop.loop_end = 6;
    struct Case {
        const char *what;
        VoletaSfx *sfx;
        int ticks_left;
    } cases[] = {
        {"looping (2 < 5): unlimited, -1 x speed 4", &cart->sfx[0], -4},
        {"loop start 8, loop end 0: 8 notes x speed 2", &cart->sfx[1], 16},
        {"no loop: 32 notes x speed 3", &cart->sfx[2], 96},
        {"wavetable: 0, unlimited", &wavetable, -3},
        {"loop start = loop end: 32 notes", &equal_loop, 64},
        {"both 0: 32 notes", &loop_start_only, 96},
    };
    for (const Case &k : cases) {
        kesh_offline_reset(1);
        const int c = kesh_play_sfx(k.sfx, cart.get());
        ASSERT_EQ(c, 0) << k.what;
        EXPECT_EQ(ms0[0].ticks_left, k.ticks_left) << k.what;
        EXPECT_EQ(ms0[0].sfx_pos, 0) << k.what;
    }
    // It stops the sfx where it plays first: the same sfx never plays
    // twice.
    kesh_offline_reset(1);
    kesh_play_sfx_ex(&cart->sfx[2], 4, 0, cart.get(), 3);
    EXPECT_EQ(kesh_play_sfx(&cart->sfx[2], cart.get()), 0);
    EXPECT_EQ(ms0[3].cur_sfx, nullptr);
    EXPECT_EQ(kesh_sfx_is_playing(&cart->sfx[2]), 1);
}

TEST_F(Control, StopRules)
{
    CartPtr cart = load_test_cart("song.vt");
    VoletaSfx a = make_sfx(4, 0, {{30, 3, 4, 0}}), b = make_sfx(4, 0, {{30, 3, 4, 0}});
    KeshSound item = {};
    auto fill = [&] {
        kesh_offline_reset(1);
        for (int c = 0; c < 16; c++)
            kesh_play_sfx_ex(c % 2 ? &a : &b, 0, 0, nullptr, c);
        kesh_play_voleta_song(cart.get(), 9, 0);
        ms0[10].cur_sfx = nullptr;
        ms0[10].sound_item = &item;
    };
    auto busy = [] {
        std::string s;
        for (int c = 0; c < 16; c++)
            s += ms0[c].music_flag ? 'M' : ms0[c].cur_sfx || ms0[c].sound_item ? 'x' : '.';
        return s;
    };
    fill();
    EXPECT_EQ(busy(), "xxxxMMMMxxxxxxxx");
    kesh_play_sfx_ex(nullptr, 0, 0, nullptr, -1);
    EXPECT_EQ(busy(), "....MMMMxxxxxxxx");
    fill();
    kesh_play_sfx_ex(nullptr, 0, 0, nullptr, 5);
    EXPECT_EQ(busy(), "xxxxM.MMxxxxxxxx");
    fill();
    cconfig.console_channel_mode = 0;
    kesh_play_sfx_ex(nullptr, 0, 0, nullptr, -1);
    EXPECT_EQ(busy(), "................");
    cconfig.console_channel_mode = 1;
    // No sfx: every channel without music, sound items too.
    fill();
    kesh_stop_sfx(nullptr);
    EXPECT_EQ(busy(), "....MMMM........");
    fill();
    kesh_stop_sfx(&a);
    EXPECT_EQ(busy(), "x.x.MMMMx.x.x.x.");
    EXPECT_EQ(kesh_sfx_is_playing(&a), 0);
    EXPECT_EQ(kesh_sfx_is_playing(&b), 1);
    fill();
    kesh_stop_voleta_song(cart.get());
    EXPECT_EQ(busy(), "xxxx....xxxxxxxx");
    fill();
    kesh_stop_voleta_song(nullptr);
    EXPECT_EQ(busy(), "xxxx....xxxxxxxx");
    // Another cart's song is left alone.
    fill();
    CartPtr other = empty_cart();
    kesh_stop_voleta_song(other.get());
    EXPECT_EQ(busy(), "xxxxMMMMxxxxxxxx");
    EXPECT_EQ(kesh_any_sound_is_playing(), 1);
    kesh_stop_all_sounds();
    EXPECT_EQ(busy(), "................");
    EXPECT_EQ(kesh_any_sound_is_playing(), 0);
    // Release: -1 all channels, 0-15 one, others nothing.
    fill();
    kesh_release_looping_voleta_channel(3);
    EXPECT_EQ(ms0[3].may_loop, 0);
    EXPECT_EQ(ms0[2].may_loop, 1);
    kesh_release_looping_voleta_channel(16);
    kesh_release_looping_voleta_channel(-2);
    EXPECT_EQ(ms0[2].may_loop, 1);
    kesh_release_looping_voleta_channel(-1);
    for (int c = 0; c < 16; c++)
        EXPECT_EQ(ms0[c].may_loop, 0) << c;
}

TEST_F(Control, SongStart)
{
    CartPtr cart = load_test_cart("song.vt");
    fresh_mixer();
    fade_vol = 0x4000;
    kesh_state.patterns_played = 7;
    kesh_play_voleta_song(cart.get(), 0, 0);
    // Pattern 0: sfx 0 (16 ticks, decides), looping sfx 2, two columns off.
    const VoletaSfx *expected[4] = {&cart->sfx[0], &cart->sfx[2], nullptr, nullptr};
    for (int i = 0; i < 4; i++) {
        const KeshMixChannel &ch = ms0[4 + i];
        EXPECT_EQ(ch.cur_sfx, expected[i]) << i;
        EXPECT_EQ(ch.music_flag, 1) << i;
        EXPECT_EQ(ch.owner_cart, cart.get()) << i;
        EXPECT_EQ(ch.cur_pattern, 0) << i;
        EXPECT_EQ(ch.console_channel, i) << i;
        EXPECT_EQ(ch.ticks_left, 16) << i;
        EXPECT_EQ(ch.sfx_pos, 0) << i;
    }
    EXPECT_EQ(kesh_state.patterns_played, 0);
    EXPECT_EQ(kesh_state.current_pattern, 0);
    EXPECT_EQ(kesh_voleta_song_is_playing(cart.get()), 0);
    EXPECT_EQ(kesh_voleta_song_is_playing(nullptr), 0);
    // A fade of 0 is full volume at once.
    EXPECT_EQ(fade_vol, 0x10000);
    EXPECT_EQ(kesh_music_is_playing(), 1);

    // All columns off (pattern 5) or only a wavetable (pattern 4): nothing
    // starts, and the cart's song stays stopped.
    for (int pattern : {5, 4, 64, -1}) {
        kesh_play_voleta_song(cart.get(), 0, 0);
        kesh_play_voleta_song(cart.get(), pattern, 0);
        for (int c = 4; c < 8; c++)
            EXPECT_EQ(ms0[c].music_flag, 0) << pattern;
        EXPECT_EQ(kesh_voleta_song_is_playing(cart.get()), -1) << pattern;
        EXPECT_EQ(kesh_music_is_playing(), 0) << pattern;
    }
    // A null cart stops all music.
    kesh_play_voleta_song(cart.get(), 0, 0);
    kesh_play_voleta_song(nullptr, 0, 0);
    EXPECT_EQ(kesh_voleta_song_is_playing(nullptr), -1);
}

// Renders one frame of 735 samples (1/30 s) and runs the fade step as the
// frame loop does; returns the frame.
std::vector<int16_t> frame()
{
    std::vector<int16_t> out = render(735, 735);
    kesh_update_music_fading();
    return out;
}

TEST_F(Control, FadeInOnTheMixerClock)
{
    // song.vt pattern 9: sfx 4 alone, a square at pitch 33, volume 5.
    CartPtr cart = load_test_cart("song.vt");
    kesh_mixer_clock = kesh_offline_clock;
    fresh_mixer();  // the clock reads 183 * 1000 / 22050 = 8
    kesh_play_voleta_song(cart.get(), 9, 1000);
    EXPECT_EQ(fade_start_t, 8);
    EXPECT_EQ(fade_vol, 0);
    EXPECT_EQ(kesh_music_get_fading_state(), 1);
    std::vector<int16_t> out;
    for (int f = 0; f < 15; f++)
        out = frame();
    // 183 + 15 * 735 = 11208 samples: 508 ms, 500 after the start:
    // 500 * 0x10000 / 1000.
    EXPECT_EQ(kesh_offline_clock(), 508);
    EXPECT_EQ(fade_vol, 0x8000);
    // The song's tick 61 (samples 11163-11345 from its start, 138-320 of
    // the next frame) is the first rendered at that volume: tick volume
    // ((0x8000 >> 8) * 1280 / 256) * 256 / 256 = 640; h = 960; the square
    // with its equal second oscillator: 960 * (6143 + 3071) / 3072 = 2879,
    // either sign, past the 64-sample crossfade.
    out = frame();
    for (int i = 138 + 64; i < 138 + 183; i++)
        ASSERT_EQ(std::abs(out[(size_t)i]), 2879) << i;
    // Full volume after 1000 ms: 1500 / 2 = 64, 2 * 2879.
    for (int f = 0; f < 16; f++)
        frame();
    EXPECT_EQ(fade_vol, 0x10000);
    EXPECT_EQ(kesh_music_get_fading_state(), 0);
    out = frame();
    int peak = 0;
    for (int16_t s : out)
        peak = std::max(peak, std::abs((int)s));
    // 1280 * 3 / 2 = 1920; 1920 * 9214 / 3072 = 5758.
    EXPECT_EQ(peak, 5758);
}

TEST_F(Control, FadeOutAndStop)
{
    CartPtr cart = load_test_cart("song.vt");
    kesh_mixer_clock = kesh_offline_clock;
    fresh_mixer();
    kesh_play_voleta_song(cart.get(), 9, 0);
    frame();
    cmusic_stop(nullptr, 0);
    EXPECT_EQ(fade_vol, 0);
    EXPECT_EQ(kesh_music_is_playing(), 0);
    for (int c = 4; c < 8; c++)
        EXPECT_EQ(ms0[c].music_flag, 0) << c;

    kesh_play_voleta_song(cart.get(), 9, 0);
    const int start = kesh_offline_clock();
    cmusic_stop(nullptr, 500);
    EXPECT_EQ(fade0, 0x10000);
    EXPECT_EQ(kesh_music_get_fading_state(), 2);
    // Stops at the first frame at or after 500 ms.
    while (kesh_offline_clock() - start < 500) {
        const int a = kesh_offline_clock() - start;
        EXPECT_EQ(kesh_voleta_song_is_playing(cart.get()), 9) << a;
        EXPECT_EQ(fade_vol, (500 - a) * 0x10000 / 500) << a;
        frame();
    }
    EXPECT_EQ(fade_vol, 0);
    EXPECT_EQ(kesh_voleta_song_is_playing(cart.get()), -1);
    EXPECT_EQ(kesh_music_get_fading_state(), 0);
    // A song start fades in from 0 whatever played before.
    kesh_play_voleta_song(cart.get(), 9, 1000);
    EXPECT_EQ(fade_vol, 0);
    // Stopping all sounds leaves the fade as it is.
    frame();
    const int32_t v = fade_vol;
    kesh_stop_all_sounds();
    EXPECT_EQ(fade_vol, v);
    EXPECT_EQ(fade1, 0x10000);
}

int held_ms;
int clock_with_hold()
{
    return kesh_offline_clock() + held_ms;
}

TEST_F(Control, AHoldAcrossAFadeJumps)
{
    // The fade runs on wall time; the mixer and the song stand still while
    // held.
    CartPtr cart = load_test_cart("song.vt");
    held_ms = 0;
    kesh_mixer_clock = clock_with_hold;
    fresh_mixer();
    kesh_play_voleta_song(cart.get(), 9, 1000);
    for (int f = 0; f < 6; f++)
        frame();
    const int32_t before = fade_vol;
    const int32_t pos = ms0[4].sfx_pos;
    EXPECT_GT(before, 0);
    EXPECT_LT(before, 0x4000);
    // Two seconds of hold: frames pass without blocks.
    for (int f = 0; f < 60; f++) {
        held_ms += 33;
        kesh_update_music_fading();
    }
    EXPECT_EQ(fade_vol, 0x10000);
    EXPECT_EQ(ms0[4].sfx_pos, pos);
    frame();
    EXPECT_EQ(ms0[4].sfx_pos, pos + 4);
}

TEST_F(Control, AnSfxMutesItsMusicColumnWhichKeepsItsPosition)
{
    CartPtr cart = load_test_cart("song.vt");
    fresh_mixer();
    kesh_play_voleta_song(cart.get(), 9, 0);
    render_ticks(10);
    // A silent, looping sfx on channel 0: the music of column 0 is muted.
    VoletaSfx silent = make_sfx(1, 0, {{30, 3, 0, 0}});
    silent.loop_end = 1;
    ASSERT_EQ(kesh_play_sfx_ex(&silent, 0, 0, nullptr, -1), 1);
    kesh_play_sfx_ex(&silent, 0, 0, nullptr, 0);
    std::vector<int16_t> muted = render(183 * 20);
    for (size_t i = 0; i < muted.size(); i++)
        ASSERT_EQ(muted[i], 0) << i;
    EXPECT_EQ(ms0[4].sfx_pos, 30);
    // Stopped: the music sounds again where it is.
    kesh_stop_sfx(&silent);
    std::vector<int16_t> after = render(183);
    EXPECT_EQ(ms0[4].sfx_pos, 31);
    int peak = 0;
    for (int16_t s : after)
        peak = std::max(peak, std::abs((int)s));
    EXPECT_EQ(peak, 5758);
}

TEST_F(Control, SoundItemsTakeChannels8To15)
{
    kesh_sound_inited = 1;
    KeshSound *items[11];
    const int lengths[11] = {900, 800, 700, 600, 500, 400, 300, 200, 1000, 1100, 1200};
    for (int k = 0; k < 11; k++)
        items[k] = kesh_create_sound(lengths[k], 16);
    for (int k = 0; k < 8; k++) {
        kesh_play_sound(items[k]);
        EXPECT_EQ(items[k]->channel, 8 + k);
        EXPECT_EQ(kesh_sound_is_playing(items[k]), 1);
    }
    // All taken: the shortest item of 12-15 (200 samples on 15) goes.
    kesh_play_sound(items[8]);
    EXPECT_EQ(items[8]->channel, 15);
    EXPECT_EQ(kesh_sound_is_playing(items[7]), 0);
    // Now 300 on 14; a looping shortest item is never replaced.
    items[6]->loop = 1;
    kesh_play_sound(items[9]);
    EXPECT_EQ(kesh_sound_is_playing(items[9]), 0);
    EXPECT_EQ(kesh_sound_is_playing(items[6]), 1);
    // Playing an item again restarts it where it plays... on the first
    // idle channel, after stopping it.
    kesh_stop_sound(items[2]);
    EXPECT_EQ(items[2]->channel, -1);
    EXPECT_EQ(ms0[10].sound_item, nullptr);
    kesh_play_sound(items[0]);
    EXPECT_EQ(items[0]->channel, 8);
    // Destroying a playing item stops its channel first; rendering goes on.
    kesh_destroy_sound(items[1]);
    EXPECT_EQ(ms0[9].sound_item, nullptr);
    render(4096, 1024);
    // Items of 1024 samples or fewer have ended by themselves.
    EXPECT_EQ(kesh_sound_is_playing(items[0]), 0);
    EXPECT_EQ(kesh_sound_is_playing(items[6]), 1);  // loops
    // Without the device nothing plays or stops.
    kesh_sound_inited = 0;
    kesh_play_sound(items[10]);
    EXPECT_EQ(kesh_sound_is_playing(items[10]), 0);
    kesh_stop_sound(items[6]);
    EXPECT_EQ(kesh_sound_is_playing(items[6]), 1);
    kesh_sound_inited = 1;
    for (int k = 0; k < 11; k++)
        if (k != 1)
            kesh_destroy_sound(items[k]);
    EXPECT_EQ(kesh_any_sound_is_playing(), 0);
    render(1024, 1024);
    EXPECT_EQ(kesh_get_sound_position(), 0);
    EXPECT_EQ(kesh_sound_status(), 0);
    kesh_play_sound(nullptr);
    kesh_stop_sound(nullptr);
    EXPECT_EQ(kesh_sound_is_playing(nullptr), 0);
}

// What the console does before a cart record goes: stopping its song and
// each of its sfx leaves nothing reading the record.
TEST_F(Control, StoppingACartsSongAndSfxLetsItsRecordGo)
{
    CartPtr cart = load_test_cart("song.vt");
    fresh_mixer();
    kesh_play_voleta_song(cart.get(), 0, 0);
    kesh_play_sfx(&cart->sfx[0], cart.get());
    kesh_play_sfx_ex(&cart->sfx[2], 0, 0, cart.get(), 9);
    render_ticks(5);
    kesh_stop_voleta_song(cart.get());
    for (VoletaSfx &sfx : cart->sfx)
        kesh_stop_sfx(&sfx);
    cart.reset();
    EXPECT_EQ(kesh_any_sound_is_playing(), 0);
    EXPECT_EQ(kesh_music_is_playing(), 0);
    // Under ASan: nothing reads the freed record any more.
    std::vector<int16_t> out = render(183 * 10);
    for (size_t i = 183; i < out.size(); i++)
        ASSERT_EQ(out[i], 0) << i;
}

TEST_F(Control, TrackerMusicLoadFailuresLeaveNothingToPlay)
{
    KeshMusic *m = kesh_create_music();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->module, nullptr);
    EXPECT_EQ(cmusic_load(m, "/no/such/song.xm"), 1);
    EXPECT_EQ(cmusic_load(nullptr, "/no/such/song.xm"), 1);
    EXPECT_EQ(cmusic_load_from_file(m, nullptr), 1);
    uint8_t bytes[4] = {};
    KeshStream *s = kesh_fopen_memory(bytes, 4);
    EXPECT_EQ(cmusic_load_from_file(m, s), 1);
    EXPECT_EQ(cmusic_load_from_file(nullptr, s), 1);
    kesh_fclose(s);
    // Without a module nothing plays.
    cmusic_play(m, 0, 3, 1);
    cmusic_play(nullptr, 0, 3, 1);
    EXPECT_EQ(ps0.active, 0);
    EXPECT_EQ(kesh_get_current_music(), nullptr);
    EXPECT_EQ(kesh_music_is_playing(), 0);
    disable_music(nullptr);
    EXPECT_EQ(ps0.module, nullptr);
    kesh_destroy_music(m);
    kesh_destroy_music(nullptr);
}

}  // namespace
