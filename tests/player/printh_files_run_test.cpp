// printh to files through the real player, headless: lines appended and
// files replaced within and across frames, many files, files and folders
// removed, renamed or read-only between frames, and the size cap. Each
// case checks the files' contents and that log.txt names each path once.
//
// A cart waits between two frames by printing a marker and then more than
// a pipe holds: the player is stuck in that write until the test reads on,
// so what the test does meanwhile falls between the two frames.
#include "tests/support/child.h"
#include "tests/support/running.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The output folder of the player's carts under the per-user folder, and
// the largest log file.
const std::string OUT = "appdata/voleta/";
constexpr long FILE_SIZE_MAX = 0xA00000;

// Runs frames[1], frames[2]... in turn, one a frame, then stops; hold(n)
// waits for the test's n-th step.
const char *const CART_HEAD =
    "voleta cartridge // https://voleta.example\nversion 42\n__lua__\n"
    "big = 'x' for i = 1, 18 do big = big .. big end\n"
    "function hold(n) printh('hold ' .. n) printh(big) end\n"
    "f = 0\n"
    "function _update() f += 1 if frames[f] then frames[f]() else printh('done') stop() end end\n";

using Step = std::function<void(const std::string &home)>;

struct PrinthCase {
    const char *name;
    Step before;                 // the per-user folder before the run
    std::string frames;          // the frames, "function() ... end, ..."
    std::vector<Step> between;   // done at hold 1, 2, ...
    std::vector<std::string> written;  // every file printh formed (under home)
    std::map<std::string, std::string> files;  // contents afterwards (under home)
    int status = 0;
    std::vector<std::string> printed;  // lines printed (at least)
};

void nothing(const std::string &) {}

size_t count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// Runs the case's cart in a child that gives root up (so that folder modes
// hold), with the steps between frames done there too; the player's
// output lands in output.txt. The player's exit status, -1 when the run
// went wrong.
int run_case(const TempFolder &tmp, const PrinthCase &c)
{
    chmod(tmp.path().c_str(), 0777);
    return run_in_child(
        [&] {
            std::string home = tmp / "home";
            fs::create_directories(home + "/" + OUT);
            c.before(home);
            if (!write_file(tmp / "printh.vt", std::string(CART_HEAD) + "frames = {" + c.frames + "}\n"))
                return 100;
            RunningProgram player({VOLETA_PROGRAM, "-x", tmp / "printh.vt", "-home", home,
                                   "-desktop", home + "/desk"},
                                  {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                   "ASAN_OPTIONS=exitcode=86"});
            for (size_t i = 0; i < c.between.size(); i++) {
                if (!player.wait_for_output("hold " + std::to_string(i + 1) + "\n", 120))
                    return 101;
                c.between[i](home);
            }
            int status = player.wait_for_exit(120);
            std::string output = player.output();
            // The waits' filler is no line of the case's.
            for (size_t at; (at = output.find(std::string(1 << 18, 'x') + "\n")) != std::string::npos;)
                output.erase(at, (1 << 18) + 1);
            write_file(tmp / "output.txt", output);
            return status;
        },
        {.unprivileged = true, .watchdog_seconds = 300});
}

TEST(PrinthFilesRun, FilesHoldTheLinesAndTheLogNamesEachPathOnce)
{
    std::vector<std::string> many_written, many_frames;
    std::map<std::string, std::string> many_files;
    for (int i = 1; i <= 20; i++) {
        many_written.push_back(OUT + "f" + std::to_string(i) + ".vtl");
        many_files[many_written.back()] = "1\n2\n3\n";
    }
    many_written.push_back("desk/desk.vtl");
    many_files["desk/desk.vtl"] = "1\n2\n3\n";
    for (int frame = 1; frame <= 3; frame++)
        many_frames.push_back("function() for i = 1, 20 do printh('" + std::to_string(frame) +
                              "', 'f'..i) end printh('" + std::to_string(frame) +
                              "', 'desk', false, true) end");
    std::string many;
    for (const std::string &f : many_frames)
        many += f + ", ";

    const PrinthCase cases[] = {
        {"appended within and across frames",
         [](const std::string &home) { write_file(home + "/" + OUT + "log.vtl", "old\n"); },
         "function() printh('a', 'log') printh('b', 'log') end, "
         "function() printh(1.5, 'log') printh(true, 'log') end",
         {},
         {OUT + "log.vtl"},
         {{OUT + "log.vtl", "old\na\nb\n1.5\ntrue\n"}},
         0,
         {}},
        {"replaced within and across frames",
         [](const std::string &home) { write_file(home + "/" + OUT + "a.csv", "old\n"); },
         "function() printh('a', 'a.csv') printh('b', 'a.csv', true) printh('c', 'a.csv') end, "
         "function() printh('d', 'a.csv', true) printh('e', 'a.csv') end",
         {},
         {OUT + "a.csv"},
         {{OUT + "a.csv", "d\ne\n"}},
         0,
         {}},
        {"more files than are kept open, and the desktop", nothing, many, {}, many_written,
         many_files, 0, {}},
        {"removed between frames", nothing,
         "function() printh('a', 'log') hold(1) end, function() printh('b', 'log') end",
         {[](const std::string &home) { fs::remove(home + "/" + OUT + "log.vtl"); }},
         {OUT + "log.vtl"},
         {{OUT + "log.vtl", "b\n"}},
         0,
         {}},
        {"renamed between frames", nothing,
         "function() printh('a', 'log') hold(1) end, function() printh('b', 'log') end",
         {[](const std::string &home) {
             fs::rename(home + "/" + OUT + "log.vtl", home + "/" + OUT + "moved.vtl");
         }},
         {OUT + "log.vtl"},
         {{OUT + "log.vtl", "b\n"}, {OUT + "moved.vtl", "a\n"}},
         0,
         {}},
        {"the folder removed between frames", nothing,
         "function() printh('a', 'log') hold(1) end, function() printh('b', 'log') end",
         {[](const std::string &home) { fs::remove_all(home + "/appdata"); }},
         {OUT + "log.vtl"},
         {{OUT + "log.vtl", "b\n"}},
         0,
         {}},
        {"a read-only folder, writable from the second frame",
         [](const std::string &home) { chmod((home + "/" + OUT).c_str(), 0555); },
         "function() printh('a', 'log') printh('went on') hold(1) end, "
         "function() printh('b', 'log') end",
         {[](const std::string &home) { chmod((home + "/" + OUT).c_str(), 0755); }},
         {OUT + "log.vtl"},
         {{OUT + "log.vtl", "b\n"}},
         0,
         {"went on"}},
        {"the size cap, counted across frames and calls",
         [](const std::string &home) {
             std::string big = home + "/" + OUT + "big.vtl";
             write_file(big, "");
             fs::resize_file(big, FILE_SIZE_MAX - 6);
         },
         "function() printh('ab', 'big') end, "
         "function() printh('ab', 'big') printh('full') printh('c', 'big') printh('not reached') end",
         {},
         {OUT + "big.vtl"},
         {{OUT + "big.vtl", std::string(FILE_SIZE_MAX - 6, '\0') + "ab\nab\n"}},
         1,
         {"full", "printh: too much log data (10mb max)"}},
    };
    for (const PrinthCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        int status = run_case(tmp, c);
        std::string output = read_file(tmp / "output.txt");
        ASSERT_EQ(status, c.status) << output;
        std::string home = tmp / "home";
        for (const auto &[name, text] : c.files) {
            std::string got = read_file(home + "/" + name);
            EXPECT_TRUE(got == text) << name << " holds " << got.size() << " bytes: "
                                     << got.substr(got.size() > 64 ? got.size() - 64 : 0);
        }
        for (const std::string &line : c.printed)
            EXPECT_EQ(count(output, line + "\n"), 1u) << line << " in " << output;
        EXPECT_EQ(count(output, "not reached"), 0u) << output;
        // Each path named once, whatever became of its file.
        std::string log = read_file(home + "/log.txt");
        for (const std::string &name : c.written)
            EXPECT_EQ(count(log, "file output path: " + home + "/" + name + "\n"), 1u) << name;
        EXPECT_EQ(count(log, "file output path: "), c.written.size()) << log;
    }
}

}  // namespace
