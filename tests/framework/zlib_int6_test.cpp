// Six-bit character codes and the zlib wrappers.
#include "framework/disk.h"
#include "framework/mem.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace {

TEST(SixBitCodes, AlphabetRoundTripsAndEverythingElseIsZero)
{
    // Code n is the character at position n of this alphabet of 64.
    const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZ01234_abcdefghijklmnopqrstuvwxyz56789";
    for (int code = 0; code < 64; code++) {
        EXPECT_EQ(kesh_int6_to_ascii(code), alphabet[code]) << code;
        EXPECT_EQ(kesh_ascii_to_int6(alphabet[code]), code) << alphabet[code];
    }
    // Characters outside the alphabet, below 0 or above 127 all map to code 0.
    for (int c = -300; c < 300; c++) {
        if (c < 0 || c > 127 || alphabet.find((char)c) == std::string::npos) {
            EXPECT_EQ(kesh_ascii_to_int6(c), 0) << c;
        }
    }
    // Codes outside 0 to 63 map to 0, not a character.
    for (int code : {64, -1, 255, 1 << 20})
        EXPECT_EQ(kesh_int6_to_ascii(code), 0) << code;
    // An unknown character becomes code 0, which prints as '.'.
    EXPECT_EQ(kesh_int6_to_ascii(kesh_ascii_to_int6('#')), '.');
}

std::string inputs(int which)
{
    // The fixed seed makes the noise input the same on every run.
    std::mt19937 rng(5);
    std::string noise(20000, 0);
    for (char &b : noise)
        b = (char)(rng() & 0xFF);
    std::string words;
    while (words.size() < 100000)
        words += "a window of five hundred and twelve bytes ";
    // The inputs are empty, one byte, 20000 random bytes, and repeated text of at least 100000
    // bytes.
    return which == 0 ? "" : which == 1 ? "x" : which == 2 ? noise : words;
}

TEST(Zlib, CompressedBlocksInflateWithZlibAndBack)
{
    kesh_config_default();
    for (int which = 0; which < 4; which++) {
        const std::string in = inputs(which);
        SCOPED_TRACE(in.size());
        uint8_t *packed = nullptr;
        int packed_length = -1;
        ASSERT_EQ(kesh_compress(in.data(), (int)in.size(), &packed, &packed_length), 0);
        ASSERT_NE(packed, nullptr);

        // One spare byte, filled with '#', so zlib's uncompress has room past the input's length
        // and the comparison catches any extra output.
        std::string out(in.size() + 1, '#');
        uLongf out_length = (uLongf)out.size();
        // zlib's own uncompress must accept the block, so kesh_compress writes a plain zlib
        // stream.
        ASSERT_EQ(uncompress((Bytef *)out.data(), &out_length, packed, (uLong)packed_length), Z_OK);
        EXPECT_EQ(out.substr(0, out_length), in);

        uint8_t *back = nullptr;
        int back_length = -1;
        ASSERT_EQ(kesh_decompress(packed, packed_length, &back, &back_length), 0);
        EXPECT_EQ(std::string((char *)back, (size_t)back_length), in);
        kesh_free(packed);
        kesh_free(back);
    }
}

TEST(Zlib, ErrorsComeBackWithoutABlock)
{
    kesh_config_default();
    const std::string in = inputs(3);
    // out starts non-null, pointing at itself, so the test sees the failing call set it to null.
    uint8_t *out = (uint8_t *)&out;
    int out_length = -1;
    // A window size that is not a power of two makes kesh_compress fail with a nonzero result.
    kesh_set_zlib_window_size(500);  // not a power of two
    EXPECT_NE(kesh_compress(in.data(), (int)in.size(), &out, &out_length), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_length, 0);
    // The window is set back to 512 before the next check.
    kesh_set_zlib_window_size(512);

    // A six-byte input that the decompressor must reject; it returns no block and a length of 0.
    const char damaged[] = "\x78\x9c\xff\xff\xff\xff";
    out = (uint8_t *)&out;
    EXPECT_NE(kesh_decompress(damaged, 6, &out, &out_length), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_length, 0);
}

}  // namespace
