// The code-text field: insertion and removal, the line and pixel mappings,
// scrolling, snapshots with undo and redo, copy and paste.
#include "framework/ctext.h"
#include "framework/escape.h"
#include "framework/gui.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A field over an owned buffer, geometry as the console's code tabs.
struct Field {
    // The field under test, made by kesh_create_ctext with no text of its own so that it allocates
    // its buffer. The destructor releases it, so each Field lasts for one loop pass or one test.
    KeshCtext *f;
    Field(int capacity, const std::string &text, int cursor = 0)
        : f(kesh_create_ctext(nullptr, capacity))
    {
        // Copies the terminating zero too. The text's length must not exceed the capacity, and the
        // capacity counts characters without the zero: a capacity-10 field holds "abcde12345".
        std::memcpy(f->text, text.c_str(), text.size() + 1);
        f->cursor = cursor;
        // The selection starts empty, with both ends at the cursor, which is what the insertion
        // rows expect after a refused insert.
        f->sel_start = f->sel_end = cursor;
        f->char_width = 4;
        f->line_height = 6;
        f->tab_width = 16;
    }
    ~Field() { kesh_destroy_ctext(f); }
    // Lets a test write f->cursor as if the Field were the KeshCtext pointer itself.
    KeshCtext *operator->() const { return f; }
    // A copy of the text up to its zero, for comparing with std::string.
    std::string text() const { return f->text; }
};

}  // namespace

TEST(Ctext, CreationOverABufferOrOwnText)
{
    char own[16] = "print(1)";
    // Over a caller's array, the field uses that array in place as its text and owns no buffer.
    KeshCtext *f = kesh_create_ctext(own, 15);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text, own);
    EXPECT_EQ(f->buffer, nullptr);
    // The first snapshot is taken at creation: 9 bytes for "print(1)" with its zero, plus the
    // 24-byte tail the undo stack reports.
    EXPECT_EQ(f->undo->tail_length, 24);
    EXPECT_EQ(f->undo->current->size, 9 + 24);  // the first snapshot
    kesh_destroy_ctext(f);
    // Destroying a null field is accepted.
    kesh_destroy_ctext(nullptr);

    // With no array, the field allocates its own buffer, at least one byte larger than the
    // capacity asked for, and starts with an empty text.
    f = kesh_create_ctext(nullptr, 65538);
    ASSERT_NE(f->buffer, nullptr);
    EXPECT_EQ((uint8_t *)f->text, f->buffer->data);
    EXPECT_GE(f->buffer->capacity, 65539);
    EXPECT_EQ(f->text[0], 0);
    kesh_destroy_ctext(f);
}

TEST(Ctext, Insertion)
{
    // pos is where s goes and move is passed as the last argument; cursor_after is also the value
    // the call must return.
    struct Row {
        const char *name;
        int capacity;
        const char *text;
        int cursor;
        const char *s;
        int pos, move;
        const char *expect;
        int cursor_after, sel_after;
    } rows[] = {
        {"three bytes into 8 of 10 refused", 10, "abcdefgh", 2, "xy\r", 8, 1, "abcdefgh", 2, 2},
        {"carriage return dropped", 10, "abcde", 5, "x\ry", 5, 1, "abcdexy", 7, 7},
        {"up to the capacity", 10, "abcde", 0, "12345", 5, 1, "abcde12345", 5, 5},
        {"at the start", 20, "abc", 3, "12", 0, 1, "12abc", 5, 5},
        {"cursor advanced from where it was", 20, "abc", 1, "12", 3, 1, "abc12", 3, 3},
        {"past the end refused", 20, "abc", 0, "12", 4, 1, "abc", 0, 0},
        {"before the start refused", 20, "abc", 0, "12", -1, 1, "abc", 0, 0},
        {"without moving", 20, "abc", 1, "12", 1, 0, "a12bc", 1, 1},
        {"old carriage returns go too", 20, "a\rb", 3, "c", 3, 1, "abc", 3, 3},
        {"into an empty text", 4, "", 0, "\x90\n", 0, 1, "\x90\n", 2, 2},
        {"empty string", 4, "ab", 1, "", 2, 1, "ab", 1, 1},
    };
    // The cursor moves by the inserted length from where it was, not from pos: 1 + 2 = 3 for an
    // insert at 3. Carriage returns are removed from both the new and the old text, so "a\rb" plus
    // "c" at 3 leaves the cursor at 3 + 1 - 1 = 3. The capacity check counts raw bytes: "xy\r"
    // needs 8 + 3 = 11 of 10 and is refused, although 10 would do without the carriage return.
    for (const Row &r : rows) {
        Field f(r.capacity, r.text, r.cursor);
        // A refused insert leaves text, cursor and selection alone and returns the unchanged
        // cursor. With move 0 the cursor stays put even when the text lands at it.
        int result = ctext_insert_text_ex(f.f, r.s, r.pos, r.move);
        EXPECT_EQ(f.text(), r.expect) << r.name;
        EXPECT_EQ(f->cursor, r.cursor_after) << r.name;
        EXPECT_EQ(result, r.cursor_after) << r.name;
        // Every insert collapses the selection onto the cursor.
        EXPECT_EQ(f->sel_start, r.sel_after) << r.name;
        EXPECT_EQ(f->sel_end, r.sel_after) << r.name;
    }
}

TEST(Ctext, RemovalClampsAndLowersCursorAndSelection)
{
    struct Row {
        const char *name;
        int pos, count;
        const char *expect;
        int cursor, sel_start, sel_end;
    } rows[] = {
        {"middle", 2, 3, "abfgh", 5, 2, 5},
        {"from the start", 0, 2, "cdefgh", 6, 2, 6},
        {"the end", 6, 2, "abcdef", 6, 2, 6},
        {"more than follows", 5, 100, "abcde", 5, 2, 5},
        {"past the end", 9, 2, "abcdefgh", 7, 2, 8},
        {"negative count", 3, -4, "abcdefgh", 7, 2, 8},
        {"negative position", -3, 2, "cdefgh", 6, 2, 6},
        {"everything", 0, 8, "", 0, 0, 0},
    };
    // Every removal row starts from cursor 7 and selection 2..8 in an 8-byte text. The cursor and
    // the selection ends are not shifted by the removed count but capped at the new length:
    // removing 3 at 2 leaves 5 bytes, so cursor 7 and sel_end 8 become 5 while sel_start 2 stays.
    for (const Row &r : rows) {
        Field f(20, "abcdefgh", 7);
        f->sel_start = 2;
        f->sel_end = 8;
        // A negative position is raised to 0, so (-3, 2) removes "ab". A start past the end or a
        // negative count removes nothing, and a count running past the end stops there.
        ctext_remove_text(f.f, r.pos, r.count);
        EXPECT_EQ(f.text(), r.expect) << r.name;
        EXPECT_EQ(f->cursor, r.cursor) << r.name;
        EXPECT_EQ(f->sel_start, r.sel_start) << r.name;
        EXPECT_EQ(f->sel_end, r.sel_end) << r.name;
    }
}

TEST(Ctext, LinesAndPositions)
{
    const char *t = "ab\ncd";
    EXPECT_EQ(ctext_get_line_number_for_pos(t, 4), 1);
    EXPECT_EQ(ctext_get_line_number_for_pos(t, 0), 0);
    EXPECT_EQ(ctext_get_line_number_for_pos(t, 99), 1);
    EXPECT_EQ(ctext_get_line_number_for_pos("", 3), 0);
    EXPECT_EQ(ctext_get_pos_for_line_number(t, 1), 3);
    EXPECT_EQ(ctext_get_pos_for_line_number(t, 5), 5);
    EXPECT_EQ(ctext_get_pos_for_line_number(t, 0), 0);
    EXPECT_EQ(ctext_get_pos_for_line_number(t, -2), 0);
    EXPECT_EQ(ctext_get_pos_for_line_number("", 3), 0);
    EXPECT_EQ(ctext_get_pos_for_line_number("a\n\n", 2), 3);
}

TEST(Ctext, CharacterAdvanceAndPixelMapping)
{
    // Bytes 0..10 are: a, tab, b, the wide 0x90 glyph, x, the line feed at 5, the tab at 6, c, d,
    // the line feed at 9, and the zero at 10.
    Field f(100, "a\tb\x90x\n\tcd\n", 0);
    // A tab's width runs from x to the next tab stop, so from 4 to 16 it is 12; byte 0x90 advances
    // 8 and a plain letter advances 4.
    EXPECT_EQ(get_char_width(f.f, '\t', 4), 12);
    EXPECT_EQ(get_char_width(f.f, 0x90, 0), 8);
    EXPECT_EQ(get_char_width(f.f, 'a', 0), 4);
    f->tab_width = 2;  // counts as 4
    // The stop is then at 8, so a tab starting at x 5 is 3 wide.
    EXPECT_EQ(get_char_width(f.f, '\t', 5), 3);
    f->tab_width = 16;

    // Each entry gives a cursor's expected x and y and its offset within its line. Cursor 4 sits
    // at 4 + 12 + 4 + 8 = 28; cursor 7 follows the second line's tab, at x 16 on y 6; cursor 11,
    // past the zero, maps to 0, 0.
    struct Cursor {
        int cursor, x, y, line_cpos;
    } cursors[] = {{0, 0, 0, 0}, {1, 4, 0, 1}, {2, 16, 0, 2}, {3, 20, 0, 3}, {4, 28, 0, 4},
                   {6, 0, 6, 0}, {7, 16, 6, 1}, {10, 0, 12, 0}, {11, 0, 0, 0}};
    for (const Cursor &c : cursors) {
        f->cursor = c.cursor;
        int x = -1, y = -1;
        kesh_get_ctextfield_cursor_pos(f.f, &x, &y);
        EXPECT_EQ(x, c.x) << c.cursor;
        EXPECT_EQ(y, c.y) << c.cursor;
        // line_cpos and line_x are checked only for cursors inside the text.
        if (c.cursor <= 10) {
            EXPECT_EQ(get_line_cpos(f.f), c.line_cpos) << c.cursor;
            EXPECT_EQ(get_line_x(f.f), c.x) << c.cursor;
        }
    }

    // Mapping back, an x inside a glyph gives that glyph's position, and y picks the line in steps
    // of 6: x 17 on y 6 falls in c, which spans 16..20, so the position is 7.
    struct Point {
        int x, y, pos;
    } points[] = {
        {5, 0, 1},    // inside the second glyph
        {0, -1, 0},   // above the text
        {3, 0, 0},    {4, 0, 1}, {15, 0, 1}, {16, 0, 2},  // the tab runs to 16
        {27, 0, 3},   // inside the wide glyph
        {999, 0, 5},  // past the line: its line feed
        {-5, 7, 6},   // left of the second line: its start
        {17, 6, 7},   {999, 11, 9},
        {0, 12, 10},  {0, 600, 10},  // past the last line: the text end
    };
    for (const Point &p : points)
        EXPECT_EQ(kesh_get_ctextfield_pos_for_cursor(f.f, p.x, p.y), p.pos) << p.x << "," << p.y;
    // On the line starting at 6, x 20 is the end of c and the start of d, position 8.
    EXPECT_EQ(line_x_to_cpos(f.f, 6, 20), 8);
    // A zero line height and a null field both give position 0.
    f->line_height = 0;
    EXPECT_EQ(kesh_get_ctextfield_pos_for_cursor(f.f, 5, 5), 0);
    EXPECT_EQ(kesh_get_ctextfield_pos_for_cursor(nullptr, 5, 5), 0);
}

TEST(Ctext, ScrollingTheCursorIntoView)
{
    std::string lines;
    for (int i = 0; i < 60; i++)
        lines += "line " + std::to_string(i) + "\n";
    Field f(2000, lines, ctext_get_pos_for_line_number(lines.c_str(), 50));
    // These globals give the view size when the field has no element. Being globals, they outlast
    // the test, so it sets them here and restores them later.
    last_ctext_width = last_ctext_height = 128;
    // With 52 as the second argument and a 128-pixel view, scroll_y becomes 300 - 52 = 248.
    ctext_bound_scrolling_to_cursor(f.f, 52);  // cursor y 300
    EXPECT_EQ(f->scroll_y, 248);
    EXPECT_EQ(f->scroll_x, 0);

    f->scroll_y = 0;
    ctext_bound_scrolling_to_cursor(f.f, 0);  // just enough: the line's bottom at the view's
    EXPECT_EQ(f->scroll_y, 300 + 6 - 128);
    // When the view is scrolled past the cursor, it moves back so that the cursor's line sits at
    // its top, giving scroll_y 300.
    f->scroll_y = 1000;
    ctext_bound_scrolling_to_cursor(f.f, 0);
    EXPECT_EQ(f->scroll_y, 300);

    // An element's size is used and remembered; a tall view takes a third.
    KeshGuiElement e{};
    e.width = 40;
    e.height = 300;
    f->element = &e;
    f->cursor += 5;  // x 20 in "line 50"
    f->scroll_x = 0;
    // With the element's height of 300, the 52 given becomes 100, a third of it, so scroll_y is
    // 300 - 100 = 200.
    ctext_bound_scrolling_to_cursor(f.f, 52);
    EXPECT_EQ(f->scroll_y, 300 - 100);
    EXPECT_EQ(f->scroll_x, 0);
    f->cursor += 2;  // x 28, the line's end: inside a view 40 wide
    ctext_bound_scrolling_to_cursor(f.f, 0);
    EXPECT_EQ(f->scroll_x, 0);
    // In a 20-wide view x 28 no longer fits, so scroll_x becomes 28 + 4 - 20 = 12, which puts the
    // right edge one glyph past the cursor.
    f->element->width = 20;
    ctext_bound_scrolling_to_cursor(f.f, 0);
    EXPECT_EQ(f->scroll_x, 28 + 4 - 20);
    // The element's size has been stored in the globals.
    EXPECT_EQ(last_ctext_width, 20);
    EXPECT_EQ(last_ctext_height, 300);
    f->element = nullptr;
    last_ctext_width = last_ctext_height = 128;

    f->cursor = 0;
    // With the cursor at y 0, subtracting the margin of 52 would give -52, which is raised to 0.
    ctext_bound_scrolling_to_cursor(f.f, 52);
    EXPECT_EQ(f->scroll_y, 0);  // never negative
    EXPECT_EQ(f->scroll_x, 0);
}

TEST(Ctext, SnapshotsCountTextChangesOrViewChanges)
{
    Field f(100, "x = 1", 0);
    // Clearing the stack makes the next backup the first push, which reports 0.
    kesh_clear_undo_stack(f->undo);
    EXPECT_EQ(kesh_backup_ctext(f.f), 0);  // the first push
    f->cursor = 3;
    // A plain backup reports 0 and adds no undo patch when only the cursor moved.
    EXPECT_EQ(kesh_backup_ctext(f.f), 0);  // only the cursor moved
    EXPECT_EQ(f->undo->undo_patches->size, 0);
    f->scroll_y = 6;
    // The view-allowing variant reports 1 for a scroll change alone; after that, a text change
    // makes the plain variant report 1.
    EXPECT_EQ(kesh_backup_ctext_allow_view(f.f), 1);
    std::strcpy(f->text, "x = 2");
    EXPECT_EQ(kesh_backup_ctext(f.f), 1);

    // Line-change snapshots: none while the cursor stays on its line.
    Field g(100, "a\nb\nc", 0);
    int before = g->undo->undo_patches->size;
    g->cursor = 1;
    kesh_backup_ctext_if_editing_newline(g.f);
    EXPECT_EQ(g->undo->undo_patches->size, before);
    g->cursor = 4;
    kesh_backup_ctext_if_editing_newline(g.f);
    EXPECT_EQ(g->snapshot_line, 2);
    EXPECT_GT(g->undo->undo_patches->size, before);
}

TEST(Ctext, UndoRestoresTextCursorSelectionAndScroll)
{
    Field f(100, "function f()\n  return 1\nend\n", 21);
    f->sel_start = 15;
    f->sel_end = 21;
    f->scroll_x = 4;
    f->scroll_y = 6;
    f->preferred_x = 36;
    // Snapshot of the first state: the text, cursor 21, selection 15..21, scroll 4 and 6, and
    // preferred_x 36.
    kesh_backup_ctext(f.f);
    const std::string first = f.text();

    ctext_remove_text(f.f, 15, 6);
    // Move 0 keeps the cursor where it is; the new cursor is then set by hand.
    ctext_insert_text_ex(f.f, "return 22", 15, 0);
    f->cursor = f->sel_start = f->sel_end = 24;
    f->scroll_x = 0;
    f->scroll_y = 0;
    f->preferred_x = 8;
    // The text changed, so the snapshot is taken and reported as 1.
    EXPECT_EQ(kesh_backup_ctext(f.f), 1);
    const std::string second = f.text();

    // kesh_undo steps the stack back, and restore_undo_ctext_state applies that state, returning 1
    // when it did.
    EXPECT_EQ(restore_undo_ctext_state(kesh_undo(f->undo), f.f), 1);
    EXPECT_EQ(f.text(), first);
    EXPECT_EQ(f->cursor, 21);
    EXPECT_EQ(f->sel_start, 15);
    EXPECT_EQ(f->sel_end, 21);
    EXPECT_EQ(f->scroll_x, 4);
    EXPECT_EQ(f->scroll_y, 6);
    EXPECT_EQ(f->preferred_x, 36);
    // After a restore, the text still lives in the field's own buffer.
    EXPECT_EQ((uint8_t *)f->text, f->buffer->data);

    EXPECT_EQ(restore_undo_ctext_state(kesh_redo(f->undo), f.f), 1);
    EXPECT_EQ(f.text(), second);
    EXPECT_EQ(f->cursor, 24);
    EXPECT_EQ(f->preferred_x, 8);
    EXPECT_EQ(restore_undo_ctext_state(kesh_redo(f->undo), f.f), 0);  // nothing to redo
    EXPECT_EQ(f.text(), second);

    // The console's empty selection -1/-1 survives a round trip.
    f->sel_start = f->sel_end = -1;
    // Two view snapshots that differ only in the selection; undo returns to the -1/-1 one, so
    // negative ends are stored and restored as they were.
    kesh_backup_ctext_allow_view(f.f);
    f->sel_start = f->sel_end = 3;
    kesh_backup_ctext_allow_view(f.f);
    restore_undo_ctext_state(kesh_undo(f->undo), f.f);
    EXPECT_EQ(f->sel_start, -1);
    EXPECT_EQ(f->sel_end, -1);
}

// These tests start SDL's video subsystem (the dummy driver) for its
// clipboard.
class CtextClipboard : public ::testing::Test {
protected:
    // Fails the test at once if the video subsystem, and with it the clipboard, cannot start.
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    // Returns the clipboard text as a std::string, or "(null)" when there is none; the copy from
    // kesh_get_clipboard_text is freed with kesh_free.
    static std::string clipboard()
    {
        char *text = kesh_get_clipboard_text();
        std::string s = text ? text : "(null)";
        kesh_free(text);
        return s;
    }
};

TEST_F(CtextClipboard, CopyAndPasteGlyphsInBothFontModes)
{
    // The code sits between "<" and ">", at positions 1..code.size() of the field.
    const std::string code = "Hi \x90\x81 x";
    // Font modes 0 and 1 each run the whole copy-and-paste round trip.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Field f(100, "<" + code + ">", 0);
        f->font_mode = mode;
        f->sel_start = 1 + (int)code.size();  // either order
        f->sel_end = 1;
        ctextfield_copy(f.f, 0);
        // The expected clipboard text is the code's escaped form for this mode, as produced by
        // convert_glyphs_to_escaped_ex.
        char *escaped = convert_glyphs_to_escaped_ex(code.c_str(), nullptr, mode);
        EXPECT_EQ(clipboard(), escaped);
        kesh_free(escaped);

        kesh_set_clipboard_text("unchanged");
        ctextfield_copy(f.f, 1);  // only announced
        EXPECT_EQ(clipboard(), "unchanged");
        f->sel_end = f->sel_start;
        ctextfield_copy(f.f, 0);  // empty selection
        EXPECT_EQ(clipboard(), "unchanged");

        // Paste back at the end: the same glyph bytes, the cursor after them,
        // one undo step back to the text before.
        f->sel_start = 1;
        f->sel_end = 1 + (int)code.size();
        ctextfield_copy(f.f, 0);
        // code.size() + 2 is just past ">", which is the end of the text.
        f->cursor = (int)code.size() + 2;
        ctextfield_paste(f.f);
        std::string expect = "<" + code + ">" + code;  // capitals come back in both modes
        EXPECT_EQ(f.text(), expect);
        EXPECT_EQ(f->cursor, (int)expect.size());
        EXPECT_EQ(f->sel_start, f->cursor);
        // A backup after the paste, then one undo, gives back the text from before the paste.
        kesh_backup_ctext(f.f);
        restore_undo_ctext_state(kesh_undo(f->undo), f.f);
        EXPECT_EQ(f.text(), "<" + code + ">");
    }

    // A plain capital pasted in font mode 0 becomes a small letter.
    kesh_set_clipboard_text("ABC");
    Field f(100, "", 0);
    ctextfield_paste(f.f);
    EXPECT_EQ(f.text(), "abc");
    // An empty clipboard pastes nothing; a paste past the capacity changes nothing.
    kesh_set_clipboard_text("");
    ctextfield_paste(f.f);
    EXPECT_EQ(f.text(), "abc");
    // Three bytes in a capacity-4 field: two more would make five, so the paste is refused.
    Field small(4, "abc", 3);
    kesh_set_clipboard_text("xy");
    ctextfield_paste(small.f);
    EXPECT_EQ(small.text(), "abc");
}
