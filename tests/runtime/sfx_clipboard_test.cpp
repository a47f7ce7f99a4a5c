// The editors' clipboard records: the selection rectangle, picture backups,
// note, sfx and pattern copies and pastes with their messages, moves and
// renumbering, the index search, and the clamps of damaged records.
#include "cart/forum_code.h"
#include "console/state.h"
#include "editors/clipboard.h"
#include "editors/state.h"
#include "framework/gfx.h"
#include "record/cart.h"
#include "record/disk.h"
#include "runtime/sfx_clipboard.h"
#include "runtime/state.h"
#include "tests/support/console_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each test gets a fresh cart in pitem[0] while the previous one is kept and put back afterwards,
// plus 128 by 128 sprite and map editing records and three spare carts: src, clip and dst.
class Clipboards : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        kept = pitem[0].cart;
        pitem[0].cart = kesh_create_voleta_cart();
        peditor.sprite_dbmp = create_dbmp(128, 128);
        peditor.map_dbmp = create_dbmp(128, 128);
        src = kesh_create_voleta_cart();
        clip = kesh_create_voleta_cart();
        dst = kesh_create_voleta_cart();
    }
    void TearDown() override
    {
        destroy_dbmp(peditor.sprite_dbmp);
        destroy_dbmp(peditor.map_dbmp);
        peditor.sprite_dbmp = peditor.map_dbmp = nullptr;
        // A copy of notes leaves a bitmap in prun.note_clipboard, which the fixture frees.
        kesh_destroy_bitmap(prun.note_clipboard);
        prun.note_clipboard = nullptr;
        for (VoletaCart *c : {src, clip, dst, pitem[0].cart})
            kesh_destroy_voleta_cart(c);
        pitem[0].cart = kept;
        ConsoleTest::TearDown();
    }
    static std::string message() { return pstate.message_text; }
    // An sfx with one audible note whose pitch marks it.
    static void mark(VoletaCart *c, int n, int pitch)
    {
        c->sfx[n].notes[0][NOTE_PITCH] = pitch;
        c->sfx[n].notes[0][NOTE_VOLUME] = 5;
    }
    VoletaCart *kept = nullptr, *src = nullptr, *clip = nullptr, *dst = nullptr;
};

TEST_F(Clipboards, SelectedArea)
{
    int32_t r[4];
    VoletaEditorWords &w = peditor.editor_words;
    // Sprite 1, a 2 by 2 selection size and a view at x 8 drive the expected sprite rectangles
    // below.
    peditor.selected_sprite = 1;
    w.sprite_sel_w = w.sprite_sel_h = 2;
    peditor.sprite_view_x = 8;
    struct Case {
        const char *name;
        Dbmp *(*record)();
        int mode, zoom, tall;
        // Each case gives a record, the canvas mode, zoom and tall flag, then the inclusive x0 y0
        // x1 y1 expected when nothing is selected.
        int x0, y0, x1, y1;
    } cases[] = {
        {"sprite block at the view", [] { return peditor.sprite_dbmp; }, 0, 0, 0, 8, 0, 23, 15},
        {"canvas 1", [] { return peditor.sprite_dbmp; }, 1, 0, 0, 8, 0, 8 + 15, 13},
        {"canvas 3 zoom 1", [] { return peditor.sprite_dbmp; }, 3, 1, 0, 8, 0, 8 + 31, 31},
        {"map", [] { return peditor.map_dbmp; }, 0, 0, 0, 0, 0, 15, 8},
        {"map tall zoom 3", [] { return peditor.map_dbmp; }, 0, 3, 1, 0, 0, 127, 111},
        {"map zoom 2", [] { return peditor.map_dbmp; }, 0, 2, 0, 0, 0, 63, 33},
    };
    for (const Case &c : cases) {
        w.sprite_canvas_mode = c.mode;
        w.sprite_zoom = w.map_zoom = c.zoom;
        w.map_tall = c.tall;
        // A result of 0 means no selection mask is set, so the area comes from the editor state
        // alone.
        EXPECT_EQ(get_selected_area(c.record(), r), 0) << c.name;
        EXPECT_EQ(r[0], c.x0) << c.name;
        EXPECT_EQ(r[1], c.y0) << c.name;
        EXPECT_EQ(r[2], c.x1) << c.name;
        EXPECT_EQ(r[3], c.y1) << c.name;
    }
    // The view elsewhere in mode 0: the view's 64 x 64 area.
    w.sprite_canvas_mode = 0;
    w.sprite_zoom = 0;
    w.sprite_view_y = 16;
    get_selected_area(peditor.sprite_dbmp, r);
    EXPECT_EQ(r[3], 16 + 7);
    // A selection gives its bounds.
    peditor.map_dbmp->sel_mask->rows[9][30] = 1;
    peditor.map_dbmp->sel_mask->rows[4][50] = 1;
    EXPECT_EQ(get_selected_area(peditor.map_dbmp, r), 1);
    EXPECT_EQ(r[0], 30);
    EXPECT_EQ(r[1], 4);
    EXPECT_EQ(r[2], 50);
    EXPECT_EQ(r[3], 9);
    EXPECT_EQ(selection_active(peditor.map_dbmp->sel_mask), 1);
    EXPECT_EQ(selection_active(peditor.sprite_dbmp->sel_mask), 0);
    // A missing mask is an empty one.
    kesh_destroy_bitmap(peditor.map_dbmp->sel_mask);
    peditor.map_dbmp->sel_mask = nullptr;
    EXPECT_EQ(get_selected_area(peditor.map_dbmp, r), 0);
    // backup, restore and copy all accept the null mask, and the copy finds no notes.
    backup_bmp(pitem[0].cart->map, peditor.map_dbmp);
    restore_bmp(pitem[0].cart->map, peditor.map_dbmp);
    do_copy_sfx(&src->sfx[0], peditor.map_dbmp);
    EXPECT_EQ(message(), "copied 0 notes");
}

TEST_F(Clipboards, RestoreBmpTwiceOnlyClearsTheMask)
{
    KeshBitmap *sheet = pitem[0].cart->sprite_sheet;
    Dbmp *d = peditor.sprite_dbmp;
    sheet->pixels[3] = 7;
    pitem[0].cart->sprite_flags[2] = 0x11;
    backup_bmp(sheet, d);
    sheet->pixels[3] = 9;
    pitem[0].cart->sprite_flags[2] = 0x22;
    d->sel_mask->pixels[0] = 1;
    // The restore exchanges the two bitmaps: the sheet gets the backed-up 7 and the backup holds
    // 9; the sprite flags come back too and the mask is cleared.
    restore_bmp(sheet, d);
    EXPECT_EQ(sheet->pixels[3], 7);
    EXPECT_EQ(d->backup->pixels[3], 9);
    EXPECT_EQ(pitem[0].cart->sprite_flags[2], 0x11);
    EXPECT_EQ(d->sel_mask->pixels[0], 0);
    restore_bmp(sheet, d);
    EXPECT_EQ(sheet->pixels[3], 9);
    EXPECT_EQ(d->backup->pixels[3], 7);
    EXPECT_EQ(pitem[0].cart->sprite_flags[2], 0x22);
}

TEST_F(Clipboards, NotesCopyAndPaste)
{
    VoletaSfx &s = src->sfx[0];
    s.notes[4][NOTE_WAVEFORM] = 3;
    s.notes[4][NOTE_CUSTOM] = 0x80;
    s.notes[5][NOTE_WAVEFORM] = 6;
    s.notes[5][NOTE_PITCH] = 40;
    KeshBitmap *mask = peditor.sprite_dbmp->sel_mask;
    // With column 2 selected on rows 4 and 5, those two notes are copied. Clipboard row 0 is note
    // 4; unselected columns read 255, as does any row after the copied ones.
    mask->rows[4][2] = mask->rows[5][2] = 1;
    do_copy_sfx(&s, peditor.sprite_dbmp);
    EXPECT_EQ(message(), "copied 2 notes");
    EXPECT_EQ(prun.clipboard_kind, CLIPBOARD_NOTES);
    KeshBitmap *c = prun.note_clipboard;
    EXPECT_EQ(c->rows[0][2], 3);
    EXPECT_EQ(c->rows[0][5], 0x80);
    EXPECT_EQ(c->rows[1][2], 6);
    EXPECT_EQ(c->rows[1][0], 255);
    EXPECT_EQ(c->rows[2][2], 255);
    VoletaSfx &t = dst->sfx[1];
    // Pasting two notes at 30 fits both, at 31 one and at 32 none, so the count is 32 minus the
    // start, with 32 notes in an sfx.
    for (int first : {30, 31, 32}) {
        do_paste_sfx(&t, first);
        EXPECT_EQ(message(), "pasted " + std::to_string(first < 32 ? 32 - first : 0) + " notes");
    }
    EXPECT_EQ(t.notes[30][NOTE_WAVEFORM], 3);
    EXPECT_EQ(t.notes[30][NOTE_CUSTOM], 0x80);
    EXPECT_EQ(t.notes[31][NOTE_WAVEFORM], 3);  // the paste at 31 came last

    // Every column, from note 0; an octave that would pass pitch 63.
    for (int j = 0; j < 5; j++)
        mask->rows[0][j] = 1;
    s.notes[0][NOTE_PITCH] = 63;  // note 3 of octave 5
    s.notes[0][NOTE_VOLUME] = 4;
    s.notes[0][NOTE_EFFECT] = 2;
    do_copy_sfx(&s, peditor.sprite_dbmp);
    EXPECT_EQ(message(), "copied 3 notes");
    VoletaSfx &u = dst->sfx[2];
    u.notes[0][NOTE_PITCH] = 11;
    c = prun.note_clipboard;
    c->rows[0][0] = 11;  // note 11 of octave 5: 71
    // The paste cuts the pitch to 63 and keeps volume 4 and effect 2.
    do_paste_sfx(&u, 0);
    EXPECT_EQ(u.notes[0][NOTE_PITCH], 63);
    EXPECT_EQ(u.notes[0][NOTE_VOLUME], 4);
    EXPECT_EQ(u.notes[0][NOTE_EFFECT], 2);
}

TEST_F(Clipboards, SfxCopyPasteAndMove)
{
    // sfx 3, 4 and 5 carry pitches 3, 4 and 5, so their places after a paste or move can be read
    // back.
    for (int n = 3; n <= 5; n++)
        mark(src, n, n);
    src->music[0][0] = 3;
    src->music[0][1] = 0x44;  // off, naming sfx 4
    // Notes of sfx 20 name sfx 4 and 5 as instruments, through the custom bit and the waveform.
    src->sfx[20].notes[0][NOTE_CUSTOM] = 0x80;
    src->sfx[20].notes[0][NOTE_WAVEFORM] = 4;
    src->sfx[20].notes[1][NOTE_CUSTOM] = 0x80;
    src->sfx[20].notes[1][NOTE_WAVEFORM] = 5;
    // A plain copy records the count in the clip's sprite flags and leaves references alone, so
    // music still names 3 after the paste at 10.
    do_copy_sfxes(src, clip, 3, 5, 0);
    EXPECT_EQ(message(), "copied sfxes 3..5");
    EXPECT_EQ(clip->sprite_flags[CLIP_SFX_COUNT], 3);
    do_paste_sfxes(clip, src, 10);
    EXPECT_EQ(message(), "pasted 3 sfx");
    EXPECT_EQ(src->sfx[10].notes[0][NOTE_PITCH], 3);
    EXPECT_EQ(src->music[0][0], 3);

    // Marked to move: sources zeroed, references renumbered.
    do_copy_sfxes(src, clip, 3, 5, 1);
    EXPECT_EQ(message(), "marked 3 sfx to move");
    // Moving 3..5 to 6 shifts them by 3: music 3 becomes 6, the flagged 4 becomes 7 with its 0x40
    // kept, and instrument 4 becomes 7; instrument 5 would become 8, past 7, so it stays 5.
    do_paste_sfxes(clip, src, 6);
    EXPECT_EQ(message(), "moved 3 sfx");
    EXPECT_EQ(src->sfx[3].notes[0][NOTE_VOLUME], 0);  // the sources are zeroed
    EXPECT_EQ(src->sfx[6].notes[0][NOTE_PITCH], 3);
    EXPECT_EQ(src->sfx[8].notes[0][NOTE_PITCH], 5);
    EXPECT_EQ(src->music[0][0], 6);
    EXPECT_EQ(src->music[0][1], 0x40 | 7);
    EXPECT_EQ(src->sfx[20].notes[0][NOTE_WAVEFORM], 7);  // 4 + 3
    EXPECT_EQ(src->sfx[20].notes[1][NOTE_WAVEFORM], 5);  // 8 would pass 7
    // The move is used up, so the next paste of the same clip is a plain one.
    EXPECT_EQ(prun.sfx_move_pending, 0);
    do_paste_sfxes(clip, src, 30);
    EXPECT_EQ(message(), "pasted 3 sfx");

    // First above last; a paste near the end; a damaged count word.
    do_copy_sfxes(src, clip, 5, 3, 0);
    EXPECT_EQ(message(), "copied sfxes 5..3");
    EXPECT_EQ(clip->sprite_flags[CLIP_SFX_COUNT], 0);
    do_copy_sfxes(src, clip, 6, 8, 0);
    // Three sfx pasted at 62 are cut to the two slots left, and a count word of 1000 is cut to all
    // 64.
    do_paste_sfxes(clip, dst, 62);
    EXPECT_EQ(message(), "pasted 2 sfx");
    clip->sprite_flags[CLIP_SFX_COUNT] = 1000;
    do_paste_sfxes(clip, dst, 0);
    EXPECT_EQ(message(), "pasted 64 sfx");
}

TEST_F(Clipboards, PatternCopyCutAndPaste)
{
    // sfx 12 (pitch 30) uses sfx 3 (pitch 31) as an instrument through note 1; pattern 2 names 12
    // and 0x41 and has flags 5.
    mark(src, 12, 30);
    src->sfx[12].notes[1][NOTE_CUSTOM] = 0x80;
    src->sfx[12].notes[1][NOTE_WAVEFORM] = 3;
    mark(src, 3, 31);
    src->music[2][0] = 12;
    src->music[2][1] = 0x41;
    src->pattern_flags[2] = 5;
    // Cutting pattern 2 leaves 0x41 in its first channel and zeroes its flags; the clip holds all
    // 64 sfx and one pattern.
    do_copy_patterns(src, clip, 2, 2, 1);
    EXPECT_EQ(message(), "cut 1 patterns");
    EXPECT_EQ(src->music[2][0], 0x41);
    EXPECT_EQ(src->pattern_flags[2], 0);
    EXPECT_EQ(clip->sprite_flags[CLIP_SFX_COUNT], 64);
    EXPECT_EQ(clip->sprite_flags[CLIP_PATTERN_COUNT], 1);

    // Into a cart whose sfx 0 is in use: the instrument lands at 1, sfx 12
    // at the next unused one, and its reference follows the instrument.
    mark(dst, 0, 1);
    testing::internal::CaptureStdout();
    do_paste_patterns(clip, dst, 5);
    // The paste prints copy_inst and the instrument's number on standard output, which the test
    // captures.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "copy_inst 3\n");
    EXPECT_EQ(message(), "pasted 1 patterns, added 2 sfx");
    // sfx 0 is taken, so the instrument goes to 1 and sfx 12 to 2; the pattern now names 2, and
    // note 1 of sfx 2 names instrument 1.
    EXPECT_EQ(dst->sfx[1].notes[0][NOTE_PITCH], 31);
    EXPECT_EQ(dst->music[5][0], 2);
    EXPECT_EQ(dst->music[5][1], 0x41);
    EXPECT_EQ(dst->pattern_flags[5], 5);
    EXPECT_EQ(dst->sfx[2].notes[1][NOTE_WAVEFORM], 1);

    // Pasted again where the same sfx sits equal at the same number: kept.
    testing::internal::CaptureStdout();
    // Pasting back into src, where sfx 12 and 3 still sit unchanged, keeps the pattern's reference
    // at 12.
    do_paste_patterns(clip, src, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(src->music[0][0], 12);
    EXPECT_EQ(message(), "pasted 1 patterns, added 1 sfx");  // the instrument, found equal

    // No room for an instrument: nothing pasted.
    VoletaCart *full = kesh_create_voleta_cart();
    // Every one of full's 64 sfx is marked as in use.
    for (int n = 0; n < 64; n++)
        mark(full, n, n % 60 + 1);
    testing::internal::CaptureStdout();
    do_paste_patterns(clip, full, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(message(), "* insufficient space for insts *");
    EXPECT_EQ(full->music[0][0], 0x41);
    // Without instruments and no room for the sfx: channel word 0x80.
    clip->sfx[12].notes[1][NOTE_CUSTOM] = 0;
    do_paste_patterns(clip, full, 63);
    EXPECT_EQ(full->music[63][0], 0x80);
    EXPECT_EQ(message(), "pasted 1 patterns, added 0 sfx");
    // A damaged pattern count reads as at most 64.
    clip->sprite_flags[CLIP_PATTERN_COUNT] = 500;
    // A count of 500 patterns is read as 64, starting at 0.
    do_paste_patterns(clip, full, 0);
    EXPECT_EQ(message(), "pasted 64 patterns, added 0 sfx");
    kesh_destroy_voleta_cart(full);

    // A reversed range copies no patterns.
    do_copy_patterns(src, clip, 3, 2, 0);
    EXPECT_EQ(message(), "copied 0 patterns");
}

TEST_F(Clipboards, IndexSearchAndAudioBackups)
{
    VoletaSfx s{};
    // One note of volume 1 puts s in use; dst has no equal sfx, so the search gives -1 and create
    // uses the first unused slot, 0; a second create finds that copy.
    s.notes[0][NOTE_VOLUME] = 1;
    EXPECT_EQ(find_sfx_index(&s, dst), -1);
    EXPECT_EQ(find_unused_sfx_index(dst), 0);
    EXPECT_EQ(create_sfx_index(&s, dst), 0);
    EXPECT_EQ(create_sfx_index(&s, dst), 0);  // found equal
    // With all 64 sfx marked, a new sfx has no room: create and find_unused both give -1.
    for (int n = 0; n < 64; n++)
        mark(dst, n, n);
    s.notes[0][NOTE_PITCH] = 99;
    EXPECT_EQ(create_sfx_index(&s, dst), -1);
    EXPECT_EQ(find_unused_sfx_index(dst), -1);

    VoletaCart *plain = new VoletaCart{};
    // backup_audio fills plain with dst's sfx; restore_audio then gives src the backed-up pitch 9,
    // and plain ends up with src's former zero.
    backup_audio(dst, plain);
    EXPECT_EQ(plain->sfx[9].notes[0][NOTE_PITCH], 9);
    restore_audio(plain, src);
    EXPECT_EQ(src->sfx[9].notes[0][NOTE_PITCH], 9);
    EXPECT_EQ(plain->sfx[9].notes[0][NOTE_PITCH], 0);
    delete plain;

    // restore_sfx: column 0 the octave, 1 the note; pitches past 63 cut.
    KeshBitmap *b = peditor.sprite_dbmp->backup;
    // Row 0 holds octave 2, note 5, so the pitch is 2 * 12 + 5 = 29, with volume 7 from column 3;
    // row 1 holds octave 5, note 11, which makes 71 and is cut to 63.
    b->rows[0][0] = 2;
    b->rows[0][1] = 5;
    b->rows[0][3] = 7;
    b->rows[1][0] = 5;
    b->rows[1][1] = 11;
    restore_sfx(&src->sfx[0], peditor.sprite_dbmp);
    EXPECT_EQ(src->sfx[0].notes[0][NOTE_PITCH], 29);
    EXPECT_EQ(src->sfx[0].notes[0][NOTE_VOLUME], 7);
    EXPECT_EQ(src->sfx[0].notes[1][NOTE_PITCH], 63);
    EXPECT_EQ(selection_active(b), 0);
}

} // namespace
