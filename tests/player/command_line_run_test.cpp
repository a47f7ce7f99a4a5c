// Command lines through the built player: the framework's option walk (names
// matched by prefix, a word that matches nothing leaving the pending option
// as it was) and the player's (exact words, an unknown word's value
// skipped, anything after -export its value) decide every line, seen in
// the config.txt written at exit and in the run. A word neither knows gets
// one line on standard error and changes nothing else. Error reports of -x
// on both streams.
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The cart of every line: it says it ran, and ends a run that booted.
const char *const CART_CODE = "printh(\"cart ran\")\nextcmd(\"shutdown\")\n";

struct LineCase {
    const char *name;
    // Words split at blanks; CART, HOME and DESK stand for the case's cart,
    // per-user folder and desktop folder, FOLDERS for "-home HOME -desktop DESK".
    std::string args;
    std::string config_before;  // written as HOME/config.txt when not empty
    int status;
    bool ran = true;          // the cart printed its line
    std::string errors = "";  // standard error, whole
    // Values of the config.txt written at exit: in HOME, or in the default
    // per-user folder under $HOME when the line gives no folder.
    std::vector<std::pair<std::string, std::string>> saved = {};
    bool default_folder = false;
    std::string code = CART_CODE;
    std::string output_has = "", output_lacks = "";  // texts of standard output
    std::string made = "";  // a file the run writes, under the temporary folder
};

struct LineRun {
    CommandRun run;
    std::string errors, folder;  // the per-user folder the run used
};

LineRun run_line(const TempFolder &tmp, const LineCase &c)
{
    std::string home = tmp / "home";
    fs::create_directory(tmp / "user");
    write_file(tmp / "cart.vt", "voleta cartridge\nversion 42\n__lua__\n" + c.code);
    if (!c.config_before.empty()) {
        fs::create_directories(home);
        write_file(home + "/config.txt", c.config_before);
    }
    std::string line = "cd " + shell_arg(tmp.path()) + " && HOME=" + shell_arg(tmp / "user") +
                       " ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                       "timeout 240 " + program_words(VOLETA_PROGRAM);
    std::istringstream words(c.args);
    for (std::string a; words >> a;) {
        if (a == "FOLDERS")
            line += " -home " + shell_arg(home) + " -desktop " + shell_arg(tmp / "desktop");
        else
            line += " " + shell_arg(a == "CART" ? tmp / "cart.vt" : a == "HOME" ? home : a);
    }
    CommandRun run = run_command(line + " 2> " + shell_arg(tmp / "errors.txt"));
    std::string folder = c.default_folder ? tmp / "user/.harrowmint/voleta" : home;
    return {run, read_file(tmp / "errors.txt"), folder};
}

void check_line(const LineCase &c)
{
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    LineRun r = run_line(tmp, c);
    EXPECT_EQ(r.run.status, c.status) << r.errors << r.run.output;
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(r.run.output.find("cart ran") != std::string::npos, c.ran) << r.run.output;
    if (!c.output_has.empty()) {
        EXPECT_NE(r.run.output.find(c.output_has), std::string::npos) << r.run.output;
    }
    if (!c.output_lacks.empty()) {
        EXPECT_EQ(r.run.output.find(c.output_lacks), std::string::npos) << r.run.output;
    }
    if (!c.made.empty()) {
        EXPECT_TRUE(fs::exists(tmp / c.made)) << c.made;
    }
    if (c.saved.empty())
        return;
    std::map<std::string, std::string> values = config_values(read_file(r.folder + "/config.txt"));
    for (const auto &[key, value] : c.saved)
        EXPECT_EQ(values[key], value) << key;
    // The folder the line did not choose stays untouched.
    EXPECT_TRUE(folder_tree(c.default_folder ? tmp / "home" : tmp / "user").empty());
}

TEST(CommandLineRun, FrameworkOptionsByPrefix)
{
    const std::string MAP_DISPLAY = "printh(\"cart ran\") poke(0x5f36, 1) _map_display(1)\n";
    const LineCase cases[] = {
        {"-scancodesx as the first word starts the player", "-scancodesx -x CART FOLDERS", "", 0,
         true, "ignoring unknown option -scancodesx\n"},
        {"-scancodes as a later word starts the player", "-x CART -scancodes FOLDERS", "", 0, true,
         "ignoring unknown option -scancodes\n"},
        {"-soundx 100 sets the sound volume", "-x CART FOLDERS -soundx 100", "", 0, true, "",
         {{"sound_volume", "100"}}},
        // The framework's display index is not saved and means nothing
        // headless; the player's two displays across let the cart map one.
        {"-displays_x 2 is the display index and two displays across",
         "-x CART FOLDERS -displays_x 2", "", 0, true, "", {}, false, MAP_DISPLAY, "",
         "deprecated"},
        {"one display across: mapping one is deprecated", "-x CART FOLDERS", "", 0, true, "", {},
         false, MAP_DISPLAY, "_map_display has been deprecated"},
        {"-width -foo 300: the width stays pending", "-x CART FOLDERS -width -foo 300", "", 0, true,
         "ignoring unknown option -foo\n", {{"window_size", "300 0"}}},
        {"-window_x -1 5: -1 is a word, 5 the value", "-x CART FOLDERS -window_x -1 5", "", 0, true,
         "ignoring unknown option -1\n", {{"window_position", "5 -1"}}},
        // The download time-out, the pre-blit scale and the draw rectangle
        // are neither saved nor used by a headless run: the run goes on.
        {"-timeout 0", "-x CART FOLDERS -timeout 0", "", 0, true, ""},
        {"-timeout 500", "-x CART FOLDERS -timeout 500", "", 0, true, ""},
        {"-preblit_scale 12", "-x CART FOLDERS -preblit_scale 12", "", 0, true, ""},
        {"-preblit_scale -3: -3 is a word, not a value", "-x CART FOLDERS -preblit_scale -3", "", 0,
         true, "ignoring unknown option -3\n"},
        {"-draw_rect 10,20", "-x CART FOLDERS -draw_rect 10,20", "", 0, true, ""},
        {"-headless 5: the flag takes no value", "-x CART FOLDERS -width 640 -headless 5", "", 0,
         true, "", {{"window_size", "640 0"}}},
        {"a value option as the last word", "-x CART FOLDERS -width", "", 0, true, "",
         {{"window_size", "0 0"}}},
        {"| ends the walk", "-x CART FOLDERS -width 100 | -width 300 -hoem", "", 0, true, "",
         {{"window_size", "100 0"}}},
        {"> ends the walk", "-x CART FOLDERS >out -width 300", "", 0, true, "",
         {{"window_size", "0 0"}}},
    };
    for (const LineCase &c : cases)
        check_line(c);
}

TEST(CommandLineRun, PlayerOptionsByWholeWord)
{
    std::string seven_eight = "7 8";
    for (int i = 0; i < 23; i++)
        seven_eight += " 0";
    const LineCase cases[] = {
        {"volume 100 in config.txt, the sound on", "-x CART FOLDERS", "volume 100\n", 0, true, "",
         {{"volume", "100"}, {"sound_volume", "100"}}},
        {"volume 100 in config.txt, the sound off", "-x CART FOLDERS",
         "sound_volume 0\nvolume 100\n", 0, true, "", {{"volume", "100"}, {"sound_volume", "0"}}},
        {"content_filter 2", "-x CART FOLDERS", "content_filter 2\n", 0, true, "",
         {{"vantry_filter", "1"}}},
        {"content_filter 1", "-x CART FOLDERS", "vantry_filter 1\ncontent_filter 1\n", 0, true, "",
         {{"vantry_filter", "0"}}},
        {"button_keys with two numbers", "-x CART FOLDERS", "button_keys 7 8\n", 0, true, "",
         {{"button_keys", seven_eight}}},
        {"-export -x.wav: the word after -export is its value", "-export -x.wav CART FOLDERS", "",
         0, false, "", {}, false, CART_CODE, "wrote 1 file", "", "home/appdata/voleta/-x.wav"},
        {"-export -foo.wav: a value, so no unknown word", "-export -foo.wav CART FOLDERS", "", 0,
         false, "", {}, false, CART_CODE, "wrote 1 file", "", "home/appdata/voleta/-foo.wav"},
        // The cart runs at the end of the boot instead of the browser.
        {"-run after -kiosk", "-kiosk -run CART -headless FOLDERS", "", 0, true, ""},
        {"-volume 300", "-x CART FOLDERS -volume 300", "", 0, true, "", {{"volume", "256"}}},
        {"-volume -5: -5 is a word, the volume keeps its value",
         "-x CART FOLDERS -volume 50 -volume -5", "", 0, true, "ignoring unknown option -5\n",
         {{"volume", "50"}}},
        {"a value option as the last word", "-x CART FOLDERS -gif_len", "", 0, true, "",
         {{"gif_len", "16"}}},
        {"-gif_reset_mode 1 is saved", "-x CART FOLDERS -gif_reset_mode 1", "", 0, true, "",
         {{"gif_reset_mode", "1"}}},
        {"gif_reset_mode is not read back", "-x CART FOLDERS", "gif_reset_mode 1\n", 0, true, "",
         {{"gif_reset_mode", "0"}}},
    };
    for (const LineCase &c : cases)
        check_line(c);
}

// Words that no option takes: each gets its line, its value (the next word
// that is no option word) is skipped, and the run goes on as the walks
// decide. The player once refused such lines before reading anything.
TEST(CommandLineRun, UnknownWordsAreSkippedWithALine)
{
    const LineCase cases[] = {
        {"a typo of -home leaves the default folder", "-x CART -hoem HOME -desktop DESK", "", 0,
         true, "ignoring unknown option -hoem\n", {{"sessions", "1"}}, true},
        {"a word that begins with a framework name is that option",
         "-x CART -homedir HOME -desktop DESK", "", 0, true, "", {{"sessions", "1"}}},
        {"-home as the last word", "-x CART -desktop DESK -home", "", 0, true, "",
         {{"sessions", "1"}}, true},
        {"a value option before an option word", "-x CART -desktop DESK -volume -home HOME", "", 0,
         true, "", {{"volume", "256"}}},
        // --run's value is the cart: -x then has none.
        {"a double-dash word skips the cart", "--run CART -x FOLDERS", "", 1, false,
         "ignoring unknown option --run\ncould not load : is a folder\n", {}, false, CART_CODE,
         "could not load \n"},
        {"--help", "-x CART --help FOLDERS", "", 0, true, "ignoring unknown option --help\n"},
        {"-h", "-h -x CART FOLDERS", "", 0, true, "ignoring unknown option -h\n"},
        {"--version", "--version -x CART FOLDERS", "", 0, true,
         "ignoring unknown option --version\n"},
        {"-p takes no option word as its value", "-x CART FOLDERS -p -hoem w", "", 0, true,
         "ignoring unknown option -hoem\n", {}, false,
         "printh(\"cart ran [\"..stat(6)..\"]\")\n", "cart ran []\n"},
        {"a framework option's value is no cart", "-width 300 -x CART FOLDERS", "", 0, true, "",
         {{"window_size", "300 0"}}},
        // The board's address is no option, nor a key of config.txt: the
        // word's value is skipped, not taken as the cart.
        {"-bbs_address", "-x -bbs_address http://127.0.0.1:8080 CART FOLDERS", "", 0, true,
         "ignoring unknown option -bbs_address\n"},
        {"a bbs_address line is not understood", "-x CART FOLDERS",
         "bbs_address https://bbs.example.org\n", 0, true, "", {{"bbs_address", ""}}, false,
         CART_CODE, "", "", "home/config.txt.bak"},
    };
    for (const LineCase &c : cases)
        check_line(c);
}

// The cart name shows as it was given, in "RUNNING: " and in "could not
// load" on both streams, however long or odd. A name longer than a path
// loads nothing, not even the cart that its first 1023 characters name.
TEST(CommandLineRun, CartNamesShowAsGiven)
{
    const struct {
        const char *what;
        std::string name;    // CUT at its start: see below
        const char *reason;  // null: the cart runs
    } cases[] = {
        {"longer than any path", std::string(100000, 'a'), "path too long"},
        {"longer than a path, its cut the cart", "CUT/" + std::string(2000, 'y'), "path too long"},
        {"as long as a path can be", "CUT", nullptr},
        {"format characters", "%s%n%d.vt", "no such file"},
        {"blanks and other letters", " my cart \xc3\xb1.vt", "no such file"},
        {"a line break", "two\nlines.vt", "no such file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        ASSERT_TRUE(write_file(tmp / "cart.vt",
                               std::string("voleta cartridge\nversion 42\n__lua__\n") + CART_CODE));
        // CUT: the path of cart.vt padded with "./" (and one "/") to 1023
        // characters, the longest a path can be.
        std::string name = c.name;
        if (name.starts_with("CUT")) {
            std::string cut = tmp.path() + "/";
            while (cut.size() + 2 + 7 <= 1023)
                cut += "./";
            if (cut.size() + 7 < 1023)
                cut += "/";
            cut += "cart.vt";
            ASSERT_EQ(cut.size(), 1023u);
            name = cut + name.substr(3);
        }
        CommandRun run = run_command(
            "cd " + shell_arg(tmp.path()) +
            " && ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 240 " +
            program_words(VOLETA_PROGRAM) + " -x " + shell_arg(name) + " -home " +
            shell_arg(tmp / "home") + " -desktop " + shell_arg(tmp / "desktop") + " 2> " +
            shell_arg(tmp / "errors.txt"));
        std::string errors = read_file(tmp / "errors.txt");
        EXPECT_TRUE(run.output.starts_with("RUNNING: " + name + "\n")) << run.output.substr(0, 200);
        if (!c.reason) {
            EXPECT_EQ(run.status, 0) << errors.substr(0, 200);
            EXPECT_NE(run.output.find("cart ran\n"), std::string::npos);
            EXPECT_EQ(errors, "");
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.output.ends_with("\ncould not load " + name + "\n"))
            << run.output.substr(0, 200);
        EXPECT_EQ(run.output.find("cart ran"), std::string::npos);
        EXPECT_EQ(errors, "could not load " + name + ": " + c.reason + "\n");
    }
}

// A command-line run without its cart loads the empty name, the current
// folder, and fails as a cart that does not load does.
TEST(CommandLineRun, CommandLineRunsWithoutACart)
{
    const std::string NO_CART = "could not load : is a folder\n";
    const LineCase cases[] = {
        {"-x", "-x FOLDERS", "", 1, false, NO_CART, {}, false, CART_CODE, "could not load \n"},
        {"-exec last", "FOLDERS -exec", "", 1, false, NO_CART, {}, false, CART_CODE,
         "could not load \n"},
        {"-export", "-export sound.wav FOLDERS", "", 1, false, NO_CART, {}, false, CART_CODE,
         "could not load \n"},
    };
    for (const LineCase &c : cases)
        check_line(c);
}

// -export as the last word has no value: no export and no headless run; the
// player boots in its window and plays the cart -run names.
TEST(CommandLineRun, ExportWithoutItsValueIsNoCommandLineRun)
{
    TempFolder tmp;
    LineCase c = {"-export last", "-run CART FOLDERS -windowed 1 -export", "", 0};
    LineRun r = run_line(tmp, c);
    EXPECT_EQ(r.run.status, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    EXPECT_NE(r.run.output.find("cart ran"), std::string::npos) << r.run.output;
    std::string log = read_file(tmp / "home/log.txt");
    EXPECT_EQ(log.find("running in headless mode"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(tmp / "home/appdata"));
}

// Under -x the report stays on standard output, and standard error gets it
// whole too; a program stopped for want of memory says so on both.
TEST(CommandLineRun, HeadlessErrorReportsReachBothStreams)
{
    struct Case {
        const char *name;
        std::string code, report;
    };
    const Case cases[] = {
        {"a syntax error", "if x then\n", "syntax error\nunclosed if at line 1 (tab 0)\n\n"},
        {"a runtime error", "x = nil .. \"a\"\n",
         "runtime error line 1 tab 0\nx = nil .. \"a\"\nattempt to concatenate a nil value\n"
         "at line 1 (tab 0)\n"},
        {"out of memory", "t = {} i = 0\nwhile true do i += 1 t[i] = {i, i, i, i, i, i, i, i} end\n",
         "out of memory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        ASSERT_TRUE(write_file(tmp / "cart.vt", "voleta cartridge\nversion 42\n__lua__\n" + c.code));
        CommandRun run = run_command("ASAN_OPTIONS=exitcode=86 " + program_words(VOLETA_PROGRAM) +
                                     " -x " + shell_arg(tmp / "cart.vt") + " -home " +
                                     shell_arg(tmp / "home") + " 2> " + shell_arg(tmp / "errors.txt"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(read_file(tmp / "errors.txt"), c.report);
        EXPECT_NE(run.output.find(c.report), std::string::npos) << run.output;
    }
}

}  // namespace
