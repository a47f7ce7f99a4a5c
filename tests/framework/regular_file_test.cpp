// Files the user or a cart names are opened without ever waiting on them,
// and only when they are regular files: a FIFO (which would block an open
// until a writer came), a device or a folder is refused with a logged
// reason, by every reader of the framework.
#include "framework/disk.h"
#include "framework/extras/xm_module.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "framework/stable.h"
#include "tests/support/child.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace {

// A reader that blocked would be killed by this watchdog: the case fails
// instead of hanging the suite.
constexpr unsigned WATCHDOG_SECONDS = 60;

struct Reader {
    const char *name;
    // Reads the file at path; true when it was refused (nothing read).
    std::function<bool(const std::string &path)> refused;
};

const Reader readers[] = {
    {"kesh_fopen r", [](const std::string &p) { return !kesh_fopen(p.c_str(), "r"); }},
    {"kesh_fopen rb+", [](const std::string &p) { return !kesh_fopen(p.c_str(), "rb+"); }},
    {"kesh_fopen wb", [](const std::string &p) { return !kesh_fopen(p.c_str(), "wb"); }},
    {"kesh_fopen_regular a", [](const std::string &p) { return !kesh_fopen_regular(p.c_str(), "a"); }},
    {"kesh_load_file", [](const std::string &p) { return !kesh_load_file(p.c_str()); }},
    {"kesh_file_exists", [](const std::string &p) { return !kesh_file_exists(p.c_str()); }},
    {"kesh_copy_file source",
     [](const std::string &p) { return kesh_copy_file(p.c_str(), (p + ".copy").c_str()) == 1; }},
    {"kesh_load_png", [](const std::string &p) { return !kesh_load_png(p.c_str()); }},
    {"kesh_load_image", [](const std::string &p) { return !kesh_load_image(p.c_str()); }},
    {"LodePNG_decode_file_wrap",
     [](const std::string &p) {
         unsigned char *out = nullptr;
         unsigned w, h;
         return LodePNG_decode_file_wrap(&out, &w, &h, p.c_str(), 6, 8) != 0 && !out;
     }},
    {"kesh_load_pod", [](const std::string &p) { return !kesh_load_pod(p.c_str()); }},
    {"kesh_load_stable", [](const std::string &p) { return !kesh_load_stable(p.c_str()); }},
    {"kesh_load_xm", [](const std::string &p) { return !kesh_load_xm(p.c_str()); }},
    {"kesh_load_clipboard_from_file",
     [](const std::string &p) { return kesh_load_clipboard_from_file(p.c_str()) == 1; }},
};

// Runs one reader on path in a child with a watchdog, the log going to
// log_path: 0 when it returned refused, 1 when it read something, -1 when it
// blocked (killed) or crashed.
int read_in_child(const Reader &r, const std::string &path, const std::string &log_path)
{
    return run_in_child(
        [&] {
            kesh_config_default();
            kesh_state.log_file = std::fopen(log_path.c_str(), "w");
            bool refused = r.refused(path);
            std::fclose(kesh_state.log_file);
            kesh_state.log_file = nullptr;
            return refused ? 0 : 1;
        },
        {.watchdog_seconds = WATCHDOG_SECONDS});
}

TEST(RegularFile, EveryReaderRefusesAFifoAtOnce)
{
    TempFolder tmp;
    std::string fifo = tmp / "pipe.vt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string log = tmp / "log.txt";
    for (const Reader &r : readers) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(read_in_child(r, fifo, log), 0);
        EXPECT_NE(read_file(log).find("** not a regular file: " + fifo + "\n"), std::string::npos)
            << read_file(log);
        // Still a FIFO: nothing was made in its place.
        struct stat st;
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
    EXPECT_FALSE(std::filesystem::exists(fifo + ".copy"));
}

TEST(RegularFile, DevicesAndFoldersAreRefusedToo)
{
    TempFolder tmp;
    std::string log = tmp / "log.txt";
    std::filesystem::create_directory(tmp / "folder.png");
    for (const std::string &path : {std::string("/dev/null"), std::string("/dev/zero"),
                                    tmp / "folder.png"}) {
        for (const Reader &r : readers) {
            SCOPED_TRACE(path + " " + r.name);
            EXPECT_EQ(read_in_child(r, path, log), 0);
            EXPECT_NE(read_file(log).find("** not a regular file: " + path), std::string::npos);
        }
    }
}

// A regular file opens as fopen would open it, and blocks as usual after:
// the non-blocking open leaves no trace on the descriptor.
TEST(RegularFile, RegularFilesOpenInEveryMode)
{
    TempFolder tmp;
    std::string path = tmp / "file.txt";
    const struct {
        const char *mode;
        const char *before, *write, *after;  // before: null for no file
    } cases[] = {
        {"r", "abc", nullptr, "abc"},
        {"rb", "abc", nullptr, "abc"},
        {"r+", "abc", "X", "Xbc"},
        {"w", "abc", "X", "X"},
        {"wb", nullptr, "new", "new"},
        {"a", "abc", "d", "abcd"},
        {"ab+", nullptr, "d", "d"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        std::filesystem::remove(path);
        if (c.before) {
            ASSERT_TRUE(write_file(path, c.before));
        }
        FILE *f = kesh_fopen_regular(path.c_str(), c.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
        if (c.write)
            std::fputs(c.write, f);
        std::fclose(f);
        EXPECT_EQ(read_file(path), c.after);
    }
    // A missing file for reading, or an unknown mode: null, nothing made.
    std::filesystem::remove(path);
    EXPECT_EQ(kesh_fopen_regular(path.c_str(), "r"), nullptr);
    EXPECT_EQ(kesh_fopen_regular(path.c_str(), "x"), nullptr);
    EXPECT_EQ(kesh_fopen_regular(path.c_str(), ""), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
