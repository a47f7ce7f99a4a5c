// The editors' leftovers: their start state, the sheet's backup and the
// map's sprite moves.
#include <cstring>

#include "console/state.h"
#include "editors/clipboard.h"
#include "editors/editor.h"
#include "editors/state.h"
#include "framework/undo.h"
#include "record/disk.h"
#include "tests/support/console_state.h"
#include "tests/support/picture.h"

namespace {

class EditorLeftovers : public ConsoleTest {
protected:
    VoletaCart *cart = nullptr;
    void SetUp() override
    {
        ConsoleTest::SetUp();
        cart = pitem[0].cart;
        ASSERT_NE(cart, nullptr);
        peditor.sprite_dbmp = create_dbmp(128, 128);
        peditor.map_dbmp = create_dbmp(128, 64);
    }
    void TearDown() override
    {
        destroy_dbmp(peditor.sprite_dbmp);
        destroy_dbmp(peditor.map_dbmp);
        peditor.sprite_dbmp = peditor.map_dbmp = nullptr;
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

TEST_F(EditorLeftovers, InitEditorState)
{
    peditor.selected_sprite = 40;
    peditor.sprite_view_x = 3;
    peditor.current_tab = 5;
    peditor.editor_words.map_zoom = 2;
    peditor.editor_words.sfx_editor_h = 9;
    peditor.editor_words.view_extra_b = 1;
    init_editor_state();
    EXPECT_EQ(peditor.selected_sprite, 1);
    EXPECT_EQ(peditor.sprite_view_x, 8);
    EXPECT_EQ(peditor.current_tab, 0);
    VoletaEditorWords zero{};
    EXPECT_EQ(std::memcmp(&peditor.editor_words, &zero, sizeof zero), 0);
}

TEST_F(EditorLeftovers, BackupGfxSnapshotsTheSheetAndItsBackupLayer)
{
    KeshUndoStack *stack = cart->undo[0];
    ASSERT_NE(stack, nullptr);
    paint_picture(cart->sprite_sheet, 0, 0, "123\n456");
    backup_gfx();
    ASSERT_NE(stack->current, nullptr);
    ASSERT_GE(stack->current->size, 128 * 128);
    EXPECT_EQ(std::memcmp(stack->current->data, cart->sprite_sheet->pixels, 128 * 128), 0);
    EXPECT_EQ(std::memcmp(peditor.sprite_dbmp->backup->pixels, cart->sprite_sheet->pixels, 128 * 128), 0);
    EXPECT_EQ(stack->undo_patches->size, 0);
    // The same sheet again: nothing to keep.
    backup_gfx();
    EXPECT_EQ(stack->undo_patches->size, 0);
    // A changed sheet: the way back to the first snapshot is kept.
    cart->sprite_sheet->pixels[1] = 9;
    backup_gfx();
    EXPECT_GT(stack->undo_patches->size, 0);
    EXPECT_EQ(peditor.sprite_dbmp->backup->pixels[1], 9);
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
    peditor.selected_sprite = 18;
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
    peditor.map_dbmp->sel_mask->rows[0][0] = 1;
    peditor.selected_sprite = 4;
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
    peditor.selected_sprite = 131;
    move_map_sprites(8, 64, 8, 8);
    EXPECT_TRUE(sprite_is(131, 7));
    EXPECT_TRUE(sprite_is(129, 0));
    EXPECT_EQ(cart->map->rows[32][12], 0x77) << "the map's shared half follows";
}

}  // namespace
