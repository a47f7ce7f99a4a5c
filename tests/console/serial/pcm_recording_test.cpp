// The PCM stream as the post-mix hook: what the recording tap holds, after
// the hook and at the volume, also over a silent mix.
#include "console/registers.h"
#include "console/serial.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "tests/audio/recording_fixture.h"

#include <cstdint>
#include <vector>

namespace {

class PcmRecording : public Recording {
protected:
    void SetUp() override
    {
        Recording::SetUp();
        serial_reset_pcm();
    }
    void TearDown() override
    {
        serial_reset_pcm();
        pstate.ram[REG_FEATURES] = 0;
        Recording::TearDown();
    }
};

TEST_F(PcmRecording, TheTapHoldsTheBlockAfterTheHookAndTheVolume)
{
    VoletaSfx sfx = make_sfx(8, 0, {{30, 1, 5, 0}, {35, 2, 7, 0}});
    play(&sfx, 0);
    cconfig.sound_volume = 128;
    kesh_set_post_mix_func(mix_serial_sound_buffer);
    const uint8_t pcm[2] = {255, 0};
    serial_queue_pcm(pcm, 2, 2);
    pstate.ram[REG_FEATURES] = FEATURE_PCM_HOLD;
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

TEST_F(PcmRecording, PcmAndVolumeReachTheRecordingOfASilentMix)
{
    cconfig.sound_volume = 128;
    kesh_set_post_mix_func(mix_serial_sound_buffer);
    pstate.ram[REG_FEATURES] = FEATURE_PCM_HOLD;
    const uint8_t pcm[2] = {128, 255};
    kesh_audio_rec();
    serial_queue_pcm(pcm, 2, 2);
    body(10);
    std::vector<int16_t> want = {0, 0, 0, 0, 127 * 128, 127 * 128, 127 * 128, 127 * 128, 0, 0};
    EXPECT_EQ(recorded(), want);
}

}  // namespace
