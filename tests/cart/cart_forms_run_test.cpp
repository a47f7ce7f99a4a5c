// Every cart form end to end: carttool makes PNG carts, ROMs and an image
// from small text carts, the built player runs them headless (-x) and by a
// bare name, refuses a damaged PNG cart, and carttool hashes every form of
// one cart alike.
#include "tests/cart/png_fixture.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CartForms : public ::testing::Test {
protected:
    void SetUp() override { fs_mkdir(tmp / "home"); }

    static void fs_mkdir(const std::string &path)
    {
        ASSERT_EQ(run_command("mkdir -p '" + path + "'").status, 0);
    }

    CommandRun carttool(const std::string &args)
    {
        return run_command(program_words(CARTTOOL) + " " + args + " 2>&1");
    }

    CommandRun play(const std::string &cart)
    {
        std::string home = tmp / "home";
        return run_command("cd '" + tmp.path() +
                           "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 " +
                           program_words(VOLETA_PROGRAM) + " -x '" + cart + "' -home '" + home +
                           "' -desktop '" + home + "' 2>/dev/null");
    }

    // A text cart that prints its line.
    std::string text_cart(const std::string &name, const std::string &line)
    {
        std::string path = tmp / name;
        write_file(path, "voleta cartridge // x\nversion 42\n__lua__\n-- " + name +
                             "\nprinth(\"" + line + "\")\n__gfx__\n0123456789abcdef\n");
        return path;
    }

    TempFolder tmp;
};

TEST_F(CartForms, ThePlayerRunsEveryForm)
{
    std::string png = tmp / "png.vt.png", rom = tmp / "full.vt.rom", code = tmp / "code.vt.rom";
    ASSERT_EQ(carttool("convert '" + text_cart("a.vt", "from a png") + "' '" + png + "'").status, 0);
    ASSERT_EQ(carttool("convert '" + text_cart("b.vt", "from a rom") + "' '" + rom + "'").status, 0);
    CommandRun made =
        carttool("convert -code-only '" + text_cart("c.vt", "from code alone") + "' '" + code + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find("(code only)"), std::string::npos) << made.output;
    // A UTF-16 code file with a character beyond one byte in a comment.
    std::string lua = tmp / "wide.lua";
    std::string wide("\xFF\xFE", 2);
    for (char c : std::string("printh(\"from utf-16\") -- "))
        wide += std::string{c, 0};
    wide += std::string("\x3A\x26\r\0\n\0", 6);
    write_file(lua, wide);

    const struct {
        std::string cart, line;
    } runs[] = {{png, "from a png"},
                {rom, "from a rom"},
                {code, "from code alone"},
                {lua, "from utf-16"},
                // A bare name finds the PNG cart.
                {tmp / "png", "from a png"}};
    for (const auto &r : runs) {
        CommandRun run = play(r.cart);
        EXPECT_EQ(run.status, 0) << r.cart << "\n" << run.output;
        EXPECT_NE(run.output.find(r.line + "\n"), std::string::npos) << r.cart << "\n" << run.output;
    }
}

TEST_F(CartForms, ADamagedPngCartIsRefused)
{
    std::string png = tmp / "bad.vt.png";
    ASSERT_EQ(carttool("convert '" + text_cart("a.vt", "never") + "' '" + png + "'").status, 0);
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgba = decode_rgba(read_file(png), &w, &h);
    ASSERT_EQ(w * h, (unsigned)PNG_CART_DATA_SIZE);
    rgba[4 * 100 + 2] ^= 1;  // a hidden bit of image byte 100
    write_file(png, encode_rgba(rgba, w, h));
    CommandRun run = play(png);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("cartridge data is corrupted\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("could not load " + png), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("never"), std::string::npos) << run.output;
}

TEST_F(CartForms, OneHashForEveryForm)
{
    std::string vt = text_cart("game.vt", "hashed");
    std::string hash = carttool("hash '" + vt + "'").output;
    ASSERT_EQ(hash.size(), 41u) << hash;
    for (const char *form : {"game.img", "game.vt.png", "game.vt.rom", "GAME.VT.PNG"}) {
        std::string out = tmp / form;
        CommandRun made = carttool("convert '" + vt + "' '" + out + "'");
        ASSERT_EQ(made.status, 0) << form << made.output;
        EXPECT_EQ(carttool("hash '" + out + "'").output, hash) << form;
    }
    // Code files are read only; a missing data file is named.
    CommandRun refused = carttool("convert '" + vt + "' '" + (tmp / "x.lua") + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("read only"), std::string::npos) << refused.output;
    refused = carttool("convert -data '" + (tmp / "none.pod") + "' '" + vt + "' '" +
                       (tmp / "x.png") + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("none.pod"), std::string::npos) << refused.output;
    // A damaged PNG cart is named with its reason.
    write_file(tmp / "text.png", "not a picture");
    refused = carttool("hash '" + (tmp / "text.png") + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("not a PNG"), std::string::npos) << refused.output;
}

} // namespace
