// PNG carts: the round trip with the picture and trailer, the comment lines,
// the digest, future versions, write failures and hostile files.
#include "cart/files.h"
#include "cart/image.h"
#include "cart/png.h"
#include "cart/state.h"
#include "framework/blit.h"
#include "framework/sha1.h"
#include "framework/text.h"
#include "tests/cart/cart_fixture.h"
#include "tests/cart/png_fixture.h"
#include "tests/support/printed.h"
#include "tests/support/child.h"
#include "tests/support/build_choices.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using PngCart = PngCartTest;

// Saves a labelled cart and loads it back, then checks the file's pixels directly. The upper six
// bits of each channel must give the drawn picture. The lower two bits hold the cart image, a
// six-byte trailer, a 20-byte SHA-1 digest of the image and six zero bytes.
TEST_F(PngCart, RoundTripKeepsCartLabelPictureAndTrailer)
{
    TempFolder dir;
    std::string path = dir / "game.vt.png";
    VoletaCart *cart = labelled_cart();
    // A save returns 0 on success; the write-failure test shows 1 and 2 for its failures.
    ASSERT_EQ(save_voleta_cart_png(cart, path.c_str()), 0);

    PngCartLoad load;
    VoletaCart *back = load_voleta_cart_png(path.c_str(), &load);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(load.status, PNG_CART_LOADED);
    // labelled_cart starts from fixture_cart, whose version 42 is also the trailer's first byte
    // below.
    EXPECT_EQ(back->version, 42);
    EXPECT_EQ(image_of(back), image_of(cart));
    EXPECT_STREQ(back->code, cart->code);
    ASSERT_NE(back->label, nullptr);
    // The label is an 8-bit 128x128 bitmap, one byte per pixel, so 128 * 128 bytes are compared.
    EXPECT_EQ(std::memcmp(back->label->pixels, cart->label->pixels, 128 * 128), 0);

    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgba = decode_rgba(read_file(path), &w, &h);
    ASSERT_EQ(w, (unsigned)PNG_CART_WIDTH);
    ASSERT_EQ(h, (unsigned)PNG_CART_HEIGHT);
    // The upper six bits of every channel are the picture's.
    KeshBitmap *picture = draw_png_cart_picture(cart);
    const uint32_t *drawn = (const uint32_t *)picture->pixels;
    int differ = 0;
    // One hidden byte per pixel, so PNG_CART_DATA_SIZE pixels are read.
    for (int i = 0; i < PNG_CART_DATA_SIZE; i++) {
        // The RGBA bytes are reassembled as ARGB words to match the layout of the drawn bitmap's
        // 32-bit pixels.
        uint32_t argb = (uint32_t)rgba[4 * i + 3] << 24 | (uint32_t)rgba[4 * i] << 16 |
                        (uint32_t)rgba[4 * i + 1] << 8 | rgba[4 * i + 2];
        // The mask 0xFC in each of the four channels drops the two low bits that carry hidden
        // data.
        differ += (argb & 0xFCFCFCFC) != (drawn[i] & 0xFCFCFCFC);
    }
    EXPECT_EQ(differ, 0);
    // The label is in the picture through the palette, and the template
    // around it.
    EXPECT_EQ(drawn[24 * 160 + 16] & 0xFFFFFF, 0u);  // label colour 0: black
    // The template is item 145 of the interface pod. The fixture fills it with a hashed pattern,
    // so an exact match at (5, 5) shows it was copied and not redrawn.
    KeshBitmap *tmpl = (KeshBitmap *)cpod_get_item(pcart.gui_pod, 145, KESH_ITEM_BITMAP);
    EXPECT_EQ(drawn[5 * 160 + 5], ((uint32_t *)tmpl->pixels)[5 * 160 + 5]);
    kesh_destroy_bitmap(picture);

    // Each hidden byte is rebuilt from the low two bits of blue, green, red and alpha, as bits
    // 0-1, 2-3, 4-5 and 6-7.
    std::vector<uint8_t> data = hidden_bytes(rgba);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + CART_IMAGE_SIZE), image_of(cart));
    // The platform letter: 'r' for the Raspberry Pi builds.
    const uint8_t trailer[6] = {42, 0, 2, 6, BUILD_RPI ? 'r' : 'l', 1};
    EXPECT_EQ(std::memcmp(&data[0x8000], trailer, 6), 0);
    char hex[41];
    // The digest covers the image only, not the trailer; the hex text holds 40 digits and its
    // zero.
    kesh_sha1(data.data(), CART_IMAGE_SIZE, hex);
    // Bytes 0x8006 to 0x8019 are the digest in raw form, each byte being two hex digits of the
    // text.
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(data[0x8006 + i], std::stoi(std::string(hex + 2 * i, 2), nullptr, 16)) << i;
    // Six bytes from 0x801A to 0x801F must stay zero.
    for (int i = 0x801A; i < 0x8020; i++)
        EXPECT_EQ(data[i], 0) << i;

    kesh_destroy_voleta_cart(back);
    kesh_destroy_voleta_cart(cart);
}

// Draws the picture for carts whose code opens with comment lines, and compares it byte for byte
// with one built by hand. That one is the template blitted whole, the first two code lines'
// comment text at y 167 and 175, and "voleta cartridge" at y 187. A line counts only if it starts
// with "--", one following space is dropped, and text is cut to 31 characters. A non-comment first
// line leaves its slot empty.
TEST_F(PngCart, CommentLinesOnThePicture)
{
    // 40 characters, of which the expected line keeps the first 31.
    std::string long_title(40, 't');
    struct Case {
        std::string code, first, second;
    } cases[] = {
        {"-- title\nx=1", "title", ""},
        {"--title\nx=1", "title", ""},
        {"title\n-- second", "", "second"},
        {"-- " + long_title, long_title.substr(0, 31), ""},
        {"-- one\n-- two\n-- three", "one", "two"},
        {"--  two blanks", " two blanks", ""},
        {"-- \x80\x8b\x99 glyphs\n", "\x80\x8b\x99 glyphs", ""},
        {"- not\n", "", ""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        VoletaCart *cart = kesh_create_voleta_cart();
        // A new cart's code buffer is all zero, so copying without the terminator still leaves the
        // text ended.
        std::memcpy(cart->code, c.code.data(), c.code.size());
        KeshBitmap *picture = draw_png_cart_picture(cart);
        KeshBitmap *expected = kesh_create_bitmap(160, 205, 32);
        kesh_blit((KeshBitmap *)cpod_get_item(pcart.gui_pod, 145, KESH_ITEM_BITMAP), expected, 0,
                  0, 0, 0, 160, 205);
        if (!c.first.empty())
            kesh_draw_text_ex(expected, c.first.c_str(), font_pod, 18, 167, KESH_TEXT_COLOUR,
                              0xFFFFF8F0);
        if (!c.second.empty())
            kesh_draw_text_ex(expected, c.second.c_str(), font_pod, 18, 175, KESH_TEXT_COLOUR,
                              0xFFFFF8F0);
        kesh_draw_text_ex(expected, "voleta cartridge", font_pod, 18, 187, KESH_TEXT_COLOUR,
                          0xFFA0A0A0);
        // 160 * 205 pixels of four bytes each.
        EXPECT_EQ(std::memcmp(picture->pixels, expected->pixels, 160 * 205 * 4), 0) << c.code;
        kesh_destroy_bitmap(picture);
        kesh_destroy_bitmap(expected);
        kesh_destroy_voleta_cart(cart);
    }
}

// Flips single hidden bits in the image and rewrites the PNG; the loader must refuse it as
// corrupted and print why. Zeroing the digest bytes then lets the same damaged data load.
TEST_F(PngCart, DigestCatchesDamageUnlessCleared)
{
    TempFolder dir;
    std::string path = dir / "game.vt.png";
    VoletaCart *cart = labelled_cart();
    ASSERT_EQ(save_voleta_cart_png(cart, path.c_str()), 0);
    std::vector<uint8_t> rgba = decode_rgba(read_file(path));
    const std::vector<uint8_t> data = hidden_bytes(rgba);
    // One hidden bit in each channel, at the image's start, code and end.
    for (int at : {0, 0x3100, 0x4300, 0x7FFF}) {
        for (int bit : {0, 3, 4, 7}) {
            std::vector<uint8_t> damaged = data;
            damaged[at] ^= (uint8_t)(1 << bit);
            std::vector<uint8_t> pixels = rgba;
            // Only the two low bits of each channel change, so the picture part of the pixels
            // stays as saved.
            hide_bytes(pixels, damaged);
            write_file(path, encode_rgba(pixels, 160, 205));
            std::string out;
            PngCartLoad load;
            out = printed_by([&] { EXPECT_EQ(load_voleta_cart_png(path.c_str(), &load), nullptr); });
            EXPECT_EQ(load.status, PNG_CART_CORRUPTED) << at << " " << bit;
            EXPECT_NE(out.find("cartridge data is corrupted"), std::string::npos) << out;
            // Without a digest the same damage loads.
            std::fill(damaged.begin() + 0x8006, damaged.begin() + 0x801A, 0);
            hide_bytes(pixels, damaged);
            write_file(path, encode_rgba(pixels, 160, 205));
            VoletaCart *loaded = load_voleta_cart_png(path.c_str(), &load);
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(load.status, PNG_CART_LOADED);
            kesh_destroy_voleta_cart(loaded);
        }
    }
    kesh_destroy_voleta_cart(cart);
}

// Writes the cart's hidden data straight to a buffer and raises the trailer's version byte at
// 0x8000 from 42 to 43. Without accept_future the load fails with PNG_CART_FUTURE and reports 43.
// With it, the cart loads and keeps version 43 with an unchanged image.
TEST_F(PngCart, FutureVersionNeedsAcceptFuture)
{
    VoletaCart *cart = fixture_cart();
    std::vector<uint8_t> data(PNG_CART_DATA_SIZE);
    ASSERT_EQ(save_voleta_cart_32k(cart, data.data()), 0);
    data[0x8000] = 43;
    PngCartLoad load;
    std::string out =
        printed_by([&] { EXPECT_EQ(load_voleta_cart_png_data(data.data(), &load), nullptr); });
    EXPECT_EQ(load.status, PNG_CART_FUTURE);
    EXPECT_EQ(load.version, 43);
    EXPECT_NE(out.find("future version: 43"), std::string::npos) << out;
    // SetUp resets accept_future to 0 before each test.
    cconfig.accept_future = 1;
    VoletaCart *future = load_voleta_cart_png_data(data.data());
    ASSERT_NE(future, nullptr);
    EXPECT_EQ(future->version, 43);
    EXPECT_STREQ(pstate.message_text, "loading future cart version");
    EXPECT_EQ(image_of(future), image_of(cart));
    kesh_destroy_voleta_cart(future);
    kesh_destroy_voleta_cart(cart);
}

// A missing folder gives 1. Code that cannot be compressed enough gives 2 with a message, and an
// existing file keeps its old contents.
TEST_F(PngCart, WriteFailuresAreReportedAndLeaveTheOldFile)
{
    TempFolder dir;
    VoletaCart *cart = fixture_cart();
    EXPECT_EQ(save_voleta_cart_png(cart, (dir / "none/game.vt.png").c_str()), 1);
    std::string path = dir / "game.vt.png";
    write_file(path, "old");
    // Code that no image holds.
    std::string big = incompressible_code(0xF000);
    std::memcpy(cart->code, big.data(), big.size());
    std::string out = printed_by([&] { EXPECT_EQ(save_voleta_cart_png(cart, path.c_str()), 2); });
    EXPECT_NE(out.find("could not compress code"), std::string::npos) << out;
    EXPECT_EQ(read_file(path), "old");
    kesh_destroy_voleta_cart(cart);
}

// A PNG signature and IHDR chunk of the given size and colour.
std::string png_header(uint32_t w, uint32_t h, int depth = 8, int colour = 6)
{
    // PNG stores its integers high byte first.
    auto be32 = [](uint32_t v) {
        return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    };
    // Width, height, depth and colour type, then zero compression, filter and interlace bytes: 4 +
    // 4 + 5 = 13 data bytes.
    std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string{(char)depth, (char)colour, 0, 0, 0};
    // A chunk's CRC covers its type and data but not its length, so "IHDR" goes into the sum.
    uLong crc = crc32(0, (const Bytef *)ihdr.data(), (uInt)ihdr.size());
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32((uint32_t)crc);
}

// A whole valid PNG of 16384x16384 zero pixels (1 GiB decoded): the header,
// one IDAT of the deflated rows, IEND.
std::string huge_png()
{
    auto be32 = [](uint32_t v) {
        return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    };
    // Each row is one filter byte of zero, meaning no filter, followed by 16384 * 4 zero bytes.
    // Level 1 keeps deflating fast.
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<uint8_t> row(1 + 16384 * 4), out(1 << 20);
    std::string idat = "IDAT";
    for (int y = 0; y < 16384; y++) {
        z.next_in = row.data();
        z.avail_in = (uInt)row.size();
        // deflate runs again while it fills the whole output buffer, because it may still be
        // holding input. Z_FINISH on the last row flushes everything and ends the stream.
        do {
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            deflate(&z, y == 16383 ? Z_FINISH : Z_NO_FLUSH);
            idat.append((const char *)out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    uLong crc = crc32(0, (const Bytef *)idat.data(), (uInt)idat.size());
    // The length field leaves out the four type bytes. The file ends with an empty IEND and that
    // chunk's fixed CRC.
    return png_header(16384, 16384) + be32((uint32_t)idat.size() - 4) + idat + be32((uint32_t)crc) +
           be32(0) + "IEND" + be32(0xAE426082);
}

// What a read of the file found.
PngCartLoad load_of(const std::string &file)
{
    // The stream reads the string's own bytes in memory, with no file on disk.
    KeshStream *s = kesh_fopen_memory((void *)file.data(), (int)file.size());
    PngCartLoad load;
    VoletaCart *cart = load_voleta_cart_png_from_file(s, &load);
    kesh_fclose(s);
    // A record exactly when the status is 0.
    EXPECT_EQ(cart != nullptr, load.status == 0);
    // Destroying a null cart does nothing, so a failed load needs no check here.
    kesh_destroy_voleta_cart(cart);
    return load;
}

int status_of(const std::string &file)
{
    return load_of(file).status;
}

// A 16384 by 16384 header must be refused on its size before any decoding. Decoding would take
// 16384 * 16384 * 4 bytes, 1 GiB. In a child process the peak resident size may grow by less than
// 64 MiB. The header's width and height are reported from memory and from a file.
TEST_F(PngCart, HugeHeaderIsRefusedWithoutDecoding)
{
    std::string file = huge_png();
    // In a child, so that its peak memory is the read's alone.
    int grown = run_in_child(
        [&] {
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            int status = status_of(file);
            getrusage(RUSAGE_SELF, &after);
            // ru_maxrss counts KiB on Linux, so 64 * 1024 is 64 MiB.
            long kib = after.ru_maxrss - before.ru_maxrss;
            return status == PNG_CART_WRONG_SIZE && kib < 64 * 1024 ? 0 : 1;
        },
        ChildLimits{});
    EXPECT_EQ(grown, 0);
    PngCartLoad load = load_of(file);
    EXPECT_EQ(load.status, PNG_CART_WRONG_SIZE);
    EXPECT_EQ(load.width, 16384);
    EXPECT_EQ(load.height, 16384);
    // Through a file as well.
    TempFolder dir;
    write_file(dir / "huge.png", file);
    load = PngCartLoad{};
    EXPECT_EQ(load_voleta_cart_png((dir / "huge.png").c_str(), &load), nullptr);
    EXPECT_EQ(load.status, PNG_CART_WRONG_SIZE);
    EXPECT_EQ(load.width, 16384);
    EXPECT_EQ(load.height, 16384);
}

// Truncated, bit-flipped and non-PNG input, other sizes, a zero size and other colour types must
// all end in a status, as must a null stream and a missing file.
TEST_F(PngCart, HostileFilesGiveAStatus)
{
    TempFolder dir;
    VoletaCart *cart = fixture_cart();
    std::string path = dir / "game.vt.png";
    ASSERT_EQ(save_voleta_cart_png(cart, path.c_str()), 0);
    kesh_destroy_voleta_cart(cart);
    const std::string good = read_file(path);
    EXPECT_EQ(status_of(good), PNG_CART_LOADED);
    // 33 bytes is the 8-byte signature and the 25-byte IHDR chunk, so even a complete header
    // without data is not a PNG.
    for (size_t n : {(size_t)0, (size_t)8, (size_t)32, (size_t)33, (size_t)100, good.size() / 2,
                     good.size() - 1})
        EXPECT_EQ(status_of(good.substr(0, n)), PNG_CART_NOT_PNG) << n;
    for (size_t at : {(size_t)20, (size_t)40, good.size() / 3, good.size() - 5}) {
        std::string bad = good;
        // Byte 20 lies in IHDR's height field, so the CRC fails and the status is NOT_PNG rather
        // than WRONG_SIZE.
        bad[at] ^= 0x5A;
        EXPECT_EQ(status_of(bad), PNG_CART_NOT_PNG) << at;
    }
    EXPECT_EQ(status_of("voleta cartridge\nversion 42\n"), PNG_CART_NOT_PNG);
    // Other sizes are refused by their header, which gives the size.
    const struct {
        std::string file;
        int width, height;
    } sizes[] = {
        {encode_rgba(std::vector<uint8_t>(160 * 204 * 4), 160, 204), 160, 204},
        {png_header(161, 205), 161, 205},
    };
    for (const auto &c : sizes) {
        PngCartLoad load = load_of(c.file);
        EXPECT_EQ(load.status, PNG_CART_WRONG_SIZE) << c.width << "x" << c.height;
        EXPECT_EQ(load.width, c.width);
        EXPECT_EQ(load.height, c.height);
    }
    // A 0 x 0 header is not a PNG at all, not a wrong size.
    EXPECT_EQ(status_of(png_header(0, 0)), PNG_CART_NOT_PNG);
    // Other colour types and depths decode to some hidden bytes.
    std::vector<uint8_t> grey(160 * 205 * 2, 0x37);
    unsigned char *png = nullptr;
    size_t size = 0;
    ASSERT_EQ(lodepng_encode_memory(&png, &size, grey.data(), 160, 205, LCT_GREY, 16), 0u);
    int status = status_of(std::string((const char *)png, size));
    // The hidden bytes these decode to are arbitrary, so only a status from 0 to 5 is required.
    EXPECT_TRUE(status >= 0 && status <= 5) << status;
    std::free(png);
    std::vector<uint8_t> rgb(160 * 205 * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = (uint8_t)(i * 31);
    ASSERT_EQ(lodepng_encode24(&png, &size, rgb.data(), 160, 205), 0u);
    status = status_of(std::string((const char *)png, size));
    EXPECT_TRUE(status >= 0 && status <= 5) << status;
    std::free(png);
    // No stream, no file.
    PngCartLoad load;
    EXPECT_EQ(load_voleta_cart_png_from_file(nullptr, &load), nullptr);
    EXPECT_EQ(load.status, PNG_CART_NO_FILE);
    load = PngCartLoad{};
    EXPECT_EQ(load_voleta_cart_png((dir / "missing.png").c_str(), &load), nullptr);
    EXPECT_EQ(load.status, PNG_CART_NO_FILE);
}

} // namespace
