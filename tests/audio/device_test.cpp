// The sound device through the host seam: opening and its log, the format
// gate of the callback, the nesting lock, and the offline harness holding
// the lock and the audio hold while it renders.
#include "audio/offline.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/audio_device.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/sfx_fixtures.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// What the fake host grants and counts.
struct FakeHost {
    // Value fake_start returns; a negative value, as in the start-failure test, stands for an
    // audio subsystem that cannot start.
    int start_result;
    // Device id fake_open returns: 0 makes the open fail, and any other value (SetUp uses 7) is an
    // open device.
    uint32_t open_result;
    int grant_rate, grant_channels;
    // Driver count and current driver name that the device logs after starting; current may be
    // nullptr.
    int drivers;
    const char *current;
    // Call counters; the tests compare locks with unlocks to see whether the host lock is held or
    // balanced.
    int starts, opens, unpauses, locks, unlocks;
    int asked_rate, asked_channels, asked_samples;
} fake;

int fake_start()
{
    fake.starts++;
    return fake.start_result;
}

// Records the format asked for and grants grant_rate and grant_channels only on success. The
// callback argument is dropped, so tests drive kesh_mixer_callback by hand.
uint32_t fake_open(int rate, int channels, int samples, void (*)(void *, uint8_t *, int),
                   int *obtained_rate, int *obtained_channels)
{
    fake.opens++;
    fake.asked_rate = rate;
    fake.asked_channels = channels;
    fake.asked_samples = samples;
    // On failure the obtained values stay untouched.
    if (fake.open_result) {
        *obtained_rate = fake.grant_rate;
        *obtained_channels = fake.grant_channels;
    }
    return fake.open_result;
}

// Error text; a failed open logs it as " no device here".
const char *fake_error()
{
    return "no device here";
}

void fake_unpause(uint32_t)
{
    fake.unpauses++;
}

void fake_lock(uint32_t)
{
    fake.locks++;
}

void fake_unlock(uint32_t)
{
    fake.unlocks++;
}

int fake_num_drivers()
{
    return fake.drivers;
}

// Index 0 is "fake" and any other index is "other", so with drivers = 2 the log reads "0 fake 1
// other".
const char *fake_driver_name(int i)
{
    return i == 0 ? "fake" : "other";
}

const char *fake_current_driver()
{
    return fake.current;
}

class Device : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        // fake is a global, so each test starts from zeroed counters before the granted format is
        // set.
        fake = FakeHost{};
        fake.open_result = 7;
        fake.grant_rate = 22050;
        fake.grant_channels = 1;
        fake.drivers = 2;
        fake.current = "fake";
        // Aggregate order must match the member order of the host table; a swapped entry would
        // route calls to the wrong fake.
        kesh_audio_host = {fake_start,   fake_open, fake_error,       fake_unpause,
                           fake_lock,    fake_unlock, fake_num_drivers, fake_driver_name,
                           fake_current_driver};
        // Cleared so kesh_sound_init opens afresh instead of keeping a device from an earlier
        // test.
        kesh_sound_inited = 0;
        kesh_audio_device = 0;
        cconfig.mix_buffer_size = 1024;
        // Log goes to a temporary file that log_text reads back.
        log = std::tmpfile();
        kesh_state.log_file = log;
        print_debug_timestamp = 0;
    }
    void TearDown() override
    {
        kesh_state.log_file = nullptr;
        std::fclose(log);
        print_debug_timestamp = 1;
        // Every test must leave the nesting lock at depth 0, balanced lock for unlock.
        ASSERT_EQ(kesh_audio_is_locked, 0);
        kesh_sound_inited = 0;
        kesh_audio_device = 0;
        AudioTest::TearDown();
    }
    std::string log_text()
    {
        // Flush first so buffered writes reach the file before the rewind and read.
        std::fflush(log);
        std::rewind(log);
        std::string text;
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, log)) > 0)
            text.append(buf, n);
        // Without the clock readings ("[dddddd] ") at the starts of lines.
        std::string lines;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            // A last line without '\n' runs to the end of the text.
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(at, end - at);
            // Strips exactly "[" + six digits + "] ": in "[001234] ok", '[' is at 0, ']' at 7 and
            // ' ' at 8, and the first non-digit after index 1 is at 7. "[12] ok" is kept whole.
            bool stamped = line.size() >= 9 && line[0] == '[' && line[7] == ']' && line[8] == ' ' &&
                           line.find_first_not_of("0123456789", 1) == 7;
            lines += stamped ? line.substr(9) : line;
            at = end;
        }
        return lines;
    }
    FILE *log = nullptr;
};

// Driver lines that follow both a successful and a failed open.
const char drivers_log[] = "Built-in audio drivers: 0 fake 1 other\nCurrent audio driver: fake\n";

TEST_F(Device, OpensAndLogsTheFormat)
{
    EXPECT_EQ(kesh_sound_init(22050, 1), 0);
    EXPECT_EQ(log_text(), std::string("kesh_sound_init mix_buffer_size: 1024\n"
                                      "kesh_sound_init\nSDL_INIT_AUDIO ok\nSDL_OpenAudio ok\n"
                                      " freq:22050\n channels:1\n") +
                              drivers_log);
    EXPECT_EQ(fake.asked_rate, 22050);
    EXPECT_EQ(fake.asked_channels, 1);
    // Samples asked for come from cconfig.mix_buffer_size.
    EXPECT_EQ(fake.asked_samples, 1024);
    EXPECT_EQ(fake.unpauses, 1);
    EXPECT_EQ(kesh_sound_inited, 1);
    EXPECT_EQ(kesh_state.requested_rate, 22050);
    EXPECT_EQ(kesh_state.obtained_rate, 22050);
    EXPECT_EQ(kesh_state.obtained_channels, 1);
}

// A second init must not reopen; any locks it takes must be released.
TEST_F(Device, ASecondStartUpKeepsTheDevice)
{
    kesh_sound_init(22050, 1);
    kesh_sound_init(22050, 1);
    EXPECT_EQ(fake.opens, 1);
    EXPECT_EQ(fake.locks, fake.unlocks);
    EXPECT_EQ(kesh_sound_inited, 1);
}

TEST_F(Device, AReportedZeroStandsForTheRequestedFormat)
{
    fake.grant_rate = 0;
    fake.grant_channels = 0;
    kesh_sound_init(22050, 1);
    EXPECT_EQ(kesh_state.obtained_rate, 22050);
    EXPECT_EQ(kesh_state.obtained_channels, 1);
}

// A failed open still returns 0 but leaves inited, the obtained rate and unpause untouched.
TEST_F(Device, AFailedOpenOnlyLogs)
{
    fake.open_result = 0;
    EXPECT_EQ(kesh_sound_init(22050, 1), 0);
    EXPECT_EQ(log_text(), std::string("kesh_sound_init mix_buffer_size: 1024\n"
                                      "kesh_sound_init\nSDL_INIT_AUDIO ok\nSDL_OpenAudio failed\n"
                                      " no device here\n") +
                              drivers_log);
    EXPECT_EQ(kesh_sound_inited, 0);
    EXPECT_EQ(kesh_state.obtained_rate, 0);
    EXPECT_EQ(fake.unpauses, 0);
}

// Start failure skips the open; the log lists no drivers and an empty current name.
TEST_F(Device, AnAudioSubsystemThatCannotStartOnlyLogs)
{
    fake.start_result = -1;
    fake.drivers = 0;
    fake.current = nullptr;
    EXPECT_EQ(kesh_sound_init(22050, 1), 0);
    EXPECT_EQ(log_text(), "kesh_sound_init mix_buffer_size: 1024\nkesh_sound_init\n"
                          "No built-in audio drivers\nCurrent audio driver: \n");
    EXPECT_EQ(fake.opens, 0);
    EXPECT_EQ(kesh_sound_inited, 0);
}

// A zero buffer size returns right after the first log line, before the host is started.
TEST_F(Device, NoBufferNoDevice)
{
    cconfig.mix_buffer_size = 0;
    EXPECT_EQ(kesh_sound_init(22050, 1), 0);
    EXPECT_EQ(log_text(), "kesh_sound_init mix_buffer_size: 0\n");
    EXPECT_EQ(fake.starts, 0);
    EXPECT_EQ(kesh_sound_inited, 0);
}

TEST_F(Device, HeadlessLeavesTheRequestedFormatAtZero)
{
    cconfig.headless = 1;
    EXPECT_EQ(kesh_sound_init(22050, 1), 0);
    // Restored at once because TearDown does not reset cconfig.headless.
    cconfig.headless = 0;
    EXPECT_EQ(fake.starts, 0);
    EXPECT_EQ(kesh_state.requested_rate, 0);
    EXPECT_EQ(kesh_state.requested_channels, 0);
}

TEST_F(Device, TheLockNestsAndTakesTheHostLockOnce)
{
    kesh_sound_init(22050, 1);
    kesh_lock_audio();
    kesh_lock_audio();
    kesh_unlock_audio();
    EXPECT_EQ(fake.locks, 1);
    EXPECT_EQ(fake.unlocks, 0);
    EXPECT_EQ(kesh_audio_is_locked, 1);
    kesh_unlock_audio();
    EXPECT_EQ(fake.unlocks, 1);
    // An unlock at depth 0 is ignored; the next lock still holds the host.
    kesh_unlock_audio();
    EXPECT_EQ(kesh_audio_is_locked, 0);
    EXPECT_EQ(fake.unlocks, 1);
    kesh_lock_audio();
    EXPECT_EQ(fake.locks, 2);
    kesh_unlock_audio();
    EXPECT_EQ(fake.unlocks, 2);
}

TEST_F(Device, TheCallbackMixesOnlyTheFormatAskedFor)
{
    VoletaSfx sfx;
    sfx_fixture(0, &sfx);
    // Reference output: the same sfx rendered offline as 1024 samples in blocks of 512.
    std::vector<int16_t> expected = [&] {
        kesh_offline_reset(1);
        play(&sfx, 0);
        return render(1024, 512);
    }();

    struct Case {
        const char *what;
        int grant_rate, grant_channels;
        int paused, hold;
        bool mixes;
    } cases[] = {
        {"the format asked for", 22050, 1, 0, 0, true},
        {"44100 Hz stereo", 44100, 2, 0, 0, false},
        {"paused", 22050, 1, 1, 0, false},
        {"held", 22050, 1, 0, 1, false},
    };
    // Each case reopens with its granted format; only 22050 Hz mono, neither paused nor held, is
    // expected to mix.
    for (const Case &c : cases) {
        fake.grant_rate = c.grant_rate;
        fake.grant_channels = c.grant_channels;
        kesh_sound_init(22050, 1);
        play(&sfx, 0);
        kesh_state.paused = c.paused;
        kesh_state.audio_hold = c.hold;
        // Filled with 0x5555 so a written silence differs from an untouched buffer.
        std::vector<int16_t> out(1024, 0x5555);
        // Length is in bytes: 1024 bytes are 512 int16 samples, so the two calls fill 1024 samples
        // in the same blocks as the reference.
        kesh_mixer_callback(nullptr, (uint8_t *)out.data(), 1024);
        kesh_mixer_callback(nullptr, (uint8_t *)(out.data() + 512), 1024);
        EXPECT_EQ(kesh_state.obtained_rate, c.grant_rate) << c.what;
        EXPECT_EQ(kesh_state.obtained_channels, c.grant_channels) << c.what;
        if (c.mixes) {
            EXPECT_EQ(out, expected) << c.what;
        } else {
            EXPECT_EQ(out, std::vector<int16_t>(1024)) << c.what;
            // sfx_pos still at 0 shows that a rejected callback also did not advance the channel.
            EXPECT_EQ(ms0[0].sfx_pos, 0) << c.what << ": the mixer stood still";
        }
        kesh_state.paused = kesh_state.audio_hold = 0;
        // Cleared so the next case's kesh_sound_init opens again with the new grant.
        kesh_sound_inited = 0;
        kesh_audio_device = 0;
    }
    // A length of 0 writes nothing.
    int16_t untouched = 0x5555;
    kesh_mixer_callback(nullptr, (uint8_t *)&untouched, 0);
    EXPECT_EQ(untouched, 0x5555);
}

TEST_F(Device, ABlockOf8192IsMixedAsTwoOf4096)
{
    VoletaSfx a, b;
    sfx_fixture(1, &a);
    sfx_fixture(2, &b);
    kesh_sound_init(22050, 1);
    // Resets the offline state and starts a on channel 0 and b on channel 3, so both runs begin
    // identically.
    auto start = [&] {
        kesh_offline_reset(9);
        play(&a, 0);
        play(&b, 3);
    };
    start();
    std::vector<int16_t> whole(8192);
    // 8192 * 2 bytes is 8192 samples in a single call.
    kesh_mixer_callback(nullptr, (uint8_t *)whole.data(), 8192 * 2);
    start();
    std::vector<int16_t> halves(8192);
    kesh_mixer_callback(nullptr, (uint8_t *)halves.data(), 4096 * 2);
    kesh_mixer_callback(nullptr, (uint8_t *)(halves.data() + 4096), 4096 * 2);
    EXPECT_EQ(whole, halves);
    // Guards against both runs being silent, which would make the equality trivial.
    EXPECT_NE(whole, std::vector<int16_t>(8192));
}

// Filled in by look_during_render while the offline harness runs.
struct DuringRender {
    int depth, host_held, hold, live_nonzero, calls;
} during;

// Post-mix hook: records lock depth, host lock balance and audio_hold at the moment it runs.
void look_during_render(int16_t *, int)
{
    during.calls++;
    during.depth = kesh_audio_is_locked;
    // 1 here means the host lock is taken while the harness renders.
    during.host_held = fake.locks - fake.unlocks;
    during.hold = kesh_state.audio_hold;
    // A live callback meanwhile plays silence.
    int16_t live[64];
    std::memset(live, 0x55, sizeof live);
    // A live callback arriving while audio_hold is set is expected to write silence over the 0x55
    // fill.
    kesh_mixer_callback(nullptr, (uint8_t *)live, sizeof live);
    for (int16_t s : live)
        during.live_nonzero += s != 0;
}

TEST_F(Device, TheHarnessHoldsTheLockAndTheHold)
{
    kesh_sound_init(22050, 1);
    VoletaSfx sfx;
    sfx_fixture(0, &sfx);
    kesh_offline_reset(1);
    play(&sfx, 0);
    during = {};
    kesh_set_post_mix_func(look_during_render);
    // 732 samples; the test expects four hook calls, each seeing depth 1 and hold 1.
    std::vector<int16_t> out = render(183 * 4);
    kesh_set_post_mix_func(nullptr);
    EXPECT_EQ(during.calls, 4);
    EXPECT_EQ(during.depth, 1);
    EXPECT_EQ(during.host_held, 1);
    EXPECT_EQ(during.hold, 1);
    EXPECT_EQ(during.live_nonzero, 0);
    // Afterward the hold is released and the host lock balanced.
    EXPECT_EQ(kesh_state.audio_hold, 0);
    EXPECT_EQ(fake.locks - fake.unlocks, 0);
    // The offline clock: 732 samples are 732 * 1000 / 22050 = 33 ms.
    EXPECT_EQ(kesh_offline_clock(), 33);
    EXPECT_NE(out, std::vector<int16_t>(out.size()));
    // Block sizes outside 1..4096 render nothing.
    EXPECT_EQ(kesh_offline_render(out.data(), 1, 0), 1);
    EXPECT_EQ(kesh_offline_render(out.data(), 1, 4097), 1);
}

}  // namespace
