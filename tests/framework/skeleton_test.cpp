// The process skeleton end to end: the headless test application run as a
// program.
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Runs the test application with args appended and returns its exit status and standard output.
CommandRun run_frame_app(const std::string &args)
{
    return run_command(program_words(FRAME_APP) + " " + args);
}

// The log's lines without their "[%06d] " timestamps.
std::vector<std::string> log_lines(const std::string &path)
{
    std::istringstream in(read_file(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        size_t end = line.find("] ");
        // A stamped line starts with '[', has only digits up to the "] ", and that "] " sits at
        // index 7 or later; for example, "[000123] kesh_init" keeps "kesh_init".
        bool stamped = line[0] == '[' && end >= 7 &&
                       line.find_first_not_of("0123456789", 1) == end;
        EXPECT_TRUE(stamped) << line;
        lines.push_back(stamped ? line.substr(end + 2) : line);
    }
    return lines;
}

// The drawn/host and present counts of each timing line, after checking
// that the line reads back into its own format.
std::vector<std::string> timing_counts(const std::string &output)
{
    // sscanf accepts any run of spaces, so printing the values back with this exact format catches
    // padding or width that differs from the expected line.
    static const char format[] =
        "[kesh] %6.3f[%6.3f] %6.3f[%6.3f] %6.3f[%6.3f] %6.3f[%6.3f]   %d/%d %d";
    std::istringstream in(output);
    std::vector<std::string> counts;
    for (std::string line; std::getline(in, line);) {
        double v[8];
        int drawn, host, presents;
        int n = std::sscanf(line.c_str(), "[kesh] %lf[%lf] %lf[%lf] %lf[%lf] %lf[%lf] %d/%d %d",
                            &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &drawn, &host,
                            &presents);
        // All 11 fields must be read: eight times, then drawn/host and presents.
        EXPECT_EQ(n, 11) << line;
        char again[256];
        std::snprintf(again, sizeof again, format, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                      drawn, host, presents);
        EXPECT_EQ(line, again);
        counts.push_back(std::to_string(drawn) + "/" + std::to_string(host) + " " +
                         std::to_string(presents));
    }
    return counts;
}

TEST(SkeletonRun, StartsRunsFramesAndStopsInOrder)
{
    TempFolder tmp;
    std::string home = tmp / "home";  // made by -home
    // -skip 3 skips every third frame, so 10 frames give 10 updates and 7 draws; a headless run
    // prints nothing to standard output.
    CommandRun run = run_frame_app("-headless -home " + home + " -frames 10 -skip 3");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");

    struct stat st;
    ASSERT_EQ(stat(home.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    const std::vector<std::string> expected = {
        "kesh_init",
        "  platform: Linux",
        "  kesh_system_init",
        "   running in headless mode",
        "  Compiled against SDL version: X",
        "  Linked against SDL version:   none (a headless run does not load it)",
        "  kesh_reset_timer",
        "  kesh_gui_init",
        "  kesh_keys_init",
        "  kesh_text_init",
        "  kesh_video_init",
        "  kesh_mouse_init",
        "  kesh_joystick_init",
        "  searching for joysticks",  // no device in a headless run
        "    found 0 joysticks",
        "  ok",
        "ok",
        "kesh_set_screen 128 128 8 100",
        " desktop size: 0 0",
        "ok",
        "kesh_exit",
        "  cmusic_stop",
        "  kesh_main_exit",
        "  frame_app: 10 updates, 7 draws",  // frames 3, 6 and 9 skipped
        "  kesh_config_save",
        "  kesh_sound_exit",
        "  kesh_video_exit",
        "  kesh_joystick_exit",
        "  kesh_system_exit",
        "  kesh_items_created: 0",
        "ok",
    };
    std::vector<std::string> lines = log_lines(home + "/log.txt");
    // Every SDL version line except the "none" one ends up with the version replaced by X after
    // its last space.
    for (std::string &line : lines)  // the host library's versions vary
        if (line.find("SDL version:") != std::string::npos && line.find("none") == std::string::npos)
            line = line.substr(0, line.find_last_of(' ') + 1) + "X";
    EXPECT_EQ(lines, expected);
}

// Frames 1-6 skip the 4th, frames 7-12 the 8th and 12th. A headless run
// presents nothing; a window presents the test application's bars once,
// since every later frame draws the same picture.
TEST(SkeletonRun, TimingLinesCountDrawnHostFramesAndPresents)
{
    const struct {
        const char *name, *prefix, *mode;
        std::vector<std::string> counts;
    } cases[] = {
        {"headless", "", "-x", {"5/6 0", "4/6 0"}},
        {"window", "env SDL_VIDEODRIVER=dummy ", "-windowed 1", {"5/6 1", "4/6 0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        CommandRun run = run_command(std::string(c.prefix) + program_words(FRAME_APP) + " " +
                                     c.mode + " -home " + tmp.path() +
                                     " -frames 12 -skip 4 -perf_timing 6");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(timing_counts(run.output), c.counts);
    }
}

// The viewer's closing help box, matched line by line against its output.
const char *const viewer_help_box[] = {
    "  .============================================================================,",
    "  |                                                                            |",
    "  |  To map key A to B (when A is pressed, it shows up as if B were pressed),  |",
    "  |  press A to get the scancode, and look up B in the list. Then, add it to   |",
    "  |  map_scancodes in config.txt. For example, to map backspace (42) as        |",
    "  |  escape (41), and also right shift(229) as right cursor key (79):          |",
    "  |                                                                            |",
    "  |  map_scancodes 42=41,229=79                                                |",
    "  |                                                                            |",
    "  |  Note: this does not apply to textinput events mapped via kbd layout.      |",
    "  |                                                                            |",
    "  `============================================================================'",
};

// The viewer starts only when the first argument is exactly -scancodes; a longer word or a later
// position runs the application normally.
TEST(SkeletonRun, ScancodeViewerOnlyForTheExactFirstArgument)
{
    struct Case {
        const char *args;
        bool viewer;
    };
    const Case cases[] = {
        {"-scancodes -headless -frames 1", true},
        {"-scancodesx -headless -frames 1", false},
        {"-headless -scancodes -frames 1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        TempFolder tmp;
        CommandRun run = run_frame_app(std::string(c.args) + " -home " + tmp.path());
        EXPECT_EQ(run.status, 0);
        // The box's top line in the output marks a viewer run.
        EXPECT_EQ(run.output.find(viewer_help_box[0]) != std::string::npos, c.viewer);
    }
}

TEST(SkeletonRun, ConfigIsWrittenAtExitAndReadByTheNextRun)
{
    TempFolder tmp;
    const std::string config = tmp / "config.txt";
    CommandRun first = run_frame_app("-x -home " + tmp.path() +
                                 " -frames 2 -foreground_sleep_ms 5 -sound 40");
    EXPECT_EQ(first.status, 0);
    const std::string written = read_file(config);
    // rfind at position 0 tests that the file starts with the header.
    EXPECT_EQ(written.rfind("// - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n"
                            "// Configuration for frame_app\n",
                            0),
              0u);
    // The application's own section, with its single key, closes the file.
    const std::string tail = "\n\n// :: frame_app \n\nframe_app_key 1\n";
    ASSERT_GT(written.size(), tail.size());
    EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
    // The options set foreground_sleep_ms to 5 and sound_volume to 40 in this first file, and
    // sessions starts at 1.
    const std::map<std::string, std::string> defaults = {
        {"window_size", "0 0"},       {"screen_size", "0 0"},
        {"show_fps", "0"},            {"windowed", "0"},
        {"window_position", "-1 -1"}, {"frameless", "0"},
        {"fullscreen_method", "1"},   {"blit_method", "0"},
        {"foreground_sleep_ms", "5"}, {"background_sleep_ms", "10"},
        {"sessions", "1"},            {"rmb_key", "0"},
        {"desktop_path", ""},         {"read_controllers_in_background", "0"},
        {"sound_volume", "40"},       {"music_volume", "256"},
        {"mix_buffer_size", "1024"},  {"map_scancodes", ""},
        {"use_wget", "0"},            {"frame_app_key", "1"},
    };
    EXPECT_EQ(config_values(written), defaults);

    // The second run reads the file: its values win the snapshot over the
    // options, which reach only the live values.
    CommandRun second = run_frame_app("-x -home " + tmp.path() +
                                  " -frames 2 -foreground_sleep_ms 9 -sound 60");
    EXPECT_EQ(second.status, 0);
    std::map<std::string, std::string> again = defaults;
    // sessions goes from 1 to 2 and sound_volume takes the new option's 60, while
    // foreground_sleep_ms keeps the file's 5 although the option asked for 9.
    again["sessions"] = "2";
    again["sound_volume"] = "60";
    EXPECT_EQ(config_values(read_file(config)), again);

    // Its log shows each key line numbered and hands every other line, the
    // hook's own included, to the application.
    std::vector<std::string> numbered, hooked;
    std::istringstream in(written);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '/' || line.rfind("frame_app", 0) == 0)
            hooked.push_back("    frame_app config: " + line);
        if (!line.empty() && line[0] != '/') {
            char number[24];
            std::snprintf(number, sizeof number, "    %02d ", (int)numbered.size() + 1);
            numbered.push_back(number + line);
        }
    }
    // Only log lines from "  Found config.txt" on are scanned. A line counts as numbered when it
    // has a digit at index 4 and a space at index 6.
    std::vector<std::string> log = log_lines(tmp / "log.txt");
    auto found = std::find(log.begin(), log.end(), "  Found config.txt");
    ASSERT_NE(found, log.end());
    std::vector<std::string> seen_numbered, seen_hooked;
    for (auto it = found; it != log.end(); ++it) {
        if (it->rfind("    frame_app config: ", 0) == 0)
            seen_hooked.push_back(*it);
        else if (it->size() > 7 && std::isdigit((unsigned char)(*it)[4]) && (*it)[6] == ' ')
            seen_numbered.push_back(*it);
    }
    EXPECT_EQ(seen_numbered, numbered);
    EXPECT_EQ(seen_hooked, hooked);
}

// An exception that leaves a callback ends the program with status 1 and
// a message naming the stage, never through std::terminate: a refusal of
// memory as "out of memory: STAGE" on standard error and in the log,
// anything else as a fatal error on standard output and in the log.
TEST(SkeletonRun, ExceptionsEndWithStatusOneAndTheStage)
{
    struct Case {
        const char *throw_arg;
        std::string errors, output, log_line;
    };
    // bad_alloc and length_error both report out of memory on standard error. The exit stage's log
    // line is indented further than the others. runtime_error goes to standard output between
    // blank lines.
    const Case cases[] = {
        {"init:bad_alloc", "out of memory: the start-up\n", "", "] out of memory: the start-up"},
        {"update:bad_alloc", "out of memory: a frame's update\n", "",
         "] out of memory: a frame's update"},
        {"draw:length_error", "out of memory: a frame's draw\n", "",
         "] out of memory: a frame's draw"},
        {"exit:bad_alloc", "out of memory: the exit\n", "", "]   out of memory: the exit"},
        {"update:runtime_error", "",
         "\n\n** FATAL ERROR: frame_app runtime_error in a frame's update\n\n",
         "\n** FATAL ERROR: frame_app runtime_error in a frame's update"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.throw_arg);
        TempFolder tmp;
        // Standard error is redirected through the shell into errors.txt, with shell_arg passing
        // the path as a single argument.
        CommandRun run = run_frame_app("-headless -frames 3 -throw " + std::string(c.throw_arg) +
                                       " -home " + tmp.path() + " 2> " +
                                       shell_arg(tmp / "errors.txt"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(read_file(tmp / "errors.txt"), c.errors);
        EXPECT_EQ(run.output, c.output);
        std::string log = read_file(tmp / "log.txt");
        EXPECT_NE(log.find(c.log_line + "\n"), std::string::npos) << log;
    }
}

// Without a host the viewer prints its listing and help and ends.
TEST(SkeletonRun, ScancodeViewerListingAndHelp)
{
    TempFolder tmp;
    CommandRun run = run_frame_app("-scancodes -headless -home " + tmp.path());
    EXPECT_EQ(run.status, 0);
    std::istringstream in(run.output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GT(lines.size(), 14u);
    // Named scancodes four to a line, from 4 (A) on.
    std::string pad(19, ' ');
    EXPECT_EQ(lines[0], pad + "A:004   " + pad + "B:005   " + pad + "C:006   " + pad + "D:007   ");
    // The output ends with a blank line, the 12 box lines, and another blank line: 14 lines in
    // all.
    EXPECT_EQ(lines[lines.size() - 14], "");
    for (size_t i = 0; i < 12; i++)
        EXPECT_EQ(lines[lines.size() - 13 + i], viewer_help_box[i]);
    EXPECT_EQ(lines.back(), "");
    EXPECT_TRUE(run.output.ends_with("'\n\n"));
    // The viewer's exit writes no config.txt.
    struct stat st;
    // stat fails because no config.txt exists.
    EXPECT_NE(stat((tmp / "config.txt").c_str(), &st), 0);
}

}  // namespace
