// Include flattening, the include records and loader, and the
// preprocessor.
#include <string>
#include <vector>

#include "cart/include.h"
#include "cart/state.h"
#include "framework/disk.h"
#include "tests/support/code_tabs_text_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// Runs voleta_flatten_includes into a buffer of FLATTEN_OUT_SIZE bytes. flatten() returns the
// function's status, and result() reads the output only up to its first zero byte, so bytes past
// the terminator are never compared.
class Flatten : public CodeTabsTextTest {
protected:
    std::vector<char> out = std::vector<char>(FLATTEN_OUT_SIZE);
    int flatten(const std::string &text) { return voleta_flatten_includes(text.c_str(), out.data()); }
    std::string result() const { return out.data(); }
};

TEST_F(Flatten, ProgramsWithoutIncludesAreUnchanged)
{
    // None of these holds an include line, and each must come back byte for byte with status 0.
    // That covers "#include" inside strings or long brackets, after code on the same line, or
    // followed at once by more name characters, as well as CRLF endings and an unclosed quote.
    const char *texts[] = {
        "",
        "x=1",
        "x = 1\r\n-- a comment\n\n\t y = \"#include no\" --[[ long\n#include x\n]] z = [==[\n#include y\n]==]\n",
        "s = 'unclosed\n#include_ok = 1\n   #includes = 2\nx = 1 #include y\n",
        "a\n\n\n",
    };
    for (const char *text : texts) {
        EXPECT_EQ(flatten(text), 0) << text;
        EXPECT_EQ(result(), text);
    }
    // With nothing included, no message is printed and the include records stay empty. The lookups
    // at index 0 and -1 answer 0 or nullptr rather than failing.
    EXPECT_EQ(printed(), std::vector<Printed>{});
    EXPECT_EQ(last_included_files(), 0);
    EXPECT_EQ(included_start(0), 0);
    EXPECT_EQ(included_end(-1), 0);
    EXPECT_EQ(included_name(0), nullptr);
}

TEST_F(Flatten, IncludeLinesAreRefused)
{
    for (const char *text : {"#include a.lua\n", "x=1\n  \t#include a.lua\n", "--[[x]] y=1\n#include b"}) {
        // Clears what the fixture recorded, so that printed() holds only this input's messages.
        seen.clear();
        // An include line is refused with status 1 even when it is indented with spaces and a tab,
        // follows a line holding a long comment, or comes last in the text without a line break.
        EXPECT_EQ(flatten(text), 1) << text;
        EXPECT_EQ(printed(), (std::vector<Printed>{{"can not #include", 6, false}})) << text;
    }
}

TEST_F(Flatten, KeepsTheFirst65536Lines)
{
    std::string text;
    // The text is 70000 lines of two bytes each. Only the first 65536 lines survive, which is 2 *
    // 65536 = 131072 bytes.
    for (int i = 0; i < 70000; i++)
        text += "a\n";
    ASSERT_EQ(flatten(text), 0);
    EXPECT_EQ(result(), text.substr(0, 2 * 65536));
}

TEST_F(Flatten, OutputThatWouldOverflowIsCut)
{
    // Each line is 5 + 1000 + 2 = 1007 bytes, so the text passes 300000 bytes and outgrows the
    // output buffer. The flattened copy must stop at FLATTEN_OUT_SIZE - 1 bytes, which leaves room
    // for the terminator, and still report status 0.
    std::string line = "x = \"" + std::string(1000, 'q') + "\"\n";
    std::string text;
    while (text.size() < 300000)
        text += line;
    ASSERT_EQ(flatten(text), 0);
    EXPECT_EQ(result(), text.substr(0, FLATTEN_OUT_SIZE - 1));
    // A single long string with no line break checks that the cut can also land inside a line, not
    // only between lines.
    std::string one_string = "s = [[" + std::string(300000, 'z') + "]]";
    ASSERT_EQ(flatten(one_string), 0);
    EXPECT_EQ(result(), one_string.substr(0, FLATTEN_OUT_SIZE - 1));
}

class IncludeLoader : public CodeTabsTextTest {
protected:
    TempFolder folder;
    // The text the loader gives for a file of these bytes.
    std::string load(const std::string &bytes, const char *name = "inc.txt", int tab = -1)
    {
        std::string path = folder / name;
        EXPECT_TRUE(write_file(path, bytes));
        KeshStream *s = load_included_text(path.c_str(), tab);
        if (!s)
            return "(none)";
        std::string text((const char *)s->data);
        EXPECT_EQ(s->size, (int)text.size() + 1);
        kesh_fclose(s);
        return text;
    }
};

TEST_F(IncludeLoader, ByteOrderMarks)
{
    using namespace std::string_literals;
    struct Case {
        const char *what;
        std::string bytes, text;
    } cases[] = {
        {"no mark", "a=1\r\nb=2"s, "a=1\nb=2\n\n"},
        {"UTF-8", "\xEF\xBB\xBF" "a\r\n"s, "a\n\n\n"},
        {"UTF-16 LE", "\xFF\xFE" "a\0\r\0\n\0\x3A\x26"s, "a\n_x3a26\n\n"},
        {"UTF-16 BE", "\xFE\xFF\0a\0\r\0\n\x26\x3A"s, "a\n_x263a\n\n"},
        {"UTF-32 BE", "\0\0\xFE\xFF\0\0\0a\0\x01\xF6\0"s, "a_x0001f600\n\n"},
        {"UTF-32 LE, the mark read as a unit", "\xFF\xFE\0\0a\0\0\0"s, "_xfffe0000a\n\n"},
        {"an odd byte after the last unit", "\xFF\xFE" "b\0c"s, "b\n\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(load(c.bytes), c.text) << c.what;
}

TEST_F(IncludeLoader, CartFilesGiveTheirTabs)
{
    std::string cart = "voleta cartridge // https://voleta.example\nversion 42\n__lua__\n"
                       "zero\n-->8\none\n-->8\ntwo\n";
    EXPECT_EQ(load(cart, "lib.vt", 1), "one\n");
    EXPECT_EQ(load(cart, "lib.vt", -1), "zero\none\ntwo\n");
    EXPECT_EQ(printed(), std::vector<Printed>{});
    EXPECT_EQ(load(cart, "lib.vt", 3), "(none)");
    EXPECT_EQ(printed(), (std::vector<Printed>{{"could not find tab 3", 6, false}}));
    // A code file loads as a cart of its text (which the code-file reader
    // ends with two line breaks of its own).
    EXPECT_EQ(load("x = 1\r\n", "lib.lua", 0), "x = 1\n\n\n\n");
}

TEST_F(IncludeLoader, LongFilesAreCutAndMissingOnesGiveNone)
{
    std::string text = load(std::string(200000, 'w'));
    EXPECT_EQ(text, std::string(65535, 'w') + "\n");
    EXPECT_EQ(load_included_text((folder / "missing.lua").c_str(), -1), nullptr);
}

TEST_F(IncludeLoader, FileNamesAndTabs)
{
    std::snprintf(pcart.root_path, sizeof pcart.root_path, "/carts/");
    std::snprintf(pcart.cart_file, sizeof pcart.cart_file, "/carts/games/x.vt");
    char path[1024], name[256];
    int tab = 7;
    EXPECT_EQ(get_include_filename("  lib.lua  ", path, &tab, name), 0);
    EXPECT_STREQ(path, "/carts/games/lib.lua");
    EXPECT_STREQ(name, "lib.lua");
    EXPECT_EQ(tab, -1);
    EXPECT_EQ(get_include_filename("/common/x.vt:1a", path, &tab, nullptr), 0);
    EXPECT_STREQ(path, "/carts/common/x.vt");
    EXPECT_EQ(tab, 0x1a);
    EXPECT_EQ(get_include_filename("../../etc/passwd", path, &tab, nullptr), 1);
    EXPECT_STREQ(path, "");

    const char *code = "zero\n-->8\none\n-->8\ntwo";
    int length = 0;
    const char *p = find_tab_content(code, 1, &length);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, length), "one");
    p = find_tab_content(code, 2, &length);
    EXPECT_EQ(std::string(p, length), "two");
    EXPECT_EQ(find_tab_content(code, 3, &length), nullptr);
}

TEST_F(Flatten, PreprocessorKeepsLineNumbers)
{
    // Comments are blanked and a line starting with ? becomes a print call. The text after the
    // two-line long comment moves up to the line where the comment began, and an empty line
    // follows it, so z keeps line five.
    voleta_preprocess("x = 1 -- c\n?x, 2\n--[[a\nb]] y=0x1f\nz", out.data());
    EXPECT_EQ(result(), "x = 1 \n print(x, 2 )\n y=0x1f \n\nz");
    // The none variant copies the text unchanged, comments and ? included.
    voleta_preprocess_none("a -- b\n?c", out.data());
    EXPECT_EQ(result(), "a -- b\n?c");
}

} // namespace
