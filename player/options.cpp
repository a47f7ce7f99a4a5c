// The player's settings: defaults, config.txt keys and command-line options.
#include "player/options.h"

#include "cart/state.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "framework/string.h"
#include "player/state.h"
#include "runtime/state.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// Cleared at the start of each process_arguments run: its options are set to -1 and its names
// collect the words that follow the cart name.
ParamList param_list1;

namespace {

// Written as the first line of every saved config.txt. On load, a "version" line is accepted
// without being read.
constexpr const char *VERSION_TEXT = "0.2.6b";

// Copies text into a field of n bytes, cut at n - 1 characters.
void copy_cut(char *field, const char *text, size_t n)
{
    // snprintf always ends the copy with a terminator when n is above 0: with n 4, "abcdef"
    // becomes "abc".
    std::snprintf(field, n, "%s", text);
}

// A folder path from outside text into a 1024-byte field; the text is cut
// first so that the trailing slash still fits.
void set_folder(char *field, const char *text)
{
    // A 1023-byte buffer holds at most 1022 characters, which leaves room in the 1024-byte field
    // for one more character and the terminator.
    char cut[1023];
    copy_cut(cut, text, sizeof cut);
    kesh_fix_path_string(cut, field);
}

// ---- config.txt ----

enum KeyKind { KEY_INT, KEY_PATH, KEY_BUTTONS, KEY_VOLUME, KEY_CONTENT_FILTER };

// Each kind uses either field or path, never both; KEY_BUTTONS uses neither and writes button_keys
// directly.
struct AppKey {
    const char *name;
    KeyKind kind;
    int32_t *field;  // KEY_INT, KEY_VOLUME, KEY_CONTENT_FILTER
    char (*path)[1024];  // KEY_PATH
    // KEY_INT: the range the saved file's comment gives, else the type's.
    int32_t low = INT32_MIN, high = INT32_MAX;
};

// Tested in this order; a key matches a line that begins with it.
const AppKey app_keys[] = {
    {"root_path", KEY_PATH, nullptr, &pcart.root_path},
    {"cdata_path", KEY_PATH, nullptr, &prun.cdata_path},
    {"joystick_index", KEY_INT, &pstate.joystick_index, nullptr, 0, 7},
    {"merge_joysticks", KEY_INT, &pstate.merge_joysticks, nullptr},
    {"button_keys", KEY_BUTTONS, nullptr, nullptr},
    {"live_notes", KEY_INT, &app.live_notes, nullptr},
    {"cursor_snap", KEY_INT, &app.cursor_snap, nullptr},
    {"gif_len", KEY_INT, &pcart.gif_len, nullptr, 0, 120},
    {"volume", KEY_VOLUME, &prun.volume, nullptr},
    {"gui_theme", KEY_INT, &prun.gui_theme, nullptr},
    {"screenshot_scale", KEY_INT, &pcart.screenshot_scale, nullptr},
    {"gif_scale", KEY_INT, &pcart.gif_scale, nullptr},
    {"shift_glyphs", KEY_INT, &app.shift_glyphs, nullptr},
    {"show_backup_messages", KEY_INT, &app.show_backup_messages, nullptr},
    {"host_framerate_control", KEY_INT, &prun.host_framerate_control, nullptr},
    {"content_filter", KEY_CONTENT_FILTER, &prun.vantry_filter, nullptr},
    {"vantry_filter", KEY_INT, &prun.vantry_filter, nullptr},
    {"tab_width", KEY_INT, &prun.tab_width, nullptr},
    {"draw_tabs", KEY_INT, &prun.draw_tabs, nullptr},
    {"record_activity_log", KEY_INT, &app.record_activity_log, nullptr},
    {"allow_function_keys", KEY_INT, &app.allow_function_keys, nullptr},
    {"check_for_cart_updates", KEY_INT, &app.check_for_cart_updates, nullptr},
    {"enable_gpio", KEY_INT, &prun.enable_gpio, nullptr},
    {"flip_ampersand", KEY_INT, &app.flip_ampersand, nullptr},
    {"auto_hide_mouse_cursor", KEY_INT, &app.auto_hide_mouse_cursor, nullptr},
    {"aggressive_backups", KEY_INT, &app.aggressive_backups, nullptr},
    {"periodic_backups", KEY_INT, &app.periodic_backups, nullptr},
    {"transform_screen", KEY_INT, &app.transform_screen, nullptr},
    {"gfx_grid_lines", KEY_INT, &app.gfx_grid_lines, nullptr},
    {"capture_timestamps", KEY_INT, &pcart.capture_timestamps, nullptr},
};

// Up to 25 numbers into the button keys, as many as can be read.
void read_button_keys(const char *p)
{
    int values[25];
    int n = kesh_scan_ints(p, values, 25);
    // Only the numbers that were read are stored: a line of 13 numbers sets entries 0-12 and
    // leaves entries 13-24 as they were.
    for (int i = 0; i < n; i++)
        pstate.button_keys[i] = values[i];
}

// Whether the key's value scanned (a failed scan leaves the field alone).
bool apply_key(const AppKey &k, const char *value)
{
    // The value text starts straight after the key's name, so for "gif_len 200" the scan sees "
    // 200".
    int n = 0;
    switch (k.kind) {
    case KEY_INT:
        if (kesh_scan_ints(value, &n, 1) != 1)
            return false;
        *k.field = std::clamp(n, k.low, k.high);
        return true;
    case KEY_PATH:
        // The value starts at the second character after the key; a line
        // that is only the key gives the empty path.
        set_folder(*k.path, value[0] ? value + 1 : value);
        return true;
    case KEY_BUTTONS:
        read_button_keys(value);
        return true;
    case KEY_VOLUME:
        if (kesh_scan_ints(value, &n, 1) != 1)
            return false;
        // The range the -volume option and the settings menu keep.
        prun.volume = std::clamp(n, 0, 256);
        // A console volume of 0 stays 0; only a nonzero one follows the new volume.
        if (cconfig.sound_volume != 0)
            cconfig.sound_volume = prun.volume;
        return true;
    case KEY_CONTENT_FILTER:
        if (kesh_scan_ints(value, &n, 1) != 1)
            return false;
        // Only 2 turns the filter on; any other number turns it off. A later vantry_filter line
        // can still override this, because each line is applied as it is read.
        prun.vantry_filter = n == 2 ? 1 : 0;
        return true;
    }
    // This is reached only for a kind outside the enum, and the line then counts as not
    // understood.
    return false;
}

// Keys the save writes that nothing reads back.
const char *const written_only_keys[] = {"version", "gif_reset_mode"};

// ---- writing ----

void put(KeshStream *s, const char *text)
{
    // Writes the text's bytes without its terminator.
    kesh_fwrite(text, 1, (int)std::strlen(text), s);
}

// A comment block and one "key value" line, then a blank line.
void put_setting(KeshStream *s, const char *comment, const char *format, int value)
{
    // The comment text is written as given, so its own newlines decide the layout; the value
    // follows under the given format.
    put(s, comment);
    kesh_fprintf_1d(s, format, value);
}

// ---- options ----

enum OptionKind { OPT_VALUE, OPT_FLAG };

struct AppOption {
    const char *name;
    OptionKind kind;
    // The state the walk enters after this option; apply_value picks the field by it.
    int state;  // OPT_VALUE: the state its value is read in
};

// Compared whole, in this order; the last match decides.
const AppOption app_options[] = {
    {"joystick", OPT_VALUE, 4},       {"run", OPT_FLAG, 0},
    {"global_api", OPT_FLAG, 0},      {"kiosk", OPT_FLAG, 0},
    {"gif_len", OPT_VALUE, 6},        {"gui_theme", OPT_VALUE, 7},
    {"screenshot_scale", OPT_VALUE, 8}, {"gif_scale", OPT_VALUE, 9},
    {"gpio_base", OPT_VALUE, 10},     {"glitch_test", OPT_VALUE, 11},
    {"x", OPT_FLAG, 0},               {"exec", OPT_FLAG, 0},
    {"param", OPT_VALUE, 12},         {"p", OPT_VALUE, 12},
    {"vantry_filter", OPT_VALUE, 13}, {"root_path", OPT_VALUE, 14},
    {"cdata_path", OPT_VALUE, 15},    {"accept_future", OPT_VALUE, 16},
    {"export", OPT_VALUE, 17},        {"volume", OPT_VALUE, 18},
    {"tv_frame", OPT_VALUE, 19},      {"displays_x", OPT_VALUE, 20},
    {"displays_y", OPT_VALUE, 21},    {"gif_reset_mode", OPT_VALUE, 22},
    {"i", OPT_VALUE, 24},             {"o", OPT_VALUE, 25},
    {"url_code", OPT_VALUE, 26},      {"url_gfx", OPT_VALUE, 27},
    {"cid", OPT_VALUE, 28},
};

// While the walk is in this state, the next word is taken as -export's value even when it starts
// with '-'.
constexpr int STATE_EXPORT = 17;

void apply_flag(const char *name)
{
    // Flags are applied in command-line order: "-kiosk -run" ends with kiosk 0, while "-run
    // -kiosk" ends with kiosk 1.
    if (!std::strcmp(name, "run")) {
        prun.run_flag = 1;
        app.kiosk = 0;
    } else if (!std::strcmp(name, "global_api")) {
        prun.global_api = 1;
    } else if (!std::strcmp(name, "kiosk")) {
        app.kiosk = 1;
        app.kiosk_icons = 1;
    } else {  // -x, -exec
        // -x and -exec do everything -run does, and also make both the player and the console
        // headless.
        pstate.headless_run = 1;
        prun.run_flag = 1;
        app.kiosk = 0;
        cconfig.headless = 1;
    }
}

// A name after the cart name: at most 31 are kept.
void add_extra_name(const char *arg)
{
    ParamList &p = param_list1;
    // Names after the 31st are dropped without notice; each kept name is cut to fit its slot.
    if (p.name_count < 31)
        copy_cut(p.names[p.name_count++], arg, sizeof p.names[0]);
}

void apply_value(int state, const char *arg)
{
    int n = 0;
    // n stays 0 when the word does not start with an integer, so "-gif_len abc" sets gif_len to 0.
    std::sscanf(arg, "%d", &n);
    switch (state) {
    case 4: pstate.joystick_index = n; break;
    case 6: pcart.gif_len = n; break;
    case 7: prun.gui_theme = n; break;
    case 8: pcart.screenshot_scale = n; break;
    case 9: pcart.gif_scale = n; break;
    case 10: app.gpio_base = n; break;
    case 11: app.glitch_test = n; break;
    case 12: copy_cut(prun.next_run_param, arg, sizeof prun.next_run_param); break;
    case 13: prun.vantry_filter = n; break;
    case 14: set_folder(pcart.root_path, arg); break;
    case 15: set_folder(prun.cdata_path, arg); break;
    case 16: app.accept_future = n; break;
    case STATE_EXPORT:
        copy_cut(app.export_args, arg, sizeof app.export_args);
        // An export always runs headless, whatever other options were given.
        cconfig.headless = 1;
        break;
    case 18:
        // The same clamp as the config key: "-volume 300" stores 256.
        prun.volume = std::clamp(n, 0, 256);
        if (cconfig.sound_volume != 0)
            cconfig.sound_volume = prun.volume;
        break;
    case 19: app.tv_frame = n; break;
    case 20: prun.displays_x = n; break;
    case 21: prun.displays_y = n; break;
    case 22: prun.gif_reset_mode = n; break;
    case 24:
        // Only the first file opened is kept. If the open fails, input_file stays null, so a later
        // -i can still try.
        if (!app.input_file)
            app.input_file = kesh_fopen_regular(arg, "rb");
        break;
    case 25:
        if (!app.output_file)
            app.output_file = kesh_fopen_regular(arg, "wb");
        break;
    case 26: copy_cut(app.url_code, arg, sizeof app.url_code); break;
    case 27: copy_cut(app.url_gfx, arg, sizeof app.url_gfx); break;
    case 28: copy_cut(app.cart_id, arg, sizeof app.cart_id); break;
    default:  // -1: the value of an unknown option; 0: names, taken by the walk
        break;
    }
}

bool ends_walk(const char *arg)
{
    // A word starting with '&', '|' or '>' ends both argument walks; it and every word after it
    // are ignored.
    return arg[0] == '&' || arg[0] == '|' || arg[0] == '>';
}

}  // namespace

void set_default_app_config()
{
    prun.volume = 0;
    pstate.joystick_index = 0;
    pstate.merge_joysticks = 0;
    // With every key at 0, each entry uses its built-in keys.
    std::memset(pstate.button_keys, 0, sizeof pstate.button_keys);
    app.live_notes = 0;
    app.cursor_snap = 0;
    prun.gui_theme = 0;
    pcart.screenshot_scale = 3;
    pcart.gif_scale = 3;
    pcart.gif_len = 16;
    prun.gif_reset_mode = 0;
    prun.host_framerate_control = 1;
    prun.vantry_filter = 0;
    prun.tab_width = 1;
    prun.draw_tabs = 0;
    app.record_activity_log = 1;
    app.allow_function_keys = 1;
    app.check_for_cart_updates = 1;
    prun.enable_gpio = 0;
    app.flip_ampersand = 0;
    app.auto_hide_mouse_cursor = 5;
    app.aggressive_backups = 0;
    app.periodic_backups = 20;
    app.transform_screen = 0;
    app.gfx_grid_lines = 0;
    pcart.capture_timestamps = 0;
    app.shift_glyphs = 1;
    app.show_backup_messages = 1;
    // A gpio_base of -1 remains unless the -gpio_base option sets it; config.txt has no key for
    // it.
    app.gpio_base = -1;
}

int voleta_load_config(const char *line)
{
    // The first key whose name starts the line decides the result. A value that fails to scan
    // returns 0 at once; no later key is tried.
    for (const AppKey &k : app_keys) {
        size_t n = std::strlen(k.name);
        if (std::strncmp(line, k.name, n) == 0)
            return apply_key(k, line + n) ? 1 : 0;
    }
    // These lines count as understood, so they are not treated as unknown, but they change
    // nothing.
    for (const char *key : written_only_keys)
        if (std::strncmp(line, key, std::strlen(key)) == 0)
            return 1;
    // A line that no key or written-only name starts gives 0.
    return 0;
}

int voleta_save_config(KeshStream *s)
{
    // Always returns 0. Every value is written from its current field, in the order used for
    // reading back.
    kesh_fprintf_1s(s, "version %s\n\n", VERSION_TEXT);
    put_setting(s, "// audio volume: 0..256 \n", "volume %d\n\n", prun.volume);
    put(s, "\n// Location of voleta's root folder\n");
    kesh_fprintf_1s(s, "root_path %s\n\n", pcart.root_path);
    put(s, "\n// Location of cartridge save data\n");
    kesh_fprintf_1s(s, "cdata_path %s\n\n", prun.cdata_path);
    put_setting(s, "\n// Specify which player index joystick control begins at (0..7)\n",
                "joystick_index %d\n\n", pstate.joystick_index);
    put_setting(s,
                "\n// Treat the first n controllers as if they were a single merged controller\n"
                "// e.g. merge_joysticks 2 --> P0 gets controllers 0,1, P1 gets controller 2..\n",
                "merge_joysticks %d\n\n", pstate.merge_joysticks);
    put(s, "\n// Custom keyboard scancodes for buttons. player0 0..6, player1 0..5, menu_button, "
           "player2 0..5, player3 0..5\n");
    put(s, "button_keys ");
    // Every entry of button_keys is written, each followed by a space; loading reads back at most
    // 25 of them.
    for (int key : pstate.button_keys)
        kesh_fprintf_1d(s, "%d ", key);
    put(s, "\n\n");
    put_setting(s, "// Play notes as they are plotted in frequency mode\n", "live_notes %d\n\n",
                app.live_notes);
    put_setting(s, "// iff 1: when using keyboard cursor, snap to closest pixel / map cel\n",
                "cursor_snap %d\n\n", app.cursor_snap);
    put_setting(s,
                "// 0 default  1 dark blue background in code editor  2 black background in code "
                "editor   3 gray background in code editor   \n",
                "gui_theme %d\n\n", prun.gui_theme);
    // Only one newline follows screenshot_scale, so gif_scale shares its comment block.
    put_setting(s, "// scale of screenshots and gifs // 2 means 256x256\n", "screenshot_scale %d\n",
                pcart.screenshot_scale);
    kesh_fprintf_1d(s, "gif_scale %d\n\n", pcart.gif_scale);
    put_setting(s, "// maximum gif length in seconds (0..120; 0 means no gif recording)\n",
                "gif_len %d\n\n", pcart.gif_len);
    put_setting(s,
                "// when 1, reset the recording when pressing ctrl-9 (useful for creating a "
                "non-overlapping sequence)\n",
                "gif_reset_mode %d\n\n", prun.gif_reset_mode);
    put_setting(s,
                "// 0 for off. 1 for auto. 2 to allow control of a cart's framerate due to host "
                "machine's cpu capacity\n",
                "host_framerate_control %d\n\n", prun.host_framerate_control);
    put_setting(s,
                "// filter vantry cartridges\n"
                "// 0 off   1 on (exclude cartridge tagged as 'mature' by community)\n",
                "vantry_filter %d\n\n", prun.vantry_filter);
    put_setting(s, "// tab display width (1 ~ 4 spaces)\n", "tab_width %d\n\n", prun.tab_width);
    put_setting(s, "// 0 off 1 on: draw tab characters as small vertical lines\n",
                "draw_tabs %d\n\n", prun.draw_tabs);
    put_setting(s,
                "// 0 off 1 on: record the current cartridge and editor view every 3 seconds "
                "(see [appdata]/activity.log.txt)\n",
                "record_activity_log %d\n\n", app.record_activity_log);
    put_setting(s, "// 0 off 1 on: allow F6..F9 (alternative: ctrl 6..9)\n",
                "allow_function_keys %d\n\n", app.allow_function_keys);
    put_setting(s,
                "// 0 off 1 on: automatically check for a newer version of a BBS cart each time "
                "it is run.\n",
                "check_for_cart_updates %d\n\n", app.check_for_cart_updates);
#if defined(__arm__) || defined(__aarch64__)
    // The line is written only on ARM builds, but loading accepts the key on every build.
    put_setting(s,
                "// 0 off 1 on: allow access to hardware GPIO at 0x5f80..0x5fff (might need to "
                "sudo voleta)\n",
                "enable_gpio %d\n\n", prun.enable_gpio);
#endif
    // Written only when set, so a config saved with 0 has no such line and leaves the default on
    // load.
    if (app.flip_ampersand)
        put(s, "flip_ampersand 1\n\n");
    put_setting(s, "// hide mouse cursor for n seconds when typing.\n",
                "auto_hide_mouse_cursor %d\n\n", app.auto_hide_mouse_cursor);
    put_setting(s,
                "// 0 off 1 on: backup with a new timestamped filename on every run\n"
                "// normally not needed -- was used for debugging crash-on-run\n",
                "aggressive_backups %d\n\n", app.aggressive_backups);
    put_setting(s,
                "// back up cartridge in editor every n minutes when not idle (0 for no periodic "
                "backups)\n",
                "periodic_backups %d\n\n", app.periodic_backups);
    put_setting(s,
                "// global screen transformations:\n"
                "//  129 flip horizontally\n"
                "//  130 flip vertically\n"
                "//  133 rotate CW 90 degrees\n"
                "//  134 rotate CW 180 degrees\n"
                "//  135 rotate CW 270 degrees\n",
                "transform_screen %d\n\n", app.transform_screen);
    put_setting(s,
                "// 0 off  > 1: colour to draw pixel grid in the gfx editor at zoom:8 and zoom:4 "
                "(16 for black)\n",
                "gfx_grid_lines %d\n\n", app.gfx_grid_lines);
    put_setting(s,
                "// file naming for screenshot / gif / wav captures\n"
                "// 0 sequential (foo_0.png, foo_1.png)    1 timestamp (foo_20240115_120823.png)\n",
                "capture_timestamps %d\n\n", pcart.capture_timestamps);
    return 0;
}

namespace {

// The cart name as given when it does not fit app.cart_name; null otherwise
// (each walk starts without one).
char *long_cart_name;

// A cart name too long for a path would name another file once cut: it
// goes nowhere instead (its own name kept), so that loading it says why,
// and the whole name is kept for the lines that show it.
void store_cart_name(const char *arg)
{
    // The comparison is strict so that the terminator still fits: a name exactly the field's size
    // goes the long way.
    if (std::strlen(arg) < sizeof app.cart_name) {
        copy_cut(app.cart_name, arg, sizeof app.cart_name);
        return;
    }
    // The copy belongs to this file and is freed at the start of the next process_arguments.
    long_cart_name = strdup(arg);
    const char *base = std::strrchr(arg, '/');
    // Only the last path component follows KESH_NOWHERE, and at most 200 characters of it.
    std::snprintf(app.cart_name, sizeof app.cart_name, "%s%.200s", KESH_NOWHERE,
                  base ? base + 1 : arg);
}

// Whether app.cart_name holds the stand-in of a name too long for a path.
bool holds_stand_in()
{
    // Both checks are needed: long_cart_name alone does not show that app.cart_name still holds
    // the name built from it.
    return long_cart_name && kesh_is_nowhere(app.cart_name);
}

}  // namespace

void process_arguments(int argc, char **argv)
{
    // Clears the previous run's long name, so each walk starts without one; free accepts null.
    std::free(long_cart_name);
    long_cart_name = nullptr;
    std::memset(&param_list1, 0, sizeof param_list1);
    std::fill(std::begin(param_list1.options), std::end(param_list1.options), -1);
    // s is the walk's state: 0 takes the next word as a name, -1 skips one word, and any other
    // value is an AppOption state.
    int s = 0;
    bool have_cart_name = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (ends_walk(arg))
            break;
        // Inside -export, a word such as "-f" is its value, not an option.
        if (arg[0] == '-' && s != STATE_EXPORT) {
            const AppOption *match = nullptr;
            for (const AppOption &o : app_options)
                if (!std::strcmp(arg + 1, o.name))
                    match = &o;
            if (!match) {
                // Its value, if any, is skipped. A word the framework takes
                // is not ours to report.
                if (!kesh_option_known(arg + 1))
                    std::fprintf(stderr, "ignoring unknown option %s\n", arg);
                // The word after an unknown option is swallowed: in "-foo cart", "cart" is not
                // taken as the cart name.
                s = -1;
            } else if (match->kind == OPT_FLAG) {
                apply_flag(match->name);
                s = 0;
            } else {
                // The next word is this option's value. A dash word placed there is read as an
                // option instead, and the value option then gets nothing.
                s = match->state;
            }
            continue;
        }
        // The first plain word is the cart name; every later plain word becomes an extra name.
        if (s == 0 && !have_cart_name)
            store_cart_name(arg);
        else if (s == 0)
            add_extra_name(arg);
        else
            apply_value(s, arg);
        have_cart_name = have_cart_name || s == 0;
        // Each value option takes exactly one word before the walk goes back to expecting names.
        s = 0;
    }
}

const char *voleta_given_cart_name()
{
    // When the name was too long, the full name as given is returned rather than the shortened
    // one.
    return holds_stand_in() ? long_cart_name : app.cart_name;
}

void voleta_cart_path(char *path)
{
    // The stand-in is never resolved: a ".." or "~" in it would lead out of
    // nowhere.
    if (holds_stand_in())
        path[0] = 0;
    else
        kesh_resolve_filename(app.cart_name, path);
}

int voleta_headless_arguments(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (ends_walk(arg))
            break;
        // This walk looks only at each word's text, so it keeps no option states the way
        // process_arguments does.
        if (!std::strcmp(arg, "-x") || !std::strcmp(arg, "-exec"))
            return 1;
        // -export makes the run headless with its value, which is the next
        // word whatever it starts with; last or before the walk's end it
        // sets nothing.
        if (!std::strcmp(arg, "-export"))
            return i + 1 < argc && !ends_walk(argv[i + 1]);
    }
    return 0;
}

void close_io_files()
{
    if (app.input_file)
        std::fclose(app.input_file);
    if (app.output_file)
        std::fclose(app.output_file);
    // Clearing both handles means a second call closes nothing twice.
    app.input_file = nullptr;
    app.output_file = nullptr;
}
