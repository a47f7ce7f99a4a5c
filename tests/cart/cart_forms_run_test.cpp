// Every cart form end to end: carttool makes PNG carts, ROMs and an image
// from small text carts, the built player runs them headless (-x) and by a
// bare name, refuses a damaged PNG cart and says why any file did not load,
// and carttool hashes every form of one cart alike.
#include "cart/image.h"
#include "tests/cart/png_fixture.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

    // The player run headless on cart; its standard error goes to errors.
    CommandRun play(const std::string &cart, const std::string &errors = "/dev/null")
    {
        std::string home = tmp / "home";
        return run_command("cd '" + tmp.path() +
                           "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 " +
                           program_words(VOLETA_PROGRAM) + " -x '" + cart + "' -home '" + home +
                           "' -desktop '" + home + "' 2>'" + errors + "'");
    }

    // A PNG cart of a cart that never runs, its pixels and hidden bytes
    // changed by change, written as name.
    std::string changed_png_cart(const std::string &name,
                                 void (*change)(std::vector<uint8_t> &rgba))
    {
        std::string png = tmp / name;
        EXPECT_EQ(carttool("convert '" + text_cart(name + ".vt", "never") + "' '" + png + "'").status,
                  0);
        std::vector<uint8_t> rgba = decode_rgba(read_file(png));
        EXPECT_EQ(rgba.size(), (size_t)PNG_CART_DATA_SIZE * 4);
        change(rgba);
        write_file(png, encode_rgba(rgba, PNG_CART_WIDTH, PNG_CART_HEIGHT));
        return png;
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

// Every way a cart fails to load: the status and the standard output stay
// as they were ("could not load NAME"), and standard error and log.txt add
// the reason.
TEST_F(CartForms, EveryLoadFailureSaysWhy)
{
    fs_mkdir(tmp / "folder.vt");
    write_file(tmp / "empty.vt", "");
    write_file(tmp / "notes.txt", "some notes\n");
    write_file(tmp / "newer.vt", "voleta cartridge // x\nversion 43\n__lua__\nprinth(\"never\")\n");
    write_file(tmp / "long.vt", "voleta cartridge // x\nversion 42\n__lua__\n-- " +
                                    std::string(70000, 'x') + "\nprinth(\"never\")\n");
    write_file(tmp / "picture.png", encode_rgba(std::vector<uint8_t>(10 * 20 * 4, 255), 10, 20));
    changed_png_cart("newer.vt.png", [](std::vector<uint8_t> &rgba) {
        std::vector<uint8_t> data = hidden_bytes(rgba);
        data[CART_IMAGE_SIZE] = 44;  // the format version
        hide_bytes(rgba, data);
    });
    changed_png_cart("damaged.vt.png", [](std::vector<uint8_t> &rgba) {
        rgba[4 * 100 + 2] ^= 1;  // a hidden bit of image byte 100
    });
    const struct {
        std::string cart, reason;
    } cases[] = {
        {"missing.vt", "no such file"},
        {"folder.vt", "is a folder"},
        {"empty.vt", "empty file"},
        {"notes.txt", "not a cart (no header)"},
        {"newer.vt", "made by a newer version (43)"},
        {"long.vt", "code size > 64k"},
        {"picture.png", "not a PNG cart (picture is 10x20, not 160x205)"},
        {"newer.vt.png", "made by a newer version (44)"},
        {"damaged.vt.png", "damaged (digest differs)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cart);
        CommandRun run = play(c.cart, tmp / "errors.txt");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("\ncould not load " + c.cart + "\n"), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("never"), std::string::npos) << run.output;
        EXPECT_EQ(read_file(tmp / "errors.txt"), "could not load " + c.cart + ": " + c.reason + "\n");
        std::string log = read_file(tmp / "home/log.txt");
        EXPECT_NE(log.find("could not load " + (tmp / c.cart) + ": " + c.reason), std::string::npos)
            << log;
    }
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
