// Code files: one fixture per encoding, line ends, the read limit, the code
// limit, and the legacy rules a version-0 record gets on install.
#include "cart/code_tabs.h"
#include "cart/files.h"
#include "cart/state.h"
#include "cart/working.h"
#include "console/state.h"
#include "record/disk.h"
#include "tests/support/console_state.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CodeFile : public ConsoleTest {
protected:
    std::string code_of(const std::string &bytes)
    {
        write_file(dir / "code.lua", bytes);
        VoletaCart *cart = load_voleta_cart_lua((dir / "code.lua").c_str());
        EXPECT_NE(cart, nullptr);
        if (!cart)
            return "";
        EXPECT_EQ(cart->version, 0);
        std::string code = cart->code;
        kesh_destroy_voleta_cart(cart);
        return code;
    }

    TempFolder dir;
};

TEST_F(CodeFile, EveryEncoding)
{
    using std::string;
    struct Case {
        const char *name;
        string bytes, code;
    } cases[] = {
        // Every text gets a line break, then another after the cut.
        {"utf-8 with mark", string("\xEF\xBB\xBFx=1\n", 7), "x=1\n\n\n"},
        {"utf-32 big-endian", string("\0\0\xFE\xFF\0\0\0a\0\0\0\xE9\0\0\x26\x3A", 16),
         "a\xE9_x0000263a\n\n"},
        {"utf-32 little-endian", string("\xFF\xFE\0\0" "a\0\0\0\xE9\0\0\0\x3A\x26\0\0", 16),
         "a\xE9_x3a260000\n\n"},
        {"utf-16 little-endian", string("\xFF\xFE" "a\0\xE9\0\x3A\x26", 8), "a\xE9_x3a26\n\n"},
        {"utf-16 big-endian", string("\xFE\xFF\0a\0\xE9\x26\x3A", 8), "a\xE9_x263a\n\n"},
        {"bytes", string("print(1)\n", 9), "print(1)\n\n\n"},
        // A UTF-16 mark followed by two zero bytes is plain bytes, read up
        // to the zero.
        {"bytes after fe ff 00 00", string("\xFE\xFF\0\0\0a", 6), string("\xFE\xFF", 2) + "\n"},
        // A unit the file does not fill is left out.
        {"utf-16 odd length", string("\xFF\xFE" "a\0b", 5), "a\n\n"},
        {"crlf", "a=1\r\nb=2\r\n", "a=1\nb=2\n\n\n"},
        {"utf-16 crlf", string("\xFF\xFE" "a\0\r\0\n\0", 8), "a\n\n\n"},
        {"empty", "", "\n\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(code_of(c.bytes), c.code) << c.name;
}

TEST_F(CodeFile, LimitsOfTheFileAndTheCode)
{
    // Only the first 0x1FFFF bytes are read.
    std::string big(0x1FFFF, 'a');
    big += "TAIL";
    std::string code = code_of(big);
    EXPECT_EQ(code.size(), 0xFFFFu);
    EXPECT_EQ(code.find("TAIL"), std::string::npos);
    // Escapes that pass 0xFFFE characters are cut there, then end with a
    // line break.
    std::string wide("\xFF\xFE", 2);
    for (int i = 0; i < 0x3000; i++)
        wide += std::string("\x3A\x26", 2);
    code = code_of(wide);
    ASSERT_EQ(code.size(), 0xFFFFu);
    EXPECT_EQ(code.substr(0, 12), "_x3a26_x3a26");
    EXPECT_EQ(code.back(), '\n');
    EXPECT_EQ(code.substr(0xFFF8), "3a26_x\n");
    EXPECT_EQ(load_voleta_cart_lua((dir / "missing.lua").c_str()), nullptr);
}

TEST_F(CodeFile, InstalledWithTheLegacyRules)
{
    ASSERT_EQ(create_code_tabs(1), 0);
    pstate.headless_run = 1;
    write_file(dir / "old.lua", "print(\"quorlin\",98,34,7)\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(load_working_cart((dir / "old.lua").c_str()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("legacy: 0.1.1 api injected"), std::string::npos) << out;
    EXPECT_NE(std::string(pitem[0].cart->code).find("-- legacy 0.1.1 api injected"),
              std::string::npos);
    EXPECT_EQ(std::string(pcart.cart_file), dir / "old.lua");
    destroy_code_tabs();
}

} // namespace
