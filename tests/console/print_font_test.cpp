// The default font: built from the system font pod that the build makes,
// and from pods that lack glyphs.
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "tests/console/print_fixture.h"

namespace {

class PrintFont : public PrintTest {
protected:
    KeshPod *pod = nullptr;
    void TearDown() override
    {
        kesh_destroy_pod(pod);
        PrintTest::TearDown();
    }
    void build_from(KeshPod *p)
    {
        font_pod = p;
        bitwise_font_inited = 0;
        init_bitwise_font();
    }
};

TEST_F(PrintFont, SystemFontHeaderAndRows)
{
    pod = kesh_load_pod(SYSTEM_FONT_POD);
    ASSERT_NE(pod, nullptr);
    build_from(pod);
    const uint8_t header[8] = {4, 8, 6, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bitwise_font_dat, header, 8), 0);
    const uint8_t block3[8] = {7, 7, 7, 7, 7, 0, 0, 0}, block7[8] = {127, 127, 127, 127, 127, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bitwise_font_dat + 8 * 16, block3, 8), 0);
    EXPECT_EQ(std::memcmp(bitwise_font_dat + 8 * 0x80, block7, 8), 0);
    for (int c = 1; c < 256; c++)
        for (int r = 0; r < 8; r++)
            EXPECT_EQ(bitwise_font_dat[8 * c + r] & ~(c < 128 ? 7 : 127), 0) << c << " row " << r;

    // flip_ampersand swaps columns 0 and 2 of glyph 38 over its five rows.
    const KeshBitmap *amp = (const KeshBitmap *)cpod_get_item(pod, 38, KESH_ITEM_BITMAP);
    ASSERT_NE(amp, nullptr);
    EXPECT_EQ(amp->bits, 8);
    EXPECT_GE(amp->width, 3);
    EXPECT_GE(amp->height, 5);

    // A narrow glyph advances 4, a wide one 8, a line 6.
    no_newline();
    cursor(0, 0);
    print("a");
    EXPECT_EQ(pstate.cursor_x, 4);
    print("\x80");
    EXPECT_EQ(pstate.cursor_x, 12);
    print("\n");
    EXPECT_EQ(pstate.cursor_x, 0);
    EXPECT_EQ(pstate.cursor_y, 6);
}

// Glyphs the pod does not give as bitmaps stay blank; only columns and rows
// 0-7 of an item count; 32-bit items count non-zero words.
TEST_F(PrintFont, MissingAndOddItems)
{
    build_from(nullptr);
    for (int i = 8; i < 2048; i++)
        ASSERT_EQ(bitwise_font_dat[i], 0) << i;

    pod = kesh_create_pod(4);
    KeshBitmap *wide = kesh_create_bitmap(10, 9, 8);
    wide->rows[0][0] = wide->rows[0][9] = wide->rows[8][1] = 1;
    wide->rows[7][7] = 200;
    KeshBitmap *deep = kesh_create_bitmap(2, 1, 32);
    ((uint32_t *)deep->rows[0])[1] = 0x01000000;
    ASSERT_GE(cpod_add_item(pod, KESH_ITEM_BITMAP, kesh_create_bitmap(3, 5, 8)), 0);
    ASSERT_GE(cpod_add_item(pod, KESH_ITEM_BITMAP, wide), 0);
    ASSERT_GE(cpod_add_item(pod, KESH_ITEM_RAW, kesh_malloc(16)), 0);
    ASSERT_GE(cpod_add_item(pod, KESH_ITEM_BITMAP, deep), 0);
    build_from(pod);
    const uint8_t glyph1[8] = {1, 0, 0, 0, 0, 0, 0, 0x80};
    EXPECT_EQ(std::memcmp(bitwise_font_dat + 8, glyph1, 8), 0);
    EXPECT_EQ(bitwise_font_dat[16], 0);  // the raw item
    EXPECT_EQ(bitwise_font_dat[24], 2);
    for (int i = 32; i < 2048; i++)
        ASSERT_EQ(bitwise_font_dat[i], 0) << i;
}

}  // namespace
