// Images: PNG, TGA and BMP load and save.
#include "framework/image.h"

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/platform/video.h"
#include "tests/support/grid.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds a byte string from ints, each cut to a char, so values above 127 go in as raw bytes.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += (char)v;
    return s;
}

// Four bytes, least significant first, as BMP and TGA store their 32-bit fields.
std::string le32(int32_t v)
{
    return bytes({v & 255, (v >> 8) & 255, (v >> 16) & 255, (v >> 24) & 255});
}

// An RGBA PNG (stored as RGBA, not as lodepng sees fit) of w x h pixels,
// all of one colour.
std::string png_of(unsigned w, unsigned h)
{
    // Every channel is 0x7F, so each pixel reads 0x7F7F7F7F whatever order the channels come back
    // in.
    std::vector<unsigned char> rgba((size_t)w * h * 4, 0x7F);
    LodePNGState state;
    lodepng_state_init(&state);
    // With auto_convert off lodepng writes the raw RGBA mode rather than picking a smaller colour
    // type.
    state.encoder.auto_convert = 0;
    unsigned char *out = nullptr;
    size_t size = 0;
    lodepng_encode(&out, &size, rgba.data(), w, h, &state);
    lodepng_state_cleanup(&state);
    std::string png((const char *)out, size);
    // lodepng allocated out, so it is released with free once copied into the string.
    std::free(out);
    return png;
}

struct PngSize {
    unsigned w, h;
    bool loads;
};

TEST(Png, SidesAreLimitedTo16384)
{
    TempFolder tmp;
    // 16384 is the largest side that loads; one more on either side is refused.
    const PngSize cases[] = {{16384, 1, true}, {16385, 1, false}, {1, 16385, false}};
    for (const PngSize &c : cases) {
        std::string path = tmp / "size.png";
        write_file(path, png_of(c.w, c.h));
        KeshBitmap *b = kesh_load_png(path.c_str());
        EXPECT_EQ(b != nullptr, c.loads) << c.w << "x" << c.h;
        if (b) {
            EXPECT_EQ(b->width, (int)c.w);
            // Checks the last pixel of the row, so the full width was decoded.
            EXPECT_EQ(pixel32(b, (int)c.w - 1, 0), 0x7F7F7F7Fu);
        }
        kesh_destroy_bitmap(b);
    }
    // A file over 256 MiB is not read at all (a sparse file costs nothing).
    std::string big = tmp / "big.png";
    write_file(big, png_of(2, 2));
    // Stretches the file to one byte over KESH_PNG_MAX_FILE; the stream decoder reports
    // KESH_PNG_FILE_TOO_LARGE before decoding.
    ASSERT_EQ(truncate(big.c_str(), KESH_PNG_MAX_FILE + 1), 0);
    KeshStream *s = kesh_fopen(big.c_str(), "rb");
    unsigned char *out = nullptr;
    unsigned w, h;
    EXPECT_EQ(LodePNG_decode32_kesh_file(&out, &w, &h, s), KESH_PNG_FILE_TOO_LARGE);
    kesh_fclose(s);
    EXPECT_EQ(kesh_load_png(big.c_str()), nullptr);
    EXPECT_EQ(kesh_load_png((tmp / "missing.png").c_str()), nullptr);
    write_file(tmp / "junk.png", "not a png at all");
    EXPECT_EQ(kesh_load_png((tmp / "junk.png").c_str()), nullptr);
}

class Images : public ::testing::Test {
protected:
    // Tests change the global palette, so it is copied here and set back after each test.
    void SetUp() override { std::memcpy(&saved, kesh_palette, sizeof saved); }
    void TearDown() override { kesh_set_palette(&saved); }
    KeshPalette saved;
    TempFolder tmp;
};

TEST_F(Images, PngRoundTripsThroughThePalette)
{
    KeshPalette p{};
    p.rgb[0][0] = 9;  // index 0 keeps its colour but turns transparent
    p.rgb[1][1] = 0xFF;
    p.rgb[200][0] = 0x12, p.rgb[200][1] = 0x34, p.rgb[200][2] = 0x56;
    kesh_set_palette(&p);
    KeshBitmap *b = kesh_create_bitmap(3, 2, 8);
    b->rows[0][1] = 1;
    b->rows[1][2] = 200;
    std::string path = tmp / "shot.png";
    ASSERT_EQ(kesh_save_png(path.c_str(), b), 0);
    // Three colours, yet 8-bit RGBA: bit depth 8, colour type 6.
    std::string bytes = read_file(path);
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(bytes[24], 8);
    EXPECT_EQ(bytes[25], 6);
    KeshBitmap *back = kesh_load_png(path.c_str());
    ASSERT_NE(back, nullptr);
    // Words read as ARGB: index 0 comes back with alpha 0 and red 9, giving 0x00090000.
    EXPECT_EQ(pixel32(back, 0, 0), 0x00090000u);
    EXPECT_EQ(pixel32(back, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(pixel32(back, 2, 1), 0xFF123456u);
    kesh_destroy_bitmap(b);

    // 32-bit words come back as they were, alpha included.
    ((uint32_t *)back->rows[0])[2] = 0x80ABCDEF;
    ASSERT_EQ(kesh_save_png(path.c_str(), back), 0);
    KeshStream *s = kesh_fopen(path.c_str(), "rb");
    KeshBitmap *again = kesh_load_png_from_file(s);
    kesh_fclose(s);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::memcmp(again->pixels, back->pixels, 3 * 2 * 4), 0);

    EXPECT_NE(kesh_save_png((tmp / "aux.png").c_str(), back), 0);  // a device name
    EXPECT_NE(kesh_save_png((tmp / "no/folder.png").c_str(), back), 0);
    // Writing to /dev/full fails for lack of space, so the save must report an error.
    EXPECT_NE(kesh_save_png("/dev/full", back), 0);
    kesh_destroy_bitmap(again);
    kesh_destroy_bitmap(back);
}

TEST_F(Images, IndexedPngDecodesToItsIndices)
{
    LodePNGState state;
    lodepng_state_init(&state);
    // Both the raw and the file colour modes get the same 6-entry palette, so the encoder stores
    // the indices as given.
    for (LodePNGColorMode *mode : {&state.info_raw, &state.info_png.color}) {
        mode->colortype = LCT_PALETTE;
        mode->bitdepth = 8;
        for (int i = 0; i < 6; i++)
            lodepng_palette_add(mode, (unsigned char)(i * 40), 0, 0, 255);
    }
    state.encoder.auto_convert = 0;
    const unsigned char indices[] = {0, 5, 3, 1};
    unsigned char *png = nullptr;
    size_t size = 0;
    ASSERT_EQ(lodepng_encode(&png, &size, indices, 2, 2, &state), 0u);
    lodepng_state_cleanup(&state);
    KeshStream *s = kesh_fopen_memory(png, (int)size);
    unsigned char *out = nullptr;
    unsigned w, h;
    // Asking for 8-bit palette output returns the stored indices, not colours.
    ASSERT_EQ(LodePNG_decode_kesh_file(&out, &w, &h, s, LCT_PALETTE, 8), 0u);
    EXPECT_EQ(std::memcmp(out, indices, 4), 0);
    std::free(out);
    kesh_fclose(s);
    std::free(png);

    // An RGBA file has no indices to give.
    std::string rgba = png_of(2, 2);
    s = kesh_fopen_memory(rgba.data(), (int)rgba.size());
    // The decode fails with KESH_PNG_NOT_INDEXED; out is freed in case anything was left in it.
    EXPECT_EQ(LodePNG_decode_kesh_file(&out, &w, &h, s, LCT_PALETTE, 8), KESH_PNG_NOT_INDEXED);
    std::free(out);
    kesh_fclose(s);
}

TEST_F(Images, TgaRoundTripsAtBothDepths)
{
    KeshBitmap *b32 = kesh_create_bitmap(3, 2, 32);
    for (int i = 0; i < 6; i++)
        ((uint32_t *)b32->pixels)[i] = 0x10203040u * (uint32_t)(i + 1);
    std::string path = tmp / "frame.tga";
    ASSERT_EQ(kesh_save_tga(path.c_str(), b32), 0);
    std::string file = read_file(path);
    // An 18-byte header and 3 x 2 x 4 pixel bytes, with no colour map.
    EXPECT_EQ(file.size(), 18u + 24);
    // Pixel 3 starts the bottom row: 0x10203040 x 4 = 0x4080C100, which the file holds first.
    EXPECT_EQ(file.substr(18, 4), le32((int32_t)0x4080C100));  // the bottom row first
    KeshBitmap *back = kesh_load_tga(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back->pixels, b32->pixels, 24), 0);
    kesh_destroy_bitmap(back);

    KeshPalette p{};
    p.rgb[7][0] = 0xAA, p.rgb[7][2] = 0x55;
    kesh_set_palette(&p);
    KeshBitmap *b8 = bitmap_of("7.\n.7\n77");
    ASSERT_EQ(kesh_save_tga(path.c_str(), b8), 0);
    back = kesh_load_tga(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(grid_of(back), "7.\n.7\n77");
    // get_tga_palette holds the colour map of the last TGA loaded; entry 7 came through with its
    // red and blue.
    EXPECT_EQ(get_tga_palette()->rgb[7][0], 0xAA);
    EXPECT_EQ(get_tga_palette()->rgb[7][2], 0x55);
    kesh_destroy_bitmap(back);

    // A null bitmap, a device name and a full device all fail with 1.
    EXPECT_EQ(kesh_save_tga(path.c_str(), nullptr), 1);
    EXPECT_EQ(kesh_save_tga((tmp / "nul.tga").c_str(), b8), 1);
    EXPECT_EQ(kesh_save_tga("/dev/full", b32), 1);
    kesh_destroy_bitmap(b8);
    kesh_destroy_bitmap(b32);
}

TEST_F(Images, BmpRowsArePaddedToFourBytes)
{
    // Widths 1 to 5 cover every remainder of width x 3 modulo 4, so each padding length of 0 to 3
    // bytes occurs.
    for (int width = 1; width <= 5; width++) {
        SCOPED_TRACE(width);
        KeshBitmap *b = kesh_create_bitmap(width, 2, 32);
        for (int i = 0; i < width * 2; i++)
            ((uint32_t *)b->pixels)[i] = 0xFF000000u | (uint32_t)(i * 0x010203 + 0x102030);
        std::string path = tmp / "p.bmp";
        ASSERT_EQ(kesh_save_bmp(path.c_str(), b), 0);
        // Three bytes per pixel rounded up to a multiple of 4: width 1 gives 4, width 2 gives 8,
        // width 5 gives 16.
        int pitch = (width * 3 + 3) / 4 * 4;
        std::string file = read_file(path);
        ASSERT_EQ(file.size(), (size_t)(54 + 2 * pitch));
        // The file size at offset 2 and the pixel data size at offset 34 both count the padded
        // rows.
        EXPECT_EQ(file.substr(2, 4), le32(54 + 2 * pitch));
        EXPECT_EQ(file.substr(34, 4), le32(2 * pitch));
        KeshBitmap *back = kesh_load_bmp(path.c_str());
        ASSERT_NE(back, nullptr);
        for (int i = 0; i < width * 2; i++)
            EXPECT_EQ(((uint32_t *)back->pixels)[i], ((uint32_t *)b->pixels)[i] & 0xFFFFFF);
        kesh_destroy_bitmap(back);
        kesh_destroy_bitmap(b);
    }
    KeshBitmap *b8 = kesh_create_bitmap(1, 1, 8);
    // An 8-bit bitmap is refused with 1.
    EXPECT_EQ(kesh_save_bmp((tmp / "x.bmp").c_str(), b8), 1);
    kesh_destroy_bitmap(b8);
}

// A 1 x 1 BMP with the fields of the case changed.
std::string bmp(int32_t width, int32_t height, int bits, int32_t compression, int32_t colours,
                int32_t offset = 54, const char *magic = "BM")
{
    // Pixels start at offset, so any bytes between the 54-byte headers and offset are filled with
    // 0xEE.
    std::string gap(offset > 54 ? (size_t)(offset - 54) : 0, '\xEE');
    // A 14-byte file header and a 40-byte info header, one plane, then one pixel stored as blue,
    // green, red and a pad byte, which reads back as 0x102030.
    return std::string(magic, 2) + le32(58) + le32(0) + le32(offset) + le32(40) + le32(width) +
           le32(height) + bytes({1, 0, bits, 0}) + le32(compression) + le32(4) + le32(2834) +
           le32(2834) + le32(colours) + le32(0) + gap + bytes({0x30, 0x20, 0x10, 0});
}

// An 18-byte TGA header and what follows it.
std::string tga(int map_type, int type, int map_length, int entry_bits, int width, int height,
                int bits, int descriptor, const std::string &rest)
{
    // Id length 0, map type and image type, map start 0, map length and entry bits, origin 0, then
    // width, height, bits and descriptor, each 16-bit field low byte first.
    return bytes({0, map_type, type, 0, 0, map_length & 255, map_length >> 8, entry_bits, 0, 0, 0,
                  0, width & 255, width >> 8, height & 255, height >> 8, bits, descriptor}) +
           rest;
}

struct FileCase {
    const char *name;
    std::string file;
    bool loads;
    uint32_t first_pixel;  // when it loads
};

TEST_F(Images, HeadersAreCheckedBeforePixels)
{
    std::string map300;  // 300 entries of 24 bits (blue, green, red): entry i is red i
    for (int i = 0; i < 300; i++)
        map300 += bytes({0, 0, i & 255});
    // The rejected cases differ from a loading file in one header field each; 8-bit loads report
    // the index as their first pixel.
    const FileCase cases[] = {
        {"bmp", bmp(1, 1, 24, 0, 0), true, 0x102030},
        {"bmp with a gap before its pixels", bmp(1, 1, 24, 0, 0, 60), true, 0x102030},
        {"bmp magic", bmp(1, 1, 24, 0, 0, 54, "BX"), false, 0},
        {"bmp of 32 bits", bmp(1, 1, 32, 0, 0), false, 0},
        {"bmp compressed", bmp(1, 1, 24, 1, 0), false, 0},
        {"bmp with colours used", bmp(1, 1, 24, 0, 256), false, 0},
        {"bmp of width 0", bmp(0, 1, 24, 0, 0), false, 0},
        {"bmp stored top-down", bmp(1, -1, 24, 0, 0), false, 0},
        {"tga run-length encoded", tga(0, 10, 0, 0, 1, 1, 32, 0, le32(1)), false, 0},
        {"tga of 16 bits", tga(0, 2, 0, 0, 1, 1, 16, 0, le32(1)), false, 0},
        {"tga of width 0", tga(0, 2, 0, 0, 0, 1, 32, 0, le32(1)), false, 0},
        {"tga of height 0", tga(1, 1, 0, 0, 1, 0, 8, 0, "\x01"), false, 0},
        {"tga with 300 map entries", tga(1, 1, 300, 24, 1, 1, 8, 0, map300 + "\x05"), true, 5},
        {"tga with 32-bit map entries", tga(1, 1, 2, 32, 1, 1, 8, 0, le32(-1) + le32(-1) + "\x06"),
         true, 6},
        {"tga top-down", tga(0, 2, 0, 0, 1, 2, 32, 0x20, le32(0x11) + le32(0x22)), true, 0x11},
        {"tga bottom-up", tga(0, 2, 0, 0, 1, 2, 32, 0, le32(0x11) + le32(0x22)), true, 0x22},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tmp / "case.img";
        write_file(path, c.file);
        KeshBitmap *b = kesh_load_image(path.c_str());
        // ASSERT stops the test on a mismatch, so a file that loads when it should not is never
        // read further.
        ASSERT_EQ(b != nullptr, c.loads);
        if (b) {
            EXPECT_EQ(kesh_getpixel(b, 0, 0), c.first_pixel);
        }
        kesh_destroy_bitmap(b);
    }
    EXPECT_EQ(get_tga_palette()->rgb[255][0], 255);  // only the first 256 entries were kept
    EXPECT_EQ(kesh_load_tga((tmp / "missing.tga").c_str()), nullptr);
}

}  // namespace
