// The shell commands end to end: carts run headless (-x) as scripts that
// save, change and make folders, print and install; every path they make
// stays inside the carts folder, the opener gets one argument, and a
// windowed cart gets nothing.
#include "player/install.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string text_cart(const std::string &code)
{
    return "voleta cartridge // test\nversion 42\n__lua__\n" + code + "\n";
}

// The sanitizer's exit code is set to 86, so a sanitizer report shows as a status apart from 0 and
// 1. SDL's dummy video and audio drivers let each run go on without a display or a sound device.
const char *const DRIVERS = "ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ";

// Runs a cart file of the folder with -x and the folder's H and D; what it
// printed after the RUNNING line and its blank line.
CommandRun run_x(const TempFolder &tmp, const std::string &cart, const std::string &env = "")
{
    // The shell first moves into the folder, so a relative cart name like "script.vt" resolves
    // there. The extra environment words come before the program, and standard error is dropped,
    // so only standard output is compared.
    CommandRun run = run_command("cd " + shell_arg(tmp.path()) + " && " + env + " " + DRIVERS +
                                 program_words(VOLETA_PROGRAM) + " -x " + shell_arg(cart) + " -home " +
                                 shell_arg(tmp / "H") + " -desktop " + shell_arg(tmp / "D") +
                                 " 2>/dev/null");
    // The heading is taken off only when the output starts with it. Otherwise the output is left
    // whole, so a run that failed to start shows its text in the assertion.
    std::string head = "RUNNING: " + cart + "\n\n";
    if (run.output.compare(0, head.size(), head) == 0)
        run.output.erase(0, head.size());
    return run;
}

// Each call overwrites script.vt, so every run sees only its own code.
CommandRun run_script(const TempFolder &tmp, const std::string &code, const std::string &env = "")
{
    write_file(tmp / "script.vt", text_cart(code));
    return run_x(tmp, "script.vt", env);
}

// The entries of after that before lacks.
std::set<std::string> added(const std::set<std::string> &before, const std::set<std::string> &after)
{
    // This is a set difference; entries that after lost are not reported. For example, before {a,
    // c} and after {a, b} give {b}.
    std::set<std::string> out;
    for (auto &e : after)
        if (!before.count(e))
            out.insert(e);
    return out;
}

// The lines a run printed between printh("{{") and printh("}}").
std::string between_marks(const std::string &out)
{
    // The result is "?" when either mark is missing. Otherwise it is the text from just after
    // "{{\n" (three characters) up to the start of "}}\n". For example, "x{{\nab\n}}\n" has a=1
    // and b=7, so it gives substr(4, 3), which is "ab\n".
    size_t a = out.find("{{\n"), b = out.find("}}\n");
    return a == std::string::npos || b == std::string::npos ? "?" : out.substr(a + 3, b - a - 3);
}

// The heading and the titles install_games() prints for our data file.
std::string games_installed()
{
    // The loop starts at index 1 and stops at the first bbsc_lid entry whose first character is
    // zero, so entry 0 is never listed.
    std::string out = "installing games to /games/\n";
    for (int i = 1; bbsc_lid[i][0]; i++)
        out += std::string(game_name[i]) + "\n";
    return out;
}

// This is compared character for character, including the trailing space after "volume".
const char *const HELP_LINES =
    "\ncommands\n\nload <filename>  save <filename>\nrun (or ctrl-r)  resume\n"
    "shutdown         reboot\ninstall_demos    ls\ncd <dirname>     mkdir <dirname>\n"
    "cd ..      to go up a directory\nkeyconfig  to choose buttons\n"
    "vantry     to explore cartridges\n\nhelp <topic>\ngfx data audio system math lua\n\n"
    "press esc to toggle editor view\nalt+enter to toggle fullscreen\n"
    "alt+f4 or ctrl-q to fastquit\nctrl-m/-/+ to adjust volume \n\n";

// One script runs most shell commands in turn, and the test checks the whole printed sequence,
// apart from the parts that vary.
TEST(ShellRun, AScriptUsesTheCommands)
{
    TempFolder tmp;
    // This run's help('gfx') text is the reference for the same call inside the longer script
    // below.
    CommandRun gfx = run_script(tmp, "printh('{{') help('gfx') printh('}}')");
    EXPECT_EQ(gfx.output.find("topic not found"), std::string::npos);
    EXPECT_NE(gfx.output.find("gfx api functions"), std::string::npos) << gfx.output;

    CommandRun run = run_script(tmp,
                                "cd() mkdir('sub') cd('sub')\n"
                                "poke(0, 0x21) poke(0x1000, 0x43) poke(0x3200, 0x65)\n"
                                "save('out') info()\n"
                                "help() printh('{{') help('gfx') printh('}}') help(5)\n"
                                "backup() vantry() install_demos() install_games()\n"
                                "ls() export() import() keyconfig()\n"
                                "shutdown() printh('after')");
    EXPECT_EQ(run.status, 0);
    std::string out = run.output;
    EXPECT_EQ(between_marks(out), between_marks(gfx.output));
    size_t a = out.find("{{\n"), b = out.find("}}\n");
    ASSERT_NE(b, std::string::npos);
    out.erase(a, b + 3 - a);
    // The size figures of info() depend on the script's length. So they are taken from the output
    // itself, from "tokens:" up to help()'s "\ncommands" line, and only their limits are checked
    // separately.
    std::string code_lines =
        out.substr(out.find("tokens:"), out.find("\ncommands") - out.find("tokens:"));
    EXPECT_EQ(out, "directory: /\n/sub/\nsaved out.vt\nfile: out.vt\n" + code_lines + std::string(HELP_LINES) +
                       "try: help <topic> instead. e.g.\nhelp gfx\nbacked up out.vt\n"
                       "vantry is not available\nin this version.\n"
                       "installing demo carts to /demos/\nno demo carts in data.pod\n" +
                       games_installed());
    // Three size lines with the limits.
    EXPECT_NE(code_lines.find(" /  8192\nchars: "), std::string::npos) << code_lines;
    EXPECT_NE(code_lines.find(" / 65535\ncompressed: "), std::string::npos) << code_lines;
    EXPECT_NE(code_lines.find(" / 15616"), std::string::npos) << code_lines;

    // The saved cart holds the memory the script had poked.
    std::string saved = read_file(tmp / "H/carts/sub/out.vt");
    // Sprite memory is written low nibble first: byte 0 poked as 0x21 shows as "12", and the
    // untouched byte 1 shows as "00".
    EXPECT_NE(saved.find("__gfx__\n1200"), std::string::npos);
    // backup() made exactly one file. Only the end of its name, "_out.vt", is fixed.
    std::set<std::string> backups = folder_tree(tmp / "H/backup");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups.begin()->substr(backups.begin()->size() - 7), "_out.vt");
    // With no demo carts in the data file, install_demos() makes no folder.
    EXPECT_FALSE(fs::exists(tmp / "H/carts/demos"));
    EXPECT_EQ(folder_tree(tmp / "H/carts/games").size(), 7u);
}

// Whether text is well-formed UTF-8.
bool valid_utf8(const std::string &text)
{
    // n counts the continuation bytes the lead byte asks for. 0x00–0x7F takes none, 0xC2–0xDF one,
    // 0xE0–0xEF two and 0xF0–0xF4 three. Lead bytes 0x80–0xC1 and 0xF5 and above give -1 and are
    // rejected.
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = (unsigned char)text[i];
        int n = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : -1;
        // A sequence cut off by the end is rejected. For "\xE0\x80", i=0 and n=2, so 2 >= 2 and
        // the result is false.
        if (n < 0 || i + n >= text.size())
            return false;
        for (int k = 1; k <= n; k++)
            if (((unsigned char)text[i + k] & 0xC0) != 0x80)
                return false;
        i += n + 1;
    }
    return true;
}

// Help pages printed on a terminal are UTF-8: each title's glyph in the
// form printh gives it.
TEST(ShellRun, HelpPagesReadOnATerminal)
{
    TempFolder tmp;
    // The escape '\128' makes printh write character 128 in its terminal form. That first output
    // line is then looked for at the start of the spr page's title.
    CommandRun run = run_script(tmp, "printh('\\128') help('spr') help('glyphs')");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(valid_utf8(run.output)) << run.output;
    size_t end = run.output.find('\n');
    ASSERT_NE(end, std::string::npos);
    std::string glyph = run.output.substr(0, end);
    // More than one byte means the character was written as a multi-byte sequence, not as the raw
    // byte.
    EXPECT_GT(glyph.size(), 1u) << glyph;
    EXPECT_NE(run.output.find("\n" + glyph + " spr("), std::string::npos) << run.output;
}

// The same code runs twice. The first run finds 0x1000 empty, pokes four bytes and saves. The
// second run starts from the saved cart, finds the poke and prints the bytes back in decimal:
// 0x21, 0x43, 0x07 and 0x65 become 33 67 7 101.
TEST(ShellRun, SavedMemoryComesBack)
{
    TempFolder tmp;
    const char *code =
        "if peek(0x1000) == 0 then\n"
        "  poke(0, 0x21) poke(0x1000, 0x43) poke(0x2000, 0x07) poke(0x3200, 0x65) save('out')\n"
        "else\n"
        "  printh(peek(0)..' '..peek(0x1000)..' '..peek(0x2000)..' '..peek(0x3200))\n"
        "end";
    EXPECT_EQ(run_script(tmp, code).output, "saved out.vt\n");
    // The saved cart is copied next to script.vt because run_x opens carts relative to the
    // temporary folder.
    fs::copy_file(tmp / "H/carts/out.vt", tmp / "again.vt");
    EXPECT_EQ(run_x(tmp, "again.vt").output, "33 67 7 101\n");
    // save() without a name saves the loaded file's ".vt" variant beside it.
    write_file(tmp / "plain.lua", "poke(0x1000, 9) save()\n");
    CommandRun lua = run_x(tmp, "plain.lua");
    EXPECT_EQ(lua.status, 0);
    EXPECT_TRUE(fs::exists(tmp / "plain.lua.vt")) << lua.output;
}

TEST(ShellRun, PathsStayInsideTheCartsFolder)
{
    TempFolder tmp;
    // This first run makes the per-user folders and files, so the tree differences below hold only
    // what each case made.
    run_script(tmp, "");  // start-up's folders and files
    std::string t = tmp.path();
    // A folder outside the root whose path ends with the root's path.
    fs::create_directories(t + "/x" + t + "/H/carts");
    fs::create_directories(tmp / "home2");
    // From H/carts, "../.." reaches the temporary folder, and the rest leads down into the
    // look-alike folder made just above.
    std::string climb = "../../x" + t + "/H/carts";
    std::string illegal = "* save failed *\nillegal filename:\n";
    // files is relative to H/carts. env is added before the program for that case only.
    struct Case {
        std::string code;
        std::string printed;
        std::set<std::string> files;  // new under H/carts
        std::string env = "";
    } cases[] = {
        {"save('-x')", illegal + "-x\n", {}},
        {"save('a:b')", illegal + "a:b\n", {}},
        {"save('..')", illegal + "..\n", {}},
        {"save('/')", illegal + "/\n", {}},
        {"save('a/../..')", illegal + "a/../..\n", {}},
        {"save('" + std::string(600, 'a') + "')", "filename too long\n", {}},
        {"save('../x')", "saved x.vt\n", {"x.vt"}},
        {"mkdir('sub') save('sub/y')", "saved y.vt\n", {"sub", "sub/y.vt"}},
        {"cd('..')", "cd: failed\n", {}},
        {"cd('~')", "cd: failed\n", {}, "HOME=" + shell_arg(tmp / "home2")},
        {"cd('" + climb + "')", "cd: failed\n", {}},
        // ".." is dots alone, "CON" a device name: both refused.
        {"mkdir('..') mkdir('CON')", "mkdir failed: illegal path name\nmkdir failed: illegal path name\n", {}},
        {"mkdir('" + std::string(300, 'b') + "')", "mkdir failed: illegal path name\n", {}},
    };
    // For each case, the tree is taken before and after the run and the two are compared. The log
    // is left out of the comparison. The case's files are then removed, so the next case starts
    // from the same tree and can make "sub" again.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.substr(0, 60));
        std::set<std::string> before = folder_tree(t);
        CommandRun run = run_script(tmp, c.code, c.env);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.printed);
        std::set<std::string> expected;
        for (const std::string &f : c.files)
            expected.insert("H/carts/" + f);
        std::set<std::string> now = folder_tree(t);
        std::set<std::string> made = added(before, now);
        made.erase("H/log.txt");
        EXPECT_EQ(made, expected);
        for (const std::string &f : c.files)
            fs::remove_all(tmp / ("H/carts/" + f));
    }
}

TEST(ShellRun, TheOpenerGetsTheFolderAsOneArgument)
{
    TempFolder tmp;
    fs::create_directories(tmp / "bin");
    fs::create_directories(tmp / "opened");
    // Each start of the opener writes its arguments into a file of its own.
    write_file(tmp / "bin/xdg-open", "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > \"$OPENED/$$.tmp\"\n"
                                     "mv \"$OPENED/$$.tmp\" \"$OPENED/$$\"\n");
    // The stub must be executable for the player to start it as xdg-open.
    fs::permissions(tmp / "bin/xdg-open", fs::perms::owner_all);
    // Putting the stub's folder first on PATH makes it the xdg-open that is found.
    std::string env =
        "PATH=" + shell_arg(tmp / "bin") + ":\"$PATH\" OPENED=" + shell_arg(tmp / "opened");
    // The name holds a command substitution and double quotes. If the path ever went through a
    // shell, "touch pwned" would make a file, and the loop at the end looks for one.
    std::string name = "a$(touch pwned) \"q\"";
    CommandRun run = run_script(tmp,
                                "mkdir('" + name + "') cd('" + name + "') folder()\n"
                                "folder('backups')",
                                env);
    EXPECT_EQ(run.output, "/" + name + "/\n");
    std::multiset<std::string> opened;
    // The opener runs apart from the player, so the test polls up to 100 times, 0.05 s apart, for
    // two results. Files still named .tmp are skipped: the stub writes each result under that
    // name, then renames it, so only finished files are read.
    for (int i = 0; i < 100 && opened.size() < 2; i++) {
        opened.clear();
        for (auto &e : fs::directory_iterator(tmp / "opened"))
            if (e.path().extension() != ".tmp")
                opened.insert(read_file(e.path()));
        if (opened.size() < 2)
            run_command("sleep 0.05");
    }
    // Each opener start got its whole path as one bracketed argument. folder('backups') opens
    // H/backup.
    EXPECT_EQ(opened, (std::multiset<std::string>{"[" + tmp / "H/carts/" + name + "]\n",
                                                  "[" + tmp / "H/backup" + "]\n"}));
    EXPECT_TRUE(fs::is_directory(tmp / ("H/carts/" + name)));
    for (auto &e : fs::recursive_directory_iterator(tmp.path()))
        EXPECT_NE(e.path().filename(), "pwned");
}

TEST(ShellRun, AWindowedCartGetsNothing)
{
    TempFolder tmp;
    fs::create_directories(tmp / "bin");
    // Any opener call would create the OPENED file, which is checked below.
    write_file(tmp / "bin/xdg-open", "#!/bin/sh\necho \"$@\" >> \"$OPENED\"\n");
    fs::permissions(tmp / "bin/xdg-open", fs::perms::owner_all);
    write_file(tmp / "guard.vt",
               text_cart("cd('/') mkdir('made') folder() folder('backups') ls() dir() info()\n"
                         "help() help(5) backup() install_demos() install_games() keyconfig()\n"
                         "vantry() export() import() save('x') reboot() shutdown() exit()\n"
                         "printh('done')\n"
                         "function _update() end"));
    // Without set -m, a non-interactive shell starts background jobs with SIGINT ignored, and kill
    // -INT would not reach the player. The script waits up to 60 s for "done", gives the player
    // 0.5 s more, and sends the interrupt. It then waits up to 10 s for the player to end, sends
    // SIGKILL as a last resort, and prints the job's status.
    std::string script =
        "set -m\ncd " + shell_arg(tmp.path()) + "\nPATH=" + shell_arg(tmp / "bin") +
        ":\"$PATH\" OPENED=" + shell_arg(tmp / "opened") + " " + DRIVERS + program_words(VOLETA_PROGRAM) +
        " -run guard.vt -home H -desktop D -windowed 1 > out.txt 2> /dev/null &\n"
        "p=$!\n"
        "for i in $(seq 600); do grep -q done out.txt && break; sleep 0.1; done\n"
        "sleep 0.5\nkill -INT $p\n"
        "for i in $(seq 100); do kill -0 $p 2> /dev/null || break; sleep 0.1; done\n"
        "kill -KILL $p 2> /dev/null\nwait $p\necho $?\n";
    write_file(tmp / "run.sh", script);
    CommandRun run = run_command("bash " + shell_arg(tmp / "run.sh"));
    // The interrupt ends the run through its exit path: 128 + SIGINT.
    EXPECT_EQ(std::atoi(run.output.c_str()), 128 + SIGINT);
    // Only printh reached standard output; every shell command in the cart printed nothing.
    EXPECT_EQ(read_file(tmp / "out.txt"), "done\n");
    EXPECT_EQ(folder_tree(tmp / "H/carts"), std::set<std::string>{});
    EXPECT_EQ(folder_tree(tmp / "H/backup"), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(tmp / "opened"));
    EXPECT_FALSE(fs::exists(tmp / "x.vt"));
}

TEST(ShellRun, RebootShutdownAndExitEndAHeadlessRun)
{
    // Each call ends the run at once, so neither "after" nor any _update frame is printed. Every
    // call gets a fresh folder.
    for (const char *call : {"reboot()", "shutdown()", "exit()"}) {
        SCOPED_TRACE(call);
        TempFolder tmp;
        CommandRun run = run_script(tmp, std::string("printh('before') ") + call +
                                             " printh('after')\nfunction _update() printh('frame') end");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "before\n");
    }
}

TEST(ShellRun, NoClipboardInAHeadlessRun)
{
    TempFolder tmp;
    CommandRun run = run_script(tmp, "save('@clip') save('@url')");
    EXPECT_EQ(run.status, 0);
    // Everything before the url failure must be exactly the clipboard save's messages. If the line
    // is missing, substr takes the whole output, and the next check fails too.
    size_t url = run.output.find("** failed: no clipboard\n");
    EXPECT_EQ(run.output.substr(0, url),
              "warning: label is blank\nrun cart and ctrl-7 to capture\nfailed to save to clipboard\n");
    EXPECT_NE(url, std::string::npos);
    EXPECT_NE(run.output.find(" / 2040 chars\n"), std::string::npos);
    // Bytes 1 to 3 of a PNG signature are "PNG". The clipboard save still writes its picture and a
    // hex text into H.
    EXPECT_EQ(read_file(tmp / "H/_clip.vt.png").substr(1, 3), "PNG");
    EXPECT_EQ(read_file(tmp / "H/_clip.vt.png.hex").substr(0, 6), "[cart]");
}

// A PNG cart is written as 8-bit RGBA (colour type 6), never converted to
// a palette picture, so readers of the low bits of RGBA pixels find the data.
TEST(ShellRun, APngCartIsEightBitRgba)
{
    TempFolder tmp;
    CommandRun run = run_script(tmp, "save('pic.vt.png')");
    EXPECT_EQ(run.status, 0);
    // In a PNG file, the IHDR chunk type sits at bytes 12–15. Its data starts at 16, with width (4
    // bytes) and height (4 bytes), so bytes 24 and 25 are the bit depth and the colour type.
    const std::string png = read_file(tmp / "H/carts/pic.vt.png");
    ASSERT_GT(png.size(), 26u) << run.output;
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png[24], 8);  // bits per channel
    EXPECT_EQ(png[25], 6);  // red, green, blue and alpha
}

TEST(ShellRun, TheInstallersWriteOurGamesAndNoDemos)
{
    TempFolder tmp;
    // The first run creates the home folder, so favourites.txt can be written into it before the
    // installers run.
    run_script(tmp, "");
    const std::string favourites = "|1234                 |                     |0      |someone          "
                                   "|                     |a favourite\n";
    write_file(tmp / "H/favourites.txt", favourites);
    CommandRun run = run_script(tmp, "install_demos() install_games()");
    EXPECT_EQ(run.output,
              "installing demo carts to /demos/\nno demo carts in data.pod\n" + games_installed());
    // The expected tree is the games folder plus one file per game_fn entry, counting from index 1
    // like games_installed().
    std::set<std::string> games = {"games"};
    for (int i = 1; bbsc_lid[i][0]; i++)
        games.insert("games/" + std::string(game_fn[i]));
    EXPECT_EQ(folder_tree(tmp / "H/carts"), games);
    EXPECT_EQ(read_file(tmp / "H/favourites.txt"), favourites);
}

TEST(ShellRun, GpioPinsAreConsoleMemory)
{
    TempFolder tmp;
    // memset covers 0x5f7e–0x5f82 across 0x5f80 and leaves 0x5f7d and 0x5f83 as poked. memcpy and
    // poke4 write 0x5ffe–0x6001 across 0x6000, while 0x5ffd stays 0 and 0x6002 keeps its 9. The
    // last lines write and read back all 128 bytes from 0x5f80.
    CommandRun run = run_script(
        tmp,
        "poke(0x5f85, 200) printh(peek(0x5f85))\n"
        "poke(0x5f7d, 1) poke(0x5f83, 2) memset(0x5f7e, 0xab, 5)\n"
        "printh(peek(0x5f7d)..' '..peek(0x5f7e)..' '..peek(0x5f80)..' '..peek(0x5f82)..' '..peek(0x5f83))\n"
        "poke(0x4300, 1, 2, 3, 4) poke(0x6002, 9) memcpy(0x5ffe, 0x4300, 4)\n"
        "printh(peek(0x5ffd)..' '..peek(0x5ffe)..' '..peek(0x5fff)..' '..peek(0x6000)..' '..peek(0x6001)..' '..peek(0x6002))\n"
        "poke4(0x5ffe, 0x1234.5678) printh(tostr(peek4(0x5ffe), true)..' '..peek(0x6002))\n"
        "for i = 0, 127 do poke(0x5f80 + i, i * 2) end\n"
        "local s = '' for v in all({peek(0x5f80, 128)}) do s = s .. v .. ',' end printh(s)");
    std::string all;
    // The values are 0, 2, …, 254, each followed by a comma, as the cart's loop joins them.
    for (int i = 0; i < 128; i++)
        all += std::to_string(i * 2 % 256) + ",";
    EXPECT_EQ(run.output, "200\n1 171 171 171 2\n0 1 2 3 4 9\n0x1234.5678 9\n" + all + "\n");
}

}  // namespace
