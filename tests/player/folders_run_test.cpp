// Per-user and desktop folders that cannot be used, through the real
// player: it says once on standard error which folder and why, runs with
// nothing kept, and never writes into the current folder instead. A
// missing desktop folder is made (one level) for the captures.
#include "tests/support/child.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Tries to keep cart data, takes a screenshot for the desktop and says it
// ran to its end.
const char *const KEEPING_CART = "voleta cartridge // https://voleta.example\nversion 42\n"
                                 "__lua__\ncartdata(\"folders\")\ndset(0, 5)\n"
                                 "extcmd(\"screen\")\nprinth(\"ran\")\n";

struct FolderRun {
    int status;
    std::string output, errors;
};

// The player runs the cart headless from the folder cwd, the environment
// changed by env ("env" arguments), with the options given; standard error
// goes to a file of its own.
FolderRun run_in(const TempFolder &tmp, const std::string &cwd, const std::string &env,
                 const std::string &options)
{
    fs::create_directories(cwd);
    write_file(tmp / "game.vt", KEEPING_CART);
    std::string errors = tmp / "errors.txt";
    CommandRun run = run_command("cd " + shell_arg(cwd) + " && env " + env +
                                 " ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy"
                                 " SDL_AUDIODRIVER=dummy " + program_words(VOLETA_PROGRAM) +
                                 " -x " + shell_arg(tmp / "game.vt") + " " + options + " 2>" +
                                 shell_arg(errors));
    FolderRun r{run.status, run.output, read_file(errors)};
    fs::remove(errors);
    return r;
}

size_t count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

TEST(FoldersRun, AnUnusablePerUserFolderIsSaidAndNothingIsKept)
{
    const struct {
        const char *name;
        std::string env, home;  // home: the -home option's folder, "" for none
        std::string folder, why;  // as said
    } cases[] = {
        {"-home is a file", "", "file", "file", "not a folder"},
        {"-home under a file", "", "file/home", "file/home", "a parent is not a folder"},
        {"-home in a missing folder", "", "none/home", "none/home", "no parent folder"},
        {"no HOME", "-u HOME", "", "", "HOME is not set"},
        {"empty HOME", "HOME=", "", "", "HOME is not set"},
        {"HOME too long", "HOME=/" + std::string(1100, 'h'), "", "/" + std::string(1100, 'h') +
         "/.harrowmint", "path too long"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        ASSERT_TRUE(write_file(tmp / "file", "the user's file"));
        std::string options = "-desktop " + shell_arg(tmp / "desktop");
        if (!c.home.empty())
            options += " -home " + shell_arg(tmp / c.home);
        FolderRun run = run_in(tmp, tmp / "cwd", c.env, options);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(run.output.find("ran\n"), std::string::npos) << run.output;
        std::string folder = c.folder.empty() ? "a per-user folder"
                             : c.home.empty()  ? "the per-user folder " + c.folder
                                               : "the per-user folder " + (tmp / c.folder);
        EXPECT_EQ(run.errors,
                  "cannot use " + folder + ": " + c.why + " (nothing is saved this run)\n");
        // Nothing in the current folder, the file as it was; only the
        // screenshot on the desktop.
        EXPECT_EQ(folder_tree(tmp / "cwd"), std::set<std::string>{});
        EXPECT_EQ(read_file(tmp / "file"), "the user's file");
        std::set<std::string> tree = folder_tree(tmp.path());
        tree.erase("file");
        tree.erase("game.vt");
        tree.erase("cwd");
        EXPECT_EQ(tree.count("desktop"), 1u);
        tree.erase("desktop");
        for (const std::string &name : tree)
            EXPECT_EQ(name.rfind("desktop/", 0), 0u) << name;
    }
}

// A per-user folder the player may read but not write: settings, cart data
// and carts are read from it as usual, only writing is off (said once).
TEST(FoldersRun, AFolderWithoutWritePermission)
{
    // Root may write into any folder: the run gives root up first.
    TempFolder tmp;
    chmod(tmp.path().c_str(), 0777);
    std::string locked = tmp / "locked";
    // config.txt moves the cart data to saves/, where the cart's words are;
    // cstore/ holds a cart to reload from.
    fs::create_directories(locked + "/saves");
    fs::create_directories(locked + "/cstore");
    ASSERT_TRUE(write_file(locked + "/config.txt", "cdata_path " + locked + "/saves/\n"));
    ASSERT_TRUE(write_file(locked + "/saves/folders.vtd.txt", "002a0000\n"));
    ASSERT_TRUE(write_file(locked + "/cstore/other.vt",
                           "voleta cartridge // https://voleta.example\nversion 42\n__lua__\n"));
    std::set<std::string> before = folder_tree(locked);
    for (const std::string &folder : {locked, locked + "/saves", locked + "/cstore"})
        chmod(folder.c_str(), 0555);
    fs::create_directory(tmp / "cwd");
    chmod((tmp / "cwd").c_str(), 0777);
    ASSERT_TRUE(write_file(tmp / "reading.vt",
                           "voleta cartridge // https://voleta.example\nversion 42\n__lua__\n"
                           "printh(cartdata(\"folders\"))\nprinth(dget(0))\ndset(0, 5)\n"
                           "printh(reload(0, 0, 4, \"other.vt\"))\nextcmd(\"screen\")\n"
                           "printh(\"ran\")\n"));
    std::string errors = tmp / "errors.txt";
    int status = run_in_child(
        [&] {
            CommandRun run = run_command(
                "cd " + shell_arg(tmp / "cwd") +
                " && ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                "timeout -s KILL 120 " + program_words(VOLETA_PROGRAM) + " -x " +
                shell_arg(tmp / "reading.vt") + " -home " + shell_arg(locked) + " -desktop " +
                shell_arg(locked + "/Desktop") + " 2>" + shell_arg(errors));
            write_file(tmp / "seen.txt", run.output);
            return run.status;
        },
        {.unprivileged = true});
    for (const std::string &folder : {locked, locked + "/saves", locked + "/cstore"})
        chmod(folder.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(tmp / "seen.txt"),
              "RUNNING: " + (tmp / "reading.vt") + "\n\ntrue\n42\n4\nran\n");
    EXPECT_EQ(read_file(errors), "cannot use the per-user folder " + locked +
                                     ": not writable (nothing is saved this run)\n"
                                     "cannot use the desktop folder " + locked + "/Desktop" +
                                     ": no permission (captures are not saved)\n");
    // Nothing written: the words, the settings and the folder as they were.
    EXPECT_EQ(folder_tree(locked), before);
    EXPECT_EQ(read_file(locked + "/saves/folders.vtd.txt"), "002a0000\n");
    EXPECT_EQ(read_file(locked + "/config.txt"), "cdata_path " + locked + "/saves/\n");
    EXPECT_EQ(folder_tree(tmp / "cwd"), std::set<std::string>{});
}

TEST(FoldersRun, AMissingDesktopFolderIsMadeOneLevelOnly)
{
    TempFolder tmp;
    fs::create_directory(tmp / "user");
    ASSERT_TRUE(write_file(tmp / "file", "x"));
    const struct {
        const char *name;
        std::string env, options;
        std::string made;          // the folder the screenshot lands in, or
        std::string said, why;     // the desktop folder said on standard error
    } cases[] = {
        {"HOME/Desktop made", "HOME=" + tmp / "user", "", tmp / "user/Desktop", "", ""},
        {"-desktop made", "", "-desktop " + shell_arg(tmp / "caps"), tmp / "caps", "", ""},
        {"HOME missing", "HOME=" + tmp / "nohome", "", "", tmp / "nohome/Desktop",
         "no parent folder"},
        {"under a file", "", "-desktop " + shell_arg(tmp / "file/Desktop"), "",
         tmp / "file/Desktop", "a parent is not a folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string home = tmp / "home";
        fs::remove_all(home);
        FolderRun run =
            run_in(tmp, tmp / "cwd", c.env, "-home " + shell_arg(home) + " " + c.options);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(run.output.find("ran\n"), std::string::npos) << run.output;
        if (!c.made.empty()) {
            EXPECT_EQ(run.errors, "");
            EXPECT_EQ(folder_tree(c.made).size(), 1u) << c.made;
            continue;
        }
        std::string said = "cannot use the desktop folder " + c.said + ": " + c.why;
        EXPECT_EQ(run.errors, said + " (captures are not saved)\n");
        EXPECT_EQ(count(read_file(home + "/log.txt"), "** " + said), 1u);
        EXPECT_FALSE(fs::exists(tmp / "nohome"));
        EXPECT_EQ(folder_tree(tmp / "cwd"), std::set<std::string>{});
    }
}


// The program's own path is read whole: a player installed at a path of
// 600 characters finds the data file beside it, not in the current folder.
TEST(FoldersRun, ALongInstallPathFindsItsDataFile)
{
    TempFolder tmp;
    std::string folder = tmp.path();
    while (folder.size() < 600)
        folder += "/" + std::string(120, 'i');
    fs::create_directories(folder);
    fs::copy_file(VOLETA_PROGRAM, folder + "/voleta");
    fs::copy_file(DATA_POD, folder + "/data.pod");
    write_file(tmp / "game.vt", KEEPING_CART);
    fs::create_directory(tmp / "cwd");
    CommandRun run = run_command("cd " + shell_arg(tmp / "cwd") +
                                 " && ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy"
                                 " SDL_AUDIODRIVER=dummy " + program_words(folder + "/voleta") +
                                 " -x " + shell_arg(tmp / "game.vt") + " -home " +
                                 shell_arg(tmp / "home") + " -desktop " + shell_arg(tmp / "home") +
                                 " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("ran\n"), std::string::npos) << run.output;
}

}  // namespace
