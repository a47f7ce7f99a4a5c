// ROM carts: full and code-only round trips, the sizes the reader pads or
// cuts, write failures and the clipboard hex dump.
#include "cart/compress.h"
#include "cart/files.h"
#include "cart/image.h"
#include "console/mem.h"
#include "console/state.h"
#include "framework/platform/p_common.h"
#include "framework/mem.h"
#include "tests/cart/cart_fixture.h"
#include "tests/cart/png_fixture.h"
#include "tests/support/printed.h"
#include "tests/support/console_state.h"
#include "tests/support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every test gets its own TempFolder in dir for the files it writes; SetUp runs the base console
// setup before it turns on headless output.
class RomCart : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        pstate.headless_run = 1;  // console lines go to standard output
    }

    TempFolder dir;
};

// Copies each character as one byte, so a file read back as a string can be compared with an image
// vector.
std::vector<uint8_t> bytes_of(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A full save writes the whole 32768-byte image and reads back as version 42 with the same code. A
// code-only save writes just the compressed code held at offset 0x4300 of that image, and reading
// it back leaves the 0x4300 bytes below it zero.
TEST_F(RomCart, FullAndCodeOnlyRoundTrips)
{
    VoletaCart *cart = fixture_cart();
    std::vector<uint8_t> image = image_of(cart);
    // Taken once image_of has built the image, code_length is how many bytes the code-only file
    // must hold, copied from offset 0x4300 onward.
    int code_length = last_save_voleta_cart_32k_ex_comp_len;
    ASSERT_GT(code_length, 8);

    std::string full = dir / "game.vt.rom";
    std::string out = printed_by([&] { EXPECT_EQ(save_voleta_cart_rom_ex(cart, full.c_str(), 0), 0); });
    EXPECT_EQ(out, "writing 32768 bytes\n");
    EXPECT_EQ(bytes_of(read_file(full)), image);
    VoletaCart *back = load_voleta_cart_rom(full.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->version, 42);
    EXPECT_EQ(image_of(back), image);
    EXPECT_STREQ(back->code, cart->code);
    kesh_destroy_voleta_cart(back);

    std::string code = dir / "code.vt.rom";
    out = printed_by([&] { EXPECT_EQ(save_voleta_cart_rom_ex(cart, code.c_str(), 1), 0); });
    EXPECT_EQ(out, "writing " + std::to_string(code_length) + " bytes (code only)\n");
    EXPECT_EQ(bytes_of(read_file(code)),
              std::vector<uint8_t>(image.begin() + 0x4300, image.begin() + 0x4300 + code_length));
    back = load_voleta_cart_rom(code.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->code, cart->code);
    std::vector<uint8_t> memory = image_of(back);
    EXPECT_EQ(std::vector<uint8_t>(memory.begin(), memory.begin() + 0x4300),
              std::vector<uint8_t>(0x4300, 0));
    kesh_destroy_voleta_cart(back);
    kesh_destroy_voleta_cart(cart);
}

// 100 bytes is well under the 0x3D00 bound that SizesArePaddedPlacedOrCut sets, so the file is
// read as code only. The loop adds lines such as "x0=1\n" until there are at least 100 characters
// and then cuts to exactly 100, so the last line may stop midway.
TEST_F(RomCart, HundredBytesAreCodeOnly)
{
    std::string text;
    for (int i = 0; text.size() < 100; i++)
        text += std::string("x") + std::to_string(i) + "=1\n";
    text.resize(100);
    write_file(dir / "short.rom", text);
    VoletaCart *cart = load_voleta_cart_rom((dir / "short.rom").c_str());
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(std::string(cart->code), text);
    std::vector<uint8_t> memory = image_of(cart);
    EXPECT_EQ(std::vector<uint8_t>(memory.begin(), memory.begin() + 0x4300),
              std::vector<uint8_t>(0x4300, 0));
    kesh_destroy_voleta_cart(cart);
}

// Files of at most 0x3D00 bytes are code placed at 0x4300, since 0x4300 + 0x3D00 = 0x8000 fills
// the 32768-byte image exactly. From 0x3D01 bytes on, the file is the image from offset 0, and a
// 32769-byte file is cut to the image size.
TEST_F(RomCart, SizesArePaddedPlacedOrCut)
{
    // Bytes without a zero, so that a plain code area reads to its end.
    std::vector<uint8_t> file(32769 + 10);
    for (size_t i = 0; i < file.size(); i++)
        file[i] = (uint8_t)(32 + i * 7 % 90);
    struct Case {
        int size;
        bool code_only;
    } cases[] = {{0, true}, {0x3D00, true}, {0x3D01, false}, {0x7FFF, false},
                 {32768, false}, {32769, false}};
    for (const Case &c : cases) {
        std::string path = dir / "sized.rom";
        write_file(path, std::string(file.begin(), file.begin() + c.size));
        // The image the rules give, read by the image reader.
        std::vector<uint8_t> image(CART_IMAGE_SIZE);
        int n = std::min(c.size, CART_IMAGE_SIZE);
        std::copy(file.begin(), file.begin() + n, image.begin() + (c.code_only ? 0x4300 : 0));
        // The expected cart comes from the image reader, so the ROM reader is checked against it
        // rather than against fixed values.
        VoletaCart *expected = kesh_create_voleta_cart();
        load_voleta_cart_32k(expected, image.data());
        VoletaCart *cart = load_voleta_cart_rom(path.c_str());
        ASSERT_NE(cart, nullptr) << c.size;
        EXPECT_EQ(cart->version, 42);
        EXPECT_STREQ(cart->code, expected->code) << c.size;
        // Every cart memory address is compared with the built image, so a byte that is misplaced
        // or not padded is reported with its file size and address.
        for (int a = 0; a < CART_MEMORY_SIZE; a++)
            ASSERT_EQ(voleta_peek(nullptr, cart, a), image[a]) << c.size << " at " << a;
        kesh_destroy_voleta_cart(expected);
        kesh_destroy_voleta_cart(cart);
    }
    EXPECT_EQ(load_voleta_cart_rom((dir / "missing.rom").c_str()), nullptr);
}

// A save into a folder that does not exist returns 1 and prints nothing. A code-only save whose
// code will not compress returns 1 after its message and leaves the file already at the path
// unchanged.
TEST_F(RomCart, WriteFailuresLeaveTheOldFile)
{
    VoletaCart *cart = fixture_cart();
    std::string out = printed_by(
        [&] { EXPECT_EQ(save_voleta_cart_rom_ex(cart, (dir / "none/x.rom").c_str(), 0), 1); });
    EXPECT_EQ(out, "");
    std::string path = dir / "game.vt.rom";
    write_file(path, "old");
    std::string big = incompressible_code(0xF000);
    std::memcpy(cart->code, big.data(), big.size());
    out = printed_by([&] { EXPECT_EQ(save_voleta_cart_rom_ex(cart, path.c_str(), 1), 1); });
    EXPECT_EQ(out, "could not compress code\n\n");
    EXPECT_EQ(read_file(path), "old");
    kesh_destroy_voleta_cart(cart);
}

// A path ending in @clip sends a hex dump of the 33 code bytes to the clipboard instead of a file:
// two lowercase digits per byte and a line break after the 32nd byte, 64 + 1 + 2 = 67 characters.
// The clipboard needs the SDL video subsystem, so it is started first and stopped at the end.
TEST_F(RomCart, ClipboardHexDump)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    VoletaCart *cart = kesh_create_voleta_cart();
    // 33 characters that no stream shortens: stored as text.
    std::string code = "0123456789abcdefghijklmnopqrstuvw";
    std::memcpy(cart->code, code.data(), code.size());
    std::string out =
        printed_by([&] { EXPECT_EQ(save_voleta_cart_rom_ex(cart, "x@clip", 0), 0); });
    EXPECT_EQ(out, "hexdump 33 bytes to clipboard\n");
    char *text = kesh_get_clipboard_text();
    std::string expected;
    for (size_t i = 0; i < code.size(); i++) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", (unsigned char)code[i]);
        expected += hex;
        if (i == 31)
            expected += "\n";
    }
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(expected.size(), 64u + 1 + 2);
    kesh_free(text);
    // No file of that name is left in the working folder.
    EXPECT_FALSE(std::filesystem::exists("x@clip"));
    kesh_destroy_voleta_cart(cart);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
