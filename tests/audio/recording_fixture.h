// Recording through the mixer body in the test process: a fresh mixer, the
// body run as the device callback runs it, and what the tap recorded.
#pragma once

#include "audio/audio.h"
#include "audio/mixer.h"
#include "audio/recording.h"
#include "framework/disk.h"
#include "framework/mem.h"
#include "tests/audio/audio_fixture.h"

#include <cstdint>
#include <vector>

class Recording : public AudioTest {
protected:
    void TearDown() override
    {
        kesh_audio_end();
        // The engine keeps its buffer for the process; a test frees it.
        kesh_destroy_buffer(kesh_audio_buffer);
        kesh_audio_buffer = nullptr;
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
