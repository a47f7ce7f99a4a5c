// Tracker music through the mixer's music path, rendered offline.
#include "audio/audio.h"
#include "audio/offline.h"
#include "framework/disk.h"
#include "framework/extras/xm_module.h"
#include "framework/extras/xm_player.h"
#include "framework/mem.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xm_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two channels over three rows at tempo 2: a looping saw and a constant,
// peaks well below the mixer's knee.
std::vector<uint8_t> song(int16_t level)
{
    XmHead h;
    h.channels = 2;
    h.instruments = 2;
    h.tempo = 2;
    XmBytes x;
    xm_head(x, h);
    xm_pattern(x, 3, xm_cells(3, 2, {{49, 1, 0, 0, 0}, {37, 2, 0x30, 0, 0}, {0, 0, 0, 1, 4},
                                     {0, 0, 0, 0, 0}, {52, 1, 0, 4, 0x46}, {97, 0, 0, 0, 0}}));
    std::vector<int16_t> saw(50);
    for (int i = 0; i < 50; i++)
        saw[i] = (int16_t)((i - 25) * level / 25);
    for (const std::vector<int16_t> &data : {saw, std::vector<int16_t>(40, level)}) {
        XmSample s;
        s.data = xm_deltas16(data);
        s.loop_length = (uint32_t)data.size() * 2;
        s.type = 0x11;
        xm_instrument(x, s);
    }
    return x.b;
}

KeshMusic *load_music(const std::vector<uint8_t> &bytes)
{
    KeshMusic *music = kesh_create_music();
    KeshStream *s = kesh_fopen_memory((void *)bytes.data(), (int)bytes.size());
    EXPECT_EQ(cmusic_load_from_file(music, s), 0);
    kesh_fclose(s);
    return music;
}

class XmMusicTest : public AudioTest {};

TEST_F(XmMusicTest, MixerPlaysTheSongSampleForSample)
{
    // Six ticks of 441 samples (three rows at tempo 2), 2646 samples in all, followed by 2000 that
    // must stay silent.
    const int count = 441 * 6 + 2000;  // the song, then silence
    // 183 does not divide 441, so ticks straddle render blocks; both sizes must give the same
    // output.
    for (int block : {183, 1024}) {
        KeshMusic *music = load_music(song(2000));
        // The reset runs before the play, so the render starts from a fresh mixer.
        kesh_offline_reset(1);
        cmusic_play(music, 0, 0, 0);
        std::vector<int16_t> got = render(count, block);

        // The reference output: the player is driven directly on the same module at 22050 Hz, in
        // one chunk.
        KeshXmPlaystate *ps = (KeshXmPlaystate *)kesh_calloc(sizeof(KeshXmPlaystate));
        kesh_mix_xm_init(music->module, ps, 22050);
        ps->active = 1;
        std::vector<int16_t> want((size_t)count);
        kesh_mix_xm_chunk(ps, want.data(), count);
        // The player clears active once the song has ended inside the chunk.
        EXPECT_EQ(ps->active, 0);
        kesh_free(ps);
        EXPECT_EQ(got, want) << block;
        // More than 2000 of the 2646 song samples must be non-zero, so a silent mix cannot match
        // by chance.
        int loud = 0;
        for (int i = 0; i < 441 * 6; i++)
            loud += got[i] != 0;
        EXPECT_GT(loud, 2000);
        for (int i = 441 * 6; i < count; i++)
            ASSERT_EQ(got[i], 0) << i;
        kesh_destroy_music(music);
    }
}

TEST_F(XmMusicTest, ModulesChangeUnderThePlayingSong)
{
    KeshMusic *music = load_music(song(2000));
    cmusic_play(music, 0, 0, 1);
    render(1000, 183);
    // Another module loaded into the playing item: the old one stops first.
    std::vector<uint8_t> other = song(1000);
    TempFolder t;
    // This load goes through a file path with cmusic_load, unlike load_music's memory stream.
    ASSERT_TRUE(write_file(t / "other.xm", std::string(other.begin(), other.end())));
    EXPECT_EQ(cmusic_load(music, (t / "other.xm").c_str()), 0);
    // The constant instrument's first sample is now 1000, not 2000, so the playing item holds the
    // new module.
    EXPECT_EQ(music->module->instruments[2].data[0], 1000);
    render(1000, 183);
    cmusic_play(music, 0, 0, 1);
    render(3000, 1024);
    // After destroy, rendering must give silence, so the mixer keeps no hold on the destroyed
    // music.
    kesh_destroy_music(music);
    std::vector<int16_t> after = render(500, 183);
    EXPECT_EQ(after, std::vector<int16_t>(500, 0));
}

}  // namespace
