// File names and paths.
#include "framework/filename.h"
#include "tests/support/padded_path.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// flag chooses how much of a dotted tail counts as the extension. With 1 it takes the last two
// dotted parts ("game.vt.png" gives ".vt.png"); with 0 it takes only the last part.
struct SplitCase {
    const char *path;
    int flag;
    const char *folder, *name, *extension;
};

TEST(FileNames, SplitIntoFolderNameAndExtension)
{
    const SplitCase cases[] = {
        {"carts/demo/game.vt.png", 1, "carts/demo/", "game", ".vt.png"},
        {"carts/demo/game.vt.png", 0, "carts/demo/", "game.vt", ".png"},
        {"a.b.c.d", 1, "", "a.b", ".c.d"},  // one level only
        {"dir.d/file", 1, "dir.d/", "file", ""},
        {"dir.d/file.txt", 1, "dir.d/", "file", ".txt"},
        {".profile", 0, "", "", ".profile"},
        {".vt.png", 1, "", "", ".vt.png"},
        {"a\\b.txt", 0, "", "a\\b", ".txt"},  // '\\' is no separator here
        {"folder/", 0, "folder/", "", ""},
        {"/x", 0, "/", "x", ""},
        {"plain", 1, "", "plain", ""},
        {"", 0, "", "", ""},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " flag " + std::to_string(c.flag));
        // Buffers start as "x", so an output that is never written fails the check even when the
        // expected part is empty.
        char folder[1024] = "x", name[1024] = "x", extension[1024] = "x";
        kesh_split_filename_ex(c.path, folder, name, extension, c.flag);
        EXPECT_STREQ(folder, c.folder);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(extension, c.extension);
    }
    char name[1024];
    // The short form accepts null for parts that are not wanted, and in this case it splits like
    // flag 0.
    kesh_split_filename("carts/game.vt.png", nullptr, name, nullptr);
    EXPECT_STREQ(name, "game.vt");
}

TEST(FileNames, ReservedDeviceNamesAreIllegal)
{
    const char *reserved[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM0", "COM1", "COM2", "COM3",
                              "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "LPT0", "LPT1",
                              "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    for (std::string name : reserved) {
        std::string mixed = name;
        // The second letter is lowered, so matching must ignore case within a word and not only
        // accept all-capital names.
        mixed[1] = (char)std::tolower(mixed[1]);
        // A reserved word stays illegal when given an extension or two, when placed in a folder,
        // or when it follows a mixed '\\' and '/' path.
        for (const std::string &path : {name, mixed, "carts/" + mixed + ".txt",
                                        mixed + ".vt.png", "c:\\x/" + name + ".qz"}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(kesh_is_legal_filename(path.c_str()), 0);
        }
    }
    // Names that only contain or extend a reserved word are legal. So is a reserved word used as a
    // folder or as an extension.
    const char *legal[] = {"console.txt", "com10", "lpt", "co", "conx.txt", "con/file",
                           "a.con", "xcom1", "com1x.png", "carts/nul2"};
    for (const char *path : legal) {
        SCOPED_TRACE(path);
        EXPECT_EQ(kesh_is_legal_filename(path), 1);
    }
    EXPECT_EQ(kesh_is_legal_filename(nullptr), 0);
    // The path naming CON followed by 2000 slashes is expected to give 1.
    EXPECT_EQ(kesh_is_legal_filename(("con" + std::string(2000, '/')).c_str()), 1);  // too long
}

// Names must be non-empty valid UTF-8 with no control bytes, no DEL and no NUL. They must not end
// in '/' or '\\', and their last part must not consist only of dots. Overlong forms (C0 AF),
// cut-off sequences, stray continuation bytes and code points past U+10FFFF (F4 90 ...) are
// rejected. "x/..y" passes because its last part is not all dots.
TEST(FileNames, PrintableNames)
{
    struct Case {
        std::string name;
        int printable;
    } cases[] = {
        {"game", 1},         {"carts/game.vt", 1}, {"caf\xc3\xa9", 1},  {"\xf0\x9f\x98\x80", 1},
        {".hidden", 1},      {"a.b", 1},           {"x/..y", 1},
        {"", 0},             {".", 0},             {"..", 0},           {"...", 0},
        {"/", 0},            {"x/", 0},            {"x/.", 0},          {"x\\..", 0},
        {"a\nb", 0},         {"a\tb", 0},          {"a\x7f", 0},        {std::string("a\0b", 3), 0},
        {"a\xff" "b", 0},       {"a\xc0\xaf" "b", 0},    {"a\xc3", 0},        {"\x80", 0},
        {"\xed\xa0", 0},     {"\xf4\x90\x80\x80", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kesh_is_printable_name(c.name.data(), c.name.size()), c.printable) << c.name;
    // A null name with length 0 is not printable.
    EXPECT_EQ(kesh_is_printable_name(nullptr, 0), 0);
}

TEST(FileNames, TrimDropsBlanksAndKeepsHighBytes)
{
    struct Case {
        const char *text, *want;
    };
    // Blanks and control bytes are trimmed only at the ends. Bytes 0x80 and above are kept, so
    // UTF-8 letters stay, and DEL at the end is kept while 0x01 at the start is dropped.
    const Case cases[] = {
        {"  a b \t\n", "a b"},
        {" \t\r\n ", ""},
        {"", ""},
        {"\xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
        {"\x01x\x7F", "x\x7F"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(kesh_trim(c.text), c.want) << c.text;
    EXPECT_EQ(kesh_trim(nullptr), nullptr);
}

// Expects end blanks trimmed, '\\' turned into '/', runs of separators collapsed and control bytes
// removed anywhere. A '/' is added unless the result is empty. An inner blank is kept, as "x /"
// shows.
TEST(FileNames, FixPathStringGivesOneCleanFolder)
{
    struct Case {
        const char *source, *want;
    };
    const Case cases[] = {
        {"  c:\\carts\\\\games", "c:/carts/games/"},
        {"", ""},
        {"   ", ""},
        {"/a//b///", "/a/b/"},
        {"a\tb\x1F/c  ", "ab/c/"},
        {"/home/J\xC3\xBCrgen/Desktop", "/home/J\xC3\xBCrgen/Desktop/"},
        {"x /", "x /"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        // out starts as "junk", so an empty result can be seen to have been written.
        char out[1024] = "junk";
        EXPECT_EQ(kesh_fix_path_string(c.source, out), out);
        EXPECT_STREQ(out, c.want);
        // With a null output the result is returned in storage the function itself provides.
        EXPECT_STREQ(kesh_fix_path_string(c.source, nullptr), c.want);
    }
    char out[1024] = "junk";
    // 1100 characters cannot fit the 1024-byte result, so the result is expected empty.
    kesh_fix_path_string(std::string(1100, 'a').c_str(), out);  // too long: logged, empty
    EXPECT_STREQ(out, "");
    // 1022 characters plus '/' plus NUL is exactly 1024 bytes.
    kesh_fix_path_string(std::string(1022, 'a').c_str(), out);  // its '/' just fits
    EXPECT_EQ(std::string(out), std::string(1022, 'a') + "/");
}

// The extension is everything after the last '.', even across a '/', so "a.b/c" gives "b/c". Both
// '/' and '\\' end the folder part.
TEST(FileNames, ExtensionAndTheTwoHalvesOfAPath)
{
    struct Case {
        const char *path, *extension, *without_path, *without_name;
    };
    const Case cases[] = {
        {"carts/game.vt.png", "png", "game.vt.png", "carts/"},
        {"a.b/c", "b/c", "c", "a.b/"},
        {"c:name", "", "c:name", "c:"},
        {"x\\y\\z.txt", "txt", "z.txt", "x\\y\\"},
        {"name", "", "name", ""},
        {"dir/", "", "", "dir/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        char extension[1024] = "junk";
        kesh_get_filename_extension(c.path, extension);
        EXPECT_STREQ(extension, c.extension);
        EXPECT_STREQ(kesh_get_filename_without_path(c.path), c.without_path);
        EXPECT_STREQ(kesh_get_path_without_filename(c.path), c.without_name);
    }
    EXPECT_EQ(kesh_get_filename_without_path(nullptr), nullptr);
    EXPECT_EQ(kesh_get_path_without_filename(nullptr), nullptr);
    // A folder part longer than the 1024-byte buffer gives an empty string.
    EXPECT_STREQ(kesh_get_path_without_filename((std::string(1100, 'a') + "/b").c_str()), "");
}

// Runs in a fixed current folder with a fixed HOME, both restored after.
class Resolve : public ::testing::Test {
protected:
    // Records the current folder and HOME, then moves into the temporary folder and sets HOME to a
    // known value. here is read back with getcwd after chdir, so expectations use the same
    // spelling the resolver sees.
    void SetUp() override
    {
        // getcwd with a null buffer allocates its result, hence std::free.
        char *cwd = getcwd(nullptr, 0);
        old_cwd = cwd;
        std::free(cwd);
        const char *home = std::getenv("HOME");
        // Whether HOME existed is kept apart from its value, so TearDown can unset it instead of
        // setting it empty.
        had_home = home != nullptr;
        old_home = home ? home : "";
        ASSERT_EQ(chdir(tmp.path().c_str()), 0);
        cwd = getcwd(nullptr, 0);
        here = cwd;
        std::free(cwd);
        setenv("HOME", "/home/u", 1);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        if (had_home)
            setenv("HOME", old_home.c_str(), 1);
        else
            unsetenv("HOME");
    }

    TempFolder tmp;
    std::string old_cwd, old_home, here;
    bool had_home = false;
};

// Relative names go under here, '.' and '..' collapse, and '..' at the root stays at '/'. '\\'
// counts as '/'. A '~' part restarts the path at HOME even mid-path. A trailing '/' is kept.
// kesh_unroll_filename is expected to give the same text with one more '/' appended.
TEST_F(Resolve, RelativePathsDotsAndHome)
{
    struct Case {
        const char *source;
        std::string want;
    };
    const Case cases[] = {
        {"a/./b/../c", here + "/a/c"},
        {"a/b/", here + "/a/b/"},
        {"a/..", here + "/"},
        {"/../x", "/x"},
        {"/", "/"},
        {"\\a\\\\b", "/a/b"},
        {"~/carts", "/home/u/carts"},
        {"/x/~/y", "/home/u/y"},
        {"c:\\games\\..\\x", "c:/x"},
        {"/a/b/../../..", "/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        char out[1024] = "junk";
        kesh_resolve_filename(c.source, out);
        EXPECT_EQ(std::string(out), c.want);
        kesh_unroll_filename(c.source, out);
        EXPECT_EQ(std::string(out), c.want + "/");
    }
}

TEST_F(Resolve, ResultsTooLongForTheBufferAreEmpty)
{
    char out[1024] = "junk";
    // A 2001-byte HOME makes the expansion overflow, and the result is empty rather than cut
    // short.
    setenv("HOME", ("/" + std::string(2000, 'h')).c_str(), 1);
    kesh_resolve_filename("~/carts", out);
    EXPECT_STREQ(out, "");
    unsetenv("HOME");
    kesh_resolve_filename("/a/~/b", out);  // no HOME: "~" is dropped
    EXPECT_STREQ(out, "/a/b");

    // 1 + 1022 = 1023 characters plus NUL fills the 1024-byte buffer exactly.
    std::string longest = "/" + std::string(1022, 'x');
    kesh_resolve_filename(longest.c_str(), out);
    EXPECT_EQ(std::string(out), longest);
    kesh_unroll_filename(longest.c_str(), out);  // one '/' more does not fit
    EXPECT_STREQ(out, "");
    // Reset, so the next empty result is known to have been written and not left over.
    std::strcpy(out, "junk");
    kesh_resolve_filename(("/" + std::string(1100, 'x')).c_str(), out);
    EXPECT_STREQ(out, "");
    // Nor does a '/' after an empty result make it "/".
    setenv("HOME", ("/" + std::string(2000, 'h')).c_str(), 1);
    kesh_unroll_filename("~/carts", out);
    EXPECT_STREQ(out, "");
}

// A relative name too long once in the current folder resolves to nothing:
// not "/", nor wherever its "..", "~" and '\\' would lead a stand-in of it.
TEST_F(Resolve, NamesTooLongForTheCurrentFolderResolveToNothing)
{
    const std::string tails[] = {
        "cart.vt",
        "../../" + here.substr(1) + "/cart.vt",
        "..\\..\\tmp\\cart.vt",
        "~/cart.vt",
    };
    // here plus '/' plus the name must fit in 1023 characters. With here at 20 characters, room is
    // 1023 - 20 - 1 = 1002.
    const size_t room = 1023 - here.size() - 1;  // the longest name that fits
    // Lengths run from one past room to far beyond the buffer, including values just around 1024.
    for (size_t length : {room + 1, size_t(1013), size_t(1014), size_t(1020), size_t(1023),
                          size_t(1024), size_t(4096)}) {
        for (const std::string &tail : tails) {
            std::string name = padded_path("", length, tail);
            SCOPED_TRACE(std::to_string(length) + " " + tail);
            char out[1024] = "junk";
            kesh_resolve_filename(name.c_str(), out);
            EXPECT_STREQ(out, "");
            // Reset, so an unwritten output cannot pass as the expected empty one.
            std::strcpy(out, "junk");
            kesh_unroll_filename(name.c_str(), out);
            EXPECT_STREQ(out, "");
        }
    }
    // One character less fits, and resolves.
    std::string fits = padded_path("", room, "cart.vt");
    char out[1024];
    kesh_resolve_filename(fits.c_str(), out);
    // At exactly room characters the padding leaves no trace in the result.
    EXPECT_EQ(std::string(out), here + "/cart.vt");
}

}  // namespace
