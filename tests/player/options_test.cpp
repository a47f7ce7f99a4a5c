// The player's options and config.txt keys: process_arguments over argument
// vectors, voleta_load_config over single lines, and the text that
// voleta_save_config writes.
#include "player/options.h"

#include "cart/state.h"
#include "console/state.h"
#include "framework/mem.h"
#include "player/download.h"
#include "player/state.h"
#include "runtime/state.h"
#include "tests/support/build_choices.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Defaults everywhere, as start-up has them before the options.
void reset_settings(int sound_volume = 256)
{
    // Resets every layer in turn (app, console state, cart state, run state, framework config) and
    // only then sets the framework's sound volume, so the chosen value is the one in place when a
    // case starts, whatever kesh_config_default put there; set_default_app_config comes last so
    // the app defaults sit on top of the cleared state.
    voleta_clear_app();
    voleta_destroy_console_state();
    voleta_reset_cart_state();
    voleta_reset_run_state();
    kesh_config_default();
    cconfig.sound_volume = sound_volume;
    set_default_app_config();
}

// Takes the words by value so that "voleta" can be put in front as argv[0]; the char pointers
// point into these strings, which stay alive until process_arguments returns.
void parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "voleta");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    process_arguments((int)argv.size(), argv.data());
}

// One argument walk: a name for the trace, the words after the program name, and a check run on
// the global state once the walk is done.
struct ArgsCase {
    const char *name;
    std::vector<std::string> args;
    std::function<void()> check;
};

// Each case runs after reset_settings, so the values the checks compare against untouched fields
// (gif_len 16, gif_scale 3, volume 0, an empty cart name) are the start-up defaults.
TEST(ProcessArguments, SetTheirFields)
{
    std::string long_text(3000, 'a');
    const ArgsCase cases[] = {
        {"-export takes a value starting with -", {"-export", "-x.wav", "cart.vt"}, [] {
             // The value after -export is taken even though it starts with "-"; -export sets the
             // framework's headless flag but not headless_run, and the word after the value is
             // still read as the cart.
             EXPECT_STREQ(app.export_args, "-x.wav");
             EXPECT_EQ(cconfig.headless, 1);
             EXPECT_EQ(pstate.headless_run, 0);
             EXPECT_STREQ(app.cart_name, "cart.vt");
         }},
        {"-run after -kiosk keeps the icons", {"-kiosk", "-run"}, [] {
             // -kiosk clears again under a later -run, while the icons it asked for stay.
             EXPECT_EQ(app.kiosk, 0);
             EXPECT_EQ(app.kiosk_icons, 1);
             EXPECT_EQ(prun.run_flag, 1);
         }},
        {"-volume above the range", {"-volume", "300"}, [] {
             // 300 is clamped to 256 in both the run's volume and the framework's.
             EXPECT_EQ(prun.volume, 256);
             EXPECT_EQ(cconfig.sound_volume, 256);
         }},
        // "-5" is an unknown option word of its own: the volume keeps its
        // 0, and the word after it is skipped as its value.
        {"-volume below the range", {"-volume", "-5", "game"}, [] {
             EXPECT_EQ(prun.volume, 0);
             EXPECT_EQ(cconfig.sound_volume, 256);
             EXPECT_STREQ(app.cart_name, "");
         }},
        {"-volume 0", {"-volume", "0"}, [] {
             EXPECT_EQ(prun.volume, 0);
             EXPECT_EQ(cconfig.sound_volume, 0);
         }},
        {"-volume in range", {"-volume", "100"}, [] {
             EXPECT_EQ(prun.volume, 100);
             EXPECT_EQ(cconfig.sound_volume, 100);
         }},
        {"an option word as the last argument", {"-gif_len"}, [] {
             // With no word after it, the option leaves gif_len at its default of 16 instead of
             // reading past the end.
             EXPECT_EQ(pcart.gif_len, 16);
         }},
        {"-x with framework options", {"-x", "game.vt", "-home", "/h", "-desktop", "/d"}, [] {
             EXPECT_STREQ(app.cart_name, "game.vt");
             EXPECT_EQ(pstate.headless_run, 1);
             EXPECT_EQ(prun.run_flag, 1);
             EXPECT_EQ(cconfig.headless, 1);
             // -home and -desktop take their values, so "/h" and "/d" do not land in the list of
             // extra names.
             EXPECT_EQ(param_list1.name_count, 0);
         }},
        {"-exec is -x", {"-kiosk", "-exec", "game.vt"}, [] {
             EXPECT_EQ(pstate.headless_run, 1);
             EXPECT_EQ(app.kiosk, 0);
             EXPECT_STREQ(app.cart_name, "game.vt");
         }},
        {"a framework option before the cart", {"-home", "/h", "game.vt", "more", "names"}, [] {
             EXPECT_STREQ(app.cart_name, "game.vt");
             // "more" and "names" are the two extra names; the cart name itself is not in the
             // list.
             ASSERT_EQ(param_list1.name_count, 2);
             EXPECT_STREQ(param_list1.names[1], "names");
             EXPECT_EQ(pstate.headless_run, 0);
         }},
        {"& ends the walk", {"-gif_len", "5", "&", "-gif_scale", "7", "game"}, [] {
             // The walk stops at "&": -gif_scale 7 is never read, so gif_scale stays at 3 and
             // "game" is not taken as the cart.
             EXPECT_EQ(pcart.gif_len, 5);
             EXPECT_EQ(pcart.gif_scale, 3);
             EXPECT_STREQ(app.cart_name, "");
         }},
        {"| ends the walk", {"game", "|x", "-volume", "9"}, [] {
             // "|x" stops the walk after the cart name, so -volume 9 is never reached and the
             // volume keeps its 0.
             EXPECT_STREQ(app.cart_name, "game");
             EXPECT_EQ(prun.volume, 0);
         }},
        {"> ends the walk", {">log", "game"}, [] {
             EXPECT_STREQ(app.cart_name, "");
         }},
        {"-param does not take an option word", {"-param", "-x", "game"}, [] {
             // -param refuses "-x" as its value, so "-x" is read as an option and sets
             // headless_run, with "game" as its cart.
             EXPECT_STREQ(prun.next_run_param, "");
             EXPECT_EQ(pstate.headless_run, 1);
             EXPECT_STREQ(app.cart_name, "game");
         }},
        {"-p is -param", {"-p", "level 3"}, [] {
             EXPECT_STREQ(prun.next_run_param, "level 3");
         }},
        // The board's address is the download client's own: no option.
        {"-bbs_address is an unknown word",
         {"-bbs_address", "http://127.0.0.1:8080", "game"}, [] {
             // The address stays the compiled BBS_ADDRESS, and "game" is still found because the
             // unknown word's value was skipped.
             EXPECT_STREQ(get_bbs_address(), BBS_ADDRESS);
             EXPECT_STREQ(app.cart_name, "game");
         }},
        {"numbers", {"-joystick", "2", "-gif_len", "5", "-gui_theme", "3", "-screenshot_scale",
                     "4", "-gif_scale", "6", "-gpio_base", "7", "-glitch_test", "8",
                     "-vantry_filter", "1", "-accept_future", "1", "-tv_frame", "1",
                     "-displays_x", "2", "-displays_y", "3", "-gif_reset_mode", "1"}, [] {
             // Every numeric option lands in its own field, spread over pstate, pcart, prun and
             // app.
             EXPECT_EQ(pstate.joystick_index, 2);
             EXPECT_EQ(pcart.gif_len, 5);
             EXPECT_EQ(prun.gui_theme, 3);
             EXPECT_EQ(pcart.screenshot_scale, 4);
             EXPECT_EQ(pcart.gif_scale, 6);
             EXPECT_EQ(app.gpio_base, 7);
             EXPECT_EQ(app.glitch_test, 8);
             EXPECT_EQ(prun.vantry_filter, 1);
             EXPECT_EQ(app.accept_future, 1);
             EXPECT_EQ(app.tv_frame, 1);
             EXPECT_EQ(prun.displays_x, 2);
             EXPECT_EQ(prun.displays_y, 3);
             EXPECT_EQ(prun.gif_reset_mode, 1);
         }},
        {"a value without a number reads 0", {"-gif_len", "many"}, [] {
             // "many" has no leading digits and reads as 0 rather than leaving the default.
             EXPECT_EQ(pcart.gif_len, 0);
         }},
        {"an unknown option skips its value", {"-gif_lenx", "5", "game"}, [] {
             // The misspelt option is unknown, so it eats "5" as its value, gif_len stays 16 and
             // "game" becomes the cart.
             EXPECT_EQ(pcart.gif_len, 16);
             EXPECT_STREQ(app.cart_name, "game");
         }},
        {"flags", {"-global_api", "-run"}, [] {
             EXPECT_EQ(prun.global_api, 1);
             EXPECT_EQ(prun.run_flag, 1);
         }},
        {"paths are cleaned", {"-root_path", "  a\\b//c", "-cdata_path", "d"}, [] {
             // Leading spaces go, backslashes become slashes, doubled slashes collapse and a
             // trailing slash is added: "  a\\b//c" gives "a/b/c/", and "d" gives "d/".
             EXPECT_STREQ(pcart.root_path, "a/b/c/");
             EXPECT_STREQ(prun.cdata_path, "d/");
         }},
        {"texts", {"-url_code", "c0de", "-url_gfx", "9fx", "-cid", "id7"}, [] {
             EXPECT_STREQ(app.url_code, "c0de");
             EXPECT_STREQ(app.url_gfx, "9fx");
             EXPECT_STREQ(app.cart_id, "id7");
         }},
        {"long texts are cut",
         {long_text, "-param", long_text, "-export", long_text, "-url_code", long_text, "-url_gfx",
          long_text, "-cid", long_text, "-root_path", long_text},
         [] {
             // A cart name that cannot be a path goes nowhere, so that
             // loading it says "path too long" instead of reading another.
             EXPECT_EQ(std::string(app.cart_name), "/dev/null/" + std::string(200, 'a'));
             // The first long word is the cart name; it is kept whole as the given name, while
             // each other field is cut to its own limit, 1024 characters for the run parameter and
             // 1023, 2047 or 255 for the rest.
             EXPECT_EQ(std::string(voleta_given_cart_name()), std::string(3000, 'a'));
             EXPECT_EQ(std::strlen(prun.next_run_param), 1024u);
             EXPECT_EQ(std::strlen(app.export_args), 1023u);
             EXPECT_EQ(std::strlen(app.url_code), 2047u);
             EXPECT_EQ(std::strlen(app.url_gfx), 2047u);
             EXPECT_EQ(std::strlen(app.cart_id), 255u);
             EXPECT_EQ(std::strlen(pcart.root_path), 1023u);
         }},
    };
    // Cases share global state, so each is traced by name and starts from a fresh reset.
    for (const ArgsCase &c : cases) {
        SCOPED_TRACE(c.name);
        reset_settings();
        parse(c.args);
        c.check();
    }
}

// Forty plain words: the first is the cart and the next 31 are kept as extra names, so name32 to
// name39 are dropped.
TEST(ProcessArguments, KeepsThirtyOneExtraNames)
{
    reset_settings();
    std::vector<std::string> args;
    for (int i = 0; i < 40; i++)
        args.push_back("name" + std::to_string(i));
    parse(args);
    EXPECT_STREQ(app.cart_name, "name0");
    ASSERT_EQ(param_list1.name_count, 31);
    EXPECT_STREQ(param_list1.names[30], "name31");
    // A later walk starts the list again.
    parse({"game"});
    // The second parse has no reset before it, so the count going back to 0 shows that the walk
    // itself restarts the list.
    EXPECT_EQ(param_list1.name_count, 0);
}

// The name shown is the one given; a name too long for a path is kept
// whole beside the stand-in that loads nothing, for that walk only, and
// makes no path: the stand-in's "~" or ".." would lead somewhere.
TEST(ProcessArguments, TheGivenCartName)
{
    // Each long name ends differently; in the cases below the kept cart name is "/dev/null/" plus
    // the last slash-separated part, cut to 200 characters, so "~" and "..\\..\\etc" survive as
    // written.
    const std::string long_name = "dir/" + std::string(5000, 'l') + ".vt";
    const std::string long_home = "dir/" + std::string(5000, 'l') + "/~";
    const std::string long_up = "dir/" + std::string(5000, 'l') + "/..\\..\\etc";
    // getcwd with a null buffer allocates the string, which is freed once copied; relative names
    // are expected to resolve against this folder.
    char *cwd = getcwd(nullptr, 0);
    const std::string here = cwd;
    std::free(cwd);
    const struct {
        const char *name;
        std::vector<std::vector<std::string>> walks;  // the last one decides
        // An empty path means voleta_cart_path makes no path at all for the name.
        std::string cart_name, given, path;
    } cases[] = {
        {"short", {{"game.vt"}}, "game.vt", "game.vt", here + "/game.vt"},
        {"too long", {{long_name}}, "/dev/null/" + std::string(200, 'l'), long_name, ""},
        {"too long, ending in ~", {{long_home}}, "/dev/null/~", long_home, ""},
        {"too long, ending in ..\\..\\etc", {{long_up}}, "/dev/null/..\\..\\etc", long_up, ""},
        {"a short name after a long one", {{long_name}, {"game.vt"}}, "game.vt", "game.vt",
         here + "/game.vt"},
        {"no name after a long one", {{long_name}, {"-volume", "9"}}, "", "", here + "/"},
        {"a typed stand-in after a long one", {{long_name}, {"/dev/null/llll"}}, "/dev/null/llll",
         "/dev/null/llll", "/dev/null/llll"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every walk starts from reset_settings, so only the last walk should show in the given
        // name, as the cases after a long name check.
        for (const auto &walk : c.walks) {
            reset_settings();
            parse(walk);
        }
        EXPECT_EQ(std::string(app.cart_name), c.cart_name);
        EXPECT_EQ(std::string(voleta_given_cart_name()), c.given);
        // Filled with "junk" first so that an empty result shows voleta_cart_path wrote an empty
        // string and did not leave the buffer alone.
        char path[1024] = "junk";
        voleta_cart_path(path);
        EXPECT_EQ(std::string(path), c.path);
    }
}

// Each of -i and -o is given twice; only the first file of each is opened, so in.bin is read and
// out2.bin stays empty.
TEST(ProcessArguments, OpensTheInputAndOutputFilesOnce)
{
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "in.bin", "abc"));
    reset_settings();
    parse({"-i", tmp / "in.bin", "-o", tmp / "out.bin", "-i", tmp / "missing", "-o",
           tmp / "out2.bin"});
    ASSERT_NE(app.input_file, nullptr);
    ASSERT_NE(app.output_file, nullptr);
    // Reading 'a' shows the open input is in.bin, not the missing file given later.
    EXPECT_EQ(std::fgetc(app.input_file), 'a');
    std::fputs("xyz", app.output_file);
    // Closing sets the handles back to null and writes "xyz" out to out.bin.
    close_io_files();
    EXPECT_EQ(app.input_file, nullptr);
    EXPECT_EQ(read_file(tmp / "out.bin"), "xyz");
    EXPECT_EQ(read_file(tmp / "out2.bin"), "");

    // Run without a reset after the close: a missing input and an output inside a folder that does
    // not exist leave both handles null.
    parse({"-i", tmp / "missing", "-o", tmp / "no/such/folder"});
    EXPECT_EQ(app.input_file, nullptr);
    EXPECT_EQ(app.output_file, nullptr);
}

// voleta_headless_arguments matches whole words only: "-xx" and "-executive" do not count, "&"
// stops the scan before "-x", and a framework option with its value does not either.
TEST(HeadlessArguments, WholeWordsOnly)
{
    const struct {
        std::vector<std::string> args;
        int headless;
    } cases[] = {
        {{"-x", "game"}, 1},          {{"-exec", "game"}, 1},
        {{"-export", "a.wav"}, 1},    {{"game", "-xx"}, 0},
        {{"-executive"}, 0},          {{"-home", "/h", "game"}, 0},
        {{"&", "-x"}, 0},             {{}, 0},
        // -export counts with its value only, whatever that starts with.
        {{"-export"}, 0},             {{"game", "-export", "|x"}, 0},
        {{"-export", "-x"}, 1},       {{"-export", "-"}, 1},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "voleta");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        // The word count in the message tells apart cases whose failure would otherwise look
        // alike.
        EXPECT_EQ(voleta_headless_arguments((int)argv.size(), argv.data()), c.headless)
            << args.size();
    }
}

// One config line, the framework volume to set before it, a check on the result, and whether
// voleta_load_config should return 1 for it.
struct LineCase {
    const char *line;
    int sound_volume;  // the framework's sound volume before the line
    std::function<void()> check;
    bool understood = true;  // the hook's answer
};

TEST(LoadConfig, ReadsItsKeys)
{
    // Keys may be followed by spaces, a tab or "=", or by the value directly as in "tab_width3",
    // but not by ":"; an unknown key, a misspelt one or a value with no number is refused and
    // returns 0.
    const LineCase cases[] = {
        {"volume 100", 256, [] {
             EXPECT_EQ(prun.volume, 100);
             EXPECT_EQ(cconfig.sound_volume, 100);
         }},
        {"volume 100", 0, [] {
             // With the framework volume at 0 the line leaves it at 0 and sets only the run's
             // volume.
             EXPECT_EQ(prun.volume, 100);
             EXPECT_EQ(cconfig.sound_volume, 0);
         }},
        {"volume loud", 256, [] {
             EXPECT_EQ(prun.volume, 0);
             EXPECT_EQ(cconfig.sound_volume, 256);
         }, false},
        // Numbers past the range are clamped, never wrapped.
        {"volume 99999999999999999999", 256, [] {
             EXPECT_EQ(prun.volume, 256);
             EXPECT_EQ(cconfig.sound_volume, 256);
         }},
        {"volume -7", 256, [] { EXPECT_EQ(prun.volume, 0); }},
        // Kept in the range the saved file gives.
        {"gif_len 4294967297", 256, [] { EXPECT_EQ(pcart.gif_len, 120); }},
        {"gif_len -5", 256, [] { EXPECT_EQ(pcart.gif_len, 0); }},
        {"joystick_index -2147483648", 256, [] { EXPECT_EQ(pstate.joystick_index, 0); }},
        {"joystick_index 99999", 256, [] { EXPECT_EQ(pstate.joystick_index, 7); }},
        {"button_keys -99999999999 3", 256, [] {
             // A value below the int32 range clamps to its minimum, spelt -2147483647 - 1 because
             // 2147483648 does not fit in an int literal.
             EXPECT_EQ(pstate.button_keys[0], -2147483647 - 1);
             EXPECT_EQ(pstate.button_keys[1], 3);
         }},
        {"content_filter 2", 256, [] { EXPECT_EQ(prun.vantry_filter, 1); }},
        {"content_filter 1", 256, [] { EXPECT_EQ(prun.vantry_filter, 0); }},
        {"vantry_filter 1", 256, [] { EXPECT_EQ(prun.vantry_filter, 1); }},
        {"button_keys 4 5", 256, [] {
             // Only the listed keys are written; the rest keep the 9 they were filled with.
             EXPECT_EQ(pstate.button_keys[0], 4);
             EXPECT_EQ(pstate.button_keys[1], 5);
             EXPECT_EQ(pstate.button_keys[2], 9);
             EXPECT_EQ(pstate.button_keys[24], 9);
         }},
        {"button_keys 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26", 256,
         [] {
             // Twenty-six values go into 25 slots: the 26th is not stored, and slot 24 holds 25.
             EXPECT_EQ(pstate.button_keys[0], 1);
             EXPECT_EQ(pstate.button_keys[24], 25);
         }},
        {"gif_len\t20", 256, [] { EXPECT_EQ(pcart.gif_len, 20); }},
        {"tab_width3", 256, [] { EXPECT_EQ(prun.tab_width, 3); }},
        {"gif_len:20", 256, [] { EXPECT_EQ(pcart.gif_len, 16); }, false},
        {"gif_lenx 20", 256, [] { EXPECT_EQ(pcart.gif_len, 16); }, false},
        {"gif_scale abc", 256, [] { EXPECT_EQ(pcart.gif_scale, 3); }, false},
        {"gif_reset_mode 1", 256, [] { EXPECT_EQ(prun.gif_reset_mode, 0); }},
        {"shift_glyphs 0", 256, [] { EXPECT_EQ(app.shift_glyphs, 0); }},
        {"show_backup_messages 0", 256, [] { EXPECT_EQ(app.show_backup_messages, 0); }},
        {"enable_gpio 1", 256, [] { EXPECT_EQ(prun.enable_gpio, 1); }},
        {"flip_ampersand 1", 256, [] { EXPECT_EQ(app.flip_ampersand, 1); }},
        {"periodic_backups -3", 256, [] { EXPECT_EQ(app.periodic_backups, -3); }},
        {"root_path  /a//b\\c", 256, [] { EXPECT_STREQ(pcart.root_path, "/a/b/c/"); }},
        {"root_path=x\x01y", 256, [] { EXPECT_STREQ(pcart.root_path, "xy/"); }},
        {"root_path", 256, [] { EXPECT_STREQ(pcart.root_path, ""); }},
        {"cdata_path ", 256, [] { EXPECT_STREQ(prun.cdata_path, ""); }},
        {"cdata_path /d", 256, [] { EXPECT_STREQ(prun.cdata_path, "/d/"); }},
        {"unknown_key 5", 256, [] { EXPECT_EQ(pcart.gif_len, 16); }, false},
        {"bbs_address https://bbs.example.org:8443", 256,
         [] { EXPECT_STREQ(get_bbs_address(), BBS_ADDRESS); }, false},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line);
        reset_settings(c.sound_volume);
        // Every key slot is filled with 9 so that a slot the line did not write can be seen.
        for (int &k : pstate.button_keys)
            k = 9;
        // root_path starts as "old/" so lines about other keys show it kept; lines about root_path
        // start from empty, so what is checked is only what the line wrote.
        std::strcpy(pcart.root_path, "old/");
        if (std::strncmp(c.line, "root_path", 9) == 0)
            pcart.root_path[0] = 0;
        // voleta_load_config returns 1 for a line it understood and 0 otherwise.
        EXPECT_EQ(voleta_load_config(c.line), c.understood ? 1 : 0);
        c.check();
    }
}

std::string saved_text()
{
    // A growing buffer starting at size 0; its bytes are copied out before the buffer is
    // destroyed, and the save must return 0.
    KeshStream *s = kesh_create_buffer(0);
    EXPECT_EQ(voleta_save_config(s), 0);
    std::string text((const char *)s->data, (size_t)s->size);
    kesh_destroy_buffer(s);
    return text;
}

// The whole application block, byte for byte, with the defaults.
TEST(SaveConfig, WritesTheApplicationBlock)
{
    // The paths are fixed so that the saved block matches the fixture whatever folder the test
    // runs in.
    reset_settings();
    std::strcpy(pcart.root_path, "/home/u/carts/");
    std::strcpy(prun.cdata_path, "/home/u/cdata/");
    std::string expect = read_file(PLAYER_FIXTURES "/app_config_defaults.txt");
    // The ARM builds also save the GPIO switch.
    if (BUILD_ARM)
        expect.insert(expect.find("// hide mouse cursor"),
                      "// 0 off 1 on: allow access to hardware GPIO at 0x5f80..0x5fff (might need "
                      "to sudo voleta)\nenable_gpio 0\n\n");
    EXPECT_EQ(saved_text(), expect);
}

// Every saved key reads back to the value it was written with; what is
// written only when set, or never read, behaves so.
TEST(SaveConfig, ReadsBackWhatItWrites)
{
    // Every saved field gets a value other than its default, so a key that is not read back would
    // show up in the comparisons below.
    reset_settings();
    prun.volume = 77;
    pstate.joystick_index = 2;
    pstate.merge_joysticks = 3;
    for (int i = 0; i < 25; i++)
        pstate.button_keys[i] = 100 + i;
    app.live_notes = 1;
    app.cursor_snap = 1;
    prun.gui_theme = 2;
    pcart.screenshot_scale = 5;
    pcart.gif_scale = 6;
    pcart.gif_len = 30;
    prun.gif_reset_mode = 1;
    prun.host_framerate_control = 2;
    prun.vantry_filter = 1;
    prun.tab_width = 4;
    prun.draw_tabs = 1;
    app.record_activity_log = 0;
    app.allow_function_keys = 0;
    app.check_for_cart_updates = 0;
    app.flip_ampersand = 1;
    app.auto_hide_mouse_cursor = 9;
    app.aggressive_backups = 1;
    app.periodic_backups = 7;
    app.transform_screen = 133;
    app.gfx_grid_lines = 16;
    pcart.capture_timestamps = 1;
    std::strcpy(pcart.root_path, "/r/");
    std::strcpy(prun.cdata_path, "/c/");
    // Whole copies of the structs let the byte comparison cover every field, including those this
    // test never sets.
    VoletaApp written = app;
    VoletaCartState written_cart = pcart;
    VoletaRun written_run = prun;
    std::vector<int32_t> written_keys(pstate.button_keys, pstate.button_keys + 25);
    int32_t written_index = pstate.joystick_index, written_merge = pstate.merge_joysticks;
    std::string text = saved_text();
    // flip_ampersand is written only when it is set, so a 1 here is the case that puts it in the
    // text.
    EXPECT_NE(text.find("flip_ampersand 1\n\n"), std::string::npos);

    // The reload starts from defaults with the framework volume at 0, so the saved volume line has
    // to restore the run's volume by itself.
    reset_settings(0);
    size_t start = 0;
    // Each newline-ended line is fed alone, comment and blank lines included, the way config.txt
    // is read.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        voleta_load_config(text.substr(start, end - start).c_str());
    EXPECT_EQ(prun.gif_reset_mode, 0);  // written, never read
    prun.gif_reset_mode = written_run.gif_reset_mode;
    // shift_glyphs is restored from the written copy before the byte comparison, so it does not
    // take part in the round trip.
    app.shift_glyphs = written.shift_glyphs;
    EXPECT_EQ(std::memcmp(&app, &written, sizeof app), 0);
    EXPECT_EQ(std::memcmp(&pcart, &written_cart, sizeof pcart), 0);
    EXPECT_EQ(std::memcmp(&prun, &written_run, sizeof prun), 0);
    EXPECT_EQ(std::vector<int32_t>(pstate.button_keys, pstate.button_keys + 25), written_keys);
    EXPECT_EQ(pstate.joystick_index, written_index);
    EXPECT_EQ(pstate.merge_joysticks, written_merge);
    EXPECT_STREQ(pcart.root_path, "/r/");
    EXPECT_STREQ(prun.cdata_path, "/c/");

    // With defaults again, flip_ampersand is 0 and left out of the text, and no bbs_address line
    // is ever written.
    reset_settings();
    EXPECT_EQ(saved_text().find("flip_ampersand"), std::string::npos);
    EXPECT_EQ(saved_text().find("bbs_address"), std::string::npos);
}

}  // namespace
