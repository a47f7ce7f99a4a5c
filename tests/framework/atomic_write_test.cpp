// Atomic writes: the target holds either its old bytes or all the new ones,
// and no temporary file stays behind.
#include "framework/disk.h"
#include "tests/support/child.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The names in a folder, sorted.
std::string listing(const std::string &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string &n : names)
        out += n + " ";
    return out;
}

int write_atomic(const std::string &path, const std::string &bytes)
{
    KeshStream *s = kesh_fopen_atomic(path.c_str());
    if (!s)
        return 2;
    kesh_fwrite(bytes.data(), 1, (int)bytes.size(), s);
    return kesh_fclose_atomic(s);
}

TEST(AtomicWrite, CommitReplacesTheFileAndKeepsItsMode)
{
    TempFolder tmp;
    std::string path = tmp / "cart.vt";
    ASSERT_EQ(write_atomic(path, "first"), 0);
    EXPECT_EQ(read_file(path), "first");
    chmod(path.c_str(), 0640);
    ASSERT_EQ(write_atomic(path, "second, longer"), 0);
    EXPECT_EQ(read_file(path), "second, longer");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(listing(tmp.path()), "cart.vt ");
}

TEST(AtomicWrite, AbandonedOrRefusedWritesLeaveTheOldFile)
{
    TempFolder tmp;
    std::string path = tmp / "cart.vt";
    write_file(path, "old");
    // Closed without its commit.
    KeshStream *s = kesh_fopen_atomic(path.c_str());
    ASSERT_NE(s, nullptr);
    kesh_fwrite("new", 1, 3, s);
    kesh_fclose(s);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(listing(tmp.path()), "cart.vt ");
    // No folder, a device name, null.
    EXPECT_EQ(kesh_fopen_atomic((tmp / "none/cart.vt").c_str()), nullptr);
    EXPECT_EQ(kesh_fopen_atomic((tmp / "aux").c_str()), nullptr);
    EXPECT_EQ(kesh_fclose_atomic(nullptr), 1);
    // Only regular files are replaced: never a device.
    EXPECT_EQ(kesh_fopen_atomic("/dev/null"), nullptr);
    // A link is followed: the file it names gets the bytes, the link stays.
    fs::create_symlink("cart.vt", tmp / "link.vt");
    ASSERT_EQ(write_atomic(tmp / "link.vt", "through the link"), 0);
    EXPECT_TRUE(fs::is_symlink(tmp / "link.vt"));
    EXPECT_EQ(read_file(path), "through the link");
    fs::remove(tmp / "link.vt");
    // The target is a folder: nothing is opened.
    fs::create_directory(tmp / "folder.vt");
    EXPECT_EQ(write_atomic(tmp / "folder.vt", "x"), 2);
    EXPECT_EQ(listing(tmp.path()), "cart.vt folder.vt ");
}

TEST(AtomicWrite, FolderWithoutWritePermission)
{
    TempFolder tmp;
    std::string folder = tmp / "locked";
    fs::create_directory(folder);
    write_file(folder + "/cart.vt", "old");
    chmod(tmp.path().c_str(), 0755);
    chmod(folder.c_str(), 0555);
    int status = run_in_child([&] { return write_atomic(folder + "/cart.vt", "new"); },
                              {.unprivileged = true});
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(status, 2);  // no temporary file can be made
    EXPECT_EQ(read_file(folder + "/cart.vt"), "old");
    EXPECT_EQ(listing(folder), "cart.vt ");
}

TEST(AtomicWrite, WritePastTheFileSizeLimitFails)
{
    TempFolder tmp;
    std::string path = tmp / "cart.vt";
    write_file(path, "old");
    std::string big(100000, 'x');
    int status = run_in_child([&] { return write_atomic(path, big); }, {.file_size = 4096});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(listing(tmp.path()), "cart.vt ");
    EXPECT_EQ(run_in_child([&] { return write_atomic(path, "small"); }, {.file_size = 4096}), 0);
    EXPECT_EQ(read_file(path), "small");
}

// A process id that no process has: a child that has ended.
pid_t ended_process()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(AtomicWrite, StaleTemporaryFilesOfTheTargetAreRemoved)
{
    TempFolder tmp;
    std::string dead = std::to_string(ended_process()), live = std::to_string(getppid());
    const struct {
        std::string name;
        bool old;   // last changed two minutes ago
        bool kept;
    } files[] = {
        {"cart.vt.saving-" + dead + "-a1B2c3", false, false},   // its process ended
        {"cart.vt.saving-" + live + "-d4E5f6", true, false},    // older than a minute
        {"cart.vt.saving-" + live + "-g7H8i9", false, true},    // a save under way
        {"cart.vt.saving-" + dead + "-short", false, true},     // not the writer's name
        {"cart.vt.saving--a1B2c3", false, true},
        {"cart.vt.backup", true, true},
        {"cart.vt.A1b2C3", true, true},                         // older writers' names
        {"other.vt.saving-" + dead + "-a1B2c3", true, true},    // another target's
    };
    write_file(tmp / "cart.vt", "old");
    std::vector<std::string> kept = {"cart.vt"};
    for (const auto &f : files) {
        write_file(tmp / f.name, "partial");
        if (f.old) {
            struct timespec times[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
            utimensat(AT_FDCWD, (tmp / f.name).c_str(), times, 0);
        }
        if (f.kept)
            kept.push_back(f.name);
    }
    // A folder of the writer's name is never removed.
    kept.push_back("cart.vt.saving-" + dead + "-folder");
    fs::create_directory(tmp / kept.back());
    ASSERT_EQ(write_atomic(tmp / "cart.vt", "new"), 0);
    EXPECT_EQ(read_file(tmp / "cart.vt"), "new");
    std::sort(kept.begin(), kept.end());
    std::string expected;
    for (const std::string &n : kept)
        expected += n + " ";
    EXPECT_EQ(listing(tmp.path()), expected);
}

TEST(AtomicWrite, TemporaryFileIsNamedForItsTarget)
{
    TempFolder tmp;
    KeshStream *s = kesh_fopen_atomic((tmp / "cart.vt").c_str());
    ASSERT_NE(s, nullptr);
    // "cart.vt.saving-<pid>-XXXXXX" and the listing's blank.
    std::string names = listing(tmp.path());
    std::string start = "cart.vt.saving-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(names.rfind(start, 0), 0u) << names;
    EXPECT_EQ(names.size(), start.size() + 7) << names;
    kesh_fclose(s);
    EXPECT_EQ(listing(tmp.path()), "");
}

// A new file is put in place only where nothing holds its name, whether
// the filesystem renames without replacing or only links: whatever holds
// the name stays as it was, and the written file goes under another name.
TEST(AtomicWrite, ANewFileNeverReplacesWhatHoldsItsName)
{
    auto refuses = [](const char *, const char *) {
        errno = EINVAL;
        return -1;
    };
    const auto renames_without_replacing = kesh_rename_noreplace;
    const struct {
        const char *what;
        std::function<void(const std::string &)> make;  // puts it under the name
    } holders[] = {
        {"nothing", [](const std::string &) {}},
        {"a file", [](const std::string &p) { write_file(p, "theirs"); }},
        {"a folder", [](const std::string &p) { fs::create_directory(p); }},
        {"a FIFO", [](const std::string &p) { mkfifo(p.c_str(), 0644); }},
        {"a dangling link", [](const std::string &p) { fs::create_symlink("gone.png", p); }},
    };
    for (bool renames : {true, false}) {
        for (const auto &h : holders) {
            SCOPED_TRACE(std::string(h.what) + (renames ? ", renamed" : ", linked"));
            TempFolder tmp;
            const std::string path = tmp / "shot_0.png";
            KeshStream *s = kesh_fopen_new(path.c_str());
            ASSERT_NE(s, nullptr);
            kesh_fwrite("new", 1, 3, s);
            h.make(path);
            const std::string before = what_is(path);
            kesh_rename_noreplace = renames ? renames_without_replacing : +refuses;
            int result = kesh_fclose_new(s, path.c_str());
            std::string placed = path;
            if (result == KESH_NAME_TAKEN) {
                placed = tmp / "shot_1.png";
                result = kesh_fclose_new(s, placed.c_str());
            }
            kesh_rename_noreplace = renames_without_replacing;
            EXPECT_EQ(result, 0);
            EXPECT_EQ(placed == path, before == "nothing");
            EXPECT_EQ(read_file(placed), "new");
            if (placed != path) {
                EXPECT_EQ(what_is(path), before);
            }
            EXPECT_EQ(listing(tmp.path()),
                      placed == path ? "shot_0.png " : "shot_0.png shot_1.png ");
        }
    }
}

// Two threads saving at once: every new file has 0666 less the umask, and
// the umask itself never changes, so files other code creates meanwhile
// (plain fopen) get it too.
TEST(AtomicWrite, NewFilesFromTwoThreadsTakeTheUmask)
{
    const int per_thread = 150;
    for (mode_t mask : {(mode_t)022, (mode_t)077}) {
        TempFolder tmp;
        int status = run_in_child(
            [&] {
                umask(mask);
                auto save = [&](char who) {
                    for (int i = 0; i < per_thread; i++) {
                        std::string name = tmp / (std::string(1, who) + std::to_string(i));
                        if (write_atomic(name + ".vt", "bytes") != 0)
                            return;
                        if (FILE *f = std::fopen((name + ".txt").c_str(), "w"))
                            std::fclose(f);
                    }
                };
                std::thread a(save, 'a'), b(save, 'b');
                a.join();
                b.join();
                mode_t now = umask(0);
                return now == mask ? 0 : 1;
            },
            {.watchdog_seconds = 120});
        EXPECT_EQ(status, 0) << "the umask changed";
        int files = 0, wrong = 0;
        for (const fs::directory_entry &e : fs::directory_iterator(tmp.path())) {
            struct stat st;
            ASSERT_EQ(stat(e.path().c_str(), &st), 0);
            files++;
            if ((st.st_mode & 07777) != (0666 & ~mask)) {
                if (wrong++ < 5)
                    ADD_FAILURE() << e.path() << " has mode " << std::oct << (st.st_mode & 07777);
            }
        }
        EXPECT_EQ(files, 4 * per_thread);
        EXPECT_EQ(wrong, 0) << "umask " << std::oct << mask;
    }
}

} // namespace
