// printh's log files in process: the name rule, the host path that must fit,
// the folders that must exist, files that are no regular files, and the
// files kept open between calls: what the user does to them between frames,
// the descriptors they hold and the size cap kept in memory.
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cart/paths.h"
#include "cart/state.h"
#include "console/state.h"
#include "framework/disk.h"
#include "runtime/printh_files.h"
#include "runtime/printh_log.h"
#include "tests/support/console_state.h"
#include "tests/support/temp_folder.h"

namespace {

class PrinthLog : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        std::memcpy(saved_home, cconfig.home_path, sizeof saved_home);
        std::memcpy(saved_desktop, cconfig.desktop_path, sizeof saved_desktop);
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", home.path().c_str());
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", (home / "desk").c_str());
        clear_printh_rate_limit();
    }
    void TearDown() override
    {
        printh_close_files();
        clear_printh_rate_limit();
        std::memcpy(cconfig.home_path, saved_home, sizeof saved_home);
        std::memcpy(cconfig.desktop_path, saved_desktop, sizeof saved_desktop);
        ConsoleTest::TearDown();
    }
    std::string output(const std::string &name) { return home / ("appdata/VOLETA/" + name); }

    TempFolder home;
    char saved_home[sizeof cconfig.home_path];
    char saved_desktop[sizeof cconfig.desktop_path];
};

TEST_F(PrinthLog, NameRule)
{
    struct Case {
        const char *name, *file;  // file null: refused
    } cases[] = {
        {"log", "log.vtl"},        {"log.vtl", "log.vtl"},     {"a.csv", "a.csv"},
        {"m.obj", "m.obj"},        {"m.mtl", "m.mtl"},         {"s.svg", "s.svg"},
        {"p.pov", "p.pov"},        {"f.sfd", "f.sfd"},         {"i.ppm", "i.ppm"},
        {"n.txt", "n.txt"},        {"pic.png", "pic.png.vtl"}, {"a.csv.x", "a.csv.x.vtl"},
        {"sub/my log_2", "sub/my log_2.vtl"},
        {"Log", nullptr},          {"..", nullptr},            {"a/../b", nullptr},
        {"a-b", nullptr},          {"a:b", nullptr},           {"a\\b", nullptr},
        {"a\tb", nullptr},         {"\xc3\xa9", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char out[1024];
        EXPECT_EQ(get_vtl_log_file_name(c.name, out), c.file ? 0 : 1);
        EXPECT_STREQ(out, c.file ? c.file : "");
    }
}

TEST_F(PrinthLog, WholeHostPathMustFit)
{
    // The name passes the length rule of root and current folder (both
    // empty here) but not with the output folder in front.
    // A name of folders of 200 characters (made beforehand) and a short
    // file, so that the host path is exactly 1023 bytes, or one more.
    ASSERT_EQ(printh_to_file("x", 1, "make_folders", 0, 0), PRINTH_WRITTEN);
    std::string folder = home / "appdata/VOLETA/", name;
    while (folder.size() + name.size() + 200 + 20 < 1023) {
        name += std::string(200, 'd') + "/";
        ASSERT_EQ(mkdir((folder + name).c_str(), 0755), 0);
    }
    std::string fits = name + std::string(1023 - folder.size() - name.size() - 4, 'a');
    std::string too_long = fits + "a";
    EXPECT_EQ(printh_to_file("x", 1, too_long.c_str(), 0, 0), PRINTH_BAD_NAME);
    EXPECT_EQ(printh_to_file("x", 1, fits.c_str(), 0, 0), PRINTH_WRITTEN);
    EXPECT_EQ(read_file(folder + fits + ".vtl"), "x\n");
    EXPECT_EQ(printh_files_written(), 2);
    // The first rule: name, root and current folder + 4 above 1022.
    std::strcpy(pcart.root_path, std::string(500, 'r').c_str());
    std::strcpy(pcart.current_dir, std::string(504, 'c').c_str());
    EXPECT_EQ(printh_to_file("x", 1, "short_name_____", 0, 0), PRINTH_BAD_NAME);
    std::strcpy(pcart.current_dir, std::string(503, 'c').c_str());
    EXPECT_EQ(printh_to_file("x", 1, "short_name_____", 0, 0), PRINTH_WRITTEN);
}

TEST_F(PrinthLog, NoFolderWritesNothingInTheWorkingFolder)
{
    TempFolder work;
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    const char *old_home = std::getenv("HOME");
    std::string saved = old_home ? old_home : "";
    unsetenv("HOME");
    cconfig.home_path[0] = 0;
    cconfig.desktop_path[0] = 0;
    EXPECT_EQ(printh_to_file("x", 1, "log", 0, 0), PRINTH_NOT_WRITTEN);
    EXPECT_EQ(printh_to_file("x", 1, "log", 0, 1), PRINTH_NOT_WRITTEN);
    if (old_home)
        setenv("HOME", saved.c_str(), 1);
    ASSERT_EQ(chdir(cwd), 0);
    struct stat st;
    EXPECT_NE(stat((work / "log.vtl").c_str(), &st), 0);
    EXPECT_NE(stat((work / "appdata").c_str(), &st), 0);
    EXPECT_EQ(printh_bytes_written(), 0);
}

TEST_F(PrinthLog, OnlyRegularFilesAreWritten)
{
    ASSERT_EQ(printh_to_file("x", 1, "make_folders", 0, 0), PRINTH_WRITTEN);
    // A pipe would block an open for writing; a folder cannot be written.
    ASSERT_EQ(mkfifo(output("pipe.vtl").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(output("dir.vtl").c_str(), 0755), 0);
    EXPECT_EQ(printh_to_file("x", 1, "pipe", 0, 0), PRINTH_NOT_WRITTEN);
    EXPECT_EQ(printh_to_file("x", 1, "dir", 0, 0), PRINTH_NOT_WRITTEN);
    // The desktop folder is made by the desktop path.
    EXPECT_EQ(printh_to_file("d", 1, "desk", 1, 1), PRINTH_WRITTEN);
    EXPECT_EQ(read_file(home / "desk/desk.vtl"), "d\n");
}

TEST_F(PrinthLog, ByteTotalAndFileSize)
{
    // The byte total (text lengths) is a rate limit of 0x9FFFFF.
    std::string text(PRINTH_BYTES_MAX - 2, 'x');
    EXPECT_EQ(printh_to_file(text.c_str(), text.size(), "big", 1, 0), PRINTH_WRITTEN);
    EXPECT_EQ(printh_to_file("abc", 3, "small", 0, 0), PRINTH_TOO_MUCH);
    EXPECT_EQ(printh_to_file("ab", 2, "small", 0, 0), PRINTH_WRITTEN);
    EXPECT_EQ(printh_bytes_written(), PRINTH_BYTES_MAX);
    // No file passes 10 MiB: big holds 0x9FFFFE bytes, two more fit.
    clear_printh_rate_limit();
    EXPECT_EQ(printh_to_file("ab", 2, "big", 0, 0), PRINTH_TOO_MUCH);
    EXPECT_EQ(printh_to_file("a", 1, "big", 0, 0), PRINTH_WRITTEN);
    EXPECT_EQ(printh_to_file("", 0, "big", 0, 0), PRINTH_TOO_MUCH);
    struct stat st;
    ASSERT_EQ(stat(output("big.vtl").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, PRINTH_FILE_SIZE_MAX);
    // Replacing it starts from nothing.
    EXPECT_EQ(printh_to_file("a", 1, "big", 1, 0), PRINTH_WRITTEN);
    EXPECT_EQ(read_file(output("big.vtl")), "a\n");
}

// What the user does to a kept file between two frames, and what the next
// write comes to.
TEST_F(PrinthLog, KeptFilesFollowWhatTheUserDidBetweenFrames)
{
    std::string outside = home / "outside.vtl";
    const struct {
        const char *name;
        std::function<void(const std::string &file)> between;
        PrinthResult second;
        const char *file;  // log.vtl afterwards, null when absent
    } cases[] = {
        {"left alone", [](const std::string &) {}, PRINTH_WRITTEN, "a\nb\n"},
        {"removed", [](const std::string &f) { unlink(f.c_str()); }, PRINTH_WRITTEN, "b\n"},
        {"renamed",
         [&](const std::string &f) { rename(f.c_str(), output("moved.vtl").c_str()); },
         PRINTH_WRITTEN, "b\n"},
        {"replaced by another file",
         [&](const std::string &f) {
             write_file(output("new"), "new\n");
             rename(output("new").c_str(), f.c_str());
         },
         PRINTH_WRITTEN, "new\nb\n"},
        {"emptied", [](const std::string &f) { truncate(f.c_str(), 0); }, PRINTH_WRITTEN, "b\n"},
        {"its folder removed",
         [&](const std::string &f) {
             unlink(f.c_str());
             rmdir(output("").c_str());
         },
         PRINTH_WRITTEN, "b\n"},
        {"replaced by a link",
         [&](const std::string &f) {
             unlink(f.c_str());
             symlink(outside.c_str(), f.c_str());
         },
         PRINTH_NOT_WRITTEN, "outside\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = output("log.vtl");
        ASSERT_TRUE(write_file(outside, "outside\n"));
        ASSERT_EQ(printh_to_file("a", 1, "log", 0, 0), PRINTH_WRITTEN);
        c.between(file);
        printh_check_open_files();
        EXPECT_EQ(printh_to_file("b", 1, "log", 0, 0), c.second);
        struct stat st;
        EXPECT_EQ(lstat(file.c_str(), &st) == 0, c.file != nullptr);
        EXPECT_EQ(read_file(file), c.file ? c.file : "");
        EXPECT_EQ(read_file(outside), "outside\n");
        if (std::string(c.name) == "renamed") {
            EXPECT_EQ(read_file(output("moved.vtl")), "a\n");
        }
        printh_close_files();
        unlink(file.c_str());
    }
}

// The folder is formed again when what it comes from changes: the per-user
// folder or the cart's title.
TEST_F(PrinthLog, TheFolderFollowsTheHomeAndTheTitle)
{
    TempFolder other;
    ASSERT_EQ(printh_to_file("a", 1, "log", 0, 0), PRINTH_WRITTEN);
    std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", other.path().c_str());
    EXPECT_EQ(printh_to_file("b", 1, "log", 0, 0), PRINTH_WRITTEN);
    file_output_title_source = [] { return "game two"; };
    EXPECT_EQ(printh_to_file("c", 1, "log", 0, 0), PRINTH_WRITTEN);
    file_output_title_source = nullptr;
    EXPECT_EQ(read_file(output("log.vtl")), "a\n");
    EXPECT_EQ(read_file(other / "appdata/VOLETA/log.vtl"), "b\n");
    EXPECT_EQ(read_file(other / "appdata/game two/log.vtl"), "c\n");
    // The files of the folders left behind are closed.
    EXPECT_EQ(printh_open_file_count(), 1);
}

int open_descriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            n++;
        closedir(d);
    }
    return n;
}

// A cart naming many files holds no more than the kept few open, and every
// file gets its lines in order however often it is closed and opened again.
TEST_F(PrinthLog, ManyFilesHoldFewDescriptors)
{
    const int files = 3 * PRINTH_OPEN_MAX;
    int before = open_descriptors();
    for (int round = 0; round < 3; round++)
        for (int i = 0; i < files; i++) {
            // Every fourth file is written twice in a row.
            int times = i % 4 == 0 ? 2 : 1;
            for (int t = 0; t < times; t++)
                ASSERT_EQ(printh_to_file(std::to_string(round).c_str(), 1,
                                         ("f" + std::to_string(i)).c_str(), 0, 0),
                          PRINTH_WRITTEN);
            ASSERT_LE(open_descriptors() - before, PRINTH_OPEN_MAX);
        }
    EXPECT_EQ(printh_open_file_count(), PRINTH_OPEN_MAX);
    for (int i = 0; i < files; i++)
        EXPECT_EQ(read_file(output("f" + std::to_string(i) + ".vtl")),
                  i % 4 == 0 ? "0\n0\n1\n1\n2\n2\n" : "0\n1\n2\n")
            << i;
    printh_close_files();
    EXPECT_EQ(open_descriptors(), before);
}

// The size cap is counted in memory from the file's size when opened, and
// read afresh once a frame, so what the user did to the file counts.
TEST_F(PrinthLog, TheSizeCapFollowsTheFile)
{
    std::string big = output("big.vtl");
    ASSERT_EQ(printh_to_file("x", 1, "make_folders", 0, 0), PRINTH_WRITTEN);
    ASSERT_EQ(truncate((write_file(big, ""), big).c_str(), PRINTH_FILE_SIZE_MAX - 5), 0);
    EXPECT_EQ(printh_to_file("ab", 2, "big", 0, 0), PRINTH_WRITTEN);
    EXPECT_EQ(printh_to_file("ab", 2, "big", 0, 0), PRINTH_TOO_MUCH);
    EXPECT_EQ(printh_to_file("a", 1, "big", 0, 0), PRINTH_WRITTEN);
    EXPECT_EQ(printh_to_file("", 0, "big", 0, 0), PRINTH_TOO_MUCH);
    // Emptied by the user: room again from the next frame on.
    ASSERT_EQ(truncate(big.c_str(), 0), 0);
    printh_check_open_files();
    EXPECT_EQ(printh_to_file("ab", 2, "big", 0, 0), PRINTH_WRITTEN);
    // Grown by the user to three bytes under the cap.
    ASSERT_EQ(truncate(big.c_str(), PRINTH_FILE_SIZE_MAX - 3), 0);
    printh_check_open_files();
    EXPECT_EQ(printh_to_file("abc", 3, "big", 0, 0), PRINTH_TOO_MUCH);
    EXPECT_EQ(printh_to_file("ab", 2, "big", 0, 0), PRINTH_WRITTEN);
    struct stat st;
    ASSERT_EQ(stat(big.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, PRINTH_FILE_SIZE_MAX);
    // Replacing it empties the same file in place; another name of the
    // same file sees its size.
    ino_t ino = st.st_ino;
    EXPECT_EQ(printh_to_file("a", 1, "./big", 0, 0), PRINTH_TOO_MUCH);
    EXPECT_EQ(printh_to_file("a", 1, "big", 1, 0), PRINTH_WRITTEN);
    EXPECT_EQ(printh_to_file("b", 1, "./big", 0, 0), PRINTH_WRITTEN);
    EXPECT_EQ(printh_to_file("c", 1, "big", 0, 0), PRINTH_WRITTEN);
    EXPECT_EQ(read_file(big), "a\nb\nc\n");
    ASSERT_EQ(stat(big.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, ino);
}

}  // namespace
