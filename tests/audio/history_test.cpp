// Playback queries and the mixer history: the per-tick records of each
// block, the lookup aligned to a time on the offline clock, the queries of
// what plays, and the debug lines.
#include "audio/control.h"
#include "audio/history.h"
#include "audio/offline.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/platform/video.h"
#include "framework/text.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/cart_fixture.h"

#include <cstring>
#include <vector>

namespace {

using History = AudioTest;

bool is_zero(const KeshMixerState *r)
{
    static const KeshMixerState zero = {};
    return std::memcmp(r, &zero, sizeof zero) == 0;
}

TEST_F(History, NothingRenderedGivesZeroRecords)
{
    CartPtr cart = load_test_cart("sfx_end.vt");
    for (int c = -1; c < 16; c++)
        EXPECT_TRUE(is_zero(kesh_get_voleta_mixer_state(c, 1000))) << c;
    // Playing, but no block rendered yet.
    kesh_play_sfx_ex(&cart->sfx[5], 0, 0, cart.get(), 0);
    EXPECT_TRUE(is_zero(kesh_get_voleta_mixer_state(0, 0)));
    // Rendered, but no music: -1 is a zero record (sfx none, pattern 0).
    render(1024, 1024);
    EXPECT_FALSE(is_zero(kesh_get_voleta_mixer_state(0, 0)));
    EXPECT_TRUE(is_zero(kesh_get_voleta_mixer_state(-1, 0)));
    // Out of range: a zero record.
    for (int c : {-2, 16, 1000})
        EXPECT_TRUE(is_zero(kesh_get_voleta_mixer_state(c, 0))) << c;
    EXPECT_EQ(kesh_get_voleta_channel_sfx(0), &cart->sfx[5]);
    for (int c : {-1, 16})
        EXPECT_EQ(kesh_get_voleta_channel_sfx(c), nullptr) << c;
}

TEST_F(History, RecordsFollowTheTicksOfEachBlock)
{
    // A looping sfx at speed 1: the note index is the tick position. The
    // first block starts with the reset's empty tick; a record follows
    // each piece of a tick copied, and one more ends the block.
    CartPtr cart = load_test_cart("sfx_end.vt");
    VoletaSfx loop = cart->sfx[5];
    loop.speed = 1;
    loop.loop_end = 32;
    kesh_play_sfx_ex(&loop, 0, 0, cart.get(), 0);
    int rendered = 0;  // ticks of the sfx rendered
    int read = 0;      // samples of the current tick copied
    kesh_state.patterns_played = 3;
    for (int block = 0; block < 6; block++) {
        render(1024, 1024);
        const KeshMixChannel &ch = ms0[0];
        std::vector<int> expected;
        int w = 0;
        for (;;) {
            const int n = std::min(1024 - w, 183 - read);
            read += n;
            w += n;
            expected.push_back(rendered);
            if (w == 1024)
                break;
            rendered++;
            read = 0;
        }
        expected.push_back(rendered);
        ASSERT_EQ(ch.history_count, (int)expected.size()) << block;
        for (int k = 0; k < ch.history_count; k++) {
            const KeshMixerState &r = ch.history[k];
            EXPECT_EQ(r.sfx_pos, expected[(size_t)k] % 32) << block << " " << k;
            EXPECT_EQ(r.note, expected[(size_t)k] % 32) << block << " " << k;
            EXPECT_EQ(r.ticks_played, expected[(size_t)k]) << block << " " << k;
            EXPECT_EQ(r.sfx, &loop);
            EXPECT_EQ(r.patterns_played, 3);
        }
    }
}

TEST_F(History, LookupAlignedToTheBlock)
{
    CartPtr cart = load_test_cart("sfx_end.vt");
    VoletaSfx loop = cart->sfx[5];
    loop.speed = 1;
    loop.loop_end = 32;
    kesh_play_sfx_ex(&loop, 0, 0, cart.get(), 0);
    render(1024 * 3, 1024);
    const KeshMixChannel &ch = ms0[0];
    const int n = ch.history_count;
    const int start = ch.block_start;
    // Clock after two blocks: 2048000 / 22050 = 92; block_start =
    // (92 + 3 * (prev + 46)) / 4 from the earlier blocks' 34 and 71.
    EXPECT_EQ(start, (92 + 3 * (71 + 46)) / 4);
    // block_ms = 1024 * 1000 / 22050 = 46.
    struct Case {
        const char *what;
        int time;
        int index;
    } cases[] = {
        {"before the block start", start - 30, 0},
        {"at the block start", start, 0},
        {"a third of the way", start + 16, 16 * (n - 1) / 46},
        {"half way", start + 23, 23 * (n - 1) / 46},
        {"one block later", start + 46, n - 1},
        {"later still", start + 100, n - 1},
        {"hours later", start + 2000000000, n - 1},
    };
    for (const Case &k : cases) {
        const KeshMixerState *r = kesh_get_voleta_mixer_state(0, k.time);
        EXPECT_EQ(std::memcmp(r, &ch.history[k.index], sizeof *r), 0) << k.what;
    }
    EXPECT_GT(ch.history[n - 1].note, ch.history[0].note);
    // One tick a block: block_ms 183000 / 22050 = 8.
    render(183, 183);
    const int start2 = ch.block_start, n2 = ch.history_count;
    ASSERT_EQ(n2, 3);
    EXPECT_EQ(std::memcmp(kesh_get_voleta_mixer_state(0, start2 + 4), &ch.history[4 * 2 / 8],
                          sizeof(KeshMixerState)),
              0);
    EXPECT_EQ(std::memcmp(kesh_get_voleta_mixer_state(0, start2 + 8), &ch.history[2],
                          sizeof(KeshMixerState)),
              0);
}

TEST_F(History, TheLeadingMusicChannel)
{
    CartPtr cart = load_test_cart("song.vt");
    // Pattern 0 plays columns 0 and 1: equal ticks, the later channel.
    kesh_play_voleta_song(cart.get(), 0, 0);
    render(1024, 1024);
    const KeshMixerState *r = kesh_get_voleta_mixer_state(-1, ms0[5].block_start + 100);
    EXPECT_EQ(r->sfx, &cart->sfx[2]);
    EXPECT_EQ(r->pattern, 0);
    EXPECT_EQ(std::memcmp(r, &ms0[5].history[ms0[5].history_count - 1], sizeof *r), 0);
    // More ticks played on channel 4: it leads.
    ms0[4].ticks_played += 1;
    r = kesh_get_voleta_mixer_state(-1, ms0[4].block_start + 100);
    EXPECT_EQ(r->sfx, &cart->sfx[0]);
}

TEST_F(History, SongTicksAndPlayingThroughASongsEnd)
{
    // song.vt pattern 3 has the stop flag: sfx 0 for 16 ticks.
    CartPtr cart = load_test_cart("song.vt");
    fresh_mixer();
    kesh_play_voleta_song(cart.get(), 3, 0);
    EXPECT_EQ(kesh_get_voleta_song_ticks(), 0);
    for (int t = 1; t < 16; t++) {
        render_ticks(1);
        EXPECT_EQ(kesh_get_voleta_song_ticks(), t);
        EXPECT_EQ(kesh_music_is_playing(), 1);
    }
    render_ticks(1);
    EXPECT_EQ(kesh_state.current_pattern, -1);
    EXPECT_EQ(kesh_get_voleta_song_ticks(), 0);
    EXPECT_EQ(kesh_music_is_playing(), 0);
    EXPECT_EQ(kesh_music_get_fading_state(), 0);
    // Sfx on sound-effect channels do not count as song ticks.
    kesh_play_sfx_ex(&cart->sfx[0], 5, 0, cart.get(), 0);
    EXPECT_EQ(kesh_get_voleta_song_ticks(), 0);
}

TEST_F(History, PlayingNoteAnswersForTheLowerChannel)
{
    CartPtr cart = load_test_cart("sfx_end.vt");
    VoletaSfx *sfx = &cart->sfx[5];  // speed 4
    EXPECT_EQ(kesh_get_sfx_playing_note(sfx), -1);
    kesh_play_sfx_ex(sfx, 20, 0, cart.get(), 9);
    kesh_play_sfx_ex(sfx, 3, 0, cart.get(), 2);
    EXPECT_EQ(kesh_get_sfx_playing_note(sfx), 3);
    ms0[2].sfx_pos = 4 * 7 + 3;
    EXPECT_EQ(kesh_get_sfx_playing_note(sfx), 7);
    kesh_stop_sfx(sfx);
    EXPECT_EQ(kesh_get_sfx_playing_note(sfx), -1);
    EXPECT_EQ(kesh_get_sfx_playing_note(nullptr), -1);
}

TEST_F(History, DebugLines)
{
    kesh_text_init();
    KeshBitmap *page = kesh_create_bitmap(128, 128, 8);
    KeshBitmap *expected = kesh_create_bitmap(128, 128, 8);
    KeshBitmap *saved = kesh_back_page;
    kesh_back_page = page;
    VoletaSfx sfx = make_sfx(2, 0, {{30, 3, 4, 0}});
    kesh_play_sfx_ex(&sfx, 0, 3, nullptr, 1);
    ms0[5].music_flag = 1;
    ms0[5].ticks_left = -1;
    debug_voleta_channels();
    const char *lines[16] = {"chan 0 - - 0",  "chan 1 P - 6",   "chan 2 - - 0",  "chan 3 - - 0",
                             "chan 4 - - 0",  "chan 5 P S -1",  "chan 6 - - 0",  "chan 7 - - 0",
                             "chan 8 - - 0",  "chan 9 - - 0",   "chan 10 - - 0", "chan 11 - - 0",
                             "chan 12 - - 0", "chan 13 - - 0",  "chan 14 - - 0", "chan 15 - - 0"};
    for (int c = 0; c < 16; c++)
        kesh_draw_text(expected, lines[c], kesh_font2, 0, 8 * c);
    int lit = 0;
    for (int y = 0; y < 128; y++) {
        EXPECT_EQ(std::memcmp(page->rows[y], expected->rows[y], 128), 0) << y;
        for (int x = 0; x < 128; x++)
            lit += page->rows[y][x] != 0;
    }
    EXPECT_GT(lit, 0);
    kesh_back_page = saved;
    kesh_destroy_bitmap(page);
    kesh_destroy_bitmap(expected);
    kesh_text_exit();
}

}  // namespace
