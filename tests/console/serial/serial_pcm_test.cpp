// The PCM post-mix hook on fake blocks: four samples a byte, smoothing
// across blocks, the volume, the clamp, an empty ring, the ring's wrap, a
// block longer than the work buffer, and the audio hold.
#include "audio/mixer.h"
#include "console/registers.h"
#include "console/serial.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/kesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class PcmHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        serial_reset_pcm();
        last_val = 0;
        cconfig.sound_volume = 256;
        kesh_state.audio_hold = 0;
        pstate.ram[REG_FEATURES] = FEATURE_PCM_HOLD;  // hold mode: no smoothing
    }
    void TearDown() override
    {
        serial_reset_pcm();
        pstate.ram[REG_FEATURES] = 0;
    }
    static void queue(std::vector<uint8_t> bytes)
    {
        serial_queue_pcm(bytes.data(), (int)bytes.size(), (int)bytes.size());
    }
    static std::vector<int16_t> mix(int count, int16_t base = 0)
    {
        std::vector<int16_t> block((size_t)count, base);
        mix_serial_sound_buffer(block.data(), count);
        return block;
    }
};

TEST_F(PcmHook, EachByteLastsFourSamplesAtFullVolume)
{
    queue({128, 255});
    std::vector<int16_t> out = mix(12);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 0, 0, 32512, 32512, 32512, 32512, 0, 0, 0, 0}));
    EXPECT_EQ(serial_sound_buffer_len.load(), 0);
    EXPECT_EQ(serial_sound_buffer_pos.load(), 2);
}

TEST_F(PcmHook, VolumeScalesTheBytes)
{
    struct Case {
        int volume, sample;
    } cases[] = {{0, 0}, {128, 127 * 128}, {256, 127 * 256}, {400, 127 * 256}, {-5, 0}};
    for (const Case &c : cases) {
        serial_reset_pcm();
        cconfig.sound_volume = c.volume;
        queue({255});
        EXPECT_EQ(mix(1)[0], c.sample) << c.volume;
    }
}

TEST_F(PcmHook, AddsToTheBlockClampedToPlusMinus32767)
{
    queue({255, 0});
    std::vector<int16_t> high = mix(4, 1000);
    EXPECT_EQ(high[0], 32767);  // 1000 + 32512
    std::vector<int16_t> low = mix(4, -1000);
    EXPECT_EQ(low[0], -32767);  // -1000 - 32768
}

TEST_F(PcmHook, SmoothingAveragesWithTheValueBeforeAcrossBlocks)
{
    pstate.ram[REG_FEATURES] = 0;
    queue({255, 128});
    // Byte 255: 32512; the first value averages with last_val 0.
    std::vector<int16_t> first = mix(3);
    EXPECT_EQ(first, (std::vector<int16_t>{16256, 32512, 32512}));
    // The next block goes on with the same byte, then byte 128 (0): the
    // step down is softened too.
    std::vector<int16_t> second = mix(3);
    EXPECT_EQ(second, (std::vector<int16_t>{32512, 16256, 0}));
}

TEST_F(PcmHook, AnEmptyRingMidBlockPlaysSilenceForTheRest)
{
    queue({200});
    std::vector<int16_t> out = mix(10, 7);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(out[i], 7 + 72 * 256);
    for (int i = 4; i < 10; i++)
        EXPECT_EQ(out[i], 7);
}

TEST_F(PcmHook, TheRingWrapsAt2048)
{
    std::vector<uint8_t> bytes(2047, 128);
    queue(bytes);
    mix(2047 * 4);  // position 2047
    queue({129, 130});
    std::vector<int16_t> out = mix(8);
    EXPECT_EQ(out[0], 256);
    EXPECT_EQ(out[4], 512);
    EXPECT_EQ(serial_sound_buffer_pos.load(), 1);
    EXPECT_EQ(serial_sound_buffer[0], 130);
}

TEST_F(PcmHook, ABlockLongerThanTheWorkBufferIsMixedInParts)
{
    // 16385 bytes of 129, then one of 255: the last shows after 65540
    // samples, past the 65536 of the work buffer.
    std::vector<uint8_t> bytes(2048, 129);
    serial_queue_pcm(bytes.data(), 2048, 16385);
    queue({255});
    EXPECT_EQ(serial_sound_buffer_len.load(), 16386);
    std::vector<int16_t> out = mix(65544);
    EXPECT_EQ(out[65535], 256);
    EXPECT_EQ(out[65539], 256);
    EXPECT_EQ(out[65540], 32512);
    EXPECT_EQ(out[65543], 32512);
    EXPECT_EQ(serial_sound_buffer_len.load(), 0);
}

TEST_F(PcmHook, NothingIsConsumedUnderTheAudioHold)
{
    queue({255});
    kesh_state.audio_hold = 1;
    EXPECT_EQ(mix(4), std::vector<int16_t>(4, 0));
    EXPECT_EQ(serial_sound_buffer_len.load(), 1);
    kesh_state.audio_hold = 0;
    EXPECT_EQ(mix(1)[0], 32512);
    // A count below 1 does nothing either.
    queue({255});
    mix_serial_sound_buffer(nullptr, 0);
    EXPECT_EQ(serial_sound_buffer_len.load(), 1);
}

}  // namespace
