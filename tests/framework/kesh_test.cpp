// The log writer and the start-up and exit sequences, in this process.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct LogCall {
    std::string text;
    int now;             // unused for a text logged whole
    bool whole = false;  // through kesh_debug_long
};

// Runs the calls against a fresh log file (or none) and returns what it
// got. Without fresh, the line state of the calls before carries on.
std::string log_of(const std::vector<LogCall> &calls, bool with_file = true, bool fresh = true)
{
    FILE *f = with_file ? std::tmpfile() : nullptr;
    kesh_state.log_file = f;
    if (fresh) {
        print_debug_timestamp = 1;
        kesh_debug_indentation = 0;
    }
    for (const LogCall &c : calls) {
        if (c.whole)
            kesh_debug_long(c.text.c_str());
        else
            kesh_debug_at(c.text.c_str(), c.now);
    }
    kesh_state.log_file = nullptr;
    if (!f)
        return "";
    std::string out;
    std::rewind(f);
    for (int ch; (ch = std::fgetc(f)) != EOF;)
        out += (char)ch;
    std::fclose(f);
    return out;
}

TEST(Log, TimestampsIndentationAndLongTexts)
{
    struct Case {
        const char *name;
        std::vector<LogCall> calls;
        std::string expected;
    };
    const std::string t900(900, 'a'), t901(901, 'b');
    const Case cases[] = {
        {"'>' indents the lines after it, '<' outdents its own",
         {{">a\n", 1}, {"b\n", 2}, {"<c\n", 3}},
         "[000001] a\n[000002]   b\n[000003] c\n"},
        {"a line from several texts: one timestamp, indented once",
         {{">g\n", 4}, {"x", 5}, {"y", 6}, {"z\n", 7}},
         "[000004] g\n[000005]   xyz\n"},
        {"'<' never goes below 0", {{"<a\n", 1}, {"<b\n", 2}, {">c\n", 3}, {"d\n", 4}},
         "[000001] a\n[000002] b\n[000003] c\n[000004]   d\n"},
        {"nested groups", {{">a\n", 1}, {">b\n", 2}, {"c\n", 3}, {"<d\n", 4}, {"<e\n", 5}},
         "[000001] a\n[000002]   b\n[000003]     c\n[000004]   d\n[000005] e\n"},
        {"900 characters are written", {{t900, 12}}, "[000012] " + t900},
        {"901 are replaced by the notice", {{t901, 12}, {"next\n", 13}},
         "[000012] [debug string too long!]\n[000013] next\n"},
        {"the notice keeps the line state", {{"abc", 1}, {t901, 2}, {"d\n", 3}},
         "[000001] abc[debug string too long!]\nd\n"},
        // Mid-line, so that no time of the clock shows.
        {"a text logged whole is written however long",
         {{"could not load ", 1}, {t901 + t901 + "\n", 0, true}, {"next\n", 3}},
         "[000001] could not load " + t901 + t901 + "\n[000003] next\n"},
        {"six digits at least", {{"x\n", 1234567}}, "[1234567] x\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(log_of(c.calls), c.expected);
    }
}

TEST(Log, StateChangesWithoutAFile)
{
    log_of({{">a\n", 1}, {">b\n", 2}, {"c", 3}}, false);
    EXPECT_EQ(kesh_debug_indentation, 2);
    EXPECT_EQ(print_debug_timestamp, 0);

    // Carried into a file: the line goes on, then the next is indented twice.
    EXPECT_EQ(log_of({{"d\n", 4}, {"e\n", 5}}, true, false), "d\n[000005]     e\n");
}

TEST(Log, FormattedLinesAreCutAtTheBuffer)
{
    // 5000 characters are cut at the 4096-byte buffer, which is still over
    // the log's limit: the notice stands for them.
    FILE *f = std::tmpfile();
    kesh_state.log_file = f;
    print_debug_timestamp = 0;
    kesh_debugf("%s", std::string(5000, 'x').c_str());
    kesh_debugf("%s", std::string(899, 'y').c_str());
    kesh_state.log_file = nullptr;
    std::string out;
    std::rewind(f);
    for (int ch; (ch = std::fgetc(f)) != EOF;)
        out += (char)ch;
    std::fclose(f);
    EXPECT_EQ(out, "[debug string too long!]\n" + std::string(899, 'y'));
}

// kesh_init and kesh_exit with a temporary per-user folder.
class Skeleton : public ::testing::Test {
protected:
    TempFolder home;
    std::vector<std::string> args;
    std::vector<char *> argv;

    void start(std::vector<std::string> options)
    {
        args = {"prog", "-home", home.path()};
        args.insert(args.end(), options.begin(), options.end());
        for (std::string &a : args)
            argv.push_back(a.data());
        kesh_argc = (int)argv.size();
        kesh_argv = argv.data();
        kesh_set_application_title("kesh_test");
        kesh_init();
    }
};

TEST_F(Skeleton, OptionsReachTheSnapshotAndSessionsCount)
{
    start({"-headless", "-foreground_sleep_ms", "7"});
    EXPECT_EQ(kesh_inited, 1);
    EXPECT_STREQ(kesh_state.app_title, "kesh_test");
    EXPECT_STREQ(kesh_state.window_title, "kesh_test");
    EXPECT_EQ(kesh_state.current_title, kesh_state.window_title);
    EXPECT_EQ(cconfig0.foreground_sleep_ms, 7);  // from the first pass
    EXPECT_EQ(cconfig.foreground_sleep_ms, 7);
    EXPECT_EQ(cconfig0.sessions, 0);
    EXPECT_EQ(cconfig.sessions, 1);

    kesh_init();  // a second call does nothing
    EXPECT_EQ(cconfig.sessions, 1);

    kesh_exit();
    EXPECT_EQ(kesh_inited, 0);
    EXPECT_EQ(kesh_state.log_file, nullptr);
    kesh_debug("after exit\n");
    kesh_exit();  // nothing to do
    std::string log = read_file(home / "log.txt");
    EXPECT_NE(log.find("kesh_exit\n"), std::string::npos);
    EXPECT_EQ(log.find("after exit"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 3), "ok\n");
}

TEST_F(Skeleton, ConsoleProgramLeavesOutTheHostPlatform)
{
    kesh_console_program();
    start({});
    kesh_exit();
    kesh_console = 0;
    std::string log = read_file(home / "log.txt");
    for (const char *step : {"kesh_system_init", "kesh_reset_timer", "kesh_gui_init",
                             "kesh_keys_init", "kesh_text_init", "kesh_video_init",
                             "kesh_mouse_init", "kesh_joystick_init"})
        EXPECT_EQ(log.find(step), std::string::npos) << step;
    // The exit sequence still names every step.
    for (const char *step : {"cmusic_stop", "kesh_config_save", "kesh_sound_exit",
                             "kesh_video_exit", "kesh_joystick_exit", "kesh_system_exit"})
        EXPECT_NE(log.find(step), std::string::npos) << step;
}

TEST_F(Skeleton, TitlesAndTimers)
{
    start({"-headless"});
    kesh_set_window_title("other");
    EXPECT_STREQ(kesh_state.window_title, "other");
    kesh_set_window_title(nullptr);
    EXPECT_EQ(kesh_state.current_title, nullptr);
    EXPECT_STREQ(kesh_state.window_title, "other");

    kesh_start_time = kesh_reset_timer() + 1000000;  // a start in the future
    EXPECT_EQ(kesh_get_elapsed_time(), 0);
    EXPECT_GE(kesh_get_elapsed_time(), 0);
    kesh_exit();
}

// A thread of a library may still log while the exit closes the log: its
// lines go in whole before the close or nowhere after it, and the file it
// held is never written once closed.
class LogThreads : public Skeleton {};

TEST_F(LogThreads, ALineLoggedDuringTheExitIsWholeOrDropped)
{
    print_debug_timestamp = 1;  // whatever the tests before left
    kesh_debug_indentation = 0;
    start({"-headless"});
    std::atomic<bool> stop = false;
    std::atomic<int> lines = 0;
    std::thread logger([&] {
        while (!stop) {
            kesh_debug("from another thread\n");
            lines++;
        }
    });
    while (lines < 100)
        std::this_thread::yield();
    kesh_exit();
    int at_exit = lines;
    while (lines < at_exit + 100)
        std::this_thread::yield();
    stop = true;
    logger.join();
    std::string log = read_file(home / "log.txt");
    EXPECT_NE(log.find(" ok\n"), std::string::npos);
    std::istringstream in(log);
    const std::regex whole(R"(\[\d{6}\] +\S.*)");
    for (std::string line; std::getline(in, line);)
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

// Only when the linked SDL2 has the driver: Debian's lists x11, wayland,
// KMSDRM, offscreen and dummy, and SDL would fail to start on "rpi".
TEST(RaspberryPi, DriverIsForcedOnlyWithoutPixelPerfectAndWhenPresent)
{
    const char *saved = std::getenv("SDL_VIDEODRIVER");
    std::string saved_value = saved ? saved : "";
    const char *const with_rpi[] = {"x11", "rpi", "dummy"};
    const char *const debian[] = {"x11", "wayland", "KMSDRM", "offscreen", "dummy"};
    struct Case {
        int pixel_perfect;
        bool has_rpi;
        const char *before;  // null: unset
        const char *after;
        const char *log;     // the line logged, null for none
    };
    const Case cases[] = {
        {0, true, nullptr, "rpi", "forcing driver to rpi for pixel_perfect:0\n"},
        {0, true, "x11", "x11", "forcing driver to rpi for pixel_perfect:0\n"},
        {0, false, nullptr, nullptr, "rpi video driver not available\n"},
        {0, false, "x11", "x11", "rpi video driver not available\n"},
        {-1, true, nullptr, nullptr, nullptr},
        {1, true, nullptr, nullptr, nullptr},
        {1, false, nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pixel_perfect) + (c.has_rpi ? " with rpi" : " without"));
        kesh_config_default();
        cconfig.pixel_perfect = c.pixel_perfect;
        if (c.before)
            setenv("SDL_VIDEODRIVER", c.before, 1);
        else
            unsetenv("SDL_VIDEODRIVER");
        FILE *log = std::tmpfile();
        kesh_state.log_file = log;
        if (c.has_rpi)
            kesh_force_rpi_driver_among(with_rpi, 3);
        else
            kesh_force_rpi_driver_among(debian, 5);
        kesh_state.log_file = nullptr;
        std::string logged;
        std::rewind(log);
        for (int ch; (ch = std::fgetc(log)) != EOF;)
            logged += (char)ch;
        std::fclose(log);
        const char *now = std::getenv("SDL_VIDEODRIVER");
        if (c.after)
            EXPECT_STREQ(now, c.after);
        else
            EXPECT_EQ(now, nullptr);
        if (c.log)
            EXPECT_NE(logged.find(c.log), std::string::npos) << logged;
        else
            EXPECT_EQ(logged, "");
    }
    if (saved)
        setenv("SDL_VIDEODRIVER", saved_value.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
