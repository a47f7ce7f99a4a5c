// A fresh mixer for each audio test: no device, the offline clock, console
// channel mode, full volumes, registers clear.
#pragma once

#include "audio/audio.h"
#include "audio/mixer.h"
#include "record/cart.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

struct TestNote {
    int pitch, waveform, volume, effect;
};

// An sfx of the given speed and filter bits with the notes from note 0.
VoletaSfx make_sfx(int speed, int filter, std::initializer_list<TestNote> notes);

// Renders count samples through the offline harness in blocks of block.
std::vector<int16_t> render(int count, int block = 183);

// Where render tests write their WAV files: the folder VOLETA_LISTEN names,
// kept for listening, or else a temporary folder of the test's own.
std::string listening_path(const std::string &name);

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts sfx on channel c as the player does.
    void play(VoletaSfx *sfx, int c);
    // A fresh mixer (seeded with seed), audio register 0x5F40 + reg set to
    // value, sfx alone on channel 0: count samples in blocks of block.
    std::vector<int16_t> play_alone(VoletaSfx *sfx, int reg, int value, int count,
                                    int block = 183, uint32_t seed = 1);
};
