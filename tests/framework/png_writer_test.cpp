// The PNG written a row at a time: the rows given come back as lodepng
// reads them, through every filter and across several IDAT chunks, as the
// 8-bit RGBA that kesh_save_png writes; a write stopped between rows or
// short of rows leaves no file and an older one as it was.
#include "framework/png_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/platform/video.h"
#include "tests/support/png_file.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A picture that takes every filter: rows of noise, rows repeating the one
// above, runs of one colour and gradients, alpha varied too.
std::vector<uint8_t> picture(int w, int h)
{
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    uint32_t seed = 7;
    for (int y = 0; y < h; y++) {
        uint8_t *row = &rgba[(size_t)y * w * 4];
        for (int x = 0; x < w * 4; x++) {
            seed = seed * 1103515245u + 12345u;
            switch (y % 4) {
            case 0: row[x] = (uint8_t)(seed >> 16); break;               // noise
            case 1: row[x] = row[x - (long)w * 4]; break;                 // as above
            case 2: row[x] = (uint8_t)(x / 12 * 40); break;              // runs
            default: row[x] = (uint8_t)(x * 3 + y); break;                // gradient
            }
        }
    }
    return rgba;
}

// Writes the rows; the writer's end result.
int write_png(const std::string &path, int w, int h, const std::vector<uint8_t> &rgba)
{
    KeshPngWriter *png = kesh_png_begin(path.c_str(), w, h);
    if (!png)
        return -1;
    for (int y = 0; y < h; y++)
        EXPECT_EQ(kesh_png_put_row(png, &rgba[(size_t)y * w * 4]), 0);
    return kesh_png_end(png);
}

TEST(PngWriter, RowsComeBackAsTheyWereGiven)
{
    TempFolder tmp;
    // 300x300 of a quarter noise spans several IDAT chunks.
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {3, 2}, {37, 23}, {300, 300}, {5000, 4}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        std::string path = tmp / "rows.png";
        std::vector<uint8_t> rgba = picture(size.w, size.h);
        ASSERT_EQ(write_png(path, size.w, size.h, rgba), 0);
        std::string bytes = read_file(path);
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes.substr(12, 4), "IHDR");
        EXPECT_EQ(bytes[24], 8);  // bits a channel
        EXPECT_EQ(bytes[25], 6);  // RGBA
        PngFile png = read_png_file(path);
        EXPECT_EQ(png.w, (unsigned)size.w);
        EXPECT_EQ(png.h, (unsigned)size.h);
        EXPECT_TRUE(png.rgba == rgba);
    }
}

// An 8-bit picture written through the palette's colours reads back as
// kesh_save_png writes it: index 0 transparent, every other one opaque.
TEST(PngWriter, PaletteColoursAreThoseOfSavePng)
{
    TempFolder tmp;
    KeshPalette palette{};
    for (int i = 0; i < 256; i++)
        palette.rgb[i][0] = (uint8_t)i, palette.rgb[i][1] = (uint8_t)(255 - i),
        palette.rgb[i][2] = (uint8_t)(i * 7);
    KeshPalette saved = *kesh_palette;
    kesh_set_palette(&palette);
    KeshBitmap *b = kesh_create_bitmap(16, 16, 8);
    for (int i = 0; i < 256; i++)
        b->rows[i / 16][i % 16] = (uint8_t)i;
    ASSERT_EQ(kesh_save_png((tmp / "saved.png").c_str(), b), 0);
    kesh_set_palette(&saved);

    uint8_t colours[256][4];
    kesh_png_palette_rgba(&palette, colours);
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 256; i++)
        rgba.insert(rgba.end(), colours[b->rows[i / 16][i % 16]], colours[b->rows[i / 16][i % 16]] + 4);
    ASSERT_EQ(write_png(tmp / "rows.png", 16, 16, rgba), 0);
    EXPECT_TRUE(read_png_file(tmp / "rows.png").rgba == read_png_file(tmp / "saved.png").rgba);
    kesh_destroy_bitmap(b);

    // No palette: every colour transparent black.
    kesh_png_palette_rgba(nullptr, colours);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(colours[i][0] | colours[i][1] | colours[i][2] | colours[i][3], 0) << i;
}

TEST(PngWriter, AWriteNotFinishedLeavesNoFile)
{
    TempFolder tmp;
    const std::string path = tmp / "shot.png";
    ASSERT_TRUE(write_file(path, "old"));
    std::vector<uint8_t> rgba = picture(20, 10);

    // Given up between rows.
    KeshPngWriter *png = kesh_png_begin(path.c_str(), 20, 10);
    ASSERT_NE(png, nullptr);
    for (int y = 0; y < 5; y++)
        ASSERT_EQ(kesh_png_put_row(png, &rgba[(size_t)y * 20 * 4]), 0);
    kesh_png_abandon(png);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(folder_tree(tmp.path()), std::set<std::string>{"shot.png"});

    // Ended a row short; a row past the last is refused.
    png = kesh_png_begin(path.c_str(), 20, 10);
    ASSERT_NE(png, nullptr);
    for (int y = 0; y < 9; y++)
        ASSERT_EQ(kesh_png_put_row(png, &rgba[(size_t)y * 20 * 4]), 0);
    EXPECT_EQ(kesh_png_end(png), 1);
    EXPECT_EQ(read_file(path), "old");
    png = kesh_png_begin(path.c_str(), 20, 1);
    ASSERT_EQ(kesh_png_put_row(png, rgba.data()), 0);
    EXPECT_EQ(kesh_png_put_row(png, rgba.data()), 1);
    EXPECT_EQ(kesh_png_end(png), 0);
    EXPECT_EQ(read_png_file(path).h, 1u);
    EXPECT_EQ(folder_tree(tmp.path()), std::set<std::string>{"shot.png"});

    // Nowhere to write, or no picture.
    EXPECT_EQ(kesh_png_begin((tmp / "no/folder.png").c_str(), 4, 4), nullptr);
    EXPECT_EQ(kesh_png_begin((tmp / "aux.png").c_str(), 4, 4), nullptr);  // a device name
    EXPECT_EQ(kesh_png_begin(path.c_str(), 0, 4), nullptr);
    EXPECT_EQ(kesh_png_begin(path.c_str(), 4, 0), nullptr);
    EXPECT_EQ(folder_tree(tmp.path()), std::set<std::string>{"shot.png"});
}

}  // namespace
