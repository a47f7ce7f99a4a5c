// Map cells written through map_putpixel, the shared half kept with the
// sprite sheet, and the editors' leftovers.
#include <cstring>
#include <vector>

#include "console/gfx_pixel.h"
#include "console/map.h"
#include "console/state.h"
#include "editors/clipboard.h"
#include "editors/editor.h"
#include "framework/undo.h"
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
    poke(0x5F57, width);
    poke(0x5F56, page);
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
        poke(0x5F54, 0x00);
        poke(0x5F55, 0x00);
        putpixel(pstate.draw_target, px + 1, py, 0x3, 0);
        EXPECT_EQ(map_getpixel(c.x, c.y), 0x3C);
        EXPECT_EQ(peek(c.byte), 0x3C);
        poke(0x5F55, 0x60);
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

TEST_F(MapMemory, InitEditorState)
{
    pstate.selected_sprite = 40;
    pstate.sprite_view_x = 3;
    pstate.current_tab = 5;
    pstate.editor_words.map_zoom = 2;
    pstate.editor_words.sfx_editor_h = 9;
    pstate.editor_words.view_extra_b = 1;
    init_editor_state();
    EXPECT_EQ(pstate.selected_sprite, 1);
    EXPECT_EQ(pstate.sprite_view_x, 8);
    EXPECT_EQ(pstate.current_tab, 0);
    VoletaEditorWords zero{};
    EXPECT_EQ(std::memcmp(&pstate.editor_words, &zero, sizeof zero), 0);
}

class EditorLeftovers : public ConsoleTest {
protected:
    VoletaCart *cart = nullptr;
    void SetUp() override
    {
        ConsoleTest::SetUp();
        cart = pitem[0].cart;
        ASSERT_NE(cart, nullptr);
        pstate.sprite_dbmp = create_dbmp(128, 128);
        pstate.map_dbmp = create_dbmp(128, 64);
    }
    void TearDown() override
    {
        destroy_dbmp(pstate.sprite_dbmp);
        destroy_dbmp(pstate.map_dbmp);
        pstate.sprite_dbmp = pstate.map_dbmp = nullptr;
        ConsoleTest::TearDown();
    }
    void solid_sprite(int n, int colour)
    {
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                cart->sprite_sheet->rows[(n >> 4) * 8 + y][(n & 15) * 8 + x] = (uint8_t)colour;
    }
    bool sprite_is(int n, int colour)
    {
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                if (cart->sprite_sheet->rows[(n >> 4) * 8 + y][(n & 15) * 8 + x] != colour)
                    return false;
        return true;
    }
};

TEST_F(EditorLeftovers, BackupGfxSnapshotsTheSheetAndItsBackupLayer)
{
    KeshUndoStack *stack = cart->undo[0];
    ASSERT_NE(stack, nullptr);
    paint_picture(cart->sprite_sheet, 0, 0, "123\n456");
    backup_gfx();
    ASSERT_NE(stack->current, nullptr);
    ASSERT_GE(stack->current->size, 128 * 128);
    EXPECT_EQ(std::memcmp(stack->current->data, cart->sprite_sheet->pixels, 128 * 128), 0);
    EXPECT_EQ(std::memcmp(pstate.sprite_dbmp->backup->pixels, cart->sprite_sheet->pixels, 128 * 128), 0);
    EXPECT_EQ(stack->undo_patches->size, 0);
    // The same sheet again: nothing to keep.
    backup_gfx();
    EXPECT_EQ(stack->undo_patches->size, 0);
    // A changed sheet: the way back to the first snapshot is kept.
    cart->sprite_sheet->pixels[1] = 9;
    backup_gfx();
    EXPECT_GT(stack->undo_patches->size, 0);
    EXPECT_EQ(pstate.sprite_dbmp->backup->pixels[1], 9);
    KeshStream *old = kesh_undo(stack);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->data[1], 2);
}

TEST_F(EditorLeftovers, MoveMapSpritesTakesFlagsAndCells)
{
    solid_sprite(1, 1);
    solid_sprite(2, 2);
    solid_sprite(3, 3);
    cart->sprite_flags[1] = 0x11;
    cart->sprite_flags[2] = 0x22;
    cart->sprite_flags[3] = 0x33;
    KeshBitmap *map = cart->map;
    map->rows[0][0] = 1;
    map->rows[0][1] = 2;
    map->rows[0][2] = 3;
    map->rows[31][127] = 2;
    pstate.selected_sprite = 18;
    move_map_sprites(8, 0, 16, 8);  // sprites 1 and 2 to 18 and 19
    EXPECT_TRUE(sprite_is(1, 0));
    EXPECT_TRUE(sprite_is(2, 0));
    EXPECT_TRUE(sprite_is(3, 3));
    EXPECT_TRUE(sprite_is(18, 1));
    EXPECT_TRUE(sprite_is(19, 2));
    EXPECT_EQ(cart->sprite_flags[1], 0);
    EXPECT_EQ(cart->sprite_flags[2], 0);
    EXPECT_EQ(cart->sprite_flags[3], 0x33);
    EXPECT_EQ(cart->sprite_flags[18], 0x11);
    EXPECT_EQ(cart->sprite_flags[19], 0x22);
    EXPECT_EQ(map->rows[0][0], 18);
    EXPECT_EQ(map->rows[0][1], 19);
    EXPECT_EQ(map->rows[0][2], 3);
    EXPECT_EQ(map->rows[31][127], 19);

    // With a map selection only the selected cells follow; a sprite only
    // partly inside the rectangle keeps its number and flags.
    pstate.map_dbmp->sel_mask->rows[0][0] = 1;
    pstate.selected_sprite = 4;
    move_map_sprites(16, 8, 12, 8);  // sprite 18 wholly, 19 in part
    EXPECT_TRUE(sprite_is(4, 1));
    EXPECT_EQ(cart->sprite_flags[4], 0x11);
    EXPECT_EQ(cart->sprite_flags[19], 0x22);
    EXPECT_EQ(map->rows[0][0], 4);
    EXPECT_EQ(map->rows[0][1], 19);
    // Too small: nothing.
    move_map_sprites(0, 0, 7, 64);
    EXPECT_TRUE(sprite_is(4, 1));
}

// Sprites in the sheet's lower half are the map's shared half: the move
// stays after the half goes back into the sheet.
TEST_F(EditorLeftovers, MoveMapSpritesInTheSharedHalf)
{
    solid_sprite(129, 7);
    pstate.selected_sprite = 131;
    move_map_sprites(8, 64, 8, 8);
    EXPECT_TRUE(sprite_is(131, 7));
    EXPECT_TRUE(sprite_is(129, 0));
    EXPECT_EQ(cart->map->rows[32][12], 0x77) << "the map's shared half follows";
}

}  // namespace
