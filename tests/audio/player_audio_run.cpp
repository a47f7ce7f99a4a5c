// The player opens the sound device at start-up: through SDL's disk driver
// its capture and log show the format; with no buffer no device opens; a
// missing driver leaves it running silently. The player runs until it is
// interrupted.
#include "tests/audio/player_child.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct PlayerRun {
    std::string log;
    bool capture_written;
    long capture_size;
    bool still_running;  // when it was interrupted
};

bool file_has(const std::string &path, const std::string &text)
{
    return read_file(path).find(text) != std::string::npos;
}

// Starts the player with the audio driver and the extra options, waits
// until its log shows the line `ready` (at most 120 s), lets it run a little
// and interrupts it.
PlayerRun run_player(const std::string &driver, const std::vector<std::string> &options,
                     const std::string &ready)
{
    TempFolder dir;
    const std::string capture = dir / "capture.raw", log = dir / "log.txt";
    const pid_t pid = start_player(dir.path(), driver, capture, "0", options);
    PlayerRun r{};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() < until && !file_has(log, ready))
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    if (!exited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        r.still_running = waitpid(pid, &status, WNOHANG) == 0;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    r.log = read_file(log);
    struct stat st;
    r.capture_written = stat(capture.c_str(), &st) == 0;
    r.capture_size = r.capture_written ? (long)st.st_size : 0;
    return r;
}

TEST(PlayerAudio, OpensTheDeviceAt22050HzMono)
{
    PlayerRun r = run_player("disk", {}, "Current audio driver:");
    EXPECT_TRUE(r.still_running);
    EXPECT_NE(r.log.find("SDL_OpenAudio ok\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(" freq:22050\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(" channels:1\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Current audio driver: disk\n"), std::string::npos) << r.log;
    ASSERT_TRUE(r.capture_written);
    EXPECT_GT(r.capture_size, 0);
    EXPECT_EQ(r.capture_size % 2, 0);
}

TEST(PlayerAudio, NoBufferOpensNoDevice)
{
    PlayerRun r = run_player("disk", {"-mix_buffer_size", "0"}, "mix_buffer_size: 0\n");
    EXPECT_TRUE(r.still_running);
    EXPECT_NE(r.log.find("kesh_sound_init mix_buffer_size: 0\n"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("SDL_INIT_AUDIO ok"), std::string::npos) << r.log;
    EXPECT_FALSE(r.capture_written);
}

TEST(PlayerAudio, AMissingDriverRunsSilently)
{
    PlayerRun r = run_player("no_such_driver", {}, "Current audio driver:");
    EXPECT_TRUE(r.still_running) << r.log;
    EXPECT_EQ(r.log.find("Unable to initialize SDL"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("kesh_sound_init\n"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("SDL_INIT_AUDIO ok"), std::string::npos) << r.log;
}

}  // namespace
