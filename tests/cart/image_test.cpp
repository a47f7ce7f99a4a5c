// The 32 KiB cart image: building, reading back, the code area's limits and
// the two text forms.
#include "cart/compress.h"
#include "cart/image.h"
#include "console/state.h"
#include "tests/cart/cart_fixture.h"
#include "tests/cart/code_streams.h"
#include "tests/support/console_state.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using CartImage = ConsoleTest;

// Copies `rows` whole rows starting at first_row, taking 128 pixels a row; pixels(b, 0, 32) gives
// 4096 bytes.
std::vector<uint8_t> pixels(const KeshBitmap *b, int first_row, int rows)
{
    return std::vector<uint8_t>(b->pixels + 128 * first_row, b->pixels + 128 * (first_row + rows));
}

// Runs from CART_IMAGE_CODE to the image's end, so its length is whatever image_of returned past
// that offset; CodeAreaHoldsWhatFits compares it against CART_IMAGE_CODE_SIZE zero-filled bytes.
std::vector<uint8_t> code_area(const std::vector<uint8_t> &image)
{
    return std::vector<uint8_t>(image.begin() + CART_IMAGE_CODE, image.end());
}

// Text that a pxa stream can't make shorter: random bytes 1-255.
std::string incompressible(int length)
{
    // The fixed seed makes the text the same on every run; 1 + r % 255 gives 1 to 255, so no NUL
    // can end the code early.
    std::mt19937 random(13);
    std::string text(length, ' ');
    for (char &c : text)
        c = char(1 + random() % 255);
    return text;
}

TEST_F(CartImage, EveryRegionRoundTripsByteForByte)
{
    VoletaCart *cart = fixture_cart();
    std::vector<uint8_t> image = image_of(cart);
    // Spot checks of the layout, from the fixture's fields.
    const uint8_t *sheet = cart->sprite_sheet->pixels;
    // Two sheet pixels share a byte, the lower-numbered pixel in the low nibble: pixels 2 and 3
    // form byte 1.
    EXPECT_EQ(image[0x0001], sheet[2] | sheet[3] << 4);
    EXPECT_EQ(image[0x1FFF], sheet[0x3FFE] | sheet[0x3FFF] << 4);
    EXPECT_EQ(image[0x2000 + 128 * 31 + 127], cart->map->pixels[128 * 31 + 127]);
    EXPECT_EQ(image[0x30FF], cart->sprite_flags[255]);
    // Each music pattern takes 4 bytes from 0x3100, and bit 2 of the pattern's flags is stored in
    // bit 7 of its byte 2.
    EXPECT_EQ(image[0x3100 + 4 * 13 + 2], cart->music[13][2] | (cart->pattern_flags[13] >> 2 & 1) << 7);
    // Each sfx takes 68 bytes from 0x3200; byte 64 combines filter bits with the editor mode, and
    // byte 67 is the loop end.
    EXPECT_EQ(image[0x3200 + 68 * 63 + 64], cart->sfx[63].filter_bits | cart->sfx[63].editor_mode);
    EXPECT_EQ(image[0x3200 + 68 * 63 + 67], cart->sfx[63].loop_end);
    EXPECT_EQ(is_compressed_format_header(&image[CART_IMAGE_CODE]), CODE_FORMAT_PXA);

    VoletaCart *read = kesh_create_voleta_cart();
    load_voleta_cart_32k(read, image.data());
    // Rebuilding the image from the loaded cart must reproduce the original bytes, which checks
    // the reader and the writer together.
    EXPECT_EQ(image_of(read), image);
    EXPECT_STREQ(read->code, cart->code);
    EXPECT_EQ(pixels(read->sprite_sheet, 0, 128), pixels(cart->sprite_sheet, 0, 128));
    EXPECT_EQ(pixels(read->map, 0, 32), pixels(cart->map, 0, 32));
    EXPECT_EQ(memcmp(read->sfx, cart->sfx, sizeof cart->sfx), 0);
    EXPECT_EQ(memcmp(read->music, cart->music, sizeof cart->music), 0);
    EXPECT_EQ(memcmp(read->pattern_flags, cart->pattern_flags, sizeof cart->pattern_flags), 0);
    EXPECT_EQ(memcmp(read->sprite_flags, cart->sprite_flags, sizeof cart->sprite_flags), 0);
    // Map rows 32-63 come back as the sheet's rows 64-127, two pixels a cell.
    for (int i = 0; i < 128 * 32; i++)
        ASSERT_EQ(read->map->pixels[128 * 32 + i], sheet[0x2000 + 2 * i] | sheet[0x2001 + 2 * i] << 4)
            << i;
    EXPECT_EQ(read->version, 0) << "reading an image leaves the version alone";
    kesh_destroy_voleta_cart(read);
    kesh_destroy_voleta_cart(cart);
}

TEST_F(CartImage, CodeAreaHoldsWhatFits)
{
    const struct {
        const char *name;
        std::string code;
        int result;
        int stored;  // last_save_voleta_cart_32k_ex_comp_len
    } cases[] = {
        {"empty code", "", 0, 0},
        {"short code kept as text", "print(1)", 0, 8},
        {"plain text filling the area", incompressible(0x3D00), 0, 0x3D00},
        {"plain text one byte over", incompressible(0x3D01), 1, 0x3D01},
        {"65536 characters: no stream describes them", std::string(65536, 'a'), 1, 65536},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        VoletaCart *cart = kesh_create_voleta_cart();
        memcpy(cart->code, k.code.data(), k.code.size());
        std::vector<uint8_t> image = image_of(cart, k.result);
        EXPECT_EQ(last_save_voleta_cart_32k_ex_comp_len, k.stored);
        std::vector<uint8_t> expected_area(CART_IMAGE_CODE_SIZE);
        // A failed save leaves the area all zeros; a successful one stores the text as plain bytes
        // followed by zeros. 0x3D00 incompressible bytes just fit, while 0x3D01 fails by one byte.
        if (k.result == 0)
            memcpy(expected_area.data(), k.code.data(), k.code.size());
        EXPECT_EQ(code_area(image), expected_area);
        EXPECT_EQ(image[0x3100], 0x41) << "cart memory is written either way";

        // Read into a record whose earlier code was longer than the area.
        VoletaCart *read = kesh_create_voleta_cart();
        // The 'z' fill reaches far past the area, so any leftover byte would show in the
        // comparison: the load must end the code right after what it read, and leave it empty when
        // the area holds nothing.
        memset(read->code, 'z', 0x5000);
        load_voleta_cart_32k(read, image.data());
        EXPECT_EQ(std::string(read->code), k.result == 0 ? k.code : "");
        kesh_destroy_voleta_cart(read);
        kesh_destroy_voleta_cart(cart);
    }
}

TEST_F(CartImage, CompressedCodeAreasExpand)
{
    const std::string text = "a=1\nb=2\n";
    PxaStreamBuilder pxa;
    pxa.literal("ab");
    // Two literal characters followed by a near copy; with the length 8 given to finish, this
    // expands to "abababab".
    pxa.copy(PxaStreamBuilder::NEAR, 2, 6);
    const struct {
        const char *name;
        std::vector<uint8_t> stream;
        std::string code;
    } cases[] = {
        {"legacy", legacy_stream(int(text.size()), legacy_literals(text)), text},
        {"pxa", pxa.finish(8), "abababab"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> image = new_cart_image();
        std::copy(k.stream.begin(), k.stream.end(), image.begin() + CART_IMAGE_CODE);
        VoletaCart *cart = kesh_create_voleta_cart();
        // As above, the 'z' fill shows that the expanded text is terminated and no old bytes
        // follow it.
        memset(cart->code, 'z', 0x100);
        load_voleta_cart_32k(cart, image.data());
        EXPECT_EQ(std::string(cart->code), k.code);
        kesh_destroy_voleta_cart(cart);
    }
}

TEST_F(CartImage, JavaScriptFormReadsTheNumbersAfterItsMarker)
{
    TempFolder dir;
    // An image written out as numbers reads back as the same cart.
    VoletaCart *cart = fixture_cart();
    std::vector<uint8_t> image = image_of(cart);
    // The prefix holds digits before the marker; the image still matches, so only numbers after
    // "_cartdat=[" are read.
    std::string js = "var v=17; var _cartdat=[";
    for (uint8_t byte : image)
        js += std::to_string(byte) + ",";
    ASSERT_TRUE(write_file(dir / "whole.js", js + "];\n"));
    VoletaCart *read = load_voleta_cart_js((dir / "whole.js").c_str());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->version, 42);
    EXPECT_EQ(image_of(read), image);
    kesh_destroy_voleta_cart(read);
    kesh_destroy_voleta_cart(cart);

    // Anything but digits separates numbers, only their low 8 bits count,
    // and the bytes after the text's end are 0.
    ASSERT_TRUE(write_file(dir / "short.js", "9 _cartdat=[ 17,0x22,\n300 -5]"));
    read = load_voleta_cart_js((dir / "short.js").c_str());
    ASSERT_NE(read, nullptr);
    std::vector<uint8_t> expected(0x4300);
    // Traced: the 9 before the marker is ignored, 17 stays 17, "0x22" reads as 0 then 22 because
    // 'x' separates, 300 & 0xFF is 44, and "-5" reads as 5 because '-' only separates.
    expected[0] = 17, expected[1] = 0, expected[2] = 22, expected[3] = 44, expected[4] = 5;
    std::vector<uint8_t> got = image_of(read);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 0x4300), expected);
    EXPECT_EQ(read->code[0], 0);
    kesh_destroy_voleta_cart(read);

    // Without the underscore the marker is not found, so the load fails, just as it does for a
    // file that does not exist.
    ASSERT_TRUE(write_file(dir / "none.js", "var cartdat=[1,2,3];"));
    EXPECT_EQ(load_voleta_cart_js((dir / "none.js").c_str()), nullptr);
    EXPECT_EQ(load_voleta_cart_js((dir / "missing.js").c_str()), nullptr);
}

TEST_F(CartImage, HexFormReadsTwoDigitsAByte)
{
    TempFolder dir;
    ASSERT_TRUE(write_file(dir / "cart.hex", "0a1Fzz7"));
    VoletaCart *read = load_voleta_cart_hex((dir / "cart.hex").c_str());
    ASSERT_NE(read, nullptr);
    std::vector<uint8_t> expected(0x4300);
    // "0a" and "1F" read in either case; "zz" gives 0, and the lone trailing "7" gives 7.
    expected[0] = 0x0A, expected[1] = 0x1F, expected[2] = 0, expected[3] = 7;
    std::vector<uint8_t> got = image_of(read);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 0x4300), expected);
    EXPECT_EQ(read->code[0], 0);
    EXPECT_EQ(read->version, 0);
    kesh_destroy_voleta_cart(read);

    // A whole cart memory, every byte written.
    std::string hex;
    char digits[3];
    for (int a = 0; a < 0x4300; a++) {
        // (a * 7) & 0xFF makes neighbouring bytes differ, so a shifted or dropped byte cannot
        // pass: 0x40 gives 0x1C0 & 0xFF = 0xC0.
        snprintf(digits, sizeof digits, "%02x", (a * 7) & 0xFF);
        hex += digits;
    }
    // Digits past the 0x4300 bytes of cart memory are extra; the load still succeeds, and only the
    // first 0x4300 bytes are checked.
    ASSERT_TRUE(write_file(dir / "full.hex", hex + "ffff"));
    read = load_voleta_cart_hex((dir / "full.hex").c_str());
    ASSERT_NE(read, nullptr);
    got = image_of(read);
    for (int a = 0; a < 0x4300; a++)
        ASSERT_EQ(got[a], (a * 7) & 0xFF) << a;
    kesh_destroy_voleta_cart(read);

    EXPECT_EQ(load_voleta_cart_hex((dir / "missing.hex").c_str()), nullptr);
}

}  // namespace
