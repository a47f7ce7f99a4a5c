// The boot sound end to end: the player, booting under SDL's disk driver at
// its real-time pace, writes silence, then sfx 0 of the system cart in the
// built data.pod exactly as the offline harness renders it, then silence.
// The boot sound uses no noise waveform, so the two renders agree sample for
// sample.
#include "audio/control.h"
#include "audio/mixer.h"
#include "audio/offline.h"
#include "framework/disk.h"
#include "player/data_pod.h"
#include "tests/audio/player_child.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr long FOUR_SECONDS = 4 * 22050 * 2;  // bytes of 16-bit mono

long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : 0;
}

// Runs the player until capture holds four seconds of audio (at most 120 s);
// the capture's samples. The boot ends by running a silent cart in place of
// the head cart, whose music would follow the boot sound.
std::vector<int16_t> capture_boot(const TempFolder &dir)
{
    const std::string capture = dir / "capture.raw";
    const std::string silent = dir / "silent.vt";
    if (FILE *f = std::fopen(silent.c_str(), "w")) {
        std::fputs("voleta cartridge // https://voleta.example\nversion 42\n__lua__\n-- silent\n", f);
        std::fclose(f);
    }
    const pid_t pid = start_player(dir.path(), "disk", capture, nullptr, {"-run", silent});
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (std::chrono::steady_clock::now() < until && file_size(capture) < FOUR_SECONDS &&
           waitpid(pid, &status, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    const std::string bytes = read_file(capture);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The harness's render of sfx 0 of the system cart, from the first sample
// of its first tick, for count samples.
std::vector<int16_t> harness_boot_sound(int count)
{
    VoletaDataPod d;
    const char *reason = nullptr;
    EXPECT_EQ(voleta_read_data_pod(DATA_POD, nullptr, 0, &d, &reason), 0) << reason;
    std::vector<int16_t> out((size_t)count);
    if (!d.system_cart)
        return out;
    cconfig.sound_volume = 256;
    cconfig.music_volume = 256;
    cconfig.console_channel_mode = 1;
    kesh_offline_reset(1);
    // The reset's empty tick first: the sfx starts at the next tick.
    std::vector<int16_t> empty(KESH_TICK_SAMPLES);
    kesh_offline_render(empty.data(), 1, KESH_TICK_SAMPLES);
    EXPECT_GE(kesh_play_sfx(&d.system_cart->sfx[0], d.system_cart), 0);
    kesh_offline_render(out.data(), count / KESH_TICK_SAMPLES, KESH_TICK_SAMPLES);
    kesh_stop_all_sounds();
    voleta_free_data_pod(&d);
    return out;
}

size_t first_sound(const std::vector<int16_t> &s)
{
    size_t i = 0;
    while (i < s.size() && s[i] == 0)
        i++;
    return i;
}

TEST(BootSound, TheCaptureHoldsTheHarnessRenderOfSfx0)
{
    TempFolder dir;
    const std::vector<int16_t> captured = capture_boot(dir);
    ASSERT_GE((long)captured.size() * 2, FOUR_SECONDS);
    // Three seconds of harness render hold the whole sound and its fade.
    const int length = 183 * 361;
    const std::vector<int16_t> rendered = harness_boot_sound(length);
    const size_t r0 = first_sound(rendered);
    ASSERT_LT(r0, rendered.size()) << "the harness renders no sound";
    // The tail of the render is silence: the sound has ended in it.
    for (size_t i = (size_t)length - 22050; i < (size_t)length; i++)
        ASSERT_EQ(rendered[i], 0) << i;

    const size_t c0 = first_sound(captured);
    ASSERT_LT(c0, captured.size()) << "the capture is silent";
    ASSERT_GE(c0, r0);
    const size_t start = c0 - r0;  // the first sample of the sound's first tick
    size_t end = rendered.size();  // past the last sounding sample
    while (rendered[end - 1] == 0)
        end--;
    ASSERT_LE(start + end, captured.size()) << "the capture ends inside the sound";
    for (size_t i = 0; i < end; i++)
        ASSERT_EQ(captured[start + i], rendered[i]) << "sample " << i << " of the sound";
    for (size_t i = start + end; i < captured.size(); i++)
        ASSERT_EQ(captured[i], 0) << "sample " << i << " after the sound";
    // The boot sound starts after the boot's first frames: silence first.
    EXPECT_GT(start, (size_t)22050 / 4);
}

}  // namespace
