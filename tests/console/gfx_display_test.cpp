// Displays on the back page, and colour conversion.
#include <initializer_list>
#include <vector>

#include "console/gfx_display.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/platform/video.h"
#include "tests/support/picture.h"

namespace {

using Displays = DrawTest;

TEST_F(Displays, CountFromTheBackPage)
{
    struct Case {
        int width, height, tv_frame, count;
    } cases[] = {
        {0, 0, 0, 1},  // no back page
        {128, 128, 0, 1}, {256, 128, 0, 2}, {128, 384, 0, 3}, {256, 256, 0, 4},
        {512, 512, 0, 4}, {100, 300, 0, 1}, {256, 256, 1, 1},
    };
    KeshBitmap *saved = kesh_back_page;
    for (const Case &c : cases) {
        kesh_back_page = c.width ? kesh_create_bitmap(c.width, c.height, 8) : nullptr;
        pstate.tv_frame = c.tv_frame;
        EXPECT_EQ(get_number_of_displays(), c.count) << c.width << "x" << c.height;
        kesh_destroy_bitmap(kesh_back_page);
    }
    kesh_back_page = saved;
}

class Conversions : public DrawTest {
protected:
    KeshPalette *palette = nullptr;
    void SetUp() override
    {
        DrawTest::SetUp();
        palette = kesh_create_palette();
        for (int i = 0; i < 256; i++)
            set(i, 255, 0, 255);  // far from every colour the tests look for
    }
    void TearDown() override
    {
        kesh_destroy_palette(palette);
        DrawTest::TearDown();
    }
    void set(int i, int r, int g, int b)
    {
        palette->rgb[i][0] = (uint8_t)r;
        palette->rgb[i][1] = (uint8_t)g;
        palette->rgb[i][2] = (uint8_t)b;
    }
    // A one-row 32-bit image of the pixels converted to 8 bits.
    std::vector<int> convert(std::initializer_list<uint32_t> pixels, bool screen)
    {
        KeshBitmap *src = kesh_create_bitmap((int)pixels.size(), 1, 32);
        KeshBitmap *dst = kesh_create_bitmap((int)pixels.size(), 1, 8);
        std::copy(pixels.begin(), pixels.end(), (uint32_t *)src->pixels);
        if (screen)
            voleta_convert_bitmap_to_screen_pal(src, dst, palette);
        else
            voleta_convert_bitmap(src, dst, palette);
        std::vector<int> out(dst->pixels, dst->pixels + dst->width);
        kesh_destroy_bitmap(src);
        kesh_destroy_bitmap(dst);
        return out;
    }
};

TEST_F(Conversions, NearestConsoleColour)
{
    set(0, 255, 255, 255);
    set(3, 40, 40, 40);
    set(5, 0, 0, 0);
    set(9, 100, 0, 0);
    set(140, 100, 0, 0);  // the same as 9: 9 comes first
    set(141, 0, 200, 0);
    set(12, 0, 0, 4);
    set(13, 0, 0, 0);
    set(200, 0, 200, 0);  // not a candidate
    EXPECT_EQ(convert({0x00000000, 0xFF000000, 0x00000000, 0xFF640000, 0xFF00C800, 0x28282828,
                       0xFF000003},
                      false),
              (std::vector<int>{
                  0,    // first pixel, masked 0: the starting result, no search
                  5,    // opaque black
                  5,    // masked 0 after another pixel: searched now
                  9,    // exact; 140 ties later in the order
                  141,  // the second set
                  3,    // alpha 0x28 is masked too: not masked 0
                  5,    // blue 3 masked to 0: black (5) before (0, 0, 4) at 12
              }));
}

TEST_F(Conversions, ThroughTheScreenPalette)
{
    set(0, 0, 0, 180);
    set(1, 10, 10, 10);
    set(2, 10, 10, 10);
    set(130, 200, 0, 0);
    set(7, 0, 0, 200);
    poke(REG_SCREEN_PAL + 7, 130);  // colour 7 shows as 130: entry 7 itself is no candidate
    EXPECT_EQ(convert({0xFF0A0A0A, 0xFFC80000, 0x000000C8, 0x00B40000}, true),
              (std::vector<int>{1, 7, 0, 7}));
}

TEST_F(Conversions, EightBitsToThirtyTwo)
{
    set(0, 1, 2, 3);
    set(143, 0x10, 0x20, 0x30);
    KeshBitmap *src = kesh_create_bitmap(2, 1, 8), *dst = kesh_create_bitmap(2, 1, 32);
    src->pixels[1] = 143;
    voleta_convert_bitmap(src, dst, palette);
    const uint32_t *d = (const uint32_t *)dst->pixels;
    EXPECT_EQ(d[0], 0x00010203u);
    EXPECT_EQ(d[1], 0xFF102030u);
    KeshBitmap *wider = kesh_create_bitmap(3, 1, 32);
    voleta_convert_bitmap(wider, src, palette);  // sizes differ: nothing
    EXPECT_EQ(src->pixels[1], 143);
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);
    kesh_destroy_bitmap(wider);
}

}  // namespace
