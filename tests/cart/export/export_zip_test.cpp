// Zip archives of a folder, read back with libzip: names, modes, the host
// system byte, deflate and the bytes; a new archive replaces an old one.
#include "cart/zip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <zip.h>

#include "tests/cart/export/export_fixture.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// zip_entry_attributes packs two fields into one word: the Unix mode in the high 16 bits and the
// DOS attribute in the low 16. The table fixes which names come out executable and which plain,
// with folders as a separate case.
TEST(ExportZip, EntryAttributes)
{
    const struct {
        const char *name;
        int folder;
        uint32_t mode;
    } cases[] = {
        {"game", 0, 0100775}, {"game.exe", 0, 0100775}, {"game_dyn", 0, 0100775},
        {"a.exe.bak", 0, 0100775}, {"data.pod", 0, 0100644}, {"SDL2.dll", 0, 0100644},
        {"game.png", 0, 0100644}, {"Contents", 1, 040775},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t a = zip_entry_attributes(c.name, c.folder);
        // The high half is a Unix mode in octal: 0100775 is a regular file rwxrwxr-x, 0100644 a
        // regular file rw-r--r-- and 040775 a folder rwxrwxr-x.
        EXPECT_EQ(a >> 16, c.mode);
        // The low half carries only the DOS folder bit, 0x10, and is zero for every file.
        EXPECT_EQ(a & 0xFFFF, c.folder ? 0x10u : 0u);
    }
}

TEST(ExportZip, FolderReadsBackWithModes)
{
    TempFolder tmp;
    std::string dir = tmp / "linux";
    fs::create_directories(dir + "/sub/deeper");
    const std::map<std::string, std::string> files = {
        {"game", std::string(5000, 'g')}, {"game.exe", "exe"}, {"data.pod", std::string(3000, 'd')},
        {"SDL2.dll", "dll"}, {"sub/inner.txt", "inner"}, {"sub/deeper/x", ""},
    };
    for (const auto &[name, bytes] : files)
        ASSERT_TRUE(write_file(dir + "/" + name, bytes));
    // The dot file is written but appears nowhere in want, so the exact map comparison below
    // proves it is left out of the archive.
    ASSERT_TRUE(write_file(dir + "/.hidden", "no"));
    PrintedLines printed;
    ASSERT_EQ(generate_zip_file((tmp / "a.zip").c_str(), dir.c_str(), "game_linux/"), 0);
    // PrintedLines collects what the exporter prints, and a successful archive prints nothing.
    EXPECT_TRUE(printed.lines.empty());
    std::map<std::string, ZipEntry> entries = read_zip(tmp / "a.zip");
    std::map<std::string, uint32_t> modes;
    for (const auto &[name, e] : entries) {
        SCOPED_TRACE(name);
        modes[name] = e.attributes >> 16;
        EXPECT_EQ(e.opsys, ZIP_OPSYS_UNIX);
        bool folder = name.back() == '/';
        EXPECT_EQ(e.attributes & 0xFFFF, folder ? 0x10u : 0u);
        if (!folder) {
            EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
            // Entry names carry the "game_linux/" prefix, so it is cut off to find the source
            // bytes. This also covers the empty file sub/deeper/x.
            EXPECT_EQ(e.bytes, files.at(name.substr(std::string("game_linux/").size())));
        }
    }
    // Folders get entries of their own, ending in '/'. The empty file x gets 0100775 like game,
    // not 0100644.
    const std::map<std::string, uint32_t> want = {
        {"game_linux/game", 0100775},        {"game_linux/game.exe", 0100775},
        {"game_linux/data.pod", 0100644},    {"game_linux/SDL2.dll", 0100644},
        {"game_linux/sub/", 040775},         {"game_linux/sub/inner.txt", 0100644},
        {"game_linux/sub/deeper/", 040775},  {"game_linux/sub/deeper/x", 0100775},
    };
    EXPECT_TRUE(modes == want);

    // The central directory says Unix (3) as the host system.
    std::string bytes = read_file(tmp / "a.zip");
    // "PK\x01\x02" is the signature of a central directory record. Its bytes 4 and 5 are "version
    // made by", and the high byte, at offset 5, is the host system.
    size_t at = bytes.find("PK\x01\x02");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ((uint8_t)bytes[at + 5], 3);
}

TEST(ExportZip, NewArchiveReplacesTheOld)
{
    TempFolder tmp;
    std::string dir = tmp / "raspi";
    fs::create_directories(dir);
    ASSERT_TRUE(write_file(dir + "/old", "old"));
    ASSERT_EQ(generate_zip_file((tmp / "a.zip").c_str(), dir.c_str(), "p/"), 0);
    // The second archive goes to the same path. Holding only p/new proves it replaces the first
    // archive rather than adding to it.
    fs::remove(dir + "/old");
    ASSERT_TRUE(write_file(dir + "/new", "new"));
    ASSERT_EQ(generate_zip_file((tmp / "a.zip").c_str(), dir.c_str(), "p/"), 0);
    std::map<std::string, ZipEntry> entries = read_zip(tmp / "a.zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, "p/new");
}

TEST(ExportZip, DepthStopsAt32)
{
    TempFolder tmp;
    std::string path = tmp / "root";
    // This builds root/d/d/... with 40 nested levels, all empty folders, so every entry in the
    // archive is a folder entry.
    for (int i = 0; i < 40; i++)
        path += "/d";
    fs::create_directories(path);
    ASSERT_EQ(generate_zip_file((tmp / "a.zip").c_str(), (tmp / "root").c_str(), ""), 0);
    std::map<std::string, ZipEntry> entries = read_zip(tmp / "a.zip");
    // Only 33 of the 40 levels come back, so the walk stops going deeper at a fixed depth instead
    // of failing.
    EXPECT_EQ(entries.size(), 33u);
}

TEST(ExportZip, ArchiveThatCannotBeWritten)
{
    TempFolder tmp;
    fs::create_directories(tmp / "f");
    ASSERT_TRUE(write_file(tmp / "f/game", "g"));
    PrintedLines printed;
    // The archive's parent folder "missing" does not exist, so the write fails and the call
    // returns 1.
    EXPECT_EQ(generate_zip_file((tmp / "missing/a.zip").c_str(), (tmp / "f").c_str(), "p/"), 1);
    // A folder that cannot be listed (here a file) makes no archive.
    EXPECT_EQ(generate_zip_file((tmp / "b.zip").c_str(), (tmp / "f/game").c_str(), "p/"), 1);
    // Listing a regular file as the source fails before any archive file is created.
    EXPECT_FALSE(fs::exists(tmp / "b.zip"));
    // Each failure prints one line, naming only the archive's file name and not its full path.
    EXPECT_EQ(printed.texts(), (std::vector<std::string>{"could not write a.zip", "could not write b.zip"}));
}

} // namespace
