// Virtual paths: normal forms, host paths that never leave the root, and the
// output folder of a running cart.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "cart/paths.h"
#include "cart/state.h"
#include "console/state.h"
#include "framework/platform/p_common.h"
#include "tests/support/console_state.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class Paths : public ConsoleTest {
protected:
    // Each test starts from root /r/carts/ and no current folder. TearDown resets the title source
    // and home path, because they are globals that outlive the test.
    void SetUp() override
    {
        ConsoleTest::SetUp();
        std::strcpy(pcart.root_path, "/r/carts/");
        pcart.current_dir[0] = 0;
    }
    void TearDown() override
    {
        file_output_title_source = nullptr;
        cconfig.home_path[0] = 0;
        ConsoleTest::TearDown();
    }
    // Returns the normal form as a string, and the cases read an empty result as refused.
    static std::string normal(const std::string &path)
    {
        char out[VOLETA_PATH_MAX];
        return normalise_voleta_path(path.c_str(), out);
    }
};

TEST_F(Paths, NormalFormsAndHostPaths)
{
    const std::string e255(255, 'e'), e256(256, 'e');
    std::string long_form;
    for (int i = 0; i < 8; i++)
        long_form += "/" + std::string(127, 'a' + i);  // 1024 characters
    // Relative paths are joined to the current folder, // and . drop out, and .. never climbs
    // above the root, so /../x.vt becomes /x.vt. A form that collapses to nothing, like // or
    // /a/b/../../.., resolves to /r/carts without the trailing slash.
    struct Case {
        const char *current_dir;
        std::string path, normal, host;
    } cases[] = {
        {"", "a//b/./c", "/a/b/c", "/r/carts/a/b/c"},
        {"", "/a/b/../../..", "", "/r/carts"},
        {"", "/", "/", "/r/carts/"},
        {"", "//", "", "/r/carts"},
        {"", "", "/", "/r/carts/"},
        {"", "/../x.vt", "/x.vt", "/r/carts/x.vt"},
        {"", "a/../../x.vt", "/x.vt", "/r/carts/x.vt"},
        {"", "/a/../b/./../c/d/..", "/c", "/r/carts/c"},
        {"games/", "x.vt", "/games/x.vt", "/r/carts/games/x.vt"},
        {"games/sub/", "../x.vt", "/games/x.vt", "/r/carts/games/x.vt"},
        {"games/sub/", "../../../../x.vt", "/x.vt", "/r/carts/x.vt"},
        {"games/sub/", "/x.vt", "/x.vt", "/r/carts/x.vt"},
        {"", "..a/b..", "/..a/b..", "/r/carts/..a/b.."},
        // Refused: an element over 255 characters, a form over 1023.
        {"", "/" + e255, "/" + e255, "/r/carts/" + e255},
        {"", "/" + e256, "", ""},
        {"", "/" + e256 + "/..", "", ""},
        {"", long_form.substr(0, 1023), long_form.substr(0, 1023), ""},
        {"", long_form, "", ""},
        {"", long_form + "/..", long_form.substr(0, 896), "/r/carts" + long_form.substr(0, 896)},
    };
    // The 1023-character form is valid yet has no host path, since /r/carts adds 8 bytes and
    // passes 1024. Appending /.. shortens the 1024-character form to 896 characters, so the limit
    // applies to the result.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.substr(0, 60) + " in " + c.current_dir);
        std::strcpy(pcart.current_dir, c.current_dir);
        EXPECT_EQ(normal(c.path), c.normal);
        EXPECT_EQ(std::string(resolve_to_host_filename(c.path.c_str())), c.host);
    }
    // A null path gives the root itself, and with no root set nothing resolves.
    EXPECT_STREQ(resolve_to_host_filename(nullptr), "/r/carts/");
    pcart.root_path[0] = 0;
    EXPECT_STREQ(resolve_to_host_filename("/x.vt"), "");
}

// Whatever a path is made of, it resolves to "" or under the root, with no
// ".." element.
TEST_F(Paths, RandomPathsStayUnderTheRoot)
{
    // The parts mix separators, dot elements, and elements of 200 and 256 characters, the latter
    // over the element limit. A fixed seed keeps runs repeatable.
    const std::string parts[] = {"/", "/", ".", "..", "a", "bc", std::string(200, 'n'),
                                 std::string(256, 'l')};
    const char *dirs[] = {"", "games/", "games/sub/"};
    std::mt19937 random(29);
    for (int n = 0; n < 20000; n++) {
        std::string path;
        for (int k = random() % 24; k > 0; k--)
            path += parts[random() % 8];
        std::strcpy(pcart.current_dir, dirs[n % 3]);
        std::string host = resolve_to_host_filename(path.c_str());
        if (host.empty())
            continue;
        ASSERT_EQ(host.rfind("/r/carts", 0), 0u) << path;
        // The root must be followed by the end or a slash, so a sibling such as /r/cartsX would
        // fail.
        ASSERT_TRUE(host.size() == 8 || host[8] == '/') << path;
        ASSERT_LT(host.size(), 1024u);
        for (const auto &element : fs::path(host))
            ASSERT_NE(element.string(), "..") << path;
    }
}

TEST_F(Paths, OutputPathsStayInTheOutputFolder)
{
    TempFolder home;
    std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", home.path().c_str());
    // Static so that the captureless lambda can read it; each case changes it before the call.
    static std::string title;
    file_output_title_source = [] { return title.c_str(); };
    // An empty, . or .. title falls back to VOLETA, and slashes, backslashes and tabs in a title
    // become underscores. A name with a .. element under either separator, or with a leading
    // slash, is refused with 1 and an empty path.
    struct Case {
        std::string title, name;
        std::string folder;  // under appdata/; empty: refused
    } cases[] = {
        {"My Game", "save.txt", "My Game"},
        {"My Game", "sub/save.txt", "My Game"},
        {"", "save.txt", "VOLETA"},
        {".", "save.txt", "VOLETA"},
        {"..", "save.txt", "VOLETA"},
        {"../../etc", "passwd", ".._.._etc"},
        {"a\\b", "x", "a_b"},
        {"tab\there", "x", "tab_here"},
        {"Game", "../x", ""},
        {"Game", "a/../../x", ""},
        {"Game", "/etc/passwd", ""},
        {"Game", "a\\..\\x", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title + " | " + c.name);
        title = c.title;
        char out[1024];
        int result = prefix_with_file_output_path(c.name.c_str(), out);
        if (c.folder.empty()) {
            EXPECT_EQ(result, 1);
            EXPECT_STREQ(out, "");
            continue;
        }
        EXPECT_EQ(result, 0);
        std::string folder = home / ("appdata/" + c.folder);
        EXPECT_EQ(std::string(out), folder + "/" + c.name);
        // A successful call must also have created the folder.
        EXPECT_TRUE(fs::is_directory(folder));
    }
    // Nothing was made outside appdata.
    for (const auto &e : fs::directory_iterator(home.path()))
        EXPECT_EQ(e.path().filename(), "appdata");
}

} // namespace
