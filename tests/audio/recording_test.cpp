// Recording through the mixer body in the test process: what the tap
// holds, the audio hold, restarts, and growth past the first reserve.
#include "audio/audio.h"
#include "audio/mixer.h"
#include "audio/recording.h"
#include "console/serial.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "tests/audio/audio_fixture.h"

#include <cstring>
#include <vector>

namespace {

class Recording : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        serial_reset_pcm();
    }
    void TearDown() override
    {
        kesh_audio_end();
        // The engine keeps its buffer for the process; a test frees it.
        kesh_destroy_buffer(kesh_audio_buffer);
        kesh_audio_buffer = nullptr;
        serial_reset_pcm();
        pstate.ram[0x5F36] = 0;
        AudioTest::TearDown();
    }
    // One block of count samples through the mixer body, as the device
    // callback runs it.
    static std::vector<int16_t> body(int count)
    {
        std::vector<int16_t> out((size_t)count);
        kesh_mixer_callback_0(nullptr, (uint8_t *)out.data(), count * 2);
        return out;
    }
    static std::vector<int16_t> recorded()
    {
        const int16_t *p = (const int16_t *)kesh_audio_buffer->data;
        return std::vector<int16_t>(p, p + kesh_audio_buffer->size / 2);
    }
};

TEST_F(Recording, TheTapHoldsTheBlockAfterTheHookAndTheVolume)
{
    VoletaSfx sfx = make_sfx(8, 0, {{30, 1, 5, 0}, {35, 2, 7, 0}});
    play(&sfx, 0);
    cconfig.sound_volume = 128;
    kesh_set_post_mix_func(mix_serial_sound_buffer);
    const uint8_t pcm[2] = {255, 0};
    serial_queue_pcm(pcm, 2, 2);
    pstate.ram[0x5F36] = 0x20;
    body(183);  // not recording yet: the PCM bytes play out
    serial_queue_pcm(pcm, 2, 2);

    kesh_audio_rec();
    std::vector<int16_t> a = body(183);
    std::vector<int16_t> b = body(366);
    std::vector<int16_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(recorded(), both);
    // The PCM bytes at half volume: 127 * 128 added to the mix's first
    // four samples.
    bool audible = false;
    for (int16_t v : both)
        audible |= v != 0;
    EXPECT_TRUE(audible);
    EXPECT_EQ(serial_sound_buffer_len.load(), 0);

    KeshStream *s = kesh_audio_end();
    ASSERT_EQ(s, kesh_audio_buffer);
    EXPECT_EQ(s->size, (183 + 366) * 2);
    body(183);  // ended: nothing more
    EXPECT_EQ(s->size, (183 + 366) * 2);
    EXPECT_EQ(kesh_audio_end(), nullptr);
}

TEST_F(Recording, PcmAndVolumeReachTheRecordingOfASilentMix)
{
    cconfig.sound_volume = 128;
    kesh_set_post_mix_func(mix_serial_sound_buffer);
    pstate.ram[0x5F36] = 0x20;
    const uint8_t pcm[2] = {128, 255};
    kesh_audio_rec();
    serial_queue_pcm(pcm, 2, 2);
    body(10);
    std::vector<int16_t> want = {0, 0, 0, 0, 127 * 128, 127 * 128, 127 * 128, 127 * 128, 0, 0};
    EXPECT_EQ(recorded(), want);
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
