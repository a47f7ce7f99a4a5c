// The config command: lists the player's settings, prints one's help, or
// changes one.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "audio/mixer.h"
#include "cart/gif.h"
#include "cart/state.h"
#include "console/console_print.h"
#include "console/state.h"
#include "framework/ctext.h"
#include "framework/disk.h"
#include "runtime/run_chain.h"
#include "runtime/state.h"

namespace {

void line(const char *text, int colour)
{
    voleta_print_col(text, colour);
}

// A number as "%d" reads one: blanks, an optional sign, digits; saturating
// at the int range. False when no digit follows.
bool read_number(const char *s, int *out)
{
    while (*s == ' ' || *s == '\t')
        s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    if (!std::isdigit((unsigned char)*s))
        return false;
    long long v = 0;
    for (; std::isdigit((unsigned char)*s); s++)
        v = std::min<long long>(v * 10 + (*s - '0'), (long long)INT_MAX + 1);
    if (negative)
        v = -v;
    *out = (int)std::clamp<long long>(v, INT_MIN, INT_MAX);
    return true;
}

// The value after a setting's name, past one optional space.
const char *value_after(const char *args, const char *name)
{
    // The caller has already matched name at the start of args, so this only steps past it:
    // "volume 64" and "volume64" both give "64".
    const char *v = args + std::strlen(name);
    return *v == ' ' ? v + 1 : v;
}

bool starts(const char *text, const char *prefix)
{
    // A prefix test, so longer words match too: "volumes 9" is taken as volume with the value "s
    // 9", which reads as no number and prints the help.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void list_settings()
{
    line("config [setting]", 14);
    line("", 6);
    line("available settings:", 12);
    pstate.pen = 14;
    for (const char *name : {"volume", "theme", "gif_len", "gif_reset_mode", "gif_scale",
                             "screenshot_scale", "vantry_filter", "tab_width", "draw_tabs"})
        line(name, 6);
#ifdef VOLETA_RPI
    line("enable_gpio", 6);
#endif
    line("", 6);
}

void theme_help()
{
    line("config theme [value]", 14);
    line("", 6);
    line("available themes:", 12);
    line("auto", 6);
    line("blue", 6);
    line("classic", 6);
    line("", 6);
}

void draw_tabs_help()
{
    line("config draw_tabs [on | off]", 14);
    line("", 6);
    line("when on, tab characters are ", 6);
    line("drawn in the code editor.", 6);
    line("", 6);
    line(prun.draw_tabs ? "current setting: on" : "current setting: off", 12);
    line("", 6);
}

void filter_help()
{
    line("config filter [on | off]", 14);
    line("", 6);
    line("when on, cartridges tagged as", 6);
    line("mature will not be downloaded.", 6);
    line("", 6);
    line(prun.vantry_filter ? "filter is currently: on" : "filter is currently: off", 12);
    line("", 6);
}

// "on" or "1" -> 1, "off" or "0" -> 0, anything else -1.
int on_off(const char *value)
{
    // Also by prefix: "only" and "10" count as on, "0x" as off.
    if (starts(value, "on") || starts(value, "1"))
        return 1;
    if (starts(value, "off") || starts(value, "0"))
        return 0;
    return -1;
}

// An on/off setting: its name, field, help and the two messages.
struct SwitchSetting {
    const char *name;
    int32_t *field;
    void (*help)();
    const char *on, *off;
};

// Tried in this order, after theme and before the numeric table; draw_tabs and show_tabs are two
// names for the one field prun.draw_tabs.
const SwitchSetting switch_settings[] = {
    {"draw_tabs", &prun.draw_tabs, draw_tabs_help, "tab characters on", "tab characters off"},
    {"show_tabs", &prun.draw_tabs, draw_tabs_help, "tab characters on", "tab characters off"},
    {"vantry_filter", &prun.vantry_filter, filter_help, "filter on", "filter off"},
};

void set_tab_width(int n)
{
    // Each open code tab gets the width capped at 4, then times four: n = 2 gives 8, n = 6 or 8
    // gives 16, while prun.tab_width keeps n itself.
    for (KeshCtext *tab : pcart.code_tabs)
        if (tab)
            tab->tab_width = std::min(n, 4) * 4;
}

// The mixer's volume follows only while sound is on: a muted player stays
// muted and keeps the new volume for when sound comes back on.
void set_volume(int n)
{
    if (cconfig.sound_volume != 0)
        shared_store(cconfig.sound_volume, n);
}

void restart_recording(int)
{
    // The new length is not passed on; a gif_len change only calls reset_video.
    reset_video();
}

// A numeric setting: its field, range, what else a new value does (after
// the field is set), and
// its help lines after the first (text, colour; "%d" takes the value).
struct NumberSetting {
    const char *name;
    int32_t *field;
    int low, high;
    void (*apply)(int n);
    const char *usage;
    // Up to five lines; entries left out of an initializer are null and skipped by number_setting.
    struct {
        const char *text;
        int colour;
    } help[5];
};

// A setting with a null usage, here sfx_filters, can be set but has no help: a missing number
// lists all settings instead.
const NumberSetting number_settings[] = {
    {"volume", &prun.volume, 8, 256, set_volume, "config volume [val]",
     {{"val: 8 quiet .. 256 loud", 12}, {"current volume: %d", 6}}},
    {"gif_len", &pcart.gif_len, 1, 120, restart_recording, "config gif_len [seconds]",
     {{"current gif_len: %d", 6}}},
    {"gif_reset_mode", &prun.gif_reset_mode, 0, 1, nullptr, "config gif_reset_mode [mode]",
     {{" 0: don't reset after recording", 12},
      {" 1: reset after each recording", 12},
      {"", 6},
      {"current gif_reset_mode: %d", 6}}},
    {"sfx_filters", &pcart.sfx_filters, 0, 1, nullptr, nullptr, {}},
    {"gif_scale", &pcart.gif_scale, 1, 8, nullptr, "config gif_scale [size]",
     {{"current gif_scale: %d", 6}}},
    {"screenshot_scale", &pcart.screenshot_scale, 1, 8, nullptr,
     "config screenshot_scale [size]", {{"current screenshot_scale: %d", 6}}},
    {"tab_width", &prun.tab_width, 1, 8, set_tab_width, "config tab_width [width]",
     {{"current tab_width: %d", 6}}},
#ifdef VOLETA_RPI
    {"enable_gpio", &prun.enable_gpio, 0, 1, nullptr, "config enable_gpio [0|1]",
     {{"current enable_gpio: %d", 14}}},
#endif
};

// Sets or explains one numeric setting.
void number_setting(const NumberSetting &s, const char *value)
{
    int n;
    if (!read_number(value, &n)) {
        if (!s.usage) {
            list_settings();
            return;
        }
        line(s.usage, 14);
        for (const auto &h : s.help)
            if (h.text)
                voleta_print_2_col(h.text, *s.field, 0, h.colour);
        return;
    }
    // Out-of-range numbers are pulled in rather than refused: "config volume 4" stores 8, "config
    // gif_scale 20" stores 8. The field is written before apply runs.
    n = std::clamp(n, s.low, s.high);
    *s.field = n;
    if (s.apply)
        s.apply(n);
    char format[64];
    // %%d comes out of snprintf as %d, giving for example "set volume: %d", which the print call
    // then fills with n.
    std::snprintf(format, sizeof format, "set %s: %%d", s.name);
    voleta_print_2_col(format, n, 0, 14);
}

}  // namespace

void run_config(const char *args)
{
    // The pen starts at 6 for each config command.
    pstate.pen = 6;
    // theme is tested first and takes words, not numbers: blue stores 1, auto 0, classic 3, and
    // anything else prints the theme help.
    if (starts(args, "theme")) {
        const char *v = value_after(args, "theme");
        if (starts(v, "blue")) {
            prun.gui_theme = 1;
            line("set theme to blue", 14);
        } else if (starts(v, "auto")) {
            prun.gui_theme = 0;
            line("set theme to auto", 14);
        } else if (starts(v, "classic")) {
            prun.gui_theme = 3;
            line("set theme to classic", 14);
        } else {
            theme_help();
        }
        return;
    }
    for (const SwitchSetting &w : switch_settings) {
        if (!starts(args, w.name))
            continue;
        int on = on_off(value_after(args, w.name));
        // A value that is neither on nor off, none included, prints that setting's help and leaves
        // the field as it was.
        if (on < 0) {
            w.help();
            return;
        }
        *w.field = on;
        line(on ? w.on : w.off, 14);
        return;
    }
    for (const NumberSetting &s : number_settings) {
        if (starts(args, s.name)) {
            number_setting(s, value_after(args, s.name));
            return;
        }
    }
    // No known name, an empty argument included, lists the settings.
    list_settings();
}
