// The editors' undo states: their layouts field by field, restoring through
// a real undo stack (only the patched pixels), damaged snapshots and
// patches, and the 64-sfx state.
#include "console/state.h"
#include "editors/clipboard.h"
#include "editors/editor.h"
#include "editors/state.h"
#include "editors/undo_states.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/undo.h"
#include "record/cart.h"
#include "record/disk.h"
#include "tests/support/console_state.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the 4-byte word at a byte offset of a state stream in host order; memcpy lets the offset
// be any byte, aligned or not.
int32_t word_at(KeshStream *s, int offset)
{
    int32_t v;
    std::memcpy(&v, s->data + offset, 4);
    return v;
}

// Each test gets a fresh cart in slot 0 and fresh sprite and map dbmps, so states are built from
// known defaults, and the slot's previous cart is put back afterwards.
class UndoStates : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        // A loaded cart of the test's own, so that other tests see theirs.
        kept = pitem[0].cart;
        // The previous cart is only parked in kept, not destroyed; TearDown destroys this fresh
        // one before putting kept back.
        cart = pitem[0].cart = kesh_create_voleta_cart();
        ASSERT_NE(cart, nullptr);
        peditor.sprite_dbmp = create_dbmp(128, 128);
        peditor.map_dbmp = create_dbmp(128, 64);
        // These two values are what the layout tests expect in the first two editor words of a
        // sprite-sheet state, 1 at the words' start and 8 four bytes on.
        peditor.selected_sprite = 1;
        peditor.sprite_view_x = 8;
    }
    void TearDown() override
    {
        destroy_dbmp(peditor.sprite_dbmp);
        destroy_dbmp(peditor.map_dbmp);
        peditor.sprite_dbmp = peditor.map_dbmp = nullptr;
        kesh_destroy_voleta_cart(cart);
        pitem[0].cart = kept;
        ConsoleTest::TearDown();
    }
    // kept holds slot 0's cart from before SetUp; cart is the one this fixture owns and frees.
    VoletaCart *cart = nullptr, *kept = nullptr;
};

TEST_F(UndoStates, SpriteSheetStateLayout)
{
    cart->sprite_sheet->pixels[7] = 3;
    cart->sprite_flags[0] = 0x81;
    cart->sprite_flags[63] = 0x42;
    // Only flags 0-63 go into a state, so this value must neither appear in the stream nor be
    // overwritten by a restore.
    cart->sprite_flags[64] = 0x99;  // outside every state
    peditor.sprite_dbmp->sel_mask->pixels[2] = 1;
    peditor.editor_words.sprite_canvas_mode = 6;
    peditor.editor_words.bmp_editor_b = 5;
    KeshStream *s = create_undo_bmp_state(cart->sprite_sheet, 77);
    // 33072 = 16384 pixels + 4 kind word + 256 for 64 flag words + 16384 mask bytes + 44 for 11
    // editor words, the last being the caller's word.
    ASSERT_EQ(s->size, 33072);
    EXPECT_EQ(s->data[7], 3);
    EXPECT_EQ(word_at(s, 16384), 0);                 // kind
    EXPECT_EQ(word_at(s, 16388), 0x81);              // sprite 0's flags
    EXPECT_EQ(word_at(s, 16388 + 63 * 4), 0x42);
    EXPECT_EQ(s->data[16388 + 256 + 2], 1);          // the selection mask
    // 16384 + 256 + 16384 = 33028, where the editor words begin.
    int words = 16388 + 256 + 16384;
    EXPECT_EQ(word_at(s, words), 1);                 // selected_sprite
    EXPECT_EQ(word_at(s, words + 4), 8);             // sprite_view_x
    EXPECT_EQ(word_at(s, words + 28), 6);            // sprite_canvas_mode
    EXPECT_EQ(word_at(s, words + 32), 0);            // bmp_editor_a
    EXPECT_EQ(word_at(s, words + 36), 5);            // bmp_editor_b
    EXPECT_EQ(word_at(s, words + 40), 77);           // the caller's word

    // Restored without a stack: every pixel, the flags of 0-63 and the words.
    std::memset(cart->sprite_sheet->pixels, 9, 128 * 128);
    cart->sprite_flags[0] = 0;
    cart->sprite_flags[64] = 0x11;
    peditor.sprite_dbmp->sel_mask->pixels[2] = 0;
    peditor.selected_sprite = 0;
    peditor.editor_words.sprite_canvas_mode = 0;
    peditor.editor_words.bmp_editor_b = 0;
    // The return value is the caller's word stored last in the state, here 77.
    EXPECT_EQ(restore_undo_bmp_state(s, cart->sprite_sheet, nullptr), 77);
    EXPECT_EQ(cart->sprite_sheet->pixels[7], 3);
    EXPECT_EQ(cart->sprite_sheet->pixels[8], 0);
    EXPECT_EQ(cart->sprite_flags[0], 0x81);
    EXPECT_EQ(cart->sprite_flags[64], 0x11);
    EXPECT_EQ(peditor.sprite_dbmp->sel_mask->pixels[2], 1);
    EXPECT_EQ(peditor.selected_sprite, 1);
    EXPECT_EQ(peditor.editor_words.sprite_canvas_mode, 6);
    EXPECT_EQ(peditor.editor_words.bmp_editor_b, 5);
    kesh_fclose(s);
    // A null stream restores nothing and gives 0.
    EXPECT_EQ(restore_undo_bmp_state(nullptr, cart->sprite_sheet, nullptr), 0);
}

TEST_F(UndoStates, MapStateLayout)
{
    Dbmp *d = peditor.map_dbmp;
    kesh_destroy_bitmap(d->sel_mask);
    // With neither a mask nor a floating layer, each is stored as a single 0 word instead of a
    // bitmap.
    d->sel_mask = nullptr;  // no mask, no floating layer: a 0 word each
    d->floating_a = 3;
    d->floating_b = 4;
    peditor.editor_words.map_view_x = 10;
    peditor.editor_words.map_tall = 1;
    peditor.editor_words.bmp_editor_a = 2;
    cart->map->pixels[5] = 0x20;
    KeshStream *s = create_undo_bmp_state(cart->map, -1);
    int n = 128 * 64;
    // 8192 pixels plus 56 bytes: kind 1, the mask and floating words, floating_a and floating_b,
    // then nine editor words ending with the caller's word at n + 52.
    ASSERT_EQ(s->size, n + 4 + 4 + 4 + 8 + 8 + 16 + 12);
    EXPECT_EQ(word_at(s, n), 1);
    EXPECT_EQ(word_at(s, n + 4), 0);
    EXPECT_EQ(word_at(s, n + 8), 0);
    EXPECT_EQ(word_at(s, n + 12), 3);
    EXPECT_EQ(word_at(s, n + 16), 4);
    EXPECT_EQ(word_at(s, n + 20), 2);   // bmp_editor_a, the first time
    EXPECT_EQ(word_at(s, n + 28), 10);  // map_view_x
    EXPECT_EQ(word_at(s, n + 40), 1);   // map_tall
    EXPECT_EQ(word_at(s, n + 44), 2);   // bmp_editor_a again
    EXPECT_EQ(word_at(s, n + 52), -1);

    // A mask present when restoring is replaced by none.
    d->sel_mask = kesh_create_bitmap(128, 64, 8);
    d->floating_a = 0;
    peditor.editor_words.map_view_x = 0;
    cart->map->pixels[5] = 0;
    // The restore follows the stored 0 word, so the mask created just above is dropped and
    // d->sel_mask ends up null.
    EXPECT_EQ(restore_undo_bmp_state(s, cart->map, nullptr), -1);
    EXPECT_EQ(d->sel_mask, nullptr);
    EXPECT_EQ(d->floating, nullptr);
    EXPECT_EQ(d->floating_a, 3);
    EXPECT_EQ(peditor.editor_words.map_view_x, 10);
    EXPECT_EQ(cart->map->pixels[5], 0x20);
    kesh_fclose(s);

    // A stored mask comes back as a bitmap of its size.
    d->sel_mask = kesh_create_bitmap(3, 2, 8);
    d->sel_mask->pixels[4] = 1;
    s = create_undo_bmp_state(cart->map, 0);
    kesh_destroy_bitmap(d->sel_mask);
    d->sel_mask = nullptr;
    restore_undo_bmp_state(s, cart->map, nullptr);
    ASSERT_NE(d->sel_mask, nullptr);
    EXPECT_EQ(d->sel_mask->width, 3);
    EXPECT_EQ(d->sel_mask->height, 2);
    EXPECT_EQ(d->sel_mask->pixels[4], 1);
    kesh_fclose(s);
}

TEST_F(UndoStates, OtherBitmapsCarryNoKindWord)
{
    KeshBitmap *b = kesh_create_bitmap(4, 2, 8);
    b->pixels[3] = 6;
    peditor.editor_words.bmp_editor_a = 8;
    peditor.editor_words.bmp_editor_b = 9;
    KeshStream *s = create_undo_bmp_state(b, 12);
    // 4 by 2 gives 8 pixel bytes, then only bmp_editor_a, bmp_editor_b and the caller's word: no
    // kind word, flags or mask.
    ASSERT_EQ(s->size, 8 + 12);
    EXPECT_EQ(word_at(s, 8), 8);
    EXPECT_EQ(word_at(s, 12), 9);
    peditor.editor_words.bmp_editor_a = 0;
    peditor.editor_words.bmp_editor_b = 0;
    b->pixels[3] = 0;
    EXPECT_EQ(restore_undo_bmp_state(s, b, nullptr), 12);
    EXPECT_EQ(b->pixels[3], 6);
    EXPECT_EQ(peditor.editor_words.bmp_editor_a, 8);
    EXPECT_EQ(peditor.editor_words.bmp_editor_b, 9);
    kesh_fclose(s);
    kesh_destroy_bitmap(b);
}

TEST_F(UndoStates, UndoAndRedoRestoreOnlyThePatchedPixels)
{
    KeshUndoStack *stack = cart->undo[0];
    KeshBitmap *sheet = cart->sprite_sheet;
    // Two pushes make two states, so one undo and one redo each have a patch between them; the
    // only pixel that differs is 5.
    kesh_push_undo_state(create_undo_bmp_state(sheet, 0), stack, -4);
    sheet->pixels[5] = 7;
    kesh_push_undo_state(create_undo_bmp_state(sheet, 0), stack, -4);
    // The live sheet differs from both states elsewhere.
    sheet->pixels[100] = 3;
    KeshStream *old = kesh_undo(stack);
    ASSERT_NE(old, nullptr);
    // Passing the stack makes the restore take the pixels from the stack's last patch instead of
    // copying the whole snapshot.
    restore_undo_bmp_state(old, sheet, stack);
    EXPECT_EQ(sheet->pixels[5], 0);
    EXPECT_EQ(sheet->pixels[100], 3);
    KeshStream *again = kesh_redo(stack);
    ASSERT_NE(again, nullptr);
    restore_undo_bmp_state(again, sheet, stack);
    EXPECT_EQ(sheet->pixels[5], 7);
    EXPECT_EQ(sheet->pixels[100], 3);
}

TEST_F(UndoStates, DamagedSnapshotsAndPatchesReadBounded)
{
    KeshBitmap *sheet = cart->sprite_sheet;
    // A stack of its own, so last_patch can be replaced per case without touching the cart's
    // stacks.
    KeshUndoStack *stack = kesh_create_undo_stack();
    struct Case {
        const char *name;
        // Each patch is raw bytes written into last_patch as they stand; the cases check only that
        // a restore stays within the sheet and the snapshot.
        std::vector<uint8_t> patch;  // empty: no last patch
        int snapshot_size;
        int pixel, expected;         // a pixel after the restore
    } cases[] = {
        {"no last patch, truncated snapshot: the rest reads 0", {}, 10, 20, 0},
        {"no last patch, whole", {}, 33072, 20, 4},
        // L 16400, P 16380, S 0: mask bits for pixels 16380.. past the sheet.
        {"patch past the picture", {0x10, 0x40, 0, 0, 0xFC, 0x3F, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, 33072, 16383, 4},
        {"huge counts, mask cut short", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, 33072, 7, 4},
        {"huge counts, past the mask", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, 33072, 8, 9},
        {"prefix and suffix cover the body", {10, 0, 0, 0, 6, 0, 0, 0, 4, 0, 0, 0, 0xFF}, 33072, 6, 9},
        {"patch shorter than its header", {1, 2}, 33072, 0, 9},
    };
    // Every pixel of the full snapshot is 4, so a restored pixel reads 4 while one the restore
    // skips keeps the 9 set in the loop.
    std::memset(sheet->pixels, 4, 128 * 128);
    KeshStream *full = create_undo_bmp_state(sheet, 0);
    for (const Case &c : cases) {
        KeshStream *snapshot = kesh_create_buffer(0);
        // The snapshot is the first snapshot_size bytes of the full state, so a size of 10 gives a
        // truncated one.
        kesh_fwrite(full->data, 1, c.snapshot_size, snapshot);
        kesh_fclose(stack->last_patch);
        // A fresh buffer per case; an empty patch vector leaves it empty, the "no last patch"
        // cases.
        stack->last_patch = kesh_create_buffer(0);
        if (!c.patch.empty())
            kesh_fwrite(c.patch.data(), 1, int(c.patch.size()), stack->last_patch);
        // Reset before each restore so no case sees pixels left by the previous one.
        std::memset(sheet->pixels, 9, 128 * 128);
        restore_undo_bmp_state(snapshot, sheet, stack);
        EXPECT_EQ(sheet->pixels[c.pixel], c.expected) << c.name;
        kesh_fclose(snapshot);
    }
    kesh_fclose(full);
    kesh_destroy_undo_stack(stack);

    // Stored bitmaps of no size read as none.
    KeshStream *s = kesh_create_buffer(0);
    for (int32_t v : {0, 5, 0, -1, 4, 1000, 1000})
        kesh_fwrite_int32(v, s);
    // Rewinds to the first word so the reads below consume the values in the order written.
    s->pos = 0;
    EXPECT_EQ(read_bitmap(s), nullptr);  // width 0
    EXPECT_EQ(read_bitmap(s), nullptr);  // height 0
    EXPECT_EQ(read_bitmap(s), nullptr);  // width -1
    EXPECT_EQ(read_bitmap(s), nullptr);  // more pixels than the stream holds
    kesh_fclose(s);
}

TEST_F(UndoStates, Sfx64StateLayoutAndRoundTrip)
{
    VoletaCart *fresh = kesh_create_voleta_cart();
    peditor.editor_words.current_sfx = 3;
    peditor.editor_words.view_extra_b = 11;
    KeshStream *s = create_undo_sfx64_state(fresh);
    // 43520 is 64 sfx records of 680 bytes, followed by 1296 bytes holding music and pattern data,
    // then 13 editor words (52 bytes).
    ASSERT_EQ(s->size, 43520 + 1296 + 52);
    // On a fresh cart sfx 0 has speed 1 and the others 16, so these two words tell the first
    // record from the second.
    EXPECT_EQ(word_at(s, 8), 1);          // sfx 0's speed
    EXPECT_EQ(word_at(s, 680 + 8), 16);   // sfx 1's speed
    EXPECT_EQ(word_at(s, 660), 0);        // the padding
    for (int p : {0, 63})
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(word_at(s, 43520 + (p * 4 + c) * 4), 0x41 + c);
    EXPECT_EQ(word_at(s, 43520 + 1296), 3);
    EXPECT_EQ(word_at(s, 43520 + 1296 + 48), 11);
    kesh_fclose(s);
    kesh_destroy_voleta_cart(fresh);

    // Made, changed, restored: equal.
    for (int n = 0; n < 64; n++) {
        cart->sfx[n].speed = n + 2;
        cart->sfx[n].notes[n % 32][NOTE_PITCH] = n;
        cart->music[n][n % 4] = n;
        cart->pattern_flags[n] = n & 15;
    }
    // A whole copy of the cart keeps the arrays to compare with after the restore.
    VoletaCart before = *cart;
    s = create_undo_sfx64_state(cart);
    for (int n = 0; n < 64; n++) {
        cart->sfx[n] = VoletaSfx{};
        cart->music[n][0] = 0x80;
        cart->pattern_flags[n] = 0;
    }
    peditor.editor_words.current_sfx = 0;
    peditor.editor_words.view_extra_b = 0;
    // 1 means the state was applied; the null stream below gives 0.
    EXPECT_EQ(restore_undo_sfx64_state(s, cart), 1);
    EXPECT_EQ(std::memcmp(cart->sfx, before.sfx, sizeof cart->sfx), 0);
    EXPECT_EQ(std::memcmp(cart->music, before.music, sizeof cart->music), 0);
    EXPECT_EQ(std::memcmp(cart->pattern_flags, before.pattern_flags, sizeof cart->pattern_flags), 0);
    EXPECT_EQ(peditor.editor_words.current_sfx, 3);
    EXPECT_EQ(peditor.editor_words.view_extra_b, 11);
    EXPECT_EQ(restore_undo_sfx64_state(nullptr, cart), 0);
    kesh_fclose(s);
}

TEST_F(UndoStates, BackupGfxPushesTheSheetState)
{
    // What a dropped picture does before it replaces the sheet.
    cart->sprite_sheet->pixels[9] = 4;
    cart->sprite_flags[1] = 3;
    KeshStream *expected = create_undo_bmp_state(cart->sprite_sheet, 0);
    backup_gfx();
    // backup_gfx leaves its state as the stack's current entry, byte for byte what
    // create_undo_bmp_state makes for the sheet with word 0.
    KeshStream *held = cart->undo[0]->current;
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->size, expected->size);
    EXPECT_EQ(std::memcmp(held->data, expected->data, size_t(held->size)), 0);
    // The sprite dbmp's backup layer is also refreshed to the sheet's present pixels.
    EXPECT_EQ(std::memcmp(peditor.sprite_dbmp->backup->pixels, cart->sprite_sheet->pixels, 128 * 128), 0);
    kesh_fclose(expected);
}

} // namespace
