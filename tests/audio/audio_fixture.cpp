// The audio tests' fixture.
#include "tests/audio/audio_fixture.h"

#include "audio/control.h"
#include "audio/mixer.h"
#include "audio/offline.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/audio_device.h"
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

// Zeroes the whole sfx first, so every field and note not set here is 0; the list's notes fill
// slots 0, 1, 2… in order.
VoletaSfx make_sfx(int speed, int filter, std::initializer_list<TestNote> notes)
{
    VoletaSfx sfx;
    std::memset(&sfx, 0, sizeof sfx);
    sfx.speed = speed;
    sfx.filter_bits = filter;
    int i = 0;
    for (const TestNote &n : notes) {
        sfx.notes[i][NOTE_PITCH] = n.pitch;
        sfx.notes[i][NOTE_WAVEFORM] = n.waveform;
        sfx.notes[i][NOTE_VOLUME] = n.volume;
        sfx.notes[i][NOTE_EFFECT] = n.effect;
        i++;
    }
    return sfx;
}

std::vector<int16_t> render(int count, int block)
{
    // Rounds up to whole blocks: count 200 with block 183 gives 2 blocks, 366 samples rendered,
    // then cut back to 200.
    int blocks = (count + block - 1) / block;
    std::vector<int16_t> out((size_t)blocks * block);
    EXPECT_EQ(kesh_offline_render(out.data(), blocks, block), 0);
    out.resize((size_t)count);
    return out;
}

std::string listening_path(const std::string &name)
{
    // A folder named by VOLETA_LISTEN keeps the files; otherwise they go to
    // a folder of this process's own, removed at its exit.
    if (const char *keep = std::getenv("VOLETA_LISTEN"); keep && keep[0]) {
        std::filesystem::create_directories(keep);
        return std::string(keep) + "/" + name;
    }
    // Made once, on the first call without VOLETA_LISTEN, and shared by every later call in the
    // process.
    static TempFolder own;
    return own / name;
}

void AudioTest::SetUp()
{
    // Resets the offline harness with seed 1 and clears the registers, volumes, device state, fade
    // and post-mix hook, so each test starts from the same mixer whatever the last one left.
    kesh_audio_host_use_sdl();
    kesh_offline_reset(1);
    std::memset(audio_regs, 0, sizeof audio_regs);
    cconfig.sound_volume = 256;
    cconfig.music_volume = 256;
    cconfig.console_channel_mode = 1;
    cconfig.headless = 0;
    kesh_state.requested_rate = kesh_state.requested_channels = 0;
    kesh_state.obtained_rate = kesh_state.obtained_channels = 0;
    kesh_state.paused = kesh_state.audio_hold = 0;
    kesh_state.audio_recording = 0;
    fade_vol = 0;
    kesh_post_mix_func = nullptr;
}

void AudioTest::TearDown()
{
    // Stops every sound so that no channel carries over into the next test.
    kesh_audio_host_use_sdl();
    kesh_post_mix_func = nullptr;
    kesh_stop_all_sounds();
}

void AudioTest::play(VoletaSfx *sfx, int c)
{
    // kesh_play_sfx_ex must answer with the channel it was given; a failed ASSERT returns from
    // play only, not from the test.
    ASSERT_EQ(kesh_play_sfx_ex(sfx, 0, 0, nullptr, c), c);
}

std::vector<int16_t> AudioTest::play_alone(VoletaSfx *sfx, int reg, int value, int count,
                                           int block, uint32_t seed)
{
    // Reseeds before the register is written and the sfx starts, so the register is in place from
    // the sfx's first tick.
    kesh_offline_reset(seed);
    audio_regs[reg] = value;
    play(sfx, 0);
    return render(count, block);
}
