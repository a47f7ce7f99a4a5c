// The config command: every setting's change, message and help, as one
// table of argument -> settings afterwards and printed lines with colours.
#include <string>
#include <vector>

#include "cart/gif.h"
#include "cart/state.h"
#include "console/console_print.h"
#include "console/state.h"
#include "framework/ctext.h"
#include "framework/disk.h"
#include "runtime/run_chain.h"
#include "runtime/state.h"
#include "tests/support/console_state.h"

namespace {

// Every printed line, stored as "colour:text", e.g. "14:set theme to blue". It is emptied by
// reset_settings, so each row compares only what its own command printed.
std::vector<std::string> lines;

// Installed as the print observer. Each call appends one entry, so a row's expected vector checks
// the order, text and colour of every line.
void observe(const char *text, int colour)
{
    lines.push_back(std::to_string(colour) + ":" + text);
}

class ConfigCommand : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        voleta_print_observer = observe;
        // Called here as well as per row, so SideEffects, which never calls it, starts from the
        // same values.
        reset_settings();
    }
    // The settings before each case, no lines printed, no reset counted.
    void reset_settings()
    {
        // These values must match the before string exactly. Changing one means changing before
        // and every row's settings text.
        prun.volume = 100;
        prun.gui_theme = 2;
        prun.draw_tabs = 0;
        prun.vantry_filter = 0;
        pcart.gif_len = 8;
        prun.gif_reset_mode = 0;
        pcart.sfx_filters = 0;
        pcart.gif_scale = 2;
        pcart.screenshot_scale = 4;
        prun.tab_width = 1;
        // Non-zero, so a volume change reaches the mixer's volume. VolumeLeavesAMutedPlayerMuted
        // shows that a zero here stays zero.
        cconfig.sound_volume = 256;
        // Cleared last, so anything printed while the settings were set is not counted.
        lines.clear();
    }
    void TearDown() override
    {
        // Unhooked so that printing after the fixture is gone does not append to lines.
        voleta_print_observer = nullptr;
        // SideEffects records a video frame, and this drops it before the next test.
        reset_video();
        ConsoleTest::TearDown();
    }
    // The settings as one text, in a fixed order.
    static std::string settings()
    {
        // All settings are compared as one string, so a row fails if any setting other than the
        // intended one changes.
        return "volume=" + std::to_string(prun.volume) + " theme=" + std::to_string(prun.gui_theme) +
               " tabs=" + std::to_string(prun.draw_tabs) + " filter=" + std::to_string(prun.vantry_filter) +
               " gif_len=" + std::to_string(pcart.gif_len) + " reset_mode=" + std::to_string(prun.gif_reset_mode) +
               " sfx=" + std::to_string(pcart.sfx_filters) + " gif_scale=" + std::to_string(pcart.gif_scale) +
               " shot=" + std::to_string(pcart.screenshot_scale) + " tab_width=" + std::to_string(prun.tab_width);
    }
};

// What settings() gives right after reset_settings. A row with null settings expects exactly this.
const char *const before =
    "volume=100 theme=2 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1";

// Printed for an empty argument, an unknown name such as "colours 3", and "sfx_filters" with no
// value. enable_gpio appears only in VOLETA_RPI builds, so the expected listing follows the build.
const std::vector<std::string> settings_list = {
    "14:config [setting]", "6:", "12:available settings:", "6:volume", "6:theme", "6:gif_len",
    "6:gif_reset_mode", "6:gif_scale", "6:screenshot_scale", "6:vantry_filter", "6:tab_width",
    "6:draw_tabs",
#ifdef VOLETA_RPI
    "6:enable_gpio",
#endif
    "6:"};

TEST_F(ConfigCommand, EveryRow)
{
    // Printed for an unknown theme name or no value, with the theme left at 2.
    const std::vector<std::string> theme_help = {"14:config theme [value]", "6:", "12:available themes:",
                                                 "6:auto", "6:blue", "6:classic", "6:"};
    // The final "off" reflects draw_tabs 0 from reset_settings.
    const std::vector<std::string> tabs_help = {"14:config draw_tabs [on | off]", "6:",
                                                "6:when on, tab characters are ",
                                                "6:drawn in the code editor.", "6:",
                                                "12:current setting: off", "6:"};
    const std::vector<std::string> filter_help = {"14:config filter [on | off]", "6:",
                                                  "6:when on, cartridges tagged as",
                                                  "6:mature will not be downloaded.", "6:",
                                                  "12:filter is currently: off", "6:"};
    // Out-of-range values are clamped rather than refused. Volume gives 2 to 8 and 999 to 256, and
    // number texts too long for any integer give the same limits. gif_len gives 500 to 120,
    // gif_reset_mode 5 to 1, gif_scale 0 to 1 and screenshot_scale 9 to 8. The space after the
    // name is optional: "volume120" and "themeclassic" both work.
    struct Row {
        const char *argument;
        const char *settings;  // null: unchanged
        std::vector<std::string> printed;
    } rows[] = {
        {"theme blue", "volume=100 theme=1 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:set theme to blue"}},
        {"theme auto", "volume=100 theme=0 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:set theme to auto"}},
        {"themeclassic", "volume=100 theme=3 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:set theme to classic"}},
        {"theme pink", nullptr, theme_help},
        {"theme", nullptr, theme_help},
        {"draw_tabs on", "volume=100 theme=2 tabs=1 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:tab characters on"}},
        {"show_tabs1", "volume=100 theme=2 tabs=1 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:tab characters on"}},
        {"draw_tabs off", nullptr, {"14:tab characters off"}},
        {"draw_tabs maybe", nullptr, tabs_help},
        {"vantry_filter on", "volume=100 theme=2 tabs=0 filter=1 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:filter on"}},
        {"vantry_filter 0", nullptr, {"14:filter off"}},
        {"vantry_filter", nullptr, filter_help},
        {"volume 2", "volume=8 theme=2 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:set volume: 8"}},
        {"volume 999", "volume=256 theme=2 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:set volume: 256"}},
        {"volume", nullptr, {"14:config volume [val]", "12:val: 8 quiet .. 256 loud", "6:current volume: 100"}},
        {"volume loud", nullptr, {"14:config volume [val]", "12:val: 8 quiet .. 256 loud", "6:current volume: 100"}},
        {"volume -99999999999999999999", "volume=8 theme=2 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:set volume: 8"}},
        {"volume 99999999999999999999999", "volume=256 theme=2 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:set volume: 256"}},
        {"volume120", "volume=120 theme=2 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:set volume: 120"}},
        {"gif_len 500", "volume=100 theme=2 tabs=0 filter=0 gif_len=120 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:set gif_len: 120"}},
        {"gif_len", nullptr, {"14:config gif_len [seconds]", "6:current gif_len: 8"}},
        {"gif_reset_mode 5", "volume=100 theme=2 tabs=0 filter=0 gif_len=8 reset_mode=1 sfx=0 gif_scale=2 shot=4 tab_width=1",
         {"14:set gif_reset_mode: 1"}},
        {"gif_reset_mode", nullptr,
         {"14:config gif_reset_mode [mode]", "12: 0: don't reset after recording",
          "12: 1: reset after each recording", "6:", "6:current gif_reset_mode: 0"}},
        {"sfx_filters 1", "volume=100 theme=2 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=1 gif_scale=2 shot=4 tab_width=1",
         {"14:set sfx_filters: 1"}},
        {"sfx_filters", nullptr, settings_list},
        {"gif_scale 0", "volume=100 theme=2 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=1 shot=4 tab_width=1",
         {"14:set gif_scale: 1"}},
        {"gif_scale", nullptr, {"14:config gif_scale [size]", "6:current gif_scale: 2"}},
        {"screenshot_scale 9", "volume=100 theme=2 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=8 tab_width=1",
         {"14:set screenshot_scale: 8"}},
        {"screenshot_scale", nullptr, {"14:config screenshot_scale [size]", "6:current screenshot_scale: 4"}},
        {"tab_width 6", "volume=100 theme=2 tabs=0 filter=0 gif_len=8 reset_mode=0 sfx=0 gif_scale=2 shot=4 tab_width=6",
         {"14:set tab_width: 6"}},
        {"tab_width x", nullptr, {"14:config tab_width [width]", "6:current tab_width: 1"}},
        {"", nullptr, settings_list},
        {"colours 3", nullptr, settings_list},
    };
    for (const Row &r : rows) {
        // Names the argument in any failure from this row.
        SCOPED_TRACE(r.argument);
        // Each row starts from the same settings with lines empty, so rows do not depend on each
        // other.
        reset_settings();
        // No expected line uses colour 3. A line printed with the pen left as it was before the
        // command would therefore fail the comparison.
        pstate.pen = 3;
        run_config(r.argument);
        EXPECT_EQ(settings(), r.settings ? r.settings : before);
        // Compares the whole vector, so an extra, missing or reordered line fails too.
        EXPECT_EQ(lines, r.printed);
    }
}

TEST_F(ConfigCommand, SideEffects)
{
    // The pen is 6 first, 14 while the settings are listed.
    run_config("theme blue");
    // The theme change leaves the pen at 6.
    EXPECT_EQ(pstate.pen, 6);
    run_config("");
    // Listing the settings leaves the pen at 14.
    EXPECT_EQ(pstate.pen, 14);
    // The framework's sound volume follows.
    run_config("volume 40");
    // reset_settings left the sound volume at 256, non-zero, so it takes the new value 40.
    EXPECT_EQ(cconfig.sound_volume, 40);
    // A new gif length starts a new recording (the kept frames go); a help
    // does not.
    reset_video();
    // One recorded frame makes the clip index 1. The help shown by "gif_len" alone keeps it, while
    // setting a length returns it to 0.
    record_video_frame(pstate.displays[0], prun.fps);
    run_config("gif_len");
    EXPECT_EQ(video_clip_index, 1);
    run_config("gif_len 10");
    EXPECT_EQ(video_clip_index, 0);
    // tab_width 6 stores 6 but sets tab stops of 16 pixels.
    KeshCtext tab{};
    KeshCtext *saved = pcart.code_tabs[0];
    // The tab is a local. The saved pointer is put back before the test ends, so the cart's code
    // tab never points at it afterwards.
    pcart.code_tabs[0] = &tab;
    run_config("tab_width 6");
    // The stored width is 6 but the tab stop is 16 pixels. Width 2 gives 8 pixels.
    EXPECT_EQ(tab.tab_width, 16);
    run_config("tab_width 2");
    EXPECT_EQ(tab.tab_width, 8);
    pcart.code_tabs[0] = saved;
    // The stored value is the last argument, 2.
    EXPECT_EQ(prun.tab_width, 2);
}

TEST_F(ConfigCommand, VolumeLeavesAMutedPlayerMuted)
{
    // The stored volume takes the clamped value; the mixer's sound volume
    // follows only while sound is on (non-zero).
    const struct {
        int sound_before;
        const char *argument;
        int volume, sound;
    } cases[] = {
        {256, "volume 200", 200, 200}, {256, "volume 2", 8, 8},    {64, "volume 999", 256, 256},
        {256, "volume120", 120, 120}, {0, "volume 40", 40, 0},    {0, "volume 2", 8, 0},
        {0, "volume 999", 256, 0},    {0, "volume", 100, 0},      {8, "volume loud", 100, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.sound_before) + " " + c.argument);
        reset_settings();
        // This overrides the 256 that reset_settings set. For example, 0 with "volume 40" stores
        // 40 but leaves the sound at 0. 8 with "volume loud" only prints the help, so volume stays
        // 100 and sound stays 8.
        cconfig.sound_volume = c.sound_before;
        run_config(c.argument);
        EXPECT_EQ(prun.volume, c.volume);
        EXPECT_EQ(cconfig.sound_volume, c.sound);
    }
}

#ifdef VOLETA_RPI
TEST_F(ConfigCommand, GpioSettingOnTheBoards)
{
    prun.enable_gpio = 0;
    // 7 is stored as 1.
    run_config("enable_gpio 7");
    EXPECT_EQ(prun.enable_gpio, 1);
    run_config("enable_gpio");
    // lines is not cleared between the two calls, so the set message comes first and the help
    // follows.
    EXPECT_EQ(lines, (std::vector<std::string>{"14:set enable_gpio: 1", "14:config enable_gpio [0|1]",
                                                "14:current enable_gpio: 1"}));
}
#endif

TEST_F(ConfigCommand, DealiasTranslatesTwoWords)
{
    // Only some names are translated. Any other name, such as "ls", comes back unchanged.
    EXPECT_STREQ(dealias("man"), "help");
    EXPECT_STREQ(dealias("dir"), "ls");
    EXPECT_STREQ(dealias("ls"), "ls");
}

}  // namespace
