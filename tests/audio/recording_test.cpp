// Recording through the mixer body in the test process: the audio hold,
// restarts, and growth past the first reserve.
#include "audio/audio.h"
#include "audio/mixer.h"
#include "audio/recording.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "tests/audio/recording_fixture.h"

#include <cstring>
#include <vector>

namespace {

// The tap records the block after the post-mix hook has added to it.
TEST_F(Recording, TheTapHoldsTheBlockAfterThePostMixHook)
{
    kesh_set_post_mix_func([](int16_t *samples, int count) {
        for (int i = 0; i < count; i++)
            samples[i] = (int16_t)(samples[i] + 1000 + i);
    });
    kesh_audio_rec();
    std::vector<int16_t> block = body(183);
    kesh_set_post_mix_func(nullptr);
    EXPECT_EQ(block[0], 1000);
    EXPECT_EQ(block[182], 1182);
    EXPECT_EQ(recorded(), block);
}

TEST_F(Recording, BlocksUnderTheAudioHoldAreCutOut)
{
    VoletaSfx sfx = make_sfx(8, 0, {{30, 1, 5, 0}});
    play(&sfx, 0);
    kesh_audio_rec();
    std::vector<uint8_t> device(366);
    kesh_mixer_callback(nullptr, device.data(), 366);
    EXPECT_EQ(kesh_audio_buffer->size, 366);
    kesh_state.audio_hold = 1;
    kesh_mixer_callback(nullptr, device.data(), 366);
    EXPECT_EQ(kesh_audio_buffer->size, 366);
    kesh_state.audio_hold = 0;
    kesh_state.paused = 1;
    kesh_mixer_callback(nullptr, device.data(), 366);
    kesh_state.paused = 0;
    EXPECT_EQ(kesh_audio_buffer->size, 366);
}

TEST_F(Recording, ANewRecordingStartsFromEmpty)
{
    kesh_audio_rec();
    body(100);
    EXPECT_EQ(kesh_audio_buffer->size, 200);
    kesh_audio_rec();
    EXPECT_EQ(kesh_audio_buffer->size, 0);
    body(50);
    KeshStream *s = kesh_audio_end();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, 100);
    EXPECT_GE(s->capacity, KESH_AUDIO_REC_RESERVE);
}

TEST_F(Recording, TopUpsKeepEverySamplePastTheReserve)
{
    VoletaSfx sfx = make_sfx(30, 0, {{30, 1, 5, 0}, {40, 3, 6, 0}, {20, 5, 7, 0}});
    sfx.loop_start = 0;
    sfx.loop_end = 3;
    play(&sfx, 0);
    kesh_audio_rec();
    std::vector<int16_t> all;
    // 120 blocks of 4096 samples: 983040 bytes, past the 352000 reserved;
    // the main thread tops up once per update, an update every block.
    for (int i = 0; i < 120; i++) {
        std::vector<int16_t> b = body(4096);
        all.insert(all.end(), b.begin(), b.end());
        kesh_audio_rec_top_up();
        EXPECT_GE(kesh_audio_buffer->capacity - kesh_audio_buffer->pos, KESH_AUDIO_REC_MARGIN);
    }
    EXPECT_EQ(recorded(), all);
}

TEST_F(Recording, WithoutTopUpsTheTapDropsWhatDoesNotFit)
{
    kesh_audio_rec();
    const int32_t capacity = kesh_audio_buffer->capacity;
    for (int i = 0; i < capacity / 8192 + 2; i++)
        body(4096);
    EXPECT_EQ(kesh_audio_buffer->size, capacity);
    EXPECT_EQ(kesh_audio_buffer->capacity, capacity);
}

}  // namespace
