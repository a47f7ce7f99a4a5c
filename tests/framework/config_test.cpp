// config.txt: reading its keys, the clamps, the snapshot and live values it
// is written from, the change guard and the application's hooks. Every
// test works in a temporary per-user folder.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/video.h"
#include "framework/sha1.h"
#include "framework/vdisk.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Collects every line the load hook receives, in file order. SetUp empties it before each test.
std::vector<std::string> hooked_lines;

// The load hook is given each line it sees. It returns 0 every time, which in
// AFileNotUnderstoodIsKeptBesideTheNewOne is the result that leaves a line not understood.
int record_line(const char *line)
{
    hooked_lines.push_back(line);
    return 0;
}

// The save hook must receive a stream onto the real file. Its line is written after the
// framework's own lines, and HooksGetUnknownLinesAndAppendToTheFile checks that it ends the file.
int write_version(KeshStream *s)
{
    EXPECT_EQ(s->kind, KESH_STREAM_FILE);
    kesh_fprintf_1d(s, "version %d\n", 7);
    return 0;
}

class Config : public ::testing::Test {
protected:
    // The title set here appears in the saved file's closing "// :: cfgtest" line.
    void SetUp() override
    {
        reset();
        hooked_lines.clear();
        std::strcpy(kesh_state.app_title, "cfgtest");
    }
    void TearDown() override
    {
        // The hooks, the log file and the config are process-wide state. They are cleared here so
        // that no test inherits another test's hook or open log.
        kesh_set_load_config_func(nullptr);
        kesh_set_save_config_func(nullptr);
        if (kesh_state.log_file)
            std::fclose(kesh_state.log_file);
        kesh_state.log_file = nullptr;
        kesh_config_default();
    }

    // Defaults with the per-user folder in the temporary folder.
    void reset()
    {
        // The defaults are loaded first and home_path is set afterwards, because the defaults
        // would overwrite it. Every per-user file then goes to the temporary folder.
        kesh_config_default();
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", home.path().c_str());
    }

    // The start-up order: defaults, options, config.txt, snapshot, options
    // again, one more session.
    void start(std::vector<std::string> args)
    {
        reset();
        args.insert(args.begin(), "prog");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        // The first pass lets options take part before config.txt is read. The snapshot is taken
        // after the load. The second pass makes the options win for the run without reaching the
        // snapshot. So in OptionsAndRuntimeChangesReachOnlyTheLiveValues, -foreground_sleep_ms 5
        // is used but a file's 2 is saved.
        kesh_process_arguments((int)argv.size(), argv.data());
        kesh_config_load();
        cconfig0 = cconfig;
        kesh_process_arguments((int)argv.size(), argv.data());
        cconfig.sessions++;
    }

    // Reads text as config.txt over the defaults.
    void load(const std::string &text)
    {
        reset();
        // Every load starts from reset, so values from an earlier case never carry over.
        ASSERT_TRUE(write_file(config_path(), text));
        kesh_config_load();
    }

    std::string config_path() const { return home / "config.txt"; }

    TempFolder home;
};

TEST_F(Config, SavedFileFollowsTheTemplateWithSnapshotAndLiveValues)
{
    // Every snapshot value differs from its live one; the fixture holds the
    // value each line must take.
    KeshConfig &snap = cconfig0, &live = cconfig;
    // The snapshot is copied from the live values first, so any field not set below is the same in
    // both. Only the fields listed here tell snapshot from live.
    snap = live;
    snap.window_width = 640, snap.window_height = 480, snap.screen_width = 128;
    snap.screen_height = 96, snap.show_fps = 1, snap.windowed = 0, snap.window_x = 5;
    snap.window_y = 6, snap.frameless = 1, snap.fullscreen_method = 0, snap.blit_method = 2;
    snap.foreground_sleep_ms = 7, snap.background_sleep_ms = 9, snap.sessions = 11;
    snap.rmb_key = 226, snap.read_controllers_in_background = 0, snap.sound_volume = 100;
    snap.music_volume = 101, snap.mix_buffer_size = 512, snap.use_wget = 1;
    snap.map_scancodes[7] = 8;
    std::strcpy(snap.desktop_path, "/snap/desk/");

    live.window_width = 1, live.window_height = 2, live.screen_width = 3, live.screen_height = 4;
    live.show_fps = 0, live.windowed = 1, live.window_x = 30, live.window_y = 40;
    kesh_screen_mode = 0;  // the saved flag is the window's
    live.frameless = 0, live.fullscreen_method = 2, live.blit_method = 0;
    live.foreground_sleep_ms = 70, live.background_sleep_ms = 90, live.sessions = 12;
    live.rmb_key = 0, live.read_controllers_in_background = 1, live.sound_volume = 200;
    live.music_volume = 201, live.mix_buffer_size = 4096, live.use_wget = 0;
    live.map_scancodes[0] = 5, live.map_scancodes[42] = 41, live.map_scancodes[229] = 79;
    live.map_scancodes[100] = 512, live.map_scancodes[101] = -3;  // out of range: not written
    std::strcpy(live.desktop_path, "/live/");

    kesh_config_save();
    EXPECT_EQ(read_file(config_path()), read_file(FRAMEWORK_FIXTURES "/config_saved.txt"));
}

using Field = int32_t KeshConfig::*;

TEST_F(Config, KeyLinesAndTheirEffect)
{
    using C = KeshConfig;
    struct Case {
        const char *name, *text;
        std::vector<std::pair<Field, int32_t>> expect;
    };
    // A failed scan keeps earlier values. For example, window_size 300 sets the width but leaves
    // the height at its 0 default. A key followed by a digit is read ("windowed1"), but one
    // followed by more letters is not ("windowed_mode"). A mix buffer outside 1024..8192 falls
    // back to 1024 rather than to the nearer limit.
    const Case cases[] = {
        {"no blank needed after the key", "windowed1\n", {{&C::windowed, 1}}},
        {"video_mode sets window and screen", "video_mode 800 600\n",
         {{&C::window_width, 800}, {&C::window_height, 600}, {&C::screen_width, 800},
          {&C::screen_height, 600}}},
        {"later lines win", "video_mode 800 600\nwindow_size 300 200\r\n",
         {{&C::window_width, 300}, {&C::window_height, 200}, {&C::screen_width, 800}}},
        {"a failed scan keeps the value", "sound_volume loud\nwindow_size 300\n",
         {{&C::sound_volume, 256}, {&C::window_width, 300}, {&C::window_height, 0}}},
        {"a key that only begins the line", "windowed_mode 1\nsessionsx 4\n",
         {{&C::windowed, 0}, {&C::sessions, 0}}},
        {"clamps", "sound_volume 300\nmusic_volume -4\nforeground_sleep_ms -5\n"
                   "background_sleep_ms 201\nmix_buffer_size 256\n",
         {{&C::sound_volume, 256}, {&C::music_volume, 0}, {&C::foreground_sleep_ms, 0},
          {&C::background_sleep_ms, 200}, {&C::mix_buffer_size, 1024}}},
        {"mix buffer limits kept", "mix_buffer_size 8192\n", {{&C::mix_buffer_size, 8192}}},
        {"mix buffer above the limit", "mix_buffer_size 8193\n", {{&C::mix_buffer_size, 1024}}},
        {"blit_method 1", "blit_method 1\n", {{&C::blit_method, 1}, {&C::software_blit, 1}}},
        {"blit_method 0 leaves software blit", "blit_method 1\nblit_method 0\n",
         {{&C::blit_method, 0}, {&C::software_blit, 1}}},
        {"blit_method 2", "blit_method 1\nblit_method 2\n",
         {{&C::blit_method, 2}, {&C::software_blit, 0}}},
        {"the other keys",
         "screen_size 64 32\nwindow_position 10 -20\nshow_fps 1\nframeless 1\nwindib 3\n"
         "opengl_blit 1\nlarge_window 1\nsessions 9\nrmb_key 226\nfullscreen_method 0\n"
         "read_controllers_in_background 1\nuse_wget 1\n",
         {{&C::screen_width, 64}, {&C::screen_height, 32}, {&C::window_x, 10},
          {&C::window_y, -20}, {&C::show_fps, 1}, {&C::frameless, 1}, {&C::windib, 3},
          {&C::opengl_blit, 1}, {&C::large_window, 1}, {&C::sessions, 9}, {&C::rmb_key, 226},
          {&C::fullscreen_method, 0}, {&C::read_controllers_in_background, 1},
          {&C::use_wget, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        for (const auto &[field, value] : c.expect)
            EXPECT_EQ(cconfig.*field, value);
    }
}

TEST_F(Config, DesktopPathIsCleanedAfterOneSeparator)
{
    struct Case {
        const char *line, *want;
    };
    // Backslashes become slashes, doubled separators collapse to one, and a trailing slash is
    // added. A key with nothing after it gives an empty path.
    const Case cases[] = {
        {"desktop_path /home/u//shots", "/home/u/shots/"},
        {"desktop_path   c:\\shots\\", "c:/shots/"},
        {"desktop_pathX/y", "/y/"},  // the byte after the key is skipped, whatever it is
        {"desktop_path", ""},
        {"desktop_path\r", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        load(std::string(c.line) + "\n");
        EXPECT_STREQ(cconfig.desktop_path, c.want);
    }
}

TEST_F(Config, ScancodeMapsAddUpAndBuildTheReverseMap)
{
    struct Case {
        const char *name, *text;
        std::vector<std::pair<int, int>> map, reverse;  // every non-zero entry
    };
    // In "pairs out of range", 600 is past the 512 entries and 512 is too large a value, so both
    // are dropped. 4=0 stores nothing. 0=510 and 1=511 are kept, but only 511 -> 1 appears
    // reversed, because the reverse entry for 510 holds a = 0. In "lines add up", reverse[2] is 9
    // although 3=2 was read later.
    const Case cases[] = {
        {"trailing comma", "map_scancodes 44=47,80=89,\n", {{44, 47}, {80, 89}},
         {{47, 44}, {89, 80}}},
        {"pairs out of range", "map_scancodes 600=4,4=0,5=512,0=510,1=511\n",
         {{0, 510}, {1, 511}}, {{511, 1}}},
        {"lines add up; the last a wins the reverse", "map_scancodes 9=2\nmap_scancodes 3=2\n",
         {{3, 2}, {9, 2}}, {{2, 9}}},
        {"a space after a comma ends the list", "map_scancodes 1=2, 3=4\n", {{1, 2}}, {{2, 1}}},
        {"a failed pair", "map_scancodes 7=x,8=9\n", {{8, 9}}, {{9, 8}}},
        {"no digit first", "map_scancodes -1=3\n", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        std::vector<std::pair<int, int>> map, reverse;
        // Both tables have 512 entries, and only the non-zero ones are compared.
        for (int a = 0; a < 512; a++) {
            if (cconfig.map_scancodes[a])
                map.emplace_back(a, cconfig.map_scancodes[a]);
            if (cconfig.map_scancodes_reverse[a])
                reverse.emplace_back(a, cconfig.map_scancodes_reverse[a]);
        }
        EXPECT_EQ(map, c.map);
        EXPECT_EQ(reverse, c.reverse);
    }
}

TEST_F(Config, ClampsAndDigestOnlyWhenAFileWasRead)
{
    reset();
    cconfig.sound_volume = 300;
    // With no file read, the clamps are not applied, so the out-of-range 300 survives. The path
    // and digest stay empty.
    kesh_config_load();  // no config.txt anywhere
    EXPECT_EQ(cconfig.sound_volume, 300);
    EXPECT_EQ(cconfig.config_read, 0);
    EXPECT_STREQ(cconfig.config_path, "");
    EXPECT_STREQ(cconfig.config_digest, "");

    reset();
    ASSERT_TRUE(write_file(config_path(), ""));
    cconfig.sound_volume = 300;
    // Even an empty file counts as read. The clamps then run, the path is recorded, and the digest
    // is taken of the bytes read.
    kesh_config_load();
    EXPECT_EQ(cconfig.sound_volume, 256);
    EXPECT_EQ(cconfig.config_read, 1);
    EXPECT_EQ(cconfig.config_path, config_path());
    EXPECT_STREQ(cconfig.config_digest, "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    // Read once: a second call changes nothing.
    write_file(config_path(), "sound_volume 5\n");
    // config_read is now 1, so this load returns without reading the new contents.
    kesh_config_load();
    EXPECT_EQ(cconfig.sound_volume, 256);
}

TEST_F(Config, OptionsAndRuntimeChangesReachOnlyTheLiveValues)
{
    struct Case {
        const char *name;
        const char *file;  // null: no config.txt
        std::map<std::string, std::string> saved;
    };
    // show_fps is saved from the snapshot. That is the first-pass option 1 in both cases, because
    // the file sets no show_fps. sound_volume, music_volume, sessions and windowed are saved from
    // the live values: 50, 77, the session count plus one, and the open window.
    const Case cases[] = {
        {"no config.txt: first-pass options are in the snapshot", nullptr,
         {{"foreground_sleep_ms", "5"}, {"show_fps", "1"}, {"sound_volume", "50"},
          {"music_volume", "77"}, {"sessions", "1"}, {"windowed", "1"}}},
        {"config.txt wins the snapshot; options are not saved",
         "foreground_sleep_ms 2\nsound_volume 100\nsessions 4\nwindowed 0\n",
         {{"foreground_sleep_ms", "2"}, {"show_fps", "1"}, {"sound_volume", "50"},
          {"music_volume", "77"}, {"sessions", "5"}, {"windowed", "1"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(config_path().c_str());
        if (c.file) {
            ASSERT_TRUE(write_file(config_path(), c.file));
        }
        start({"-foreground_sleep_ms", "5", "-show_fps", "1", "-sound", "50", "-windowed", "1"});
        EXPECT_EQ(cconfig.foreground_sleep_ms, 5);  // the run uses the option
        kesh_screen_mode = 0;                       // the window -windowed 1 opens
        cconfig.music_volume = 77;                  // changed while running
        cconfig.show_fps = 0;                       // a snapshot value: not saved
        kesh_config_save();
        std::map<std::string, std::string> values = config_values(read_file(config_path()));
        for (const auto &[key, value] : c.saved)
            EXPECT_EQ(values[key], value) << key;
    }
}

TEST_F(Config, ChangeGuardKeepsAFileEditedWhileRunning)
{
    struct Case {
        const char *name;
        const char *at_start;  // null: no file
        const char *at_exit;   // null: deleted
        bool written;
    };
    // The digest taken at start is compared with the file at save. A file with no digest at start
    // (it was missing) is overwritten. A file deleted since start is written again. Only a file
    // whose bytes changed is left alone.
    const Case cases[] = {
        {"unchanged file is rewritten", "sessions 1\n", "sessions 1\n", true},
        {"edited file is kept", "sessions 1\n", "sessions 2\n", false},
        {"deleted file is written afresh", "sessions 1\n", nullptr, true},
        {"a file that appeared while running is overwritten", nullptr, "sessions 3\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(config_path().c_str());
        if (c.at_start) {
            ASSERT_TRUE(write_file(config_path(), c.at_start));
        }
        start({});
        // Removing the file before rewriting it lets one loop cover both an edited file and a
        // deleted one.
        std::remove(config_path().c_str());
        if (c.at_exit) {
            ASSERT_TRUE(write_file(config_path(), c.at_exit));
        }
        kesh_config_save();
        std::string now = read_file(config_path());
        // Only the framework's writer starts the file with "// - - -". That marks whether this
        // save wrote the file or left it.
        EXPECT_EQ(now.rfind("// - - -", 0) == 0, c.written) << now;
    }
}

TEST_F(Config, HooksGetUnknownLinesAndAppendToTheFile)
{
    kesh_set_load_config_func(record_line);
    kesh_set_save_config_func(write_version);
    // Comment, blank and indented lines all reach the hook, with the line end stripped. Known keys
    // such as sound_volume and map_scancodes never do.
    load("// a comment\n\nsound_volume 3\nvolume 64\n  indented\r\nmap_scancodes 4=5\nroot_path x\n");
    EXPECT_EQ(hooked_lines,
              (std::vector<std::string>{"// a comment", "", "volume 64", "  indented", "root_path x"}));
    EXPECT_EQ(cconfig.sound_volume, 3);

    // With the snapshot equal to the live values, what is saved is exactly what was loaded.
    cconfig0 = cconfig;
    kesh_config_save();
    std::string text = read_file(config_path());
    const std::string tail = "// :: cfgtest \n\nversion 7\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(Config, LogsTheFileAndItsLines)
{
    std::string log = home / "log.txt";
    kesh_state.log_file = std::fopen(log.c_str(), "w");
    load("// skipped\nsound_volume 3\n\nwindow_position 1 2\nunknown\n");
    std::fclose(kesh_state.log_file);
    kesh_state.log_file = nullptr;
    std::istringstream in(read_file(log));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find("] ") + 2));
    EXPECT_EQ(lines, (std::vector<std::string>{"Found config.txt", "", "  01 sound_volume 3",
                                               "  02 window_position 1 2",
                                               "  new window position: 1, 2", "  03 unknown",
                                               "  ** config.txt line 5 not understood: unknown",
                                               ""}));
}

// The virtual disk's file has no trailing line end, yet rmb_key 5 is still read. A config.txt read
// from it leaves the digest empty. When a per-user file exists, that file alone is read, so
// rmb_key stays 0.
TEST_F(Config, VirtualDiskFileIsReadWhenThePerUserOneIsMissing)
{
    // In a child process: the virtual disk's config.txt stays for good.
    EXPECT_EXIT(
        {
            KeshStream *v = kesh_fopen_vdisk("config.txt", "w");
            const char text[] = "sound_volume 12\r\nrmb_key 5";
            kesh_fwrite(text, 1, sizeof text - 1, v);
            reset();
            kesh_config_load();
            bool from_vdisk = cconfig.sound_volume == 12 && cconfig.rmb_key == 5 &&
                              cconfig.config_read == 1 && cconfig.config_digest[0] == 0;
            reset();
            write_file(config_path(), "sound_volume 34\n");
            kesh_config_load();
            bool user_first = cconfig.sound_volume == 34 && cconfig.rmb_key == 0;
            std::exit(from_vdisk && user_first ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// config.txt is written beside the old file and renamed over it: while the
// hook writes, the old file is still whole, and nothing else is left.
std::string path_while_saving, seen_while_saving;

// This runs as the save hook, while the new file is being written. It reads config.txt from disk
// to see what is there at that moment.
int read_old_file(KeshStream *)
{
    seen_while_saving = read_file(path_while_saving);
    return 0;
}

TEST_F(Config, ReplacesTheFileAtomically)
{
    kesh_set_save_config_func(read_old_file);
    load("sessions 4\n");
    cconfig0 = cconfig;
    path_while_saving = config_path();
    kesh_config_save();
    EXPECT_EQ(seen_while_saving, "sessions 4\n");
    // The saved line carries a comment after its value, so the test looks for "sessions 4 //"
    // rather than for the whole line.
    EXPECT_NE(read_file(config_path()).find("sessions 4 //"), std::string::npos);
    int entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(home.path()))
        entries += e.path().filename() != "log.txt";
    EXPECT_EQ(entries, 1);
}


TEST_F(Config, EveryKindOfLineEndEndsALine)
{
    // The last line has no line end, so each pass also checks that an unterminated final line is
    // read.
    for (const char *end : {"\n", "\r", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        std::string e = end;
        load("sound_volume 3" + e + "music_volume 4" + e + "window_size 640 480" + e +
             "use_wget 1");
        EXPECT_EQ(cconfig.sound_volume, 3);
        EXPECT_EQ(cconfig.music_volume, 4);
        EXPECT_EQ(cconfig.window_width, 640);
        EXPECT_EQ(cconfig.window_height, 480);
        EXPECT_EQ(cconfig.use_wget, 1);
    }
}

TEST_F(Config, NumbersPastTheirRangeAreClamped)
{
    // Values saturate rather than wrap. For example, 4294967297 is 2^32 + 1, which would wrap to 1
    // in 32 bits, but it becomes 2147483647. Sizes clamp to 0..16384 and volumes to at most 256.
    const struct {
        std::string line;
        std::vector<int> want;  // the fields after it
        std::vector<int32_t KeshConfig::*> fields;
    } cases[] = {
        {"sound_volume " + std::string(240, '9'), {256}, {&KeshConfig::sound_volume}},
        {"window_size -2147483648 99999999999999", {0, 16384},
         {&KeshConfig::window_width, &KeshConfig::window_height}},
        {"screen_size 20000 -1", {16384, 0},
         {&KeshConfig::screen_width, &KeshConfig::screen_height}},
        {"window_position -99999999999 4294967297", {-2147483647 - 1, 2147483647},
         {&KeshConfig::window_x, &KeshConfig::window_y}},
        {"rmb_key 2147483648", {2147483647}, {&KeshConfig::rmb_key}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        load(c.line + "\n");
        for (size_t i = 0; i < c.fields.size(); i++)
            EXPECT_EQ(cconfig.*c.fields[i], c.want[i]) << i;
    }
}

// A non-zero result marks the line as understood, so only lines starting with "volume " count as
// the hook's.
int understand_volume(const char *line)
{
    return std::strncmp(line, "volume ", 7) == 0 ? 1 : 0;
}

TEST_F(Config, AFileNotUnderstoodIsKeptBesideTheNewOne)
{
    kesh_set_load_config_func(understand_volume);
    std::string bak = config_path() + ".bak";
    std::string log = home / "log.txt";
    const struct {
        std::string text;
        int first_not_understood;  // 0: every line understood
    } cases[] = {
        {"// settings\n\nsound_volume 3\nvolume 64\n", 0},
        {"// settings\r\rsound_volume 3\rvolume 64\r", 0},
        {"sound_volume 3\nsound_volume=4\nmystery 1\n", 2},
        {"window_size=640 480\r\nvolume=64\r\n", 1},
        {"volume 64\n  sound_volume 3\n", 2},
        {"sound_volume loud\n", 1},
    };
    // "sound_volume=4", "window_size=640 480", an indented key and a failed scan are each not
    // understood. "volume=64" also fails the hook. With \r or \r\n line ends, the reported line
    // number still counts every line.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::remove(bak.c_str());
        kesh_state.log_file = std::fopen(log.c_str(), "w");
        load(c.text);
        cconfig0 = cconfig;
        kesh_config_save();
        std::fclose(kesh_state.log_file);
        kesh_state.log_file = nullptr;
        std::string logged = read_file(log);
        EXPECT_EQ(read_file(config_path()).rfind("// - - -", 0), 0u);
        if (!c.first_not_understood) {
            EXPECT_FALSE(std::filesystem::exists(bak));
            EXPECT_EQ(logged.find("not understood"), std::string::npos) << logged;
            continue;
        }
        // The backup holds the old file byte for byte, and the log names the first line that was
        // not understood.
        EXPECT_EQ(read_file(bak), c.text);
        std::string line = "config.txt line " + std::to_string(c.first_not_understood) +
                           " not understood";
        EXPECT_NE(logged.find(line), std::string::npos) << logged;
        // The file written is understood whole: the next save keeps the
        // backup as it is.
        load(read_file(config_path()));
        cconfig0 = cconfig;
        kesh_config_save();
        EXPECT_EQ(read_file(bak), c.text);
    }
}

TEST_F(Config, NoSaveWhenTheOldFileCannotBeKept)
{
    std::string bak = config_path() + ".bak";
    // A folder under the backup's name means the old file cannot be moved aside. The save is then
    // given up, and the old config.txt stays as it was.
    std::filesystem::create_directory(bak);  // the backup cannot take its place
    load("sound_volume=3\n");
    cconfig0 = cconfig;
    kesh_config_save();
    EXPECT_EQ(read_file(config_path()), "sound_volume=3\n");
    EXPECT_TRUE(std::filesystem::is_directory(bak));
}

}  // namespace
