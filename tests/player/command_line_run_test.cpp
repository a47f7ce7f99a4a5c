// Command lines through the built player: a typo, an option without its
// value or a run without its cart ends before any file is read or written,
// with one line and the list of options on standard error; -h, --help and
// --version answer on standard output. Error reports of -x on both streams.
#include "player/boot.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LineCase {
    const char *name;
    std::vector<std::string> args;  // HOME and CART stand for the case's paths
    int status;
    std::string first_error_line;  // empty: nothing on standard error
    std::string output_start;      // what standard output starts with
    bool lists_options;            // the list follows the error line
    bool writes_files;             // the run goes on and writes the folder
};

std::string with_paths(const std::string &arg, const TempFolder &tmp)
{
    if (arg == "HOME")
        return tmp / "home";
    if (arg == "CART")
        return tmp / "cart.vt";
    return arg;
}

TEST(CommandLineRun, RefusedLinesWriteNothing)
{
    const std::string usage = "usage: voleta [options] [CART]\n";
    const LineCase cases[] = {
        {"a typo of -home", {"-x", "CART", "-hoem", "HOME"}, 2, "unknown option -hoem", "", true, false},
        {"a word that only starts with an option's name",
         {"-x", "CART", "-homedir", "HOME"}, 2, "unknown option -homedir", "", true, false},
        {"a double-dash word", {"--run", "CART", "-home", "HOME"}, 2, "unknown option --run", "", true, false},
        {"an option last without its value", {"-x", "CART", "-home"}, 2,
         "option -home needs a value", "", true, false},
        {"an option followed by another option", {"-run", "CART", "-volume", "-home", "HOME"}, 2,
         "option -volume needs a value", "", true, false},
        {"-x without a cart", {"-x", "-home", "HOME"}, 2, "no cart given", "", false, false},
        {"-exec without a cart", {"-home", "HOME", "-exec"}, 2, "no cart given", "", false, false},
        {"-export without a cart", {"-export", "sound.wav", "-home", "HOME"}, 2, "no cart given", "",
         false, false},
        {"--help", {"-x", "CART", "--help", "-home", "HOME"}, 0, "", usage, false, false},
        {"-h", {"-h"}, 0, "", usage, false, false},
        {"--version", {"--version", "-home", "HOME"}, 0, "", std::string(VOLETA_VERSION_LINE) + "\n",
         false, false},
        {"a good line runs", {"-x", "CART", "-home", "HOME", "-windowed", "1", "-p", "word"}, 0, "",
         "RUNNING: ", false, true},
    };
    // The list of options, as --help gives it.
    CommandRun help = run_command(program_words(VOLETA_PROGRAM) + " --help");
    ASSERT_EQ(help.status, 0);
    ASSERT_TRUE(help.output.starts_with(usage)) << help.output;
    ASSERT_NE(help.output.find("\n  -home DIR "), std::string::npos) << help.output;
    ASSERT_NE(help.output.find("\n  -run "), std::string::npos) << help.output;

    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        ASSERT_TRUE(write_file(tmp / "cart.vt", "voleta cartridge\nversion 42\n__lua__\nprinth(\"ran\")\n"));
        std::string line = "cd " + shell_arg(tmp.path()) + " && HOME=" + shell_arg(tmp / "user") +
                           " ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                           program_words(VOLETA_PROGRAM);
        for (const std::string &a : c.args)
            line += " " + shell_arg(with_paths(a, tmp));
        CommandRun run = run_command(line + " 2> " + shell_arg(tmp / "errors.txt"));
        std::string errors = read_file(tmp / "errors.txt");
        EXPECT_EQ(run.status, c.status) << errors;
        EXPECT_TRUE(run.output.starts_with(c.output_start)) << run.output;
        if (c.first_error_line.empty()) {
            EXPECT_EQ(errors, "");
        } else {
            std::string expected = c.first_error_line + "\n" + (c.lists_options ? help.output : "");
            EXPECT_EQ(errors, expected);
            EXPECT_EQ(run.output, "");
        }
        // Neither the folder given nor the default one under HOME is made.
        EXPECT_EQ(folder_tree(tmp / "user").empty(), true);
        if (c.writes_files)
            EXPECT_NE(read_file(tmp / "home/log.txt"), "");
        else
            EXPECT_TRUE(folder_tree(tmp / "home").empty());
    }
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
