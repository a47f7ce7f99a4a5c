// The framework's command-line options.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "tests/support/build_choices.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Field = int32_t KeshConfig::*;

// One case of the table: a label for SCOPED_TRACE, the words passed after the program name, and
// pairs of a pointer to an int32_t member of KeshConfig with the value it must hold after parsing.
// Fields a case does not list are not checked.
struct OptionCase {
    const char *name;
    std::vector<std::string> args;  // after the program name
    std::vector<std::pair<Field, int32_t>> expect;
};

// Takes args by value because argv needs writable char pointers into the strings. The strings live
// in args until kesh_process_arguments returns. Each call restores the defaults first, so no case
// sees the settings of the one before.
void parse(std::vector<std::string> args)
{
    // Fills argv[0], since the cases list only the words after the program name.
    args.insert(args.begin(), "prog");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // The 0 that several cases expect for window_width or window_height is the default restored
    // here, left untouched because the scan never stored there.
    kesh_config_default();
    kesh_process_arguments((int)argv.size(), argv.data());
}

TEST(Options, StoreIntoTheSettings)
{
    using C = KeshConfig;
    // Together the cases state the parser's rules. A name matches by prefix, and a number goes to
    // the pending option. A word that matches nothing, a negative number included, keeps the
    // pending option. A flag stores 1 and clears the pending option. '|', '>' or '&' stop the
    // scan. For example "-width", "-foo", "300" still sets window_width to 300.
    const OptionCase cases[] = {
        {"value after its name", {"-width", "300", "-height", "200"},
         {{&C::window_width, 300}, {&C::window_height, 200}}},
        {"prefix: a longer word matches", {"-soundx", "100"}, {{&C::sound_volume, 100}}},
        {"prefix: both names of one option", {"-sound_volume", "9", "-music", "8"},
         {{&C::sound_volume, 9}, {&C::music_volume, 8}}},
        {"displays_x is display", {"-displays_x", "2"}, {{&C::display, 2}}},
        {"software_blitter", {"-software_blitter", "1"}, {{&C::software_blit, 1}}},
        {"all other integer names",
         {"-show_fps", "1", "-windowed", "1", "-window_y", "7", "-frameless", "1",
          "-fullscreen_method", "2", "-foreground_sleep_ms", "5", "-mix_buffer_size", "512",
          "-pixel_perfect", "0", "-perf_timing", "30", "-background_sleep_ms", "3",
          "-emulate_textinput", "1", "-deferred_dealloc", "1", "-ext_display", "4",
          "-log_system_info", "1"},
         {{&C::show_fps, 1}, {&C::windowed, 1}, {&C::window_y, 7}, {&C::frameless, 1},
          {&C::fullscreen_method, 2}, {&C::foreground_sleep_ms, 5}, {&C::mix_buffer_size, 512},
          {&C::pixel_perfect, 0}, {&C::perf_timing, 30}, {&C::background_sleep_ms, 3},
          {&C::emulate_textinput, 1}, {&C::deferred_dealloc, 1}, {&C::ext_display, 4},
          {&C::log_system_info, 1}}},
        {"a word that matches nothing keeps the pending option", {"-width", "-foo", "300"},
         {{&C::window_width, 300}}},
        {"so negative numbers are words", {"-window_x", "-1", "5"}, {{&C::window_x, 5}}},
        {"a flag clears the pending option", {"-width", "-framebuffer", "300"},
         {{&C::window_width, 0}, {&C::framebuffer, 1}}},
        {"a flag's value is ignored", {"-headless", "5"},
         {{&C::headless, 1}, {&C::window_width, 0}}},
        {"any word beginning with x is headless", {"-xyz"}, {{&C::headless, 1}}},
        {"a value without an option is ignored", {"300", "-width", "4"}, {{&C::window_width, 4}}},
        {"text that is not a number gives 0", {"-mix_buffer_size", "abc"},
         {{&C::mix_buffer_size, 0}}},
        {"a number's leading digits", {"-width", "3x"}, {{&C::window_width, 3}}},
        {"later values win", {"-width", "1", "-width", "2"}, {{&C::window_width, 2}}},
        {"timeout 0 becomes 1", {"-timeout", "0"}, {{&C::timeout, 1}}},
        {"timeout above 240 becomes 240", {"-timeout", "500"}, {{&C::timeout, 240}}},
        {"timeout in range", {"-timeout", "17"}, {{&C::timeout, 17}}},
        {"preblit_scale above 8 becomes 8", {"-preblit_scale", "12"}, {{&C::preblit_scale, 8}}},
        {"preblit_scale -3 is a word", {"-preblit_scale", "-3"}, {{&C::preblit_scale, 0}}},
        {"no other value is clamped", {"-sound", "999"}, {{&C::sound_volume, 999}}},
        {"'|' ends the scan", {"-width", "100", "|", "-height", "50"},
         {{&C::window_width, 100}, {&C::window_height, 0}}},
        {"'>' ends the scan", {">out", "-width", "100"}, {{&C::window_width, 0}}},
        {"'&' ends the scan, also as a value", {"-width", "&", "100"}, {{&C::window_width, 0}}},
    };
    for (const OptionCase &c : cases) {
        SCOPED_TRACE(c.name);
        parse(c.args);
        // field is a pointer to member, so cconfig.*field reads that member of the global
        // settings.
        for (auto [field, value] : c.expect)
            EXPECT_EQ(cconfig.*field, value);
    }
}

TEST(Options, DrawRectangleIsPresetBeforeItsNumbers)
{
    struct Case {
        const char *value;
        int32_t rect[4];
    };
    // "junk" giving {0, 0, 4096, 4096} shows that 4096 is written to the third and fourth entries
    // before the text is read, and that the x and y the text fails to give become 0.
    const Case cases[] = {
        {"10,20", {10, 20, 4096, 4096}},
        {"1,2,3,4", {1, 2, 3, 4}},
        {"junk", {0, 0, 4096, 4096}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        parse({"-draw_rect", c.value});
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(cconfig.draw_rect[i], c.rect[i]);
    }
    // With no -draw_rect the third entry stays 0, so the 4096 preset comes from the option and not
    // from kesh_config_default.
    parse({});
    EXPECT_EQ(cconfig.draw_rect[2], 0);
}

TEST(Options, FoldersAreTextUpTo1023Characters)
{
    // The space survives because "/tmp/a b" is one argv word, and "12" is kept as text, not read
    // as a number.
    parse({"-home", "/tmp/a b", "-desktop", "12"});
    EXPECT_STREQ(cconfig.home_path, "/tmp/a b");
    EXPECT_STREQ(cconfig.desktop_path, "12");

    // exact is the longest path that fits; longer checks that anything past 1023 characters is cut
    // off.
    std::string exact(1023, 'h'), longer(1500, 'd');
    parse({"-home", exact, "-desktop", longer});
    EXPECT_EQ(std::string(cconfig.home_path), exact);
    EXPECT_EQ(std::string(cconfig.desktop_path), longer.substr(0, 1023));
}

TEST(Options, DefaultsOfBothPlatforms)
{
    kesh_config_default();
    // The defaults depend on the build: a BUILD_RPI build gets the platform-1 sleep of 1 checked
    // below.
    EXPECT_EQ(cconfig.foreground_sleep_ms, BUILD_RPI ? 1 : 2);
    // The first argument picks the platform (0 here, 1 below) and the second is the path whose
    // existence turns the cabinet setting on.
    kesh_config_default_for(0, "/");
    EXPECT_EQ(cconfig.foreground_sleep_ms, 2);
    EXPECT_EQ(cconfig.sound_volume, 256);
    EXPECT_EQ(cconfig.cabinet, 0);
    EXPECT_EQ(cconfig.background_sleep_ms, 10);
    EXPECT_EQ(cconfig.window_x, -1);
    EXPECT_EQ(cconfig.pixel_perfect, -1);
    EXPECT_EQ(cconfig.timeout, 30);
    EXPECT_EQ(cconfig.mix_buffer_size, 1024);

    // The Raspberry Pi builds sleep less, and less loudly in a cabinet.
    kesh_config_default_for(1, "/nonexistent/picade-marker");
    // Without the marker, platform 1 differs from platform 0 only in its foreground sleep. Cabinet
    // stays 0 and sound stays at 256.
    EXPECT_EQ(cconfig.foreground_sleep_ms, 1);
    EXPECT_EQ(cconfig.sound_volume, 256);
    EXPECT_EQ(cconfig.cabinet, 0);
    kesh_config_default_for(1, "/");  // a marker that exists
    // With the marker present, foreground sleep becomes 5 and sound volume drops to 64, while
    // music volume stays at 256.
    EXPECT_EQ(cconfig.foreground_sleep_ms, 5);
    EXPECT_EQ(cconfig.sound_volume, 64);
    EXPECT_EQ(cconfig.cabinet, 1);
    EXPECT_EQ(cconfig.music_volume, 256);
}

}  // namespace
