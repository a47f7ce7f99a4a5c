// Editing a code-text field through the real frame: a scripted host's keys
// and mouse, the pump, the GUI pass, and typed keys handed to the field.
// Texts carry marks: '|' the cursor, '[' the selection start, ']' its end
// (no marks: an empty selection at the cursor).
#include "framework/ctext_edit.h"
#include "framework/escape.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "tests/platform/framework_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Scancodes that the fake host holds and that key_down_event sends. LCTRL's value is also written
// straight into keshkey in SkipSteps below, so that entry must stay 224.
constexpr int LCTRL = 224, LSHIFT = 225, LALT = 226;
constexpr int HOME = 74, PGUP = 75, DEL = 76, END = 77, PGDN = 78, RIGHT = 79, LEFT = 80,
              DOWN = 81, UP = 82, ENTER = 40, ESC = 41, BACKSPACE = 42, TAB = 43;

// One step of a script.
struct Step {
    // TYPE sends one text event and runs one frame per character. KEY holds the mods and the code,
    // sends a key-down event, then runs a release frame. HAND holds the mods for a frame, then
    // calls kesh_gui_key_event directly. MOUSE moves the pointer and sets the buttons for one
    // frame. WHEEL adds to the wheel and runs one frame.
    enum Kind { TYPE, KEY, HAND, MOUSE, WHEEL } kind;
    std::string text = {};       // TYPE: characters typed one per frame
    int code = 0;                // KEY: scancode; HAND: character handed over
    std::vector<int> mods = {};  // scancodes held with it
    // Only MOUSE steps use dt; every other kind runs frame() with its default of 100 ms.
    int x = 0, y = 0, buttons = 0, dt = 100;  // MOUSE: page pixel, host buttons; ms before
};

Step type(const std::string &s)
{
    return {Step::TYPE, s};
}
Step key(int scancode, std::vector<int> mods = {})
{
    Step s{Step::KEY};
    s.code = scancode;
    s.mods = mods;
    return s;
}
// Maps 'a'..'z' to 4..29, '1'..'9' to 30..38 and '0' to 39. For example, letter('e') is 4 + 4 = 8
// and letter('2') is 31. No other characters are used.
int letter(char c)
{
    return c >= 'a' && c <= 'z' ? 4 + (c - 'a') : c == '0' ? 39 : 30 + (c - '1');
}
Step ctrl(char c)
{
    return key(letter(c), {LCTRL});
}
// A character handed straight to the field with keys held (what no pump
// types, like Ctrl+Shift+Z).
Step hand(int c, std::vector<int> mods)
{
    // HAND bypasses the pump's typed-key queue, so any byte can be delivered with any keys held,
    // such as 'z' with Ctrl+Shift or the glyph byte 0x90.
    Step s{Step::HAND};
    s.code = c;
    s.mods = mods;
    return s;
}
// The mouse at text column col of line (4 x 6 pixel cells, no tabs).
Step mouse(int col, int line, int buttons, int dt = 100, std::vector<int> mods = {})
{
    Step s{Step::MOUSE};
    s.x = 4 * col + 1;
    s.y = 6 * line + 2;
    s.buttons = buttons;
    s.dt = dt;
    s.mods = mods;
    return s;
}
// The amount is added to the host's wheel_y. In the wheel test, one step scrolls by 12 pixels and
// a negative amount scrolls down.
Step wheel(int amount, std::vector<int> mods = {})
{
    Step s{Step::WHEEL};
    s.code = amount;
    s.mods = mods;
    return s;
}

struct Marked {
    std::string text;
    int cursor, sel_start, sel_end;
};

// Strips the marks and records their positions as byte offsets into the stripped text. For
// example, "a[b\nc|]d" gives the text "ab\ncd" with sel_start 1, cursor 4 and sel_end 4.
Marked parse(const std::string &marked)
{
    Marked m{"", -1, -1, -1};
    for (char c : marked) {
        int at = (int)m.text.size();
        if (c == '|')
            m.cursor = at;
        else if (c == '[')
            m.sel_start = at;
        else if (c == ']')
            m.sel_end = at;
        else
            m.text += c;
    }
    // With no '|', the cursor goes to the end of the text.
    if (m.cursor < 0)
        m.cursor = (int)m.text.size();
    // A lone '[' or ']' is ignored: the selection then collapses onto the cursor.
    if (m.sel_start < 0 || m.sel_end < 0)
        m.sel_start = m.sel_end = m.cursor;
    return m;
}

// Rebuilds a marked string from the text and its positions. The loop runs to the text's size
// inclusive, so marks at the very end are written too. At one position the order is always '['
// then '|' then ']'. Brackets appear only when s != e, so an empty selection anywhere prints
// exactly like no selection.
std::string show(const std::string &text, int cursor, int s, int e)
{
    std::string out;
    for (int i = 0; i <= (int)text.size(); i++) {
        if (s != e && i == s)
            out += '[';
        if (i == cursor)
            out += '|';
        if (s != e && i == e)
            out += ']';
        if (i < (int)text.size())
            out += text[(size_t)i];
    }
    return out;
}

// A 128 x 128 page in a 580 x 540 window (shown at 34, 14, four window
// pixels a page pixel); the field fills it, 4 x 6 pixel cells, tab stops
// every 16 pixels.
class Editing : public ::testing::Test {
protected:
    FrameworkRun run{{"-windowed", "1"}};
    FakeHost host;
    KeshBitmap *page = nullptr;
    KeshCtext *f = nullptr;
    int slot = -1;

    void SetUp() override
    {
        // The window size is set before open_page. The fixture's mouse arithmetic relies on the
        // page being shown at (34, 14), four window pixels per page pixel.
        kesh_set_window_size(580, 540);
        run.open_page();
        kesh_keys_init();
        page = kesh_create_bitmap(128, 128, 8);
        make_field(1000);
    }
    void TearDown() override
    {
        // The GUI is cleared first because its element was given both the field and the page.
        kesh_gui_clear();
        kesh_destroy_ctext(f);
        kesh_destroy_bitmap(page);
    }

    // Each call replaces the field and its GUI slot. Tests that need a small capacity call it
    // again after SetUp.
    void make_field(int capacity)
    {
        kesh_gui_clear();
        kesh_destroy_ctext(f);
        f = kesh_create_ctext(nullptr, capacity);
        f->char_width = 4;
        f->line_height = 6;
        f->tab_width = 16;
        slot = kesh_gui_add_ctext_field(page, 0, 0, 128, 128, f);
        // These globals belong to the editing code rather than to a field. Without this reset they
        // would carry click counts and drag times over from an earlier field or test.
        last_insert_char_cat = -1;
        double_clicked = 0;
        last_ctext_drag_scroll_t = 0;
    }

    // The field's text and marks, with a fresh history.
    void set(const std::string &marked)
    {
        Marked m = parse(marked);
        // Copies the terminator too. The stripped text must fit the capacity: the capacity-8 test
        // loads at most 8 bytes.
        std::memcpy(f->text, m.text.c_str(), m.text.size() + 1);
        f->cursor = m.cursor;
        f->sel_start = m.sel_start;
        f->sel_end = m.sel_end;
        f->scroll_x = f->scroll_y = 0;
        // Up and Down start from the cursor's own column, not from a column left by the previous
        // row.
        f->preferred_x = get_line_x(f);
        f->search_open = 0;
        // With the stack cleared and a fresh backup, Ctrl+Z stops at this text. The undo test's
        // last, extra Ctrl+Z leaves "" unchanged.
        kesh_clear_undo_stack(f->undo);
        kesh_backup_ctext(f);
        // A pass with every button up: the next press counts.
        host.hold({});
        // With no button down in this frame, a MOUSE step that presses is seen as a new press, not
        // as a continued drag.
        host.buttons = 0;
        frame();
    }

    std::string marked() const
    {
        return show(f->text, f->cursor, f->sel_start, f->sel_end);
    }

    // One frame: the pump and the GUI pass, then each typed key handed to
    // the field (-1 for a key that types nothing).
    void frame(int dt = 100)
    {
        // Time moves before the pump, so the blink, the drag throttle and double-click timing all
        // see the new time in this frame.
        host.time += dt;
        kesh_handle_messages();
        // Typed keys that the pump queued are given to the field only after the GUI pass, as the
        // real frame does.
        while (kesh_keypressed())
            kesh_gui_key_event(kesh_readkey());
    }

    // An empty key set for one frame, so a following step with the same key counts as newly
    // pressed.
    void release()
    {
        host.hold({});
        frame();
    }

    void run_step(const Step &s)
    {
        switch (s.kind) {
        case Step::TYPE:
            for (char c : s.text) {
                // Each character becomes its own null-terminated text event with its own frame, so
                // the editor sees separate key presses.
                char one[2] = {c, 0};
                push(text_event(one));
                frame();
            }
            break;
        case Step::KEY: {
            std::vector<int> keys = s.mods;
            keys.push_back(s.code);
            host.hold(keys);
            push(key_down_event(s.code));
            frame();
            release();
            break;
        }
        case Step::HAND:
            host.hold(s.mods);
            // This frame first registers the held modifiers; the direct call then reads them when
            // it acts.
            frame();
            kesh_gui_key_event(s.code);
            release();
            break;
        case Step::MOUSE:
            host.hold(s.mods);
            // Page pixel to window pixel. For example, mouse(1, 1, 1) is page (5, 8), which is
            // window (54, 46).
            host.pointer_x = 34 + 4 * s.x;
            host.pointer_y = 14 + 4 * s.y;
            host.buttons = (uint32_t)s.buttons;
            frame(s.dt);
            break;
        case Step::WHEEL:
            host.hold(s.mods);
            // Page pixel (10, 10) lies inside the field, so the wheel is routed to it.
            host.pointer_x = 34 + 4 * 10;
            host.pointer_y = 14 + 4 * 10;
            host.buttons = 0;
            kesh_state.wheel_y += s.code;
            frame();
            // The modifiers are dropped without another frame; the next step sets its own held
            // keys.
            host.hold({});
            break;
        }
    }

    void script(const std::vector<Step> &steps)
    {
        for (const Step &s : steps)
            run_step(s);
    }

    void expect_marked(const std::string &expect, const char *name)
    {
        Marked m = parse(expect);
        // Both sides pass through show, so marks that meet at one position compare equal whatever
        // their written order. For example, "a]|b[cd" and "a|]b[cd" match.
        EXPECT_EQ(marked(), show(m.text, m.cursor, m.sel_start, m.sel_end)) << name;
    }

    static std::string clipboard()
    {
        char *text = kesh_get_clipboard_text();
        // A null result becomes "(null)", so the EXPECT_EQ below still compares strings and
        // kesh_free sees the original pointer.
        std::string s = text ? text : "(null)";
        kesh_free(text);
        return s;
    }
};

struct Row {
    const char *name;
    const char *start;
    std::vector<Step> steps;
    const char *expect;
};

}  // namespace

// Tables of rows: a start, a script, the expected text and marks.
class EditingRows : public Editing {
protected:
    void rows(const std::vector<Row> &rows)
    {
        // Each row starts from set, so the undo history, scroll and search state never carry over
        // from the previous row. The row name labels any failure.
        for (const Row &row : rows) {
            set(row.start);
            script(row.steps);
            expect_marked(row.expect, row.name);
        }
    }
};

TEST_F(EditingRows, TheWrittenCases)
{
    // Shift+Enter after a block opener adds an inner line with one more tab and a closing line at
    // the opener's indentation ("end", or "until " after repeat). Ctrl+B removes "--" when every
    // covered line has it and adds it to each line otherwise. A line that the selection only
    // touches at its start is left alone. Tab and Shift+Tab shift each covered line, and the marks
    // move with the text.
    rows({
        {"ctrl+e on the last line without a final line feed", "ab\nc|d", {ctrl('e')},
         "ab\ncd|"},
        {"shift+enter after do", "  for i=1,2 do|", {key(ENTER, {LSHIFT})},
         "  for i=1,2 do\n  \t|\n  end"},
        {"shift+enter after repeat", "repeat|", {key(ENTER, {LSHIFT})}, "repeat\n\t|\nuntil "},
        {"shift+enter after a function line and blank lines", "local  function f(a)\n\n|",
         {key(ENTER, {LSHIFT})}, "local  function f(a)\n\n\n\t|\nend"},
        {"plain enter keeps the indentation only", "\t x = 1 do|", {key(ENTER)},
         "\t x = 1 do\n\t |"},
        {"ctrl+b on three commented lines", "[--a\n--b\n--c|]", {ctrl('b')}, "[a\nb\nc|]"},
        {"ctrl+b when one line lacks the dashes", "[--a\nb\n--c|]", {ctrl('b')},
         "[----a\n--b\n----c|]"},
        {"ctrl+b with an empty selection", "x = 1\ny|", {ctrl('b')}, "x = 1\n--y|"},
        {"ctrl+b with a selection ending at a line start", "[a\nb\n|]c", {ctrl('b')},
         "[--a\n--b\n|]c"},
        {"ctrl+b inside a removed prefix", "--a|b\n--c", {ctrl('b')}, "a|b\n--c"},
        {"tab over two lines", "a[b\nc|]d", {key(TAB)}, "\ta[|b\n\tc]d"},
        {"tab over one line", "a[bc|]", {key(TAB)}, "\ta[|bc]"},
        {"tab over three lines", "[a\nb\nc|]", {key(TAB)}, "\t[|a\n\tb\n\tc]"},
        {"shift+tab without leading blanks", "a[b\nc|]d", {key(TAB, {LSHIFT})}, "a[|b\nc]d"},
        {"shift+tab over indented lines", "\ta[b\n\tc|]d", {key(TAB, {LSHIFT})}, "a[|b\nc]d"},
        {"shift+tab keeps a start at the line start", "[\tab\n c|]d", {key(TAB, {LSHIFT})},
         "[|ab\nc]d"},
        {"ctrl+left to the start of a word", "x = foo_1|", {key(LEFT, {LCTRL})}, "x = |foo_1"},
        {"ctrl+left skips spaces first", "x = foo  |  y", {key(LEFT, {LCTRL})},
         "x = |foo    y"},
        {"ctrl+right over one category", "|foo.bar", {key(RIGHT, {LCTRL})}, "foo|.bar"},
        {"ctrl+right skips blanks", "a| \t(( b", {key(RIGHT, {LCTRL})}, "a \t((| b"},
    });
}

TEST_F(EditingRows, Navigation)
{
    // Thirty lines "l0" .. "l29"; a page of the 128-pixel element is 21.
    std::string thirty, at21;
    // Builds lines "l0".."l29" joined by line feeds. at21 is the same text with the cursor put
    // before "l21". A page is 128 / 6 = 21.33, that is 21 whole lines, so PgDn from the start
    // lands there and PgUp returns.
    for (int i = 0; i < 30; i++) {
        std::string line(1, 'l');
        line.append(std::to_string(i));
        if (i < 29)
            line.push_back('\n');
        thirty.append(line);
        if (i == 21)
            at21.push_back('|');
        at21.append(line);
    }
    // Vertical moves aim at a pixel column. In the tab row, "\tx|" ends at 16 + 4 = 20 pixels,
    // which is column 5 of "abcdefg". After the short line "ab", the remembered column 6 is used
    // again on the next line.
    rows({
        {"home", "ab\nc|d", {key(HOME)}, "ab\n|cd"},
        {"end", "a|b\ncd", {key(END)}, "ab|\ncd"},
        {"ctrl+home", "ab\nc|d", {key(HOME, {LCTRL})}, "|ab\ncd"},
        {"ctrl+end", "a|b\ncd", {key(END, {LCTRL})}, "ab\ncd|"},
        {"ctrl+w", "ab\ncd|", {ctrl('w')}, "ab\n|cd"},
        {"ctrl+e", "a|b\ncd", {ctrl('e')}, "ab|\ncd"},
        {"down keeps the column across a short line", "abcdef|\nab\nabcdefgh",
         {key(DOWN), key(DOWN)}, "abcdef\nab\nabcdef|gh"},
        {"up keeps the column across a short line", "abcdefgh\nab\nabcdef|",
         {key(UP), key(UP)}, "abcdef|gh\nab\nabcdef"},
        {"down under a tab's column", "\tx|\nabcdefg", {key(DOWN)}, "\tx\nabcde|fg"},
        {"up from the first line", "ab|c\nd", {key(UP)}, "|abc\nd"},
        {"down from the last line", "a\nb|c", {key(DOWN)}, "a\nbc|"},
        {"page down by the element's height", ("|" + thirty).c_str(), {key(PGDN)},
         at21.c_str()},
        {"page up by the element's height", at21.c_str(), {key(PGUP)}, ("|" + thirty).c_str()},
        {"ctrl+down", "a|b\ncd", {key(DOWN, {LCTRL})}, "ab\ncd|"},
        {"ctrl+up", "ab\nc|d", {key(UP, {LCTRL})}, "|ab\ncd"},
        {"shift+right twice", "ab|cd", {key(RIGHT, {LSHIFT}), key(RIGHT, {LSHIFT})}, "ab[cd|]"},
        {"shift+left extends the other way", "ab|cd", {key(LEFT, {LSHIFT})}, "a]|b[cd"},
        {"a plain move collapses the selection", "ab[cd|]", {key(LEFT)}, "abc|d"},
        {"shift+end then home", "a|bc", {key(END, {LSHIFT}), key(HOME)}, "|abc"},
        {"shift+down", "a|bc\ndef", {key(DOWN, {LSHIFT})}, "a[bc\nd|]ef"},
        {"left and right at the ends", "|ab", {key(LEFT), key(END, {LCTRL}), key(RIGHT)},
         "ab|"},
    });
}

TEST_F(EditingRows, TheConsolesEmptySelectionCountsAsTheCursor)
{
    set("ab|cd");
    // A selection of -1/-1 is treated as empty at the cursor. Shift+Right from offset 2 therefore
    // selects [2, 3].
    f->sel_start = f->sel_end = -1;
    script({key(RIGHT, {LSHIFT})});
    expect_marked("ab[c|]d", "shift+right after -1/-1");
}

TEST_F(EditingRows, CtrlCommands)
{
    // Ctrl+1 swaps the cursor's line with the one above and Ctrl+2 with the one below. The cursor
    // moves with its line, and nothing happens at the top or bottom. Ctrl+D copies the line below
    // itself and puts the cursor in the copy, but does nothing on an empty line.
    rows({
        {"ctrl+1 on the first line", "a|b\ncd", {ctrl('1')}, "a|b\ncd"},
        {"ctrl+2 on a text without a final line feed", "a|b\ncd", {ctrl('2')}, "cd\na|b"},
        {"ctrl+2 on the last line", "ab\nc|d", {ctrl('2')}, "ab\nc|d"},
        {"ctrl+1 on the last line", "ab\nc|d", {ctrl('1')}, "c|d\nab"},
        {"ctrl+2 with a final line feed", "a|\nb\nc\n", {ctrl('2')}, "b\na|\nc\n"},
        {"ctrl+a", "ab|c", {ctrl('a')}, "[ab|c]"},
        {"ctrl+d on an empty line", "a\n|\nb", {ctrl('d')}, "a\n|\nb"},
        {"ctrl+d on the last line", "a\nb|c", {ctrl('d')}, "a\nbc\nb|c"},
        {"escape types nothing", "a|b", {key(ESC)}, "a|b"},
        {"typing replaces the selection", "a[bc|]d", {type("x")}, "ax|d"},
        {"backspace deletes the selection", "a[bc|]d", {key(BACKSPACE)}, "a|d"},
        {"delete key", "a|bc", {key(DEL)}, "a|c"},
        {"delete at the end", "abc|", {key(DEL)}, "abc|"},
        {"backspace at the start", "|abc", {key(BACKSPACE)}, "|abc"},
        {"backspace across a line feed", "ab\n|c", {key(BACKSPACE)}, "ab|c"},
    });
}

TEST_F(Editing, ClipboardCommandsWithGlyphsInBothFontModes)
{
    // The clipboard holds the escaped form for the current font_mode, while paste turns it back
    // into the raw glyph bytes. Both modes must round-trip.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        f->font_mode = mode;
        set("[a\x90" "Bz|]c");
        script({ctrl('c')});
        char *escaped = convert_glyphs_to_escaped_ex("a\x90" "Bz", nullptr, mode);
        EXPECT_EQ(clipboard(), escaped);
        kesh_free(escaped);
        script({ctrl('x')});
        expect_marked("|c", "cut");
        script({key(END), ctrl('v')});
        expect_marked("ca\x90" "Bz|", "paste");
        set("[xy|]");
        script({ctrl('v')});  // replaces the selection
        expect_marked("a\x90" "Bz|", "paste over a selection");
    }
    // The clipboard is emptied first, so the plain "ab" seen next can only come from this copy.
    kesh_set_clipboard_text("");
    set("[ab|]");
    script({ctrl('c')});
    EXPECT_EQ(clipboard(), "ab");
    set("a[|]b");
    kesh_set_clipboard_text("kept");
    // With an empty selection, neither Ctrl+C nor Ctrl+X touches the clipboard, and "kept"
    // survives both.
    script({ctrl('c'), ctrl('x')});  // empty selection: nothing copied
    EXPECT_EQ(clipboard(), "kept");
}

TEST_F(Editing, UndoGroupsByWordAndLine)
{
    set("|");
    kesh_set_clipboard_text("q");
    // A glyph byte is no single typed character of the pump: handed over.
    script({type("x1"), hand(0x90, {}), type("="), type("y"), key(ENTER), type("z"), key(BACKSPACE),
            key(BACKSPACE), ctrl('v')});
    // Two Backspaces remove "z" and the line feed; the paste then appends "q".
    EXPECT_EQ(std::string(f->text), "x1\x90=yq");
    // The steps that undo passes through. "x", "1" and the glyph byte are all category 1 and make
    // one step. "=" (category 2) and "y" each start their own step, as do Enter, "z", each
    // Backspace and the paste.
    const std::vector<std::string> back = {"x1\x90=y",    "x1\x90=y\n", "x1\x90=y\nz",
                                           "x1\x90=y\n",  "x1\x90=y",   "x1\x90=",
                                           "x1\x90",      ""};
    for (const std::string &t : back) {
        script({ctrl('z')});
        EXPECT_EQ(std::string(f->text), t);
    }
    script({ctrl('z')});  // nothing left
    EXPECT_EQ(std::string(f->text), "");
    // Starts at back.size() - 2 after the decrement in the condition, so redo runs from "x1\x90"
    // to back[0]. The final Ctrl+Y then restores the pasted text.
    for (size_t i = back.size() - 1; i-- > 0;) {
        script({ctrl('y')});
        EXPECT_EQ(std::string(f->text), back[i]);
    }
    script({ctrl('y')});
    EXPECT_EQ(std::string(f->text), "x1\x90=yq");

    // Three letters and a space: one step each; ctrl+shift+z redoes too.
    set("|");
    script({type("abc "), ctrl('z')});
    EXPECT_EQ(std::string(f->text), "abc");
    script({ctrl('z')});
    EXPECT_EQ(std::string(f->text), "");
    script({hand('z', {LCTRL, LSHIFT})});
    EXPECT_EQ(std::string(f->text), "abc");
    script({ctrl('y')});
    EXPECT_EQ(std::string(f->text), "abc ");
}

TEST_F(Editing, AtCapacityMultiPartEditsChangeNothing)
{
    // Capacity 8: the checks below fill it to exactly 8 bytes or less, and any edit that would
    // pass that must change nothing.
    make_field(8);
    set("a[b\nc|]d");  // 5 bytes: two tabs fit, three would not
    script({key(TAB)});
    expect_marked("\ta[|b\n\tc]d", "two tabs fit");
    set("[a\nb\nc\nd|]e");  // 8 bytes: no room for four tabs
    script({key(TAB)});
    expect_marked("[a\nb\nc\nd|]e", "tab refused");
    script({ctrl('b')});
    expect_marked("[a\nb\nc\nd|]e", "comment refused");
    set("abcdefg|");
    script({ctrl('d')});
    expect_marked("abcdefg|", "duplicate refused");
    set("abc\nd|efg");  // at capacity, no final line feed: no line move
    script({ctrl('1')});
    expect_marked("abc\nd|efg", "line move refused");
    set("do do|");
    script({key(ENTER, {LSHIFT})});
    // "do do" has 5 bytes, so the full block completion would not fit. Only the plain line feed
    // goes in, making 6 bytes.
    expect_marked("do do\n|", "completion refused, the line feed typed");
    set("abcdefgh|");
    script({type("x"), key(ENTER)});
    expect_marked("abcdefgh|", "typing refused");
}

TEST_F(Editing, Mouse)
{
    set("abc\ndef|");
    script({mouse(1, 1, 1), mouse(1, 1, 0)});
    expect_marked("abc\nd|ef", "click");

    set("|abc\ndef");
    script({mouse(2, 1, 1, 100, {LSHIFT}), mouse(2, 1, 0)});
    expect_marked("[abc\nde|]f", "shift+press");

    // The selection follows a drag at most every 50 ms.
    set("|abcdef");
    // Press at 10000. The moves come at 10030 (too soon), at 10060 (taken, column 2) and at 10080
    // (20 ms after the last update, ignored). The move at 10110 is 50 ms after 10060 and is taken.
    host.time = 10000;
    script({mouse(0, 0, 1, 0), mouse(1, 0, 1, 30), mouse(2, 0, 1, 30), mouse(3, 0, 1, 20)});
    expect_marked("[ab|]cdef", "drag throttled");
    script({mouse(4, 0, 1, 30), mouse(4, 0, 0, 500)});
    expect_marked("[abcd|]ef", "drag after 50 ms");
}

TEST_F(Editing, DoubleClickSelectsARunOfOneCategory)
{
    // Each of the two glyph bytes takes two columns on screen. Offsets up to 20 map straight to
    // columns; past them the column grows by 2.
    const std::string text = "ab_1 (x) @$ #? .,; \x90\x91z  end";
    struct Row {
        int col;
        const char *expect;
        int line = 0;
    } rows[] = {
        {1, "[a|b_1] (x) @$ #? .,; \x90\x91z  end"},
        {5, "ab_1 [|(]x) @$ #? .,; \x90\x91z  end"},
        {9, "ab_1 (x) [|@$] #? .,; \x90\x91z  end"},
        {13, "ab_1 (x) @$ [#|?] .,; \x90\x91z  end"},
        {16, "ab_1 (x) @$ #? [.|,;] \x90\x91z  end"},
        {21, "ab_1 (x) @$ #? .,; [\x90\x91|z]  end"},
        {23, "ab_1 (x) @$ #? .,; \x90\x91z[ | ]end"},
        {1, "ab_1 (x) @$ #? .,; \x90\x91z  end|", 3},  // past the text: an empty selection
    };
    for (const Row &row : rows) {
        set(text);
        double_clicked = 0;
        // The second of gap keeps this row's clicks from counting as repeats of the previous row's
        // clicks.
        host.time += 1000;
        int x = row.col;
        if (x > 20)
            x += 2;  // the two wide glyphs
        // A press, a release and a press 50 ms apart make a double click. The selection is the run
        // of one category around the clicked byte, and the cursor stays where the click fell.
        script({mouse(x, row.line, 1, 50), mouse(x, row.line, 0, 50), mouse(x, row.line, 1, 50)});
        expect_marked(row.expect, "double click");
        EXPECT_EQ(double_clicked, 1);
        script({mouse(x, row.line, 0, 50)});
        EXPECT_EQ(double_clicked, 0);
        expect_marked(row.expect, "after the release");
    }
}

TEST_F(Editing, TripleClickSelectsTheLineAndWheelScrolls)
{
    set("ab\ncd");
    std::strcpy(f->search_string, "ab");
    host.time += 1000;
    // A third press makes double_clicked 2 and selects the whole clicked line. It also empties
    // search_string.
    script({mouse(1, 1, 1, 50), mouse(1, 1, 0, 50), mouse(1, 1, 1, 50), mouse(1, 1, 0, 50),
            mouse(1, 1, 1, 50)});
    expect_marked("ab\n[c|d]", "triple click on the last line");
    EXPECT_EQ(double_clicked, 2);
    EXPECT_STREQ(f->search_string, "");
    script({mouse(1, 1, 0, 50)});
    EXPECT_EQ(double_clicked, 0);

    set("|a");
    script({wheel(-2)});
    // One wheel step is 12 pixels; scrolling up stops at 0. With Ctrl held the same step scrolls
    // horizontally.
    EXPECT_EQ(f->scroll_y, 24);
    script({wheel(1)});
    EXPECT_EQ(f->scroll_y, 12);
    script({wheel(5)});
    EXPECT_EQ(f->scroll_y, 0);
    script({wheel(-1, {LCTRL})});
    EXPECT_EQ(f->scroll_x, 12);
    EXPECT_EQ(f->scroll_y, 0);
}

TEST_F(Editing, SearchEntryKeys)
{
    set("one two one|");
    script({ctrl('f')});
    EXPECT_EQ(f->search_open, 1);
    EXPECT_EQ(f->search_kind, 0);
    EXPECT_EQ(f->search_highlight, 1);
    // "oxnz" then Backspace gives "oxn". Left twice puts the search cursor after "o", and Delete
    // removes "x", leaving "on". Right moves back to the end, so "e" then completes "one".
    script({type("oxnz"), key(BACKSPACE), key(LEFT), key(LEFT), key(DEL), key(RIGHT), key(ESC)});
    EXPECT_STREQ(f->search_string, "on");
    EXPECT_EQ(f->search_open, 1);  // escape does not close it
    script({type("e"), key(ENTER)});
    EXPECT_EQ(f->search_open, 0);
    // The search starts at the cursor at the end, finds nothing ahead and wraps to the first
    // match.
    expect_marked("[|one] two one", "enter searches, wrapping to the first");
    script({ctrl('g')});
    expect_marked("one two [|one]", "ctrl+g: the next");

    // At most 252 typed at the cursor; a long paste is cut to 255.
    script({ctrl('f')});
    // 26 × 10 = 260 characters are typed, and the test expects 253 of them kept.
    for (int i = 0; i < 26; i++)
        script({type("abcdefghij")});
    EXPECT_EQ(std::strlen(f->search_string), 253u);
    std::string long_text(300, 'q');
    long_text[0] = 'A';  // capitals kept
    kesh_set_clipboard_text(long_text.c_str());
    script({ctrl('v')});
    // The paste leaves only the first 255 bytes of the 300, with 'A' unchanged. A further typed
    // key leaves the length at 255.
    EXPECT_EQ(std::string(f->search_string), long_text.substr(0, 255));
    EXPECT_EQ(f->search_cursor, 255);
    script({type("z")});
    EXPECT_EQ(std::strlen(f->search_string), 255u);

    // A line search.
    set("a\nb\nc|");
    script({ctrl('l'), type("2"), key(ENTER)});
    EXPECT_EQ(f->search_kind, 1);
    expect_marked("a\n|b\nc", "line 2");
}

TEST(CtextEditPure, CharacterCategories)
{
    // Excludes 0, which strchr would otherwise match against each set's terminator.
    auto in = [](const char *set, int c) { return c != 0 && std::strchr(set, c) != nullptr; };
    for (int c = 0; c < 256; c++) {
        int expect = 0;
        if (c == 0 || c >= 0x80 ||
            in("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", c))
            expect = 1;
        else if (in("@%$", c))
            expect = 3;
        else if (in("#^?", c))
            expect = 4;
        else if (in("(){}[]<>", c))
            expect = 5;
        else if (in("!&*:;.,~=+-/\\`'\"", c))
            expect = 2;
        EXPECT_EQ(get_char_cat(c), expect) << c;
    }
}

namespace {

// A field over a copy of the text with the marks, for the pure functions.
struct Bare {
    KeshCtext *f;
    // Only a field with no GUI element, for calling the editing functions directly. The cell size
    // matches the fixture's field.
    explicit Bare(const std::string &marked, int capacity = 200)
        : f(kesh_create_ctext(nullptr, capacity))
    {
        Marked m = parse(marked);
        std::memcpy(f->text, m.text.c_str(), m.text.size() + 1);
        f->cursor = m.cursor;
        f->sel_start = m.sel_start;
        f->sel_end = m.sel_end;
        f->char_width = 4;
        f->line_height = 6;
        f->tab_width = 16;
    }
    ~Bare() { kesh_destroy_ctext(f); }
    std::string marked() const { return show(f->text, f->cursor, f->sel_start, f->sel_end); }
};

}  // namespace

TEST(CtextEditPure, SkipSteps)
{
    struct Row {
        const char *text;
        bool ctrl;
        // step is the signed byte offset the cursor would move. Without Ctrl it is ±1, or 0 at an
        // end. With Ctrl it crosses blanks, then one category run, so "|  foo." gives 2 + 3 = 5.
        int d, step;
    } rows[] = {
        {"ab|c", false, -1, -1}, {"ab|c", false, 1, 1},   {"|abc", false, -1, 0},
        {"abc|", false, 1, 0},   {"abc|", true, 1, 0},    {"|abc", true, -1, 0},
        {"foo_1|", true, -1, -5}, {"x  |  y", true, -1, -3}, {"|  foo.", true, 1, 5},
        {"a|((b", true, 1, 2},   {"((|b", true, -1, -2},  {"a \x90\x91|", true, -1, -2},
    };
    for (const Row &r : rows) {
        Bare b(r.text);
        // calculate_skip_steps reads Ctrl straight from keshkey, so the test sets LCTRL's entry
        // itself and clears it afterwards.
        keshkey[224] = r.ctrl ? 1 : 0;
        EXPECT_EQ(calculate_skip_steps(b.f, r.d), r.step) << r.text << " " << r.d;
    }
    keshkey[224] = 0;
}

TEST(CtextEditPure, StartOfBlock)
{
    struct Row {
        const char *text;
        int kind;
    } rows[] = {
        {"for i=1,3 do|", 1},       {"if x then|", 1},         {"else|", 1},
        {"repeat|", 2},             {"x = undo|", 0},          {"do  \n  |", 1},
        {"local  function f()\n|", 1}, {"function f()\n\n  \n|", 1}, {"  function|", 1},
        {"x = 1\n|", 0},            {"|", 0},                  {"functional()\n|", 1},
        {"function f()\n|x", 0},    {"DO|", 0},
    };
    for (const Row &r : rows) {
        Bare b(r.text);
        // 1 means a block that takes "end", 2 means repeat, 0 means neither. Blank lines before
        // the cursor are skipped back to the last non-blank line. Text after the cursor on its
        // line, or "DO" in capitals, gives 0.
        EXPECT_EQ(start_of_block(b.f), r.kind) << r.text;
    }
}

TEST(CtextEditPure, SearchForString)
{
    struct Row {
        const char *text, *search;
        int d;
        const char *expect;
    } rows[] = {
        {"ab ab| ab", "ab", 1, "ab ab [|ab]"},       // ahead
        {"ab ab| ab", "ab", -1, "ab [|ab] ab"},      // behind
        {"[|ab] ab ab", "ab", 1, "ab [|ab] ab"},     // a selection: past it
        {"ab ab [|ab]", "ab", 1, "[|ab] ab ab"},     // wrapping
        {"ab| ab ab", "ab", -1, "[|ab] ab ab"},      // at the cursor counts as behind
        {"xx| yy", "ab", 1, "xx| yy"},               // no match
        {"x| ab", "ab", -1, "x| ab"},                // nothing behind
        {"ab ab ab|", "ab", 1, "[|ab] ab ab"},       // nothing ahead: the first
        {"ab ab ab|", "", 1, "ab ab ab|"},           // empty string
    };
    for (const Row &r : rows) {
        Bare b(r.text);
        std::strcpy(b.f->search_string, r.search);
        ctext_search_for_string(b.f, r.d);
        // parse is called four times on the same expected string only to pick out its fields.
        EXPECT_EQ(b.marked(), show(parse(r.expect).text, parse(r.expect).cursor,
                                   parse(r.expect).sel_start, parse(r.expect).sel_end))
            << r.text << " " << r.d;
    }
}

TEST(CtextEditPure, LineSearchAndBookmarks)
{
    struct Line {
        const char *number;
        int cursor;
    } lines[] = {{"12", 12 * 2 - 2}, {"0", 0}, {"-3", 0}, {"x", 7}, {"99", 40}, {"1", 0}};
    for (const Line &l : lines) {
        std::string text;  // 20 lines of one letter, the cursor on the fourth
        for (int i = 0; i < 20; i++) {
            if (i == 3)
                text.append("d|");
            else
                text.push_back((char)('a' + i));
            text.push_back('\n');
        }
        Bare b(text);
        std::strcpy(b.f->search_string, l.number);
        ctext_search_for_line(b.f);
        EXPECT_EQ(b.f->cursor, l.cursor) << l.number;
    }

    // Line starts are 0, 13, 32, 36 and 49. The "function" in "local function b()" is at 13 + 6 =
    // 19, so forward stops land on 19, 36 and 49 and then stay at the last.
    const char *marks = "function\ta()\nlocal function b()\nx=1\nfunction\tc()\nfunction d()\n";
    Bare b(marks);
    b.f->cursor = 0;
    std::vector<int> seen;
    for (int i = 0; i < 5; i++) {
        ctext_search_for_bookmark(b.f, 1);
        seen.push_back(b.f->cursor);
    }
    EXPECT_EQ(seen, (std::vector<int>{19, 36, 49, 49, 49}));
    b.f->cursor = 0;
    ctext_search_for_bookmark(b.f, 1);  // more than 2 bytes after the cursor
    EXPECT_EQ(b.f->cursor, 19);
    seen.clear();
    b.f->cursor = 60;
    for (int i = 0; i < 4; i++) {
        ctext_search_for_bookmark(b.f, -1);
        seen.push_back(b.f->cursor);
    }
    // Backwards from 60 the stops are 49, 36, 19, and then 0, the first line.
    EXPECT_EQ(seen, (std::vector<int>{49, 36, 19, 0}));
}

TEST_F(Editing, DrawMessageStaysInsideTheElement)
{
    kesh_gui_clear();
    set("x|");
    int s = kesh_gui_add_ctext_field(page, 10, 20, 50, 30, f);
    // The whole page is filled with 5, so any pixel the draw touches shows up.
    for (int y = 0; y < 128; y++)
        std::memset(page->rows[y], 5, 128);
    kesh_gui_message(s, KESH_GUIM_DRAW);
    int inside_changed = 0;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            bool inside = x >= 10 && x < 60 && y >= 20 && y < 50;
            if (!inside)
                ASSERT_EQ(page->rows[y][x], 5) << x << "," << y;
            else
                inside_changed += page->rows[y][x] != 5;
        }
    // Every pixel of the 50 × 30 element changes, and afterwards the page's clip box is back to
    // the full 128 × 128.
    EXPECT_EQ(inside_changed, 50 * 30);
    EXPECT_EQ(page->clip_x0, 0);
    EXPECT_EQ(page->clip_x1, 128);
    EXPECT_EQ(page->clip_y0, 0);
    EXPECT_EQ(page->clip_y1, 128);
}

TEST_F(Editing, DrawnTextAndTheBlinkingCursor)
{
    kesh_gui_clear();
    set("x|");
    f->cursor_colour = 9;
    int s = kesh_gui_add_ctext_field(page, 10, 20, 50, 30, f);
    auto count = [&](int colour) {
        int n = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++)
                n += page->rows[y][x] == colour;
        return n;
    };
    host.time = 0x100;  // the cursor's on phase
    kesh_gui_message(s, KESH_GUIM_DRAW);
    EXPECT_GT(count(0xFF), 0);  // the glyph of x
    // The cursor block after the last glyph: columns 14-17, rows 21-25.
    EXPECT_EQ(count(9), 4 * 5);
    EXPECT_EQ(page->rows[21][14], 9);
    EXPECT_EQ(page->rows[25][17], 9);
    host.time = 0x200;  // off
    kesh_gui_message(s, KESH_GUIM_DRAW);
    EXPECT_EQ(count(9), 0);
    host.time = 0x100;
    // Without keyboard focus no cursor is drawn, even at a time in the on phase.
    kesh_gui_set_keyboard_focus(nullptr);  // no focus, no cursor
    kesh_gui_message(s, KESH_GUIM_DRAW);
    EXPECT_EQ(count(9), 0);
}
