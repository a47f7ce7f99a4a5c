// The command line's check and the list of options.
#include "player/usage.h"

#include "framework/kesh.h"
#include "player/boot.h"
#include "player/options.h"

#include <cstring>
#include <string>

namespace {

// The text the list gives an option; options the list does not describe
// are still listed, after these.
struct Described {
    const char *name;
    const char *value;  // what follows it, empty for a flag
    const char *text;
};

// The list prints these in this order. Names are written without the leading "-".
const Described described[] = {
    {"run", "", "play CART at the end of the boot (CART alone is loaded, not run)"},
    {"x", "", "run CART headless, as a script, and end"},
    {"exec", "", "the same as -x"},
    {"export", "NAME", "write CART's sound to NAME (.wav or .raw) under appdata/voleta/ and end"},
    {"home", "DIR", "your folder (default ~/.harrowmint/voleta/)"},
    {"desktop", "DIR", "where captures go (default ~/Desktop)"},
    {"windowed", "N", "1 starts in a window, 0 fullscreen"},
    {"width", "N", "window width in pixels"},
    {"height", "N", "window height in pixels"},
    {"window_x", "N", "window position, left"},
    {"window_y", "N", "window position, top"},
    {"frameless", "N", "1: a window without a frame"},
    {"display", "N", "the display the window opens on"},
    {"volume", "N", "volume 0..256"},
    {"sound", "N", "sound effects volume 0..256"},
    {"sound_volume", "N", "the same as -sound"},
    {"music", "N", "music volume 0..256"},
    {"music_volume", "N", "the same as -music"},
    {"mix_buffer_size", "N", "sound buffer in samples (0: no sound)"},
    {"p", "TEXT", "a parameter for the cart (stat(6))"},
    {"param", "TEXT", "the same as -p"},
    {"root_path", "DIR", "the carts folder"},
    {"cdata_path", "DIR", "the cart data folder"},
    {"accept_future", "N", "1: load carts made by a newer version"},
    {"kiosk", "", "start in the cartridge browser"},
    {"vantry_filter", "N", "1: the browser leaves out carts marked mature"},
    {"bbs_address", "URL", "the cartridge board's address"},
    {"timeout", "N", "download time-out in seconds (1..240)"},
    {"joystick", "N", "the player the first controller drives"},
    {"gif_len", "N", "seconds a GIF holds (0..120)"},
    {"gif_scale", "N", "scale of saved GIFs"},
    {"gif_reset_mode", "N", "1: saving a GIF starts the recording afresh"},
    {"screenshot_scale", "N", "scale of screenshots"},
    {"tv_frame", "N", "1: a TV frame around the screen"},
    {"displays_x", "N", "displays across (1..8)"},
    {"displays_y", "N", "displays down (1..8)"},
    {"i", "FILE", "the cart's serial input"},
    {"o", "FILE", "the cart's serial output"},
    {"url_code", "TEXT", "code of a sharing address"},
    {"url_gfx", "TEXT", "sprites of a sharing address"},
    {"global_api", "", "the API as globals only"},
    {"headless", "", "no window and no sound"},
    {"show_fps", "N", "1: the frame rate in the corner"},
    {"pixel_perfect", "N", "1: whole scales only"},
    {"software_blit", "N", "1: present without the renderer"},
    {"log_system_info", "N", "1: the host's details in log.txt"},
    {"perf_timing", "N", "print stage timings every N frames"},
    {"gui_theme", "N", "the interface's colour theme"},
    {"cid", "TEXT", "the board id of the cart given"},
    {"glitch_test", "N", "1: reset the running cart again and again (a test)"},
    {"gpio_base", "N", "kept, nothing reads it"},
    {"fullscreen_method", "N", "how fullscreen is made (0, 1 or 2)"},
    {"foreground_sleep_ms", "N", "milliseconds slept a frame, the window in front"},
    {"background_sleep_ms", "N", "milliseconds slept a frame, the window behind"},
    {"software_blitter", "N", "the same as -software_blit"},
    {"preblit_scale", "N", "the page scaled before it is presented (0..8)"},
    {"draw_rect", "X,Y,W,H", "the part of the window the screen is drawn in"},
    {"ext_display", "N", "the display's choice among external ones"},
    {"framebuffer", "", "start without SDL's video"},
    {"emulate_textinput", "N", "1: typed text made from key presses"},
    {"deferred_dealloc", "N", "1: freed memory is never given back (debugging)"},
};

const char *const help_words[] = {"-h", "-help", "--help"};

// 1 when the option of that name takes a value, 0 for a flag, -1 when
// neither the player nor the framework has it.
int option_kind(const char *name)
{
    int takes = 0;
    // The player's table is searched before the framework's, so a name found in both takes the
    // player's kind. Each walk stops when the table returns null.
    for (int i = 0; const char *n = voleta_option_at(i, &takes); i++)
        if (!std::strcmp(n, name))
            return takes;
    for (int i = 0; const char *n = kesh_option_at(i, &takes); i++)
        if (!std::strcmp(n, name))
            return takes;
    return -1;
}

bool is_described(const char *name)
{
    for (const Described &d : described)
        if (!std::strcmp(d.name, name))
            return true;
    return false;
}

void print_line(FILE *out, const char *name, const char *value, const char *text)
{
    // For example, "width" with "N" becomes "-width N", padded to 22 columns before its text. A
    // flag has no space and no value.
    std::string word = std::string("-") + name + (value[0] ? " " : "") + value;
    if (text[0])
        std::fprintf(out, "  %-22s %s\n", word.c_str(), text);
    else
        std::fprintf(out, "  %s\n", word.c_str());
}

// The rest of one table: options the list does not describe.
void print_undescribed(FILE *out, const char *(*at)(int, int *))
{
    int takes = 0;
    for (int i = 0; const char *n = at(i, &takes); i++)
        if (!is_described(n))
            print_line(out, n, takes ? "N" : "", "");
}

// The words that end the walk, as the option passes have them.
bool ends_walk(const char *arg)
{
    // Only the first character is tested, so "&&", "|" and ">log.txt" all stop the walk.
    return arg[0] == '&' || arg[0] == '|' || arg[0] == '>';
}

int refuse(FILE *err, const char *format, const char *word)
{
    // The format must hold one %s, which takes the word that was refused.
    std::fprintf(err, format, word);
    voleta_print_options(err);
    return VOLETA_USAGE_STATUS;
}

}  // namespace

void voleta_print_options(FILE *out)
{
    // Order: the usage line, the described options, the undescribed ones of each table, then the
    // words the walk itself handles.
    std::fprintf(out, "usage: voleta [options] [CART]\n");
    for (const Described &d : described)
        print_line(out, d.name, d.value, d.text);
    print_undescribed(out, voleta_option_at);
    print_undescribed(out, kesh_option_at);
    std::fprintf(out, "  %-22s %s\n", "-scancodes", "first of all: show the host's key codes");
    std::fprintf(out, "  %-22s %s\n", "-h, --help", "this list");
    std::fprintf(out, "  %-22s %s\n", "--version", "the version");
}

int voleta_check_arguments(int argc, char **argv, FILE *out, FILE *err)
{
    bool command_line_run = false, name_seen = false, cart_given = false;
    // The walk starts after the program's name and stops at the first word ending the walk,
    // leaving the later words unchecked.
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (ends_walk(arg))
            break;
        if (arg[0] != '-') {
            // The first name is the cart's, as the option pass takes it.
            cart_given = cart_given || (!name_seen && arg[0]);
            name_seen = true;
            continue;
        }
        // A help word ends the check at once, so options after it go unchecked. An unknown option
        // before it has already been refused.
        for (const char *word : help_words) {
            if (!std::strcmp(arg, word)) {
                voleta_print_options(out);
                return 0;
            }
        }
        if (!std::strcmp(arg, "--version")) {
            std::fprintf(out, "%s\n", VOLETA_VERSION_LINE);
            return 0;
        }
        // The key viewer is chosen by the first word alone.
        if (i == 1 && !std::strcmp(arg, "-scancodes"))
            continue;
        // One "-" is stripped before the lookup, so "-width" is looked up as "width".
        int kind = option_kind(arg + 1);
        if (kind < 0)
            return refuse(err, "unknown option %s\n", arg);
        bool export_word = !std::strcmp(arg, "-export");
        command_line_run = command_line_run || export_word || !std::strcmp(arg, "-x") ||
                           !std::strcmp(arg, "-exec");
        // A flag takes no value, so the next word goes through the walk on its own.
        if (kind == 0)
            continue;
        // A word starting with "-" is the next option's, except after
        // -export, which takes any word as its file name.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        // For example, "-width -x" is refused for lacking a value, while "-export -out.wav" takes
        // "-out.wav" as its name.
        if (!value || ends_walk(value) || (value[0] == '-' && !export_word))
            return refuse(err, "option %s needs a value\n", arg);
        // The value is skipped so that it is never taken as the cart's name.
        i++;
    }
    // -x, -exec and -export need a cart, even when they appear only before a later flag.
    if (command_line_run && !cart_given) {
        std::fprintf(err, "no cart given\n");
        return VOLETA_USAGE_STATUS;
    }
    return -1;
}
