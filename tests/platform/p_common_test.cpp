// Host services: paths, directory search, clipboard, dates and timers.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"
#include "tests/support/child.h"
#include "tests/support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Sets an environment variable for one scope (null: unset).
class ScopedEnv {
public:
    // Keeps name as a pointer, so the name must outlive the object. The old value is copied
    // because setenv may reuse the storage that getenv returned.
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    std::string old_;
};

int mode_of(const std::string &path)
{
    struct stat st;
    // 0 when stat fails, so a missing path never equals S_IFDIR | 0755.
    return stat(path.c_str(), &st) == 0 ? (int)st.st_mode : 0;
}

class Paths : public ::testing::Test {
protected:
    TempFolder tmp;
    char out[1024];

    void SetUp() override
    {
        // umask 022 makes created folders come out 0755, as the tests check. The title "app"
        // becomes the last folder under .harrowmint.
        umask(022);
        kesh_config_default();
        kesh_set_application_title("app");
    }
    void set_folder(char (&field)[1024], const std::string &folder)
    {
        // snprintf keeps at most 1023 characters plus the terminating zero, so the longer folders
        // below arrive cut.
        std::snprintf(field, sizeof field, "%s", folder.c_str());
    }
};

TEST_F(Paths, PerUserFolderUnderHomeIsCreated)
{
    ScopedEnv home("HOME", tmp.path().c_str());
    // With HOME set and no home option, the path is HOME/.harrowmint/<title>/<name>, and both
    // folders are made.
    kesh_prefix_with_appdata_path("log.txt", out);
    EXPECT_EQ(std::string(out), tmp / ".harrowmint/app/log.txt");
    EXPECT_EQ(mode_of(tmp / ".harrowmint"), S_IFDIR | 0755);
    EXPECT_EQ(mode_of(tmp / ".harrowmint/app"), S_IFDIR | 0755);
}

TEST_F(Paths, HomeOptionWinsAndGetsOneSlash)
{
    ScopedEnv home("HOME", tmp.path().c_str());
    const struct {
        std::string folder, expected;
    } cases[] = {
        {tmp / "h1", tmp / "h1/log.txt"},
        {tmp / "h2/", tmp / "h2/log.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        set_folder(cconfig.home_path, c.folder);
        kesh_prefix_with_appdata_path("log.txt", out);
        EXPECT_EQ(std::string(out), c.expected);
        // A trailing slash is not doubled, and the given folder is made when missing.
        EXPECT_EQ(mode_of(c.folder), S_IFDIR | 0755);
    }
    // A leading space means "not set".
    set_folder(cconfig.home_path, " " + tmp / "h3");
    kesh_prefix_with_appdata_path("log.txt", out);
    EXPECT_EQ(std::string(out), tmp / ".harrowmint/app/log.txt");
}

TEST_F(Paths, NoHomeGoesNowhereAndSaysSoOnce)
{
    // An unset HOME and an empty HOME are treated alike.
    for (const char *value : {(const char *)nullptr, ""}) {
        ScopedEnv home("HOME", value);
        // The problem records are cleared so that each round prints its messages again. The two
        // appdata calls in a round print the per-user message only once.
        kesh_home_problem = {};
        kesh_desktop_problem = {};
        testing::internal::CaptureStderr();
        kesh_prefix_with_appdata_path("log.txt", out);
        EXPECT_STREQ(out, "/dev/null/log.txt");
        kesh_prefix_with_appdata_path("config.txt", out);
        EXPECT_STREQ(out, "/dev/null/config.txt");
        kesh_prefix_with_desktop_path("shot.png", out);
        EXPECT_STREQ(out, "/dev/null/shot.png");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "cannot use a per-user folder: HOME is not set (nothing is saved this run)\n"
                  "cannot use a desktop folder: HOME is not set (captures are not saved)\n");
        EXPECT_STREQ(kesh_home_problem.why, "HOME is not set");
    }
}

// Folders that cannot hold files: the path goes nowhere, the reason is kept,
// and nothing is made anywhere else.
TEST_F(Paths, UnusableFoldersGoNowhere)
{
    ScopedEnv home("HOME", tmp.path().c_str());
    write_file(tmp / "file", "x");
    // Worked cases: a file as the folder, a file as its parent, a missing parent that is not made,
    // a folder cut to 1023 characters by set_folder, and a single name of 300 characters. Each
    // reports its reason for both the per-user and the desktop folder.
    const struct {
        std::string folder;
        const char *why;
    } cases[] = {
        {tmp / "file", "not a folder"},
        {tmp / "file/home", "a parent is not a folder"},
        {tmp / "none/home", "no parent folder"},
        {"/" + std::string(1100, 'h'), "path too long"},
        {tmp / std::string(300, 'n'), "path too long"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.substr(0, 80));
        // A snapshot of everything under tmp, compared after the calls to show that nothing was
        // made.
        std::set<std::string> before = folder_tree(tmp.path());
        set_folder(cconfig.home_path, c.folder);
        set_folder(cconfig.desktop_path, c.folder);
        kesh_prefix_with_appdata_path("log.txt", out);
        EXPECT_STREQ(out, "/dev/null/log.txt");
        EXPECT_STREQ(kesh_home_problem.why, c.why);
        kesh_prefix_with_desktop_path("shot.png", out);
        EXPECT_STREQ(out, "/dev/null/shot.png");
        EXPECT_STREQ(kesh_desktop_problem.why, c.why);
        EXPECT_EQ(folder_tree(tmp.path()), before);
    }
    // A HOME too long for a path: its folders are not made.
    std::string long_home = tmp / std::string(1100, 'h');
    ScopedEnv long_one("HOME", long_home.c_str());
    // Clearing both options makes HOME the source again.
    cconfig.home_path[0] = cconfig.desktop_path[0] = 0;
    kesh_prefix_with_appdata_path("log.txt", out);
    EXPECT_STREQ(out, "/dev/null/log.txt");
    EXPECT_STREQ(kesh_home_problem.why, "path too long");
}

// A per-user folder that only cannot be written is still read from: its
// paths point into it. The desktop folder, written only, goes nowhere.
TEST_F(Paths, FolderWithoutWritePermissionIsStillReadFrom)
{
    std::string locked = tmp / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    // tmp is opened to others so that the unprivileged child can reach into it.
    chmod(tmp.path().c_str(), 0755);
    set_folder(cconfig.home_path, locked);
    set_folder(cconfig.desktop_path, locked + "/Desktop");
    // Root may write anywhere: the child gives root up first.
    int status = run_in_child(
        [&] {
            char path[1024];
            kesh_prefix_with_appdata_path("log.txt", path);
            // The per-user path still points into the read-only folder, with why set and readable
            // true. The desktop folder under it cannot be made, so its path goes nowhere.
            bool home_read = std::string(path) == locked + "/log.txt" &&
                             std::string(kesh_home_problem.why) == "not writable" &&
                             kesh_home_problem.readable;
            kesh_prefix_with_desktop_path("shot.png", path);
            bool desktop_refused = std::string(path) == "/dev/null/shot.png" &&
                                   std::string(kesh_desktop_problem.why) == "no permission";
            return home_read && desktop_refused ? 0 : 1;
        },
        {.unprivileged = true});
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(locked + "/Desktop"));
}

// Under HOME: a locked .harrowmint still leads to its title folder when
// that exists; when it is missing it cannot be made, and nothing is read.
TEST_F(Paths, LockedFoldersUnderHomeAreReadFromWhenTheyExist)
{
    chmod(tmp.path().c_str(), 0755);
    for (bool title_exists : {true, false}) {
        SCOPED_TRACE(title_exists);
        // Each round starts from a new .harrowmint, which is locked to 0555 after the title folder
        // is made inside it or left out.
        std::filesystem::remove_all(tmp / ".harrowmint");
        std::filesystem::create_directories(tmp / ".harrowmint");
        if (title_exists) {
            ASSERT_EQ(mkdir((tmp / ".harrowmint/app").c_str(), 0555), 0);
        }
        chmod((tmp / ".harrowmint").c_str(), 0555);
        ScopedEnv home("HOME", tmp.path().c_str());
        int status = run_in_child(
            [&] {
                char path[1024];
                kesh_prefix_with_appdata_path("config.txt", path);
                std::string want = title_exists ? tmp / ".harrowmint/app/config.txt"
                                                : "/dev/null/config.txt";
                const char *why = title_exists ? "not writable" : "no permission";
                return path == want && std::string(kesh_home_problem.why) == why ? 0 : 1;
            },
            {.unprivileged = true});
        EXPECT_EQ(status, 0);
        // Unlocked again so that the next round's remove_all and the temporary folder's cleanup
        // can delete inside it.
        chmod((tmp / ".harrowmint").c_str(), 0755);
    }
}

TEST_F(Paths, DesktopFolder)
{
    ScopedEnv home("HOME", tmp.path().c_str());
    kesh_prefix_with_desktop_path("shot.png", out);
    EXPECT_EQ(std::string(out), tmp / "Desktop/shot.png");
    EXPECT_EQ(mode_of(tmp / "Desktop"), S_IFDIR | 0755);  // made when missing
    // No problem is recorded when the folder is usable.
    EXPECT_EQ(kesh_desktop_problem.why, nullptr);

    set_folder(cconfig.desktop_path, tmp / "caps");
    kesh_prefix_with_desktop_path("shot.png", out);
    EXPECT_EQ(std::string(out), tmp / "caps/shot.png");
    EXPECT_EQ(mode_of(tmp / "caps"), S_IFDIR | 0755);
}

TEST_F(Paths, ProgramAndCurrentFolders)
{
    kesh_prefix_with_program_path("data.pod", out);
    EXPECT_EQ(std::string(out), std::string(TEST_PROGRAM_FOLDER) + "/data.pod");

    char *cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    kesh_prefix_with_current_path("x.txt", out);
    EXPECT_EQ(std::string(out), tmp / "x.txt");
    ASSERT_EQ(chdir("/"), 0);
    kesh_prefix_with_current_path("x.txt", out);
    // At the root the name follows a single slash.
    EXPECT_STREQ(out, "/x.txt");
    ASSERT_EQ(chdir(cwd), 0);
    std::free(cwd);
}

TEST_F(Paths, PathsThatDoNotFitGoNowhere)
{
    // A folder of 1020 characters, made of names the host allows.
    std::string folder = tmp.path();
    // Components of 200 characters, then one of the length needed to reach exactly 1020.
    while (folder.size() + 201 < 1020)
        folder += "/" + std::string(200, 'p');
    folder += "/" + std::string(1020 - folder.size() - 1, 'q');
    ASSERT_EQ(folder.size(), 1020u);
    std::filesystem::create_directories(folder);
    set_folder(cconfig.home_path, folder);
    set_folder(cconfig.desktop_path, folder);
    // The longest path that fits.
    kesh_prefix_with_appdata_path("x", out);
    // 1020 + '/' + "x" is 1022 characters, under the 1024-byte buffer; "log.txt" would make 1028
    // and goes nowhere.
    EXPECT_EQ(std::string(out), folder + "/x");
    // The folder can be used, but not with this name.
    kesh_prefix_with_appdata_path("log.txt", out);
    EXPECT_STREQ(out, "/dev/null/log.txt");
    kesh_prefix_with_desktop_path("shot.png", out);
    EXPECT_STREQ(out, "/dev/null/shot.png");
    // A name that does not fit even there goes there cut: an empty path
    // would read as the current folder.
    std::string huge(1020, 'n');
    kesh_prefix_with_appdata_path(huge.c_str(), out);
    // The nowhere path keeps its first 1023 characters: ten of /dev/null/ and 1013 of the name.
    EXPECT_EQ(std::string(out), ("/dev/null/" + huge).substr(0, 1023));
    EXPECT_TRUE(kesh_is_nowhere(out));
}

// A name in the current folder goes nowhere, never empty, once the folder,
// a '/' and the name pass 1023 characters, whatever the name's length.
TEST_F(Paths, NamesTooLongForTheCurrentFolderGoNowhere)
{
    char *cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    char *here = getcwd(nullptr, 0);
    const std::string folder = here;
    std::free(here);
    // The full path of folder, '/' and name must stay within 1023 characters.
    const size_t room = 1023 - folder.size() - 1;  // the longest name that fits
    for (size_t length : {room, room + 1, size_t(1013), size_t(1014), size_t(1020), size_t(1023),
                          size_t(1024), size_t(4096)}) {
        SCOPED_TRACE(length);
        std::string name(length, 'n');
        // Junk goes in first, to show that out is written in each case.
        std::strcpy(out, "junk");
        kesh_prefix_with_current_path(name.c_str(), out);
        if (length <= room) {
            EXPECT_EQ(std::string(out), folder + "/" + name);
            EXPECT_FALSE(kesh_is_nowhere(out));
        } else {
            // Past room, out is /dev/null/ plus the name, cut to 1023 characters; 1013 is the
            // longest name that fits there uncut.
            EXPECT_EQ(std::string(out), ("/dev/null/" + name).substr(0, 1023));
            EXPECT_TRUE(kesh_is_nowhere(out));
        }
    }
    ASSERT_EQ(chdir(cwd), 0);
    std::free(cwd);
}

class Search : public ::testing::Test {
protected:
    TempFolder tmp;

    void SetUp() override
    {
        // Five 5-byte files, of which only cart.vt and B.VT end in ".vt" whatever the case, plus a
        // folder sub.vt.
        for (const char *name : {"cart.vt", "B.VT", "vt", "notes.txt", "x.vtx"})
            ASSERT_TRUE(write_file(tmp / name, "12345"));
        ASSERT_EQ(kesh_mkdir((tmp / "sub.vt").c_str()), 0);
    }

    std::set<std::string> found(const char *pattern, int mask)
    {
        std::set<std::string> names;
        KeshFind f;
        // kesh_find_first and kesh_find_next return 0 while an entry is found. The search is
        // closed even when the first call fails.
        for (int r = kesh_find_first(tmp.path().c_str(), pattern, &f, mask); r == 0;
             r = kesh_find_next(&f))
            names.insert(f.name);
        kesh_find_close(&f);
        return names;
    }
};

TEST_F(Search, FilterIgnoresCaseAndModeMaskSelects)
{
    using Names = std::set<std::string>;
    // Matching ignores case, as B.VT shows. The mask picks files or folders, and "." and ".." list
    // as folders. A pattern without '*' returns every entry of the mode, and "*t" takes any name
    // ending in t or T but not x.vtx.
    const struct {
        const char *pattern;
        int mask;
        Names expected;
    } cases[] = {
        {"*.VT", S_IFREG, {"cart.vt", "B.VT"}},
        {"*.vt", S_IFDIR, {"sub.vt"}},
        {"*.vt", S_IFREG | S_IFDIR, {"cart.vt", "B.VT", "sub.vt"}},
        {"*", S_IFDIR, {".", "..", "sub.vt"}},
        {"vt", S_IFREG, {"cart.vt", "B.VT", "vt", "notes.txt", "x.vtx"}},  // no '*': no filter
        {"*t", S_IFREG, {"cart.vt", "B.VT", "vt", "notes.txt"}},
        {"*.txt", S_IFDIR, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(found(c.pattern, c.mask), c.expected);
    }
}

TEST_F(Search, EntriesCarryTheirStatus)
{
    KeshFind f;
    ASSERT_EQ(kesh_find_first(tmp.path().c_str(), "*.txt", &f, S_IFREG), 0);
    EXPECT_STREQ(f.name, "notes.txt");
    EXPECT_EQ(f.size, 5);
    EXPECT_EQ(f.mode & S_IFMT, S_IFREG);
    EXPECT_GT(f.time, 0);
    // 1 means no further match; closing returns 0, also for a null search.
    EXPECT_EQ(kesh_find_next(&f), 1);
    EXPECT_EQ(kesh_find_close(&f), 0);
    EXPECT_EQ(kesh_find_close(nullptr), 0);
}

TEST_F(Search, MissingFoldersAndExistence)
{
    KeshFind f;
    EXPECT_EQ(kesh_find_first((tmp / "none").c_str(), "*", &f, S_IFDIR | S_IFREG), 1);
    // A search whose folder could not be opened keeps returning 1 from kesh_find_next.
    EXPECT_EQ(kesh_find_next(&f), 1);
    kesh_find_close(&f);

    EXPECT_EQ(kesh_directory_exists(tmp.path().c_str()), 1);
    EXPECT_EQ(kesh_directory_exists((tmp / "sub.vt").c_str()), 1);
    EXPECT_EQ(kesh_directory_exists((tmp / "cart.vt").c_str()), 0);
    EXPECT_EQ(kesh_directory_exists((tmp / "none").c_str()), 0);
    EXPECT_EQ(kesh_file_exists((tmp / "cart.vt").c_str()), 1);
    EXPECT_EQ(kesh_file_exists((tmp / "none").c_str()), 0);
}

TEST_F(Search, EntryPathThatDoesNotFitReadsZero)
{
    // The folder fits its 1024 bytes, but folder/name does not.
    std::string folder = tmp.path();
    while (folder.size() < 1000) {
        folder += '/';
        // Components of up to 200 characters are added until the folder reaches exactly 1000,
        // which still fits its 1024 bytes.
        folder.append(std::min<size_t>(200, 1000 - folder.size()), 'd');
        ASSERT_EQ(kesh_mkdir(folder.c_str()), 0);
    }
    // The file's full path is 1000 + 1 + 60 = 1061 characters, too long for the 1024-byte entry
    // path.
    ASSERT_TRUE(write_file(folder + "/" + std::string(60, 'f'), "abc"));
    std::set<std::string> names;
    KeshFind f;
    // A mask of -1 selects every mode bit, yet the file is not listed.
    for (int r = kesh_find_first(folder.c_str(), "*", &f, -1); r == 0; r = kesh_find_next(&f))
        names.insert(f.name);
    kesh_find_close(&f);
    EXPECT_EQ(names, (std::set<std::string>{".", ".."}));  // the file's mode read 0
}

// These tests start SDL's video subsystem (the dummy driver) themselves.
class Clipboard : public ::testing::Test {
protected:
    TempFolder tmp;
    void SetUp() override
    {
        kesh_config_default();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    std::string clipboard()
    {
        char *text = kesh_get_clipboard_text();
        // "(null)" tells a null return apart from an empty text.
        std::string s = text ? text : "(null)";
        kesh_free(text);
        return s;
    }
};

TEST_F(Clipboard, RoundTripAndFiles)
{
    kesh_set_clipboard_text("");
    EXPECT_EQ(kesh_has_clipboard_text(), 0);
    EXPECT_EQ(clipboard(), "");
    // Saving an empty clipboard reports 1, as does saving into a missing folder.
    EXPECT_EQ(kesh_save_clipboard_to_file((tmp / "empty.txt").c_str()), 1);

    kesh_set_clipboard_text("print(\"hi\")\n");
    EXPECT_EQ(kesh_has_clipboard_text(), 1);
    EXPECT_EQ(clipboard(), "print(\"hi\")\n");
    EXPECT_EQ(kesh_save_clipboard_to_file((tmp / "clip.txt").c_str()), 0);
    EXPECT_EQ(read_file(tmp / "clip.txt"), "print(\"hi\")\n");
    EXPECT_EQ(kesh_save_clipboard_to_file((tmp / "none/clip.txt").c_str()), 1);

    ASSERT_TRUE(write_file(tmp / "in.txt", std::string("first\0second", 12)));
    EXPECT_EQ(kesh_load_clipboard_from_file((tmp / "in.txt").c_str()), 0);
    EXPECT_EQ(clipboard(), "first");  // up to the zero byte
    EXPECT_EQ(kesh_load_clipboard_from_file((tmp / "none.txt").c_str()), 1);
    // A failed load leaves the clipboard as it was.
    EXPECT_EQ(clipboard(), "first");
}

TEST_F(Clipboard, LoadsTheFirstMebibyteOnly)
{
    std::string big(1048576 + 100, 'a');
    // The 'b' sits at index 1048576, the first byte past one mebibyte, so it must not appear.
    big[1048576] = 'b';
    ASSERT_TRUE(write_file(tmp / "big.txt", big));
    EXPECT_EQ(kesh_load_clipboard_from_file((tmp / "big.txt").c_str()), 0);
    EXPECT_EQ(clipboard(), std::string(1048576, 'a'));
}

TEST(Dates, LocalAndUniversalTime)
{
    ScopedEnv tz("TZ", "XST-3");  // three hours east of UTC, no daylight time
    tzset();
    const time_t t = 1709608210;  // 2024-03-05 03:10:10 UTC
    KeshDateTime d;
    // A last argument of 0 gives the UTC fields; 1 gives the local ones, three hours later.
    kesh_get_datetime_at(t, &d, 0);
    EXPECT_EQ((std::vector<int>{d.year, d.month, d.day, d.hour, d.minute, d.second}),
              (std::vector<int>{2024, 3, 5, 3, 10, 10}));
    kesh_get_datetime_at(t, &d, 1);
    EXPECT_EQ((std::vector<int>{d.year, d.month, d.day, d.hour, d.minute, d.second}),
              (std::vector<int>{2024, 3, 5, 6, 10, 10}));

    // 22:10 on the 4th in UTC is already the 5th here.
    int y = 0, m = 0, day = 0;
    // The date is packed as year × 10000 + month × 100 + day, in local time. Five hours earlier is
    // 22:10 on the day before in UTC but 01:10 here. Seven hours earlier is 23:10 here, still the
    // day before.
    EXPECT_EQ(kesh_get_date_at(t - 5 * 3600, &y, &m, &day), 20240305);
    EXPECT_EQ((std::vector<int>{y, m, day}), (std::vector<int>{2024, 3, 5}));
    EXPECT_EQ(kesh_get_date_at(t - 7 * 3600, nullptr, nullptr, nullptr), 20240304);

    char text[32];
    // The local time as text; 19 is its length.
    EXPECT_EQ(kesh_print_date(t, text), 19);
    EXPECT_STREQ(text, "2024-03-05 06:10:10");
}

TEST(Dates, UnavailableTimeLeavesOutputsAlone)
{
    if (sizeof(time_t) < 8)
        GTEST_SKIP() << "every 32-bit time has a date";
    kesh_config_default();
    const time_t far = std::numeric_limits<time_t>::max();  // no year fits
    int y = 7, m = 7, d = 7;
    // With no date to give, the int outputs are left as they were, while the datetime fields are
    // zeroed and the text is emptied.
    EXPECT_EQ(kesh_get_date_at(far, &y, &m, &d), 0);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{7, 7, 7}));
    KeshDateTime dt{1, 1, 1, 1, 1, 1};
    kesh_get_datetime_at(far, &dt, 0);
    EXPECT_EQ(dt.year, 0);
    EXPECT_EQ(dt.second, 0);
    char text[32] = "old";
    EXPECT_EQ(kesh_print_date(far, text), 0);
    EXPECT_STREQ(text, "");
}

TEST(Timers, CpuTimerNeverNegative)
{
    kesh_timer_start();
    int64_t last = 0;
    // volatile keeps the spin work between readings.
    volatile uint64_t spin = 0;
    for (int i = 0; i < 1000; i++) {
        spin = spin + (uint64_t)i * i;
        int64_t ns = kesh_timer_end();
        // Each reading after the single kesh_timer_start is at least as large as the one before.
        EXPECT_GE(ns, last);
        last = ns;
    }
    EXPECT_GE(last, 0);
}

}  // namespace
