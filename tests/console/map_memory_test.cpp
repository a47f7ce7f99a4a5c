// Map cells written through map_putpixel, and the shared half kept with the
// sprite sheet.
#include <cstring>
#include <vector>

#include "console/gfx_pixel.h"
#include "console/map.h"
#include "console/registers.h"
#include "console/state.h"
#include "record/disk.h"
#include "tests/support/console_state.h"
#include "tests/support/picture.h"

namespace {

class MapMemory : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        reset_draw_registers();
    }
};

int sheet_pixel(int x, int y)
{
    return pstate.ram_cart->sprite_sheet->rows[y][x];
}

void place_map(int page, int width)
{
    poke(REG_MAP_WIDTH, width);
    poke(REG_MAP_PAGE, page);
}

TEST_F(MapMemory, MsetIntoRow40ChangesSheetRows80And81)
{
    place_map(0x20, 0x80);
    map_putpixel(3, 40, 0x5A);
    map_putpixel(70, 40, 0x21);
    EXPECT_EQ(sheet_pixel(6, 80), 0xA);
    EXPECT_EQ(sheet_pixel(7, 80), 0x5);
    EXPECT_EQ(sheet_pixel(12, 81), 0x1);
    EXPECT_EQ(sheet_pixel(13, 81), 0x2);
    EXPECT_EQ(peek(0x1000 + 8 * 128 + 3), 0x5A);
    map_putpixel(3, 20, 0x77);
    EXPECT_EQ(peek(0x2000 + 20 * 128 + 3), 0x77);
    EXPECT_EQ(sheet_pixel(6, 40), 0) << "the first half shares nothing";
}

// Wherever the map is placed, a cell whose bitmap byte lies in the shared
// half is that console byte: mget, the sheet's two pixels and @ agree, also
// after the sheet is drawn into and the half is synced again.
TEST_F(MapMemory, CellsOfTheSharedHalfAgreeWithTheSheetWhereverTheMapIs)
{
    struct Case {
        int page, x, y;
        int byte;  // the bitmap byte and console address, or -1 outside the shared half
    } cases[] = {
        {0x20, 3, 40, 0x1000 + 8 * 128 + 3},
        {0x10, 3, 0, 0x1003},
        {0x10, 127, 31, 0x1FFF},
        {0x21, 5, 31, 0x1085},
        {0x21, 5, 2, -1},
        {0x30, 200, 3, 0x1000 + 200 + 3 * 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.page << " " << std::dec << c.x << "," << c.y);
        place_map(c.page, c.page == 0x30 ? 0 : 0x80);
        int before = c.byte < 0 ? 0 : peek(c.byte);
        map_putpixel(c.x, c.y, 0x9C);
        EXPECT_EQ(map_getpixel(c.x, c.y), 0x9C);
        if (c.byte < 0) {
            for (int y = 64; y < 128; y++)
                for (int x = 0; x < 128; x++)
                    ASSERT_EQ(sheet_pixel(x, y), 0);
            continue;
        }
        EXPECT_NE(before, 0x9C);
        EXPECT_EQ(peek(c.byte), 0x9C);
        int px = (c.byte & 63) * 2, py = c.byte >> 6;
        EXPECT_EQ(sheet_pixel(px, py), 0xC);
        EXPECT_EQ(sheet_pixel(px + 1, py), 0x9);
        // Drawn into while the sheet is target and source: the map catches up.
        poke(REG_SPRITE_SOURCE, 0x00);
        poke(REG_DRAW_TARGET, 0x00);
        putpixel(pstate.draw_target, px + 1, py, 0x3, 0);
        EXPECT_EQ(map_getpixel(c.x, c.y), 0x3C);
        EXPECT_EQ(peek(c.byte), 0x3C);
        poke(REG_DRAW_TARGET, 0x60);
        sync_shared_map_to_gfx(pstate.ram_cart);
        sync_shared_gfx_to_map(pstate.ram_cart);
        EXPECT_EQ(map_getpixel(c.x, c.y), 0x3C);
        EXPECT_EQ(sheet_pixel(px + 1, py), 0x3);
        map_putpixel(c.x, c.y, 0);
    }
}

TEST_F(MapMemory, HighMemoryAndOutsideTheMap)
{
    place_map(0x80, 0);
    map_putpixel(255, 127, 9);
    EXPECT_EQ(pstate.ram[0xFFFF], 9);
    EXPECT_EQ(map_getpixel(255, 127), 9);
    place_map(0x20, 0x80);
    std::vector<uint8_t> map(pstate.ram_cart->map->pixels, pstate.ram_cart->map->pixels + 128 * 64);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {128, 0}, {0, 64}, {-32768, 32767}})
        map_putpixel(x, y, 5);
    EXPECT_EQ(std::vector<uint8_t>(pstate.ram_cart->map->pixels, pstate.ram_cart->map->pixels + 128 * 64),
              map);
}

TEST_F(MapMemory, SheetToMapToSheetKeepsMaskedPixels)
{
    KeshBitmap *sheet = pstate.ram_cart->sprite_sheet;
    for (int i = 0; i < 128 * 128; i++)
        sheet->pixels[i] = (uint8_t)(i * 37 + (i >> 7));
    std::vector<uint8_t> want(sheet->pixels, sheet->pixels + 128 * 128);
    for (uint8_t &p : want)
        p &= 15;
    sync_shared_gfx_to_map(pstate.ram_cart);
    std::memset(sheet->pixels + 64 * 128, 0xEE, 64 * 128);
    sync_shared_map_to_gfx(pstate.ram_cart);
    for (int i = 64 * 128; i < 128 * 128; i++)
        ASSERT_EQ(sheet->pixels[i], want[i]) << i;
}

}  // namespace
