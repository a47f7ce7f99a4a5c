// The live sound path: audio_app plays a fixture through SDL's disk driver,
// and the capture holds the offline harness's render of the same fixture
// sample for sample, starting at a tick boundary.
#include "audio/offline.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/command.h"
#include "tests/support/sfx_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Live = AudioTest;

std::vector<int16_t> samples_of(const std::string &bytes)
{
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// Where the render is in the capture, or -1.
long find_render(const std::vector<int16_t> &capture, const std::vector<int16_t> &render)
{
    auto at = std::search(capture.begin(), capture.end(), render.begin(), render.end());
    return at == capture.end() ? -1 : (long)(at - capture.begin());
}

// Where the capture departs from the render, aligned on their first sound.
std::string where(const std::vector<int16_t> &capture, const std::vector<int16_t> &render)
{
    auto first_sound = [](const std::vector<int16_t> &s) {
        size_t i = 0;
        while (i < s.size() && s[i] == 0)
            i++;
        return i;
    };
    size_t c = first_sound(capture), r = first_sound(render);
    if (c == capture.size() || c < r)
        return "no sound where it belongs";
    size_t offset = c - r, i = 0;
    while (i < render.size() && offset + i < capture.size() && capture[offset + i] == render[i])
        i++;
    return "sound from " + std::to_string(c) + " (tick offset " + std::to_string(offset % 183) +
           "), same for " + std::to_string(i) + " of " + std::to_string(render.size()) +
           " samples, capture " + std::to_string(capture.size());
}

TEST_F(Live, TheDeviceMixesWhatTheHarnessRenders)
{
    const int fixture = 1;
    VoletaSfx sfx;
    sfx_fixture(fixture, &sfx);
    play(&sfx, 0);
    // The zero tick of a fresh mixer, then the fixture.
    std::vector<int16_t> expected = render(22050);
    for (int buffer : {512, 1024, 8192}) {
        TempFolder dir;
        std::string capture = dir / "capture.raw";
        CommandRun run = run_command(
            "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 "
            "SDL_DISKAUDIOFILE=" + capture + " " + program_words(AUDIO_APP) + " -sfx " + std::to_string(fixture) +
            " -samples 44100 -windowed 1 -home " + dir.path() + " -mix_buffer_size " +
            std::to_string(buffer) + " 2>/dev/null");
        EXPECT_EQ(run.status, 0) << buffer;
        EXPECT_NE(run.output.find("audio_app: "), std::string::npos) << run.output;
        std::vector<int16_t> got = samples_of(read_file(capture));
        ASSERT_GE(got.size(), 44100u) << "buffer " << buffer << ": " << run.output;
        save_wav(listening_path("live_" + std::to_string(buffer) + ".wav"), got.data(),
                 (int)got.size());
        // The sfx starts with the first tick rendered after the samples
        // mixed before it (the mixer starts on its zero tick, so never before
        // sample 183). The capture starts with the silence SDL writes while
        // the device is paused, whole device buffers of it, before the
        // mixer's first sample.
        long long before = -1;
        std::sscanf(run.output.c_str(), "audio_app: %lld", &before);
        ASSERT_GE(before, 0) << run.output;
        const long first_tick = std::max(183L, (long)((before + 182) / 183 * 183));
        // Searched past the render's zero tick: within the silence it could
        // match anywhere.
        std::vector<int16_t> sounding(expected.begin() + 183, expected.end());
        const long found = find_render(got, sounding);
        ASSERT_GE(found, 0) << "buffer " << buffer << ": " << where(got, expected);
        const long mixer_start = found - first_tick;
        EXPECT_GE(mixer_start, 0) << "buffer " << buffer;
        EXPECT_EQ(mixer_start % buffer, 0) << "buffer " << buffer << ", " << run.output;
        for (long i = found - 183; i < found; i++)
            ASSERT_EQ(got[(size_t)i], 0) << i;
    }
}

}  // namespace
