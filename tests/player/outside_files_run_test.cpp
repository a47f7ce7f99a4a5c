// Files from outside met by the real player: special files where it reads
// (a FIFO would block an open for ever), every number of config.txt at the
// ends of its range, and paths past the path limit.
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads its cart data and a cart of cstore/, and says it ran.
const char *const READING_CART = "voleta cartridge // https://voleta.example\nversion 42\n"
                                 "__lua__\nprinth(cartdata(\"outside\"))\n"
                                 "printh(reload(0, 0, 4, \"other.vt\"))\nprinth(\"ran\")\n";

struct PlayerRun {
    int status;
    std::string output, errors, log;
};

// The player runs the cart headless with the per-user folder home. A run
// that blocks is killed by the watchdog (status 137), so a regression fails
// instead of hanging. In the sanitizer build a report ends it with 86.
PlayerRun run_player(const TempFolder &tmp, const std::string &cart, const std::string &home)
{
    std::string errors = tmp / "errors.txt";
    CommandRun run = run_command(
        "ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -s KILL 120 " +
        program_words(VOLETA_PROGRAM) + " -x " + shell_arg(cart) + " -home " + shell_arg(home) +
        " -desktop " + shell_arg(tmp / "desktop") + " 2>" + shell_arg(errors));
    // The test itself never opens a FIFO: it would wait for a writer.
    std::string log = home + "/log.txt";
    PlayerRun r{run.status, run.output, read_file(errors),
                fs::is_regular_file(log) ? read_file(log) : ""};
    fs::remove(errors);
    return r;
}

TEST(OutsideFilesRun, AFifoWhereThePlayerReadsIsRefusedAtOnce)
{
    const struct {
        const char *name;
        std::string fifo;  // under the temporary folder
        bool cart;         // the FIFO is the cart itself
    } cases[] = {
        {"the cart", "pipe.vt", true},
        {"config.txt", "home/config.txt", false},
        {"log.txt", "home/log.txt", false},
        {"cart data", "home/cdata/outside.vtd.txt", false},
        {"a cart reloaded from cstore", "home/cstore/other.vt", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        fs::create_directories(tmp / "home/cdata");
        fs::create_directories(tmp / "home/cstore");
        ASSERT_TRUE(write_file(tmp / "game.vt", READING_CART));
        std::string fifo = tmp / c.fifo;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        PlayerRun run = run_player(tmp, c.cart ? fifo : tmp / "game.vt", tmp / "home");
        struct stat st;
        EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
        if (c.cart) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.errors, "could not load " + fifo + ": not a regular file\n");
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, "RUNNING: " + (tmp / "game.vt") + "\n\nfalse\n0\nran\n");
        if (c.fifo != "home/log.txt") {
            EXPECT_NE(run.log.find("** not a regular file: " + fifo + "\n"), std::string::npos)
                << run.log;
        }
    }
}

// The whole numbers of a config.txt value ("1", "-2 3"); false when it
// holds anything else.
bool numbers_of(const std::string &value, std::vector<long long> *out)
{
    std::istringstream in(value);
    out->clear();
    for (long long n; in >> n;)
        out->push_back(n);
    return !out->empty() && in.eof();
}

// Every numeric key of config.txt set to each end value at once: the run
// ends cleanly (no sanitizer report), and each value is written back in its
// range, or as given where the type's range is the key's.
TEST(OutsideFilesRun, EveryConfigNumberAtTheEndsOfItsRange)
{
    TempFolder first;
    ASSERT_TRUE(write_file(first / "game.vt", READING_CART));
    ASSERT_EQ(run_player(first, first / "game.vt", first / "home").status, 0);
    std::map<std::string, std::string> defaults =
        config_values(read_file(first / "home/config.txt"));
    // Keys the player writes but never reads back.
    for (const char *key : {"version", "gif_reset_mode"})
        defaults.erase(key);
    std::map<std::string, size_t> counts;
    for (const auto &[key, value] : defaults) {
        std::vector<long long> numbers;
        if (numbers_of(value, &numbers))
            counts[key] = numbers.size();
    }
    // Surely every key of these kinds is in the sweep.
    for (const char *key : {"sessions", "joystick_index", "window_size", "button_keys",
                            "mix_buffer_size", "gif_len", "transform_screen"})
        EXPECT_EQ(counts.count(key), 1u) << key;
    counts["flip_ampersand"] = 1;  // written only when set

    const struct {
        long long low, high;
    } full{INT_MIN, INT_MAX};
    const std::map<std::string, decltype(full)> ranges = {
        {"sound_volume", {0, 256}},        {"music_volume", {0, 256}},
        {"volume", {0, 256}},              {"foreground_sleep_ms", {0, 200}},
        {"background_sleep_ms", {0, 200}}, {"mix_buffer_size", {512, 8192}},
        {"window_size", {0, 16384}},       {"screen_size", {0, 16384}},
        {"joystick_index", {0, 7}},        {"gif_len", {0, 120}},
    };
    for (long long value : {(long long)INT_MAX, (long long)INT_MIN, -1LL, 99999LL}) {
        SCOPED_TRACE(value);
        TempFolder tmp;
        fs::create_directory(tmp / "home");
        std::string text;
        for (const auto &[key, n] : counts) {
            text += key;
            for (size_t i = 0; i < n; i++)
                text += " " + std::to_string(value);
            text += "\n";
        }
        ASSERT_TRUE(write_file(tmp / "home/config.txt", text));
        ASSERT_TRUE(write_file(tmp / "game.vt", READING_CART));
        PlayerRun run = run_player(tmp, tmp / "game.vt", tmp / "home");
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors;
        EXPECT_NE(run.output.find("ran\n"), std::string::npos) << run.output;

        std::map<std::string, std::string> saved =
            config_values(read_file(tmp / "home/config.txt"));
        for (const auto &[key, n] : counts) {
            SCOPED_TRACE(key);
            if (key == "flip_ampersand") {
                EXPECT_EQ(saved[key], "1");
                continue;
            }
            std::vector<long long> numbers;
            ASSERT_TRUE(numbers_of(saved[key], &numbers)) << saved[key];
            ASSERT_EQ(numbers.size(), n);
            auto r = ranges.find(key);
            auto range = r != ranges.end() ? r->second : full;
            for (long long got : numbers) {
                EXPECT_GE(got, range.low);
                EXPECT_LE(got, range.high);
                if (key == "sessions") {
                    // One more run, stopping at the largest count.
                    EXPECT_EQ(got, std::min(value + 1, (long long)INT_MAX));
                } else if (key == "mix_buffer_size") {
                    // Outside its range the default takes its place.
                    EXPECT_EQ(got, value >= 512 && value <= 8192 ? value : 1024);
                } else if (r == ranges.end() && key != "windowed" && key != "button_keys") {
                    // Kept as given. (The window's state is read back from
                    // the window; 25 long numbers pass the line length.)
                    EXPECT_EQ(got, value);
                }
            }
        }
    }
}

// A path past the path limit is said on standard error, with the file it
// was meant for left unread and unwritten.
TEST(OutsideFilesRun, PathsPastTheLimitSayPathTooLong)
{
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "game.vt", READING_CART));
    // Folders of 200 characters up to 1014 in all: the folder itself and
    // its log.txt fit, config.txt and the carts' paths in it do not.
    std::string deep = tmp.path();
    while (deep.size() + 201 < 1014)
        deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(1014 - deep.size() - 1, 'e');
    ASSERT_EQ(deep.size(), 1014u);
    fs::create_directories(deep);

    // The per-user folder: the run goes on without the files that do not fit.
    PlayerRun home = run_player(tmp, tmp / "game.vt", deep);
    EXPECT_EQ(home.status, 0);
    EXPECT_EQ(home.errors.rfind("path too long: " + deep.substr(0, 200), 0), 0u) << home.errors;
    EXPECT_NE(home.output.find("ran\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(deep + "/config.txt"));

    // A cart named from a working folder too deep for its path, and a cart
    // name longer than any path.
    ASSERT_TRUE(write_file(deep + "/g.vt", READING_CART));
    std::string errors = tmp / "errors.txt";
    CommandRun from_deep = run_command(
        "cd " + shell_arg(deep) + " && ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy " +
        "SDL_AUDIODRIVER=dummy timeout -s KILL 120 " + program_words(VOLETA_PROGRAM) +
        " -x long_cart_name.vt -home " + shell_arg(tmp / "home") + " -desktop " +
        shell_arg(tmp / "desktop") + " 2>" + shell_arg(errors));
    EXPECT_EQ(from_deep.status, 1);
    std::string said = read_file(errors);
    EXPECT_NE(said.find("could not load long_cart_name.vt: path too long\n"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("Not a directory"), std::string::npos) << said;

    PlayerRun too_long = run_player(tmp, deep + "/" + std::string(200, 'n') + "/g.vt", tmp / "home");
    EXPECT_EQ(too_long.status, 1);
    EXPECT_NE(too_long.errors.find(": path too long\n"), std::string::npos) << too_long.errors;
}

}  // namespace
