// The shell commands as cart functions, called in-process: every line they
// print with its colour, their results and what they leave on disk, with
// a cart running or not and in a headless run or not.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cart/compress.h"
#include "cart/forum_code.h"
#include "cart/state.h"
#include "cart/tokens.h"
#include "console/console_print.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/fetch.h"
#include "framework/platform/p_common.h"
#include "record/cart.h"
#include "record/disk.h"
#include "runtime/command_line.h"
#include "runtime/shell.h"
#include "runtime/state.h"
#include "tests/runtime/api_fixture.h"
#include "tests/support/temp_folder.h"

#include <SDL.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Filled by the print observer that SetUp installs, with one "colour text" entry per printed line.
std::vector<std::string> lines;

// Each test gets home and carts folders inside a temporary folder, captures every console print,
// clears the shell services, and starts windowed with no cart running.
class Shell : public ApiTest {
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        fs::create_directories(tmp / "home/carts");
        fs::create_directories(tmp / "home/backup");
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/",
                      (tmp / "home").c_str());
        std::snprintf(pcart.root_path, sizeof pcart.root_path, "%s/",
                      (tmp / "home/carts").c_str());
        lines.clear();
        // The leading number of each captured line is the print colour.
        voleta_print_observer = [](const char *text, int colour) {
            lines.push_back(std::to_string(colour) + " " + text);
        };
        shell_services = {};
        pstate.cart_running = 0;
        pstate.headless_run = 0;
    }
    void TearDown() override
    {
        voleta_print_observer = nullptr;
        shell_services = {};
        cconfig.home_path[0] = 0;
        ApiTest::TearDown();
    }
    // Runs code and gives its printed lines, one "colour text" per line.
    std::string call(const char *code, std::string *result = nullptr)
    {
        lines.clear();
        // exec gives back the code's returned value as text, which is empty when nothing is
        // returned, as the expected results show.
        std::string r = exec(code);
        if (result)
            *result = r;
        std::string out;
        for (auto &l : lines)
            out += l + "\n";
        return out;
    }
    TempFolder tmp;
};

// Counts the calls made into the fake services the tests install.
int services_called;

TEST_F(Shell, GuardedCommandsDoNothingForAWindowedRunningCart)
{
    shell_services.install_demo_carts = [] { services_called++; };
    shell_services.save_vantry_favourites = [] { return ++services_called, 0; };
    shell_services.install_preloaded_bbs_carts = [] { services_called++; };
    shell_services.reload_favourites = [] { services_called++; };
    shell_services.keyconfig_init = [] { services_called++; };
    services_called = 0;
    // A windowed run with a cart running: every command below must print nothing, return nothing,
    // call no service, request no action and leave the folders as they were.
    pstate.cart_running = 1;
    auto before = folder_tree(tmp.path());
    const char *calls[] = {
        "return cd()",        "return cd('/')",         "return folder('nope')",
        "return ls()",        "return dir('*')",        "return mkdir('x')",
        "return mkdir()",     "return info()",          "return help()",
        "return help(5)",     "return backup()",        "return reboot()",
        "return shutdown()",  "return exit()",          "return install_demos()",
        "return install_games()", "return keyconfig()", "return vantry()",
        "return export()",    "return import()",
    };
    for (const char *code : calls) {
        SCOPED_TRACE(code);
        std::string result;
        EXPECT_EQ(call(code, &result), "");
        EXPECT_EQ(result, "");
    }
    EXPECT_EQ(services_called, 0);
    EXPECT_EQ(kesh_quit, 0);
    EXPECT_EQ(prun.pending_action, ACTION_NONE);
    EXPECT_EQ(prun.sub_mode, SUB_MODE_NONE);
    EXPECT_EQ(folder_tree(tmp.path()), before);
    // save has its own refusal.
    EXPECT_EQ(call("return save('x')"), "6 can not save while running\n");
    EXPECT_EQ(folder_tree(tmp.path()), before);
}

TEST_F(Shell, CommandsWithoutARunningCart)
{
    // Each case pairs code with its expected printed lines and returned text. A 600-character
    // mkdir name returns 0 and prints nothing, a boolean name is ignored, and con is refused as an
    // illegal path.
    struct Case {
        std::string code;
        const char *printed;
        const char *result;
    } cases[] = {
        {"return cd()", "12 directory: /\n", ""},
        {"return cd('/')", "12 /\n", ""},
        {"return cd('nope')", "7 directory not found\n", ""},
        {"return mkdir()", "6 mkdir [name]\n", ""},
        {"return mkdir(true)", "", ""},
        {"return mkdir('" + std::string(600, 'a') + "')", "", "0"},
        {"return mkdir('con')", "6 mkdir failed: illegal path name\n", ""},
        {"return help(5)", "13 try: help <topic> instead. e.g.\n6 help gfx\n", ""},
        {"return folder('nope')",
         "14 useage: folder [location]\n6 locations:\n6 backups config bbs desktop\n", ""},
        {"return vantry()", "6 vantry is not available\n6 in this version.\n", ""},
        {"return install_games()", "14 installing games to /games/\n", ""},
        {"return export()", "", ""},
        {"return import()", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.substr(0, 40));
        std::string result;
        EXPECT_EQ(call(c.code.c_str(), &result), c.printed);
        EXPECT_EQ(result, c.result);
    }
    // None of the commands may leave anything in the carts folder, not even the refused mkdirs.
    EXPECT_EQ(folder_tree(tmp / "home/carts"), std::set<std::string>{});
}

TEST_F(Shell, CdMovesWithinTheRoot)
{
    // cd prints the new directory from the root, while current_dir keeps it relative with a
    // trailing slash and is empty at the root.
    EXPECT_EQ(call("mkdir('a') mkdir('a/b') cd('a')"), "12 /a/\n");
    EXPECT_STREQ(pcart.current_dir, "a/");
    EXPECT_EQ(call("cd('b') cd()"), "12 /a/b/\n12 directory: /a/b/\n");
    EXPECT_EQ(call("cd('../..')"), "12 /\n");
    EXPECT_STREQ(pcart.current_dir, "");
    EXPECT_EQ(call("cd('/a/b/') cd('/')"), "12 /a/b/\n12 /\n");
    // Climbing above the root fails, and a 511-character name is looked up and not found; at 512
    // characters cd prints nothing and stays where it is.
    EXPECT_EQ(call(("cd('..') cd('a/../..') cd('" + std::string(511, 'a') + "')").c_str()),
              "7 cd: failed\n7 cd: failed\n7 directory not found\n");
    EXPECT_EQ(call(("cd('" + std::string(512, 'a') + "')").c_str()), "");
    EXPECT_STREQ(pcart.current_dir, "");
}

TEST_F(Shell, FolderStartsTheOpenerWithOneArgumentAndReapsIt)
{
    fs::create_directories(tmp / "bin");
    // A fake xdg-open, placed first on PATH, writes each argument in brackets on its own line,
    // then renames the file so that the test never reads it half written.
    write_file(tmp / "bin/xdg-open", "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > \"$OPENED.tmp\"\n"
                                     "mv \"$OPENED.tmp\" \"$OPENED\"\n");
    fs::permissions(tmp / "bin/xdg-open", fs::perms::owner_all);
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (tmp / "bin:" + path).c_str(), 1);
    setenv("OPENED", (tmp / "opened").c_str(), 1);
    // The folder name holds shell syntax and quotes; it must reach the opener as one untouched
    // argument, and no pwned file may appear.
    std::string name = "a$(touch pwned) \"q\"";
    EXPECT_EQ(call(("mkdir('" + name + "') cd('" + name + "') folder()").c_str()),
              "12 /" + name + "/\n");
    for (int i = 0; i < 200 && !fs::exists(tmp / "opened"); i++)
        kesh_delay(10);
    EXPECT_EQ(read_file(tmp / "opened"), "[" + tmp / "home/carts/" + name + "]\n");
    int running = 1;
    // kesh_reap_launched gives the number of launched children still running; once that is 0,
    // waitpid failing with ECHILD confirms that none was left unreaped.
    for (int i = 0; i < 200 && (running = kesh_reap_launched()) > 0; i++)
        kesh_delay(10);
    EXPECT_EQ(running, 0);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(fs::exists(tmp / "pwned"));
    EXPECT_FALSE(fs::exists(tmp / ("home/carts/" + name + "/pwned")));
    // PATH is put back and OPENED removed so that later tests see the environment as it was.
    setenv("PATH", path.c_str(), 1);
    unsetenv("OPENED");
}

TEST_F(Shell, HelpWithoutATopicListsTheCommands)
{
    std::string out = call("help()");
    // The list starts with a blank line, the commands heading and another blank line, and has 20
    // lines in all.
    EXPECT_EQ(out.substr(0, 18), "6 \n12 commands\n6 \n");
    EXPECT_NE(out.find("6 load <filename>  save <filename>\n"), std::string::npos);
    EXPECT_NE(out.find("14 vantry     to explore cartridges\n"), std::string::npos);
    EXPECT_NE(out.find("12 gfx data audio system math lua\n"), std::string::npos);
    EXPECT_NE(out.find("6 ctrl-m/-/+ to adjust volume \n6 \n"), std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 20);
}

TEST_F(Shell, SaveAsksBeforeOverwritingAndThenOverwrites)
{
    // save adds .vt and records the full path as the cart file. A second save of the same name
    // only asks and leaves the file's time unchanged; saving again after the question overwrites
    // and clears the flag.
    EXPECT_EQ(call("save('a')"), "6 saved a.vt\n");
    EXPECT_TRUE(fs::exists(tmp / "home/carts/a.vt"));
    EXPECT_EQ(std::string(pcart.cart_file), tmp / "home/carts/a.vt");
    auto written = fs::last_write_time(tmp / "home/carts/a.vt");
    EXPECT_EQ(call("save('a')"), "6 file already exists\n14 overwrite? [y/n]\n");
    EXPECT_EQ(prun.save_overwrite_asked, 1);
    EXPECT_EQ(fs::last_write_time(tmp / "home/carts/a.vt"), written);
    EXPECT_EQ(call("save('a')"), "6 saved a.vt\n");
    EXPECT_EQ(prun.save_overwrite_asked, 0);
    // A headless run does not ask.
    pstate.headless_run = 1;
    EXPECT_EQ(call("save('a')"), "6 saved a.vt\n");
}

TEST_F(Shell, SaveRefusesNamesOutsideTheRootAndIllegalOnes)
{
    // Each name gets the same three lines: a leading dash, a colon, paths out of the root, a
    // device name and wildcards.
    const char *names[] = {"-x", "a:b", "..", "/", "a/../..", "/..", "con", "x?", "b*"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        std::string code = std::string("save('") + name + "')";
        EXPECT_EQ(call(code.c_str()), "9 * save failed *\n14 illegal filename:\n6 " +
                                          std::string(name) + "\n");
    }
    // A name that is too long gets its own message, and none of these attempts leaves a file
    // behind.
    EXPECT_EQ(call(("save('" + std::string(600, 'a') + "')").c_str()), "6 filename too long\n");
    EXPECT_EQ(folder_tree(tmp.path()), (std::set<std::string>{"home", "home/backup", "home/carts"}));
    // ".." inside a longer name stays inside the root.
    EXPECT_EQ(call("save('../x')"), "6 saved x.vt\n");
    EXPECT_TRUE(fs::exists(tmp / "home/carts/x.vt"));
}

TEST_F(Shell, LsSetsTheFilterAndStartsTheListing)
{
    write_file(tmp / "home/carts/one.vt", "");
    // The heading is the listing's first line; the update prints the rest.
    EXPECT_EQ(call("ls('*')"), "12 directory: /*\n");
    EXPECT_STREQ(prun.listing_filter, "*");
    // ls leaves 17 lines to show and stores the filter for the update that prints the listing;
    // voleta_close_listing ends it before the next call.
    EXPECT_EQ(prun.listing_lines_left, 17);
    voleta_close_listing();
    EXPECT_EQ(call("ls('')"), "12 directory: /\n");
    EXPECT_STREQ(prun.listing_filter, "");
    voleta_close_listing();
    // A running cart gets nothing, even headless.
    pstate.cart_running = 1;
    pstate.headless_run = 1;
    prun.listing_lines_left = 3;
    std::strcpy(prun.listing_filter, "*");
    EXPECT_EQ(call("ls('*')"), "");
    // Even when it prints nothing, ls resets the listing: 17 lines left, an empty filter and no
    // listing state.
    EXPECT_EQ(prun.listing_lines_left, 17);
    EXPECT_STREQ(prun.listing_filter, "");
    EXPECT_EQ(prun.listing_state, LISTING_NONE);
}

// The three size lines of info for a code text, as the counters give them.
std::string size_lines(const std::string &code)
{
    std::vector<uint8_t> packed(COMPRESS_MINI_OUT_SIZE);
    int tokens = count_tokens(code.c_str());
    int chars = (int)code.size();
    int compressed = compress_mini(code.c_str(), packed.data(), chars);
    char out[256];
    // Each count is colour 6 within its limit and 9 past it: tokens up to 8192, characters up to
    // 65535 and compressed bytes up to 15616.
    std::snprintf(out, sizeof out,
                  "%d tokens:     %5d /  8192\n%d chars:      %5d / 65535\n"
                  "%d compressed: %5d / 15616\n",
                  tokens <= 8192 ? 6 : 9, tokens, chars < 65536 ? 6 : 9, chars,
                  compressed < 15617 ? 6 : 9, compressed);
    return out;
}

// Text that barely compresses: n characters from a fixed generator.
std::string noise(size_t n)
{
    std::string s;
    // The fixed seed and the linear congruential step give the same letters on every run, spread
    // widely enough to barely compress.
    uint32_t x = 12345;
    while (s.size() < n) {
        x = x * 1103515245 + 12345;
        s += (char)('a' + (x >> 16) % 26);
    }
    return s;
}

TEST_F(Shell, InfoCountsTheFlattenedCode)
{
    std::snprintf(pcart.cart_file, sizeof pcart.cart_file, "%s", (tmp / "home/carts/game").c_str());
    std::vector<std::string> codes;
    // n copies of "x " are meant to sit at the token limit for 8192 and just past it for 8193.
    auto tokens = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += "x ";
        return s;
    };
    codes.push_back(tokens(8192));
    codes.push_back(tokens(8193));
    codes.push_back("--" + std::string(65533, 'a'));  // 65535 characters
    codes.push_back("--" + std::string(65534, 'a'));  // 65536
    // Around the compressed limit: the longest noise that packs into 15616.
    size_t lo = 1000, hi = 40000;
    std::vector<uint8_t> packed(COMPRESS_MINI_OUT_SIZE);
    while (lo + 1 < hi) {
        size_t mid = (lo + hi) / 2;
        std::string c = "s=\"" + noise(mid) + "\"";
        (compress_mini(c.c_str(), packed.data(), (int)c.size()) <= 15616 ? lo : hi) = mid;
    }
    codes.push_back("s=\"" + noise(lo) + "\"");
    codes.push_back("s=\"" + noise(hi) + "\"");
    for (const std::string &code : codes) {
        SCOPED_TRACE(code.size());
        // The terminator is copied too, because info reads the cart's code text directly.
        std::memcpy(pitem[0].cart->code, code.c_str(), code.size() + 1);
        EXPECT_EQ(call("info()"), "14 file: game.vt\n" + size_lines(code));
    }
    // The last code checked is the one built from hi, which is past the compressed limit, so its
    // line shows colour 9.
    std::string last = call("info()");
    EXPECT_NE(last.find("9 compressed"), std::string::npos);
    // With an include line, info prints the file line but no counts.
    std::strcpy(pitem[0].cart->code, "#include other.lua\nprint(1)\n");
    EXPECT_EQ(call("info()").substr(0, 17), "14 file: game.vt\n");
    EXPECT_EQ(call("info()").find("tokens"), std::string::npos);
}

TEST_F(Shell, BackupSaysWhetherItWroteTheFile)
{
    std::snprintf(pcart.cart_file, sizeof pcart.cart_file, "%s", (tmp / "home/carts/b.vt").c_str());
    // The backup is one file in home/backup whose name ends in _b.vt.
    EXPECT_EQ(call("backup()"), "6 backed up b.vt\n");
    auto backups = folder_tree(tmp / "home/backup");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups.begin()->substr(backups.begin()->size() - 5), "_b.vt");
    // A backup folder that is a file: nothing can be written.
    fs::remove_all(tmp / "home/backup");
    write_file(tmp / "home/backup", "");
    EXPECT_EQ(call("backup()"), "8 backup failed\n");
}

// install_games: its line, then the favourites saved, the carts installed
// and the favourites read again, in that order; a refused save stops none
// of the later steps. Headless while a cart runs, as under -x.
TEST_F(Shell, InstallGamesStepsInOrder)
{
    for (int saved : {0, 1}) {
        SCOPED_TRACE(saved);
        // Static so that the service lambda, which captures nothing, can still read this pass's
        // value.
        static int save_result;
        save_result = saved;
        shell_services.save_vantry_favourites = [] {
            lines.push_back("save_vantry_favourites");
            return save_result;
        };
        shell_services.install_preloaded_bbs_carts = [] {
            lines.push_back("install_preloaded_bbs_carts");
        };
        shell_services.reload_favourites = [] { lines.push_back("reload_favourites"); };
        pstate.headless_run = 1;
        pstate.cart_running = 1;
        // The service names land in lines between the printed lines, so their order can be
        // checked; a refused save (0) still lets the later steps run.
        EXPECT_EQ(call("install_games()"),
                  "14 installing games to /games/\nsave_vantry_favourites\n"
                  "install_preloaded_bbs_carts\nreload_favourites\n");
    }
}

TEST_F(Shell, MachineEndsAndTheKeyConfiguration)
{
    services_called = 0;
    shell_services.keyconfig_init = [] { services_called++; };
    call("keyconfig()");
    EXPECT_EQ(services_called, 1);
    EXPECT_EQ(prun.sub_mode, SUB_MODE_KEYCONFIG);
    // Windowed: reboot at the next update, the command-line run flag off.
    prun.run_flag = 1;
    call("reboot()");
    EXPECT_EQ(prun.pending_action, ACTION_REBOOT);
    EXPECT_EQ(prun.run_flag, 0);
    EXPECT_EQ(kesh_quit, 0);
    // Headless: reboot quits like shutdown.
    prun.pending_action = ACTION_NONE;
    pstate.headless_run = 1;
    pstate.cart_running = 1;
    call("reboot()");
    EXPECT_EQ(prun.pending_action, ACTION_NONE);
    EXPECT_EQ(kesh_quit, 1);
    kesh_quit = 0;
    // exit quits the same way; kesh_quit is cleared after each quit so that later checks and tests
    // start from 0.
    call("exit()");
    EXPECT_EQ(kesh_quit, 1);
    kesh_quit = 0;
}

TEST_F(Shell, SaveToTheClipboard)
{
    // No video subsystem: nothing reaches the clipboard, and save says so.
    pstate.headless_run = 1;
    // Headless and with no label, the blank-label warning comes first; the .vt.png and its hex
    // copy are still written in home before the clipboard step fails.
    EXPECT_EQ(call("save('@clip')"),
              "9 warning: label is blank\n10 run cart and ctrl-7 to capture\n"
              "6 failed to save to clipboard\n");
    EXPECT_TRUE(fs::exists(tmp / "home/_clip.vt.png"));
    EXPECT_TRUE(fs::exists(tmp / "home/_clip.vt.png.hex"));
    // @url also fails for lack of a clipboard, but still reports its length against 2040.
    std::string url = call("save('@url')");
    EXPECT_EQ(url.substr(0, 26), "9 ** failed: no clipboard\n");
    EXPECT_NE(url.find(" / 2040 chars\n"), std::string::npos);
    // With the dummy video driver the host takes the text.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    // A label removes the warning, so only the success line prints; the clipboard then holds
    // exactly the hex file's text, inside [cart] tags.
    pitem[0].cart->label = kesh_create_bitmap(128, 128, 8);
    EXPECT_EQ(call("save('@clip.vt.png')"), "6 saved to clipboard\n");
    char *text = kesh_get_clipboard_text();
    EXPECT_EQ(std::string(text), read_file(tmp / "home/_clip.vt.png.hex"));
    EXPECT_EQ(std::string(text).substr(0, 6), "[cart]");
    EXPECT_EQ(std::string(text).substr(std::strlen(text) - 7), "[/cart]");
    // The clipboard text comes back as memory that the caller frees with kesh_free.
    kesh_free(text);
    // The hex text is the file's own bytes.
    ASSERT_EQ(convert_binary_file_to_hex((tmp / "home/_clip.vt.png").c_str(),
                                         (tmp / "again.hex").c_str()),
              0);
    EXPECT_EQ(read_file(tmp / "again.hex"), read_file(tmp / "home/_clip.vt.png.hex"));
    // Shut down again so that later tests run without video.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
