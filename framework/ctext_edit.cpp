// Editing a code-text field hosted as a GUI element.
#include "framework/ctext_edit.h"

#include "framework/escape.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/sdl2.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// 0 normally, 1 after a double click, 2 after a triple click made with a button held; while it is
// non-zero a press or drag leaves the word or line selection alone. Any mouse message with no
// buttons held sets it back to 0.
int double_clicked;
// Host time of the last drag update, compared with unsigned wrap-around so that drags move the
// cursor at most once per 50 time units.
int last_ctext_drag_scroll_t;
// Category of the last typed character; -1 matches no category, so the first typing takes a full
// snapshot.
int last_insert_char_cat = -1;

namespace {

bool held(int code)
{
    return kesh_get_key_state(code) != 0;
}

bool pressed_now(int code)
{
    return kesh_get_key_state(code) == 3;
}

int length_of(const KeshCtext *f)
{
    return (int)std::strlen(f->text);
}

int clamp_to(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

int line_start(const KeshCtext *f, int p)
{
    while (p > 0 && f->text[p - 1] != '\n')
        p--;
    return p;
}

// The line feed ending p's line, or the text end.
int line_end(const KeshCtext *f, int p)
{
    const char *t = f->text;
    while (t[p] && t[p] != '\n')
        p++;
    return p;
}

// The start of the line after p's, or the text end.
int next_line_start(const KeshCtext *f, int p)
{
    int e = line_end(f, p);
    // The last line has no line feed, so its next start is the text end itself.
    return f->text[e] ? e + 1 : e;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The selection's ends in order, clamped to the text.
void ordered_selection(const KeshCtext *f, int *a, int *b)
{
    int n = length_of(f);
    int s = clamp_to(f->sel_start, 0, n), e = clamp_to(f->sel_end, 0, n);
    *a = s < e ? s : e;
    *b = s < e ? e : s;
}

void set_selection(KeshCtext *f, int a, int b)
{
    int n = length_of(f);
    f->sel_start = clamp_to(a, 0, n);
    f->sel_end = clamp_to(b, 0, n);
}

void clear_search(KeshCtext *f)
{
    f->search_string[0] = 0;
    f->search_highlight = 0;
}

void open_search(KeshCtext *f, int kind)
{
    f->search_open = 1;
    f->search_kind = kind;
    f->search_string[0] = 0;
    f->search_highlight = 1;
    f->search_cursor = 0;
}

// The clipboard's text as glyphs, or null; free it with kesh_free.
char *clipboard_glyphs(int capitals)
{
    if (!kesh_has_clipboard_text())
        return nullptr;
    char *clip = kesh_get_clipboard_text();
    // capitals picks the capitals mode of unescaping; the clipboard copy is freed here and only
    // the glyphs are returned.
    char *glyphs = clip ? convert_escaped_to_glyphs_ex(clip, nullptr, capitals) : nullptr;
    kesh_free(clip);
    return glyphs;
}

void undo_step(KeshCtext *f, bool redo)
{
    // Only an undo pushes the current state first; the snapshot that kesh_undo or kesh_redo hands
    // back, or null, goes to restore_undo_ctext_state, which ignores null.
    if (!redo)
        kesh_backup_ctext(f);
    restore_undo_ctext_state(redo ? kesh_redo(f->undo) : kesh_undo(f->undo), f);
}

}  // namespace

int get_char_cat(int c)
{
    // Bytes are masked so that signed chars of 0x80 and above land in category 1 with letters,
    // digits and underscore.
    c &= 0xff;
    if (c == 0 || c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        (c >= '0' && c <= '9') || c == '_')
        return 1;
    // 0 must not reach these tests: std::strchr matches a 0 against each set's own terminator, so
    // it is put in category 1 above.
    if (std::strchr("@%$", c))
        return 3;
    if (std::strchr("#^?", c))
        return 4;
    if (std::strchr("(){}[]<>", c))
        return 5;
    if (std::strchr("!&*:;.,~=+-/\\`'\"", c))
        return 2;
    // Category 0 covers blanks, line feeds and every byte in no set; the ctrl skips treat it as a
    // gap.
    return 0;
}

int kesh_gui_add_ctext_field(KeshBitmap *target, int x, int y, int width, int height,
                             KeshCtext *field)
{
    int slot = kesh_add_guie(target, x, y, width, height, KESH_GUIE_CTEXT, vhand_ctextfield);
    if (slot < 0)
        return -1;
    KeshGuiElement *e = kesh_get_gui_element(slot);
    // The element and the field point at each other: the handler finds the field through attached,
    // and scrolling finds the view size through element. The new field takes the focus.
    e->attached = field;
    if (field)
        field->element = e;
    kesh_gui_set_keyboard_focus(e);
    return slot;
}

void ctext_insert_character(KeshCtext *f, int c)
{
    int n = length_of(f);
    // A full field refuses the key before any snapshot is taken.
    if (n >= f->capacity)
        return;
    int cat = get_char_cat(c);
    // A word character right after another word character takes only the once-per-line snapshot,
    // so typing "ab" after a space takes a full snapshot for a and only a line-change one for b.
    if (cat == 1 && last_insert_char_cat == 1 && f->cursor != 0)
        kesh_backup_ctext_if_editing_newline(f);
    else
        kesh_backup_ctext(f);
    last_insert_char_cat = cat;
    int at = clamp_to(f->cursor, 0, n);
    // Only the text and its 0 byte move.
    std::memmove(f->text + at + 1, f->text + at, (size_t)(n - at + 1));
    f->text[at] = (char)c;
    f->cursor = f->sel_start = f->sel_end = at + 1;
}

void ctextfield_delete_selected(KeshCtext *f)
{
    // The line-change snapshot comes first even when nothing is selected; the full snapshot is
    // taken only when there is something to remove.
    kesh_backup_ctext_if_editing_newline(f);
    int a, b;
    ordered_selection(f, &a, &b);
    if (a == b)
        return;
    kesh_backup_ctext(f);
    ctext_remove_text(f, a, b - a);
    f->cursor = f->sel_start = f->sel_end = a;
}

void ctext_duplicate_line(KeshCtext *f)
{
    kesh_backup_ctext_if_editing_newline(f);
    int n = length_of(f);
    int cursor = clamp_to(f->cursor, 0, n);
    int s = line_start(f, cursor), e = line_end(f, cursor);
    // An empty line is not duplicated, and the copy with its line feed must fit in the capacity.
    if (e == s || n + (e - s) + 1 > f->capacity)
        return;
    kesh_backup_ctext(f);
    std::string copy(f->text + s, (size_t)(e - s));
    copy += '\n';
    // The cursor is clamped and the copy goes in at the line start with move set, so the cursor
    // keeps its column on the lower line: "abc" with the cursor at 1 becomes "abc\nabc" with the
    // cursor at 5.
    f->cursor = cursor;
    ctext_insert_text_ex(f, copy.c_str(), s, 1);
}

void ctext_move_line(KeshCtext *f, int d)
{
    kesh_backup_ctext_allow_view(f);
    int n = length_of(f);
    if (n == 0)
        return;
    bool added = false;
    if (f->text[n - 1] != '\n') {
        // A line feed for the last line while the lines move; no room, no move.
        if (n >= f->capacity)
            return;
        f->text[n] = '\n';
        f->text[n + 1] = 0;
        n++;
        added = true;
    }
    // The cursor is kept off the final line feed so that it lies on a real line. With "a\nb",
    // cursor 2 and d = -1: the added feed makes n = 4, then b = 2, a = 0, c = 4, the text becomes
    // "b\na\n" with the cursor at 0, and removing the feed leaves "b\na".
    int cursor = clamp_to(f->cursor, 0, n - 1);
    int a, b, c;  // two lines [a, b) and [b, c), exchanged
    if (d > 0) {
        a = line_start(f, cursor);
        b = next_line_start(f, a);
        c = b < n ? next_line_start(f, b) : b;
    } else {
        b = line_start(f, cursor);
        a = b > 0 ? line_start(f, b - 1) : b;
        c = next_line_start(f, b);
    }
    // A first line moved up or a last line moved down has an empty partner range and stays where
    // it is.
    if (a < b && b < c) {
        std::string moved = std::string(f->text + b, (size_t)(c - b)) +
                            std::string(f->text + a, (size_t)(b - a));
        std::memcpy(f->text + a, moved.data(), moved.size());
        // The cursor moves by the other line's length, which keeps its column within the moved
        // line.
        f->cursor = d > 0 ? cursor + (c - b) : cursor - (b - a);
    }
    // The added line feed is taken off again; ctext_remove_text lowers a cursor left past the new
    // end.
    if (added)
        ctext_remove_text(f, n - 1, 1);
}

void toggle_block_comment(KeshCtext *f)
{
    kesh_backup_ctext_if_editing_newline(f);
    int a, b;
    ordered_selection(f, &a, &b);
    int first = line_start(f, a);
    // A selection ending at a line start leaves that line out, since b - 1 is on the line before.
    int last = line_start(f, b > a ? b - 1 : a);
    kesh_backup_ctext(f);
    std::vector<int> starts;
    // Collects each line start from first through last, stopping early at the text end.
    for (int s = first;; s = next_line_start(f, s)) {
        starts.push_back(s);
        if (s >= last || !f->text[s])
            break;
    }
    bool all = true;
    // Lines are uncommented only when every one starts with "--"; otherwise every line, commented
    // or not, gets another "--".
    for (int s : starts)
        all = all && std::strncmp(f->text + s, "--", 2) == 0;
    int n = length_of(f);
    // Room for two bytes per line is checked before anything changes; removal needs no room.
    if (!all && n + 2 * (int)starts.size() > f->capacity)
        return;
    // Cursor and selection move with the text after each changed line start.
    int marks[3] = {f->cursor, f->sel_start, f->sel_end};
    // Lines are changed from the last one up, so earlier starts stay valid after each change.
    for (size_t i = starts.size(); i-- > 0;) {
        int s = starts[i];
        if (all)
            ctext_remove_text(f, s, 2);
        else
            ctext_insert_text_ex(f, "--", s, 0);
        // A mark after the start moves by 2; on removal, one inside the removed "--" lands on the
        // start. A mark exactly at a line start stays before the inserted "--". With starts 0 and
        // 4 and the cursor at 5, adding gives 7, then 9.
        for (int &m : marks)
            if (m > s)
                m = !all ? m + 2 : m >= s + 2 ? m - 2 : s;
    }
    f->cursor = marks[0];
    f->sel_start = marks[1];
    f->sel_end = marks[2];
}

int start_of_block(KeshCtext *f)
{
    const char *t = f->text;
    int n = length_of(f);
    int cursor = clamp_to(f->cursor, 0, n);
    int end = cursor;
    // Skips back over the non-lowercase bytes before the cursor (blanks, the line feed, digits,
    // capitals), then reads the lowercase word before them.
    while (end > 0 && !(t[end - 1] >= 'a' && t[end - 1] <= 'z'))
        end--;
    int start = end;
    while (start > 0 && t[start - 1] >= 'a' && t[start - 1] <= 'z')
        start--;
    std::string word(t + start, (size_t)(end - start));
    // do, then and else open an "end" block (1), and repeat opens an "until" block (2).
    if (word == "do" || word == "then" || word == "else")
        return 1;
    if (word == "repeat")
        return 2;
    char at = t[cursor];
    // The function test applies only when the cursor stands at a line end or the text end.
    if (at != 0 && at != '\n' && at != '\r')
        return 0;
    // The last line before the cursor with more than blanks.
    for (int e = cursor;;) {
        int s = line_start(f, e);
        int p = s;
        while (p < e && is_blank(t[p]))
            p++;
        // The first non-blank byte, after an optional "local " and spaces, must start "function"
        // with at least 8 bytes left before e; blank lines met while walking back are passed over,
        // and reaching a blank first line gives 0.
        if (p < e) {
            if (std::strncmp(t + p, "local ", 6) == 0) {
                p += 6;
                while (p < e && t[p] == ' ')
                    p++;
            }
            return e - p >= 8 && std::strncmp(t + p, "function", 8) == 0 ? 1 : 0;
        }
        if (s == 0)
            return 0;
        e = s - 1;
    }
}

int calculate_skip_steps(KeshCtext *f, int d)
{
    int n = length_of(f);
    int cursor = clamp_to(f->cursor, 0, n);
    // Without ctrl the step is one byte either way, and 0 at a text end.
    if (!held(KEY_CTRL)) {
        if (d < 0 && cursor > 0)
            return -1;
        if (d > 0 && cursor < n)
            return 1;
        return 0;
    }
    const char *t = f->text;
    int p = cursor;
    if (d > 0) {
        // With ctrl the cursor passes a run of category-0 bytes, then a run of whatever category
        // follows: in "ab  cd" from 2 rightwards that is 4 bytes, to the end.
        while (p < n && get_char_cat(t[p]) == 0)
            p++;
        if (p < n) {
            int cat = get_char_cat(t[p]);
            while (p < n && get_char_cat(t[p]) == cat)
                p++;
        }
    } else if (d < 0) {
        while (p > 0 && get_char_cat(t[p - 1]) == 0)
            p--;
        if (p > 0) {
            int cat = get_char_cat(t[p - 1]);
            while (p > 0 && get_char_cat(t[p - 1]) == cat)
                p--;
        }
    }
    return p - cursor;
}

void ctext_select_from_double_click(KeshCtext *f, int p)
{
    int n = length_of(f);
    p = clamp_to(p, 0, n);
    clear_search(f);
    // At the text end there is no byte to grow from, so the selection is empty there.
    if (p == n) {
        set_selection(f, p, p);
        return;
    }
    const char *t = f->text;
    // Grows from the byte under the click in both directions while the category holds, so a click
    // inside a run of spaces selects the spaces.
    int cat = get_char_cat(t[p]);
    int s = p, e = p + 1;
    while (s > 0 && get_char_cat(t[s - 1]) == cat)
        s--;
    while (e < n && get_char_cat(t[e]) == cat)
        e++;
    set_selection(f, s, e);
}

void ctext_select_from_triple_click(KeshCtext *f, int p)
{
    p = clamp_to(p, 0, length_of(f));
    int s = line_start(f, p);
    // The line's own line feed is part of the selection; the last line ends at the text end.
    set_selection(f, s, next_line_start(f, s));
    clear_search(f);
}

void ctext_search_for_string(KeshCtext *f, int d)
{
    const char *s = f->search_string;
    int k = (int)std::strlen(s);
    if (k == 0)
        return;
    f->search_highlight = 1;
    const char *t = f->text;
    int cursor = f->cursor;
    // A non-empty selection is taken as the current match, so matches starting before cursor + k
    // count as behind; without one, only matches at or before the cursor do.
    bool selection = f->sel_start != f->sel_end;
    int first = -1, next = -1, last_behind = -1;
    // Scans the matches from the text start and stops at the first one not behind.
    for (const char *o = std::strstr(t, s); o; o = std::strstr(o + 1, s)) {
        int p = (int)(o - t);
        if (first < 0)
            first = p;
        bool behind = p < cursor + k && (selection || p <= cursor);
        if (behind) {
            last_behind = p;
        } else if (next < 0) {
            next = p;
            break;
        }
    }
    // Forward takes the first match ahead or wraps to the first in the text; backward takes the
    // last match behind. In "x x x", searching x with [2, 3) selected, the matches at 0 and 2 are
    // behind and forward finds 4.
    int found = d > 0 ? (next >= 0 ? next : first) : last_behind;
    if (found < 0)
        return;
    f->cursor = found;
    set_selection(f, found, found + k);
    // 52 is the margin for views of 128 or less; taller views put the match a third of the way
    // down.
    ctext_bound_scrolling_to_cursor(f, 52);
}

void ctext_search_for_line(KeshCtext *f)
{
    int line;
    // The search string holds a 1-based line number; a string that does not start with a number
    // does nothing.
    if (std::sscanf(f->search_string, "%d", &line) != 1)
        return;
    // Lines below 1 go to the text start, and lines past the end go to the text end.
    f->cursor = line < 1 ? 0 : ctext_get_pos_for_line_number(f->text, line - 1);
    int h = f->element ? f->element->height : last_ctext_height;
    int cx, cy;
    kesh_get_ctextfield_cursor_pos(f, &cx, &cy);
    // Same placement as a margin scroll: 52 pixels down in views of 128 or less, a third of the
    // way down otherwise.
    f->scroll_y = cy - (h <= 128 ? 52 : h / 3);
    if (f->scroll_y < 0)
        f->scroll_y = 0;
    // Scroll x as when the cursor is scrolled into view, scroll y kept.
    int sy = f->scroll_y;
    ctext_bound_scrolling_to_cursor(f, 0);
    f->scroll_y = sy;
}

void ctext_search_for_bookmark(KeshCtext *f, int d)
{
    const char *t = f->text;
    int cursor = f->cursor;
    int found = -1;
    // "function " and "function\t" lines together, in text order.
    for (const char *o = std::strstr(t, "function"); o; o = std::strstr(o + 8, "function")) {
        // Only "function" followed by a space or a tab counts; the next search starts after the
        // word.
        if (o[8] != ' ' && o[8] != '\t')
            continue;
        int p = (int)(o - t);
        // Matches within two bytes of the cursor are passed over both ways, so a cursor on or near
        // a function start moves to the next or previous one: with the cursor at 10 on a match at
        // 10, forward needs a match after 12 and backward one at 8 or before.
        if (d > 0 && p > cursor + 2) {
            found = p;
            break;
        }
        if (d < 0 && p <= cursor - 2)
            found = p;
    }
    // No match leaves the cursor where it is.
    if (found >= 0)
        f->cursor = found;
}

namespace {

// Keys while the search entry is open.
void search_entry_key(KeshCtext *f, int c, bool command)
{
    char *s = f->search_string;
    int n = (int)std::strlen(s);
    // The search cursor is clamped first, so every edit below indexes within the string.
    f->search_cursor = clamp_to(f->search_cursor, 0, n);
    int &at = f->search_cursor;
    // Ctrl+V replaces the whole string with the clipboard in capitals mode, cut to 255 bytes, with
    // the cursor after it.
    if (command && (c == 'v' || c == 'V')) {
        char *glyphs = clipboard_glyphs(1);
        if (glyphs) {
            size_t m = std::strlen(glyphs);
            if (m > 255)
                m = 255;
            std::memcpy(s, glyphs, m);
            s[m] = 0;
            at = (int)m;
        }
        kesh_free(glyphs);
    } else if (c == 10) {
        // Enter closes the entry, then jumps to the line number or searches forward for a
        // non-empty string.
        f->search_open = 0;
        if (f->search_kind == 1)
            ctext_search_for_line(f);
        else if (s[0])
            ctext_search_for_string(f, 1);
    } else if (c == 27) {
    } else if (pressed_now(SCANCODE_LEFT)) {
        if (at > 0)
            at--;
    } else if (pressed_now(SCANCODE_RIGHT)) {
        if (at < n)
            at++;
    } else if (c == 8 || c == 127) {
        if (at > 0) {
            std::memmove(s + at - 1, s + at, (size_t)(n - at + 1));
            at--;
        }
    } else if (pressed_now(SCANCODE_DELETE)) {
        if (at < n)
            std::memmove(s + at, s + at + 1, (size_t)(n - at));
    } else if (c >= 16 && c <= 255 && at <= 252 && n < 255) {
        std::memmove(s + at + 1, s + at, (size_t)(n - at + 1));
        s[at++] = (char)c;
    }
}

// The ctrl commands of normal editing.
void command_key(KeshCtext *f, int c)
{
    // Capitals are lowered, so shift does not change the command, except that shift turns z into
    // redo.
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    switch (c) {
    case '1': ctext_move_line(f, -1); break;
    case '2': ctext_move_line(f, 1); break;
    case 'a': set_selection(f, 0, length_of(f)); break;
    case 'b': toggle_block_comment(f); break;
    case 'c': ctextfield_copy(f, 0); break;
    case 'd': ctext_duplicate_line(f); break;
    case 'e': f->cursor = line_end(f, clamp_to(f->cursor, 0, length_of(f))); break;
    case 'f': open_search(f, 0); break;
    case 'g': ctext_search_for_string(f, 1); break;
    case 'i':
    case 'l': open_search(f, 1); break;
    case 'v': {
        // The selection is removed before the clipboard is read; the paste is then a view-counting
        // snapshot and an insert at the cursor, which takes nothing when it would pass the
        // capacity.
        ctextfield_delete_selected(f);
        if (!kesh_has_clipboard_text())
            break;
        kesh_backup_ctext_allow_view(f);
        char *glyphs = clipboard_glyphs(f->font_mode);
        if (glyphs)
            ctext_insert_text_ex(f, glyphs, f->cursor, 1);
        kesh_free(glyphs);
        break;
    }
    case 'w': f->cursor = line_start(f, clamp_to(f->cursor, 0, length_of(f))); break;
    case 'x':
        // Cut copies first, while the selected text is still there.
        ctextfield_copy(f, 0);
        ctextfield_delete_selected(f);
        break;
    case 'y': undo_step(f, true); break;
    case 'z': undo_step(f, held(KEY_SHIFT)); break;
    }
}

// Tab and Shift+Tab over the lines of a non-empty selection.
void indent_selection(KeshCtext *f, bool out)
{
    // The only caller passes a non-empty selection, so b - 1 is inside the text.
    int a, b;
    ordered_selection(f, &a, &b);
    std::vector<int> starts;
    int last = line_start(f, b - 1);
    for (int s = line_start(f, a);; s = next_line_start(f, s)) {
        starts.push_back(s);
        if (s >= last || !f->text[s])
            break;
    }
    int lines = (int)starts.size();
    // Indenting needs one byte per line; outdenting needs none.
    if (!out && length_of(f) + lines > f->capacity)
        return;
    kesh_backup_ctext(f);
    if (!out) {
        // Tabs go in from the last line up so that earlier starts stay valid; move is off, and the
        // selection is set from a and b afterwards, with the start past the first tab and the end
        // past every one.
        for (int i = lines - 1; i >= 0; i--)
            ctext_insert_text_ex(f, "\t", starts[i], 0);
        a += 1;
        b += lines;
    } else {
        int removed = 0;
        bool first_lost = false;
        for (int i = lines - 1; i >= 0; i--) {
            // Outdenting removes one leading space or tab from each line that has one, again from
            // the last line up.
            if (is_blank(f->text[starts[i]])) {
                ctext_remove_text(f, starts[i], 1);
                removed++;
                first_lost = i == 0;
            }
        }
        // The start stays on its line.
        if (first_lost && a > starts[0])
            a -= 1;
        // For "\tab\n\tcd" selected from 1 to 7, both tabs go, a drops to 0 and b to 5.
        b -= removed;
    }
    set_selection(f, a, b);
    f->cursor = f->sel_start;
}

// Enter: a line feed with the broken line's indentation; with shift after
// the start of a block, the block's inner line and its "end" or "until ".
void new_line(KeshCtext *f, bool complete)
{
    int cursor = clamp_to(f->cursor, 0, length_of(f));
    int s = line_start(f, cursor), p = s;
    // The indentation copied is the line's leading blanks before the cursor.
    while (p < cursor && is_blank(f->text[p]))
        p++;
    std::string indent(f->text + s, (size_t)(p - s));
    int before = length_of(f);
    // The line feed goes through ctext_insert_character for its snapshot and capacity check; an
    // unchanged length means it was refused, and nothing else is inserted.
    ctext_insert_character(f, '\n');
    if (length_of(f) == before)
        return;
    ctext_insert_text_ex(f, indent.c_str(), f->cursor, 1);
    if (!complete)
        return;
    int kind = start_of_block(f);
    if (kind == 0)
        return;
    const char *tail = kind == 1 ? "\t\nend" : "\t\nuntil ";
    // inner repeats the indentation's last byte for its whole length, so the closing word lines up
    // with the opening line.
    std::string inner(indent.size(), indent.empty() ? ' ' : indent.back());
    // The tail and the inner indentation must fit together, or no block is completed.
    if (length_of(f) + (int)std::strlen(tail) + (int)inner.size() > f->capacity)
        return;
    // "\t\nend" goes in at the cursor, the indentation after its line feed, and the cursor lands
    // after the tab: an unindented "if x then" becomes "if x then\n\t|\nend", with | marking the
    // cursor.
    int at = f->cursor;
    ctext_insert_text_ex(f, tail, at, 0);
    f->cursor = at + 2;
    ctext_insert_text_ex(f, inner.c_str(), at + 2, 0);
    f->cursor = at + 1;
    f->sel_start = f->sel_end = f->cursor;
}

// Moves the cursor n lines up (-1 per step) or down under the preferred
// column.
void vertical_move(KeshCtext *f, int steps, int d)
{
    int n = length_of(f);
    for (int i = 0; i < steps; i++) {
        int cursor = clamp_to(f->cursor, 0, n);
        int s = line_start(f, cursor);
        if (d < 0) {
            // Moving up from the first line goes to the text start and down from the last line to
            // the text end, and the remaining steps are dropped.
            if (s == 0) {
                f->cursor = 0;
                break;
            }
            // Each step lands under preferred_x, not under the cursor's x, so crossing a short
            // line does not lose the column.
            f->cursor = line_x_to_cpos(f, line_start(f, s - 1), f->preferred_x);
        } else {
            int e = line_end(f, cursor);
            if (e >= n) {
                f->cursor = n;
                break;
            }
            f->cursor = line_x_to_cpos(f, e + 1, f->preferred_x);
        }
    }
}

void normal_key(KeshCtext *f, KeshGuiElement *element, int c)
{
    // A frame without a typed key and without an editing key changes
    // nothing, not even the preferred column.
    const int keys[] = {SCANCODE_HOME, SCANCODE_END,  SCANCODE_PAGEUP, SCANCODE_PAGEDOWN, SCANCODE_DELETE,
                        SCANCODE_LEFT, SCANCODE_RIGHT, SCANCODE_UP,    SCANCODE_DOWN};
    bool any = c > 0;
    for (int k : keys)
        any = any || pressed_now(k);
    if (!any)
        return;
    int n = length_of(f);
    // The cursor's line before the key, to tell whether a vertical move changed lines.
    int line0 = ctext_get_line_number_for_pos(f->text, f->cursor);
    bool shift = held(KEY_SHIFT), ctrl = held(KEY_CTRL), alt = held(KEY_ALT);
    bool navigated = false, vertical = false;

    // Home and End are both tested; ctrl sends them to the text's start or end.
    if (pressed_now(SCANCODE_HOME)) {
        f->cursor = ctrl ? 0 : line_start(f, clamp_to(f->cursor, 0, n));
        navigated = true;
    }
    if (pressed_now(SCANCODE_END)) {
        f->cursor = ctrl ? n : line_end(f, clamp_to(f->cursor, 0, n));
        navigated = true;
    }

    bool backspace = c == 8 || c == 127, del = pressed_now(SCANCODE_DELETE);
    bool left = pressed_now(SCANCODE_LEFT), right = pressed_now(SCANCODE_RIGHT);
    bool up = pressed_now(SCANCODE_UP), down = pressed_now(SCANCODE_DOWN);
    bool page_up = pressed_now(SCANCODE_PAGEUP), page_down = pressed_now(SCANCODE_PAGEDOWN);
    int sel_a, sel_b;
    // The ordered ends are read before any edit; they decide between deleting the selection and
    // deleting one byte, and whether Tab indents.
    ordered_selection(f, &sel_a, &sel_b);

    // A typed key with ctrl or the GUI key held is a command and nothing else.
    if (c > 0 && (ctrl || held(KEY_GUI))) {
        command_key(f, c);
    } else if (backspace || del) {
        if (sel_a != sel_b) {
            ctextfield_delete_selected(f);
        } else if (!(backspace && f->cursor <= 0) && !(del && f->cursor >= n)) {
            // The byte at the cursor picks the snapshot: bytes 33 to 127 take the once-per-line
            // one, anything else (line feed, tab, space, 0) a full one.
            unsigned char at = (unsigned char)f->text[f->cursor];
            if (at >= 33 && at <= 127)
                kesh_backup_ctext_if_editing_newline(f);
            else
                kesh_backup_ctext(f);
            if (backspace) {
                // Backspace steps back over the byte and scrolls back a line or a character so
                // that the view follows it; both scrolls stop at 0.
                f->cursor--;
                if (f->text[f->cursor] == '\n')
                    f->scroll_y -= f->line_height;
                else
                    f->scroll_x -= f->char_width;
                f->scroll_x = f->scroll_x < 0 ? 0 : f->scroll_x;
                f->scroll_y = f->scroll_y < 0 ? 0 : f->scroll_y;
            }
            ctext_remove_text(f, f->cursor, 1);
        }
    } else if ((left || right) && !alt) {
        // Left and right with alt held do nothing here.
        f->cursor += calculate_skip_steps(f, left ? -1 : 1);
        navigated = true;
    } else if ((up || down) && alt) {
        // Alt with up or down jumps between function lines, then scrolls with the line height as
        // margin.
        ctext_search_for_bookmark(f, up ? -1 : 1);
        ctext_bound_scrolling_to_cursor(f, f->line_height);
        navigated = true;
    } else if ((up || down) && ctrl) {
        f->cursor = up ? 0 : n;
        navigated = true;
    } else if (up || page_up || down || page_down) {
        int step = f->line_height > 4 ? f->line_height : 4;
        // Page keys move the element's height in lines; without an element a page moves nothing.
        int steps = up || down ? 1 : (element ? element->height / step : 0);
        navigated = vertical = true;
        if (up || page_up) {
            kesh_backup_ctext(f);
            vertical_move(f, steps, -1);
        } else if (f->cursor < n) {
            kesh_backup_ctext(f);
            vertical_move(f, steps, 1);
        }
    } else if (c == 9 && sel_a != sel_b) {
        indent_selection(f, shift);
    } else if (c > 0 && c != 27 && f->cursor < f->capacity) {
        ctextfield_delete_selected(f);
        if (c == 10)
            new_line(f, shift);
        else
            ctext_insert_character(f, c);
    }

    n = length_of(f);
    f->cursor = clamp_to(f->cursor, 0, n);
    // Only navigation touches the selection here: shift moves its end to the cursor and leaves its
    // start, otherwise it collapses.
    if (navigated) {
        if (shift)
            f->sel_end = f->cursor;
        else
            f->sel_start = f->sel_end = f->cursor;
        f->search_highlight = 0;
    }
    // preferred_x is kept across a vertical move that changed lines and taken afresh after
    // anything else: with preferred_x 40, passing a line only 8 pixels wide leaves the cursor at
    // that line's end, and the next move lands under 40 again.
    if (!vertical || ctext_get_line_number_for_pos(f->text, f->cursor) == line0)
        f->preferred_x = get_line_x(f);
}

}  // namespace

void vhand_ctextfield(KeshGuiElement *element, int x, int y, int buttons, int message)
{
    KeshCtext *f = element ? (KeshCtext *)element->attached : nullptr;
    if (!f)
        return;
    if (message == KESH_GUIM_DRAW) {
        KeshBitmap *target = element->target;
        if (!target)
            return;
        // The target's clip is set to the element for the drawing and reset after it.
        kesh_set_clip(target, element->x, element->y, element->x + element->width,
                      element->y + element->height);
        if (f->draw_func)
            f->draw_func(target, element->x, element->y, element->width, element->height, f);
        else
            draw_ctext(target, element->x, element->y, element->width, element->height, f);
        kesh_reset_clip(target);
        return;
    }

    int n = length_of(f);
    // A cursor or selection end outside the text (the console's -1/-1 after a
    // load) counts as the cursor.
    f->cursor = clamp_to(f->cursor, 0, n);
    if (f->sel_start < 0 || f->sel_start > n)
        f->sel_start = f->cursor;
    if (f->sel_end < 0 || f->sel_end > n)
        f->sel_end = f->cursor;
    int old_cursor = f->cursor;
    // Maps the message's x and y into text coordinates through the scroll and the element's
    // origin, then clamps to the text.
    auto under_mouse = [&]() {
        int p = kesh_get_ctextfield_pos_for_cursor(f, x + f->scroll_x - element->x,
                                                   y + f->scroll_y - element->y);
        return clamp_to(p, 0, length_of(f));
    };

    switch (message) {
    // Each mouse press, release, wheel and click first pushes a snapshot; only a press takes the
    // keyboard focus.
    case KESH_GUIM_PRESS:
    case KESH_GUIM_RELEASE:
    case KESH_GUIM_WHEEL:
    case KESH_GUIM_CLICK:
        kesh_backup_ctext(f);
        if (message == KESH_GUIM_PRESS)
            kesh_gui_set_keyboard_focus(element);
        break;
    }

    if (message == KESH_GUIM_WHEEL) {
        int step = (f->line_height > 4 ? f->line_height : 4) * 2;
        int *scroll = held(KEY_CTRL) ? &f->scroll_x : &f->scroll_y;
        *scroll -= y * step;
        if (*scroll < 0)
            *scroll = 0;
    } else if (message == KESH_GUIM_CLICK) {
        f->cursor = under_mouse();
        f->search_highlight = 0;
    } else if (message == KESH_GUIM_DOUBLE) {
        // A double click that comes while a triple click still holds the button is ignored, so the
        // line selection survives.
        if (double_clicked != 2) {
            ctext_select_from_double_click(f, under_mouse());
            double_clicked = 1;
        }
    } else if (message == KESH_GUIM_TRIPLE) {
        ctext_select_from_triple_click(f, under_mouse());
        // Keeping 2 only while a button is held makes a following double click be ignored until
        // release.
        double_clicked = buttons ? 2 : 0;
    } else if (message == KESH_GUIM_KEY) {
        // x carries the key; carriage return becomes line feed, so both handlers see Enter as 10.
        int c = x == 13 ? 10 : x;
        if (f->search_open)
            search_entry_key(f, c, held(KEY_CTRL) || held(KEY_GUI));
        else
            normal_key(f, element, c);
    }

    if (message != KESH_GUIM_KEY) {
        // Releasing every button ends the double-click state for the next press.
        if (!buttons)
            double_clicked = 0;
        bool shift = held(KEY_SHIFT);
        // A plain press places the cursor and collapses the selection, unless it belongs to a
        // double or triple click.
        if (message == KESH_GUIM_PRESS && !shift && !double_clicked) {
            f->cursor = under_mouse();
            f->sel_start = f->sel_end = f->cursor;
            f->search_highlight = 0;
        } else if (message == KESH_GUIM_PRESS && shift) {
            // Shift with a press extends the selection from its start to the point.
            f->cursor = f->sel_end = under_mouse();
            f->preferred_x = get_line_x(f);
            f->search_highlight = 0;
        } else if (message == KESH_GUIM_DRAG && !double_clicked) {
            int now = kesh_host.time();
            // The unsigned subtraction keeps the 50-unit throttle working when the time wraps.
            if ((uint32_t)now - (uint32_t)last_ctext_drag_scroll_t >= 50) {
                last_ctext_drag_scroll_t = now;
                f->cursor = f->sel_end = under_mouse();
                f->preferred_x = get_line_x(f);
            }
        }
    }

    n = length_of(f);
    f->cursor = clamp_to(f->cursor, 0, n);
    f->sel_start = clamp_to(f->sel_start, 0, n);
    f->sel_end = clamp_to(f->sel_end, 0, n);
    if (f->cursor != old_cursor) {
        ctext_bound_scrolling_to_cursor(f, 0);
        // A real selection stays; an empty one goes with the cursor.
        if (f->sel_start == f->sel_end)
            f->sel_start = f->sel_end = f->cursor;
    }
}
