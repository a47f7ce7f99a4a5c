// The built-in manual: the compiled topic table against the table of words
// the console promises, the matching rules, the pages given word for word,
// every word's output fitting the screen, the diagrams, and the word under
// the code tab's cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cart/state.h"
#include "console/print.h"
#include "framework/ctext.h"
#include "framework/escape.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "framework/text.h"
#include "runtime/help.h"
#include "runtime/help_pages.h"
#include "runtime/texts.h"
#include "tests/support/code_tabs_text_fixture.h"
#include "tests/support/printed.h"

namespace {

// The topics in the order they are tested, with their words.
const std::vector<std::vector<std::string>> TOPIC_KEYS = {
    {"about", "voleta"}, {"audio", "sfx"}, {"input"}, {"string", "strings"}, {"#"},
    {"table", "tables"}, {"lua"}, {"function", "return"}, {"while"}, {"do"}, {"end"},
    {"repeat", "until"}, {"if", "then", "elseif", "else"}, {"for", "in"},
    {"true", "false", "nil", "boolean"}, {"type", "types"}, {"local"},
    {"<", ">", "<=", ">=", "==", "~=", "!=", "and", "or", "not", "logic"}, {"="},
    {"data", "mem"}, {"sfx"}, {"music"}, {"btn"}, {"glyphs"}, {"btnp"},
    {"help", "man", "topic", "topics"}, {"math", "maths"}, {"cos", "sin"}, {"atan2"},
    {"sqrt"}, {"rnd"}, {"srand"}, {"max", "min", "mid"}, {"flr", "ceil"}, {"sgn"}, {"abs"},
    {"bnot", "~"}, {"band", "&", "&="}, {"bor", "|", "|="}, {"bxor", "^^", "~="},
    {"shl", "<<", "<<="}, {"shr", ">>", ">>="}, {"lshr", ">>>", ">>>="}, {"rotl", "<<>="},
    {"rotr", ">><", ">><="}, {"numbers"}, {"hex", "hexadecimal"}, {"binary"},
    {"bitfield", "bitfields"}, {"+", "+=", "-", "-="}, {"*", "*=", "/", "/="}, {"\\", "\\="},
    {"%", "%="}, {"^", "^="}, {"..", "..="}, {"..."}, {"select", "unpack", "pack"},
    {"system"}, {"_init"}, {"_draw"}, {"_update", "_update60"}, {"gfx"}, {"flip"},
    {"camera"}, {"clip"}, {"cls"}, {"color"}, {"pal", "palette"}, {"palt"}, {"fillp"},
    {"line"}, {"rect", "rectfill"}, {"oval", "ovalfill"}, {"circ", "circfill"}, {"map"},
    {"mget", "mset"}, {"fget", "fset"}, {"tline"}, {"spr"}, {"sspr"}, {"sget", "sset"},
    {"pget", "pset"}, {"print", "?"}, {"printh"}, {"cursor"},
    {"peek", "peek2", "peek4", "@", "$"}, {"poke", "poke2", "poke4"}, {"memset"},
    {"memcpy"}, {"reload"}, {"cstore"}, {"scoresub"}, {"cartdata"}, {"dget", "dset"},
    {"sub"}, {"chr"}, {"ord"}, {"split"}, {"tostr"}, {"tonum"}, {"add"}, {"del"}, {"deli"},
    {"all"}, {"foreach"}, {"pairs"}, {"run"}, {"stop"}, {"resume"}, {"reset"}, {"yield"},
    {"cocreate", "coresume", "coroutine", "coroutines"}, {"costatus"}, {"time", "t"},
    {"menuitem"}, {"stat"}, {"serial"}, {"extcmd"}, {"load"}, {"save"}, {"import"},
    {"export"}, {"info"}, {"folder"}, {"shutdown"}, {"ls", "dir"}, {"reboot"},
    {"vantry", "s"}, {"login", "logout"},
};

// Zero-based index of {"glyphs"} in TOPIC_KEYS, counting "about" as 0. The compiled table has to
// follow the same order, which CompiledTopicsAreTheTableOfWords checks. The single glyph bytes 128
// to 153 are expected to print this page.
constexpr int GLYPHS_TOPIC = 23;

using Lines = std::vector<Printed>;

// What a page prints (its text steps), as console lines.
Lines page_lines(int topic)
{
    // Only the HELP_TEXT steps become console lines. Diagram steps add nothing here, so a page's
    // expected output is its text steps in step order.
    Lines lines;
    const HelpTopic &t = help_topics[topic];
    for (int i = 0; i < t.step_count; i++)
        if (t.steps[i].diagram == HELP_TEXT)
            lines.push_back({t.steps[i].text, t.steps[i].colour, false});
    return lines;
}

// Joins line lists end to end in the order given. The expected output for a word that two topics
// share is built this way, first page first.
Lines concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Every help call ends with this one blank colour-6 line, printed after all the matching pages.
const Lines CLOSING = {{"", 6, false}};

// Returns the first topic whose key matches the whole word exactly, or -1. For "sfx" this is audio
// at index 1, not the sfx-only topic at 20. That is why later tests reach that page as
// topic_of("music") - 1, since music sits right after it.
int topic_of(const char *key)
{
    for (int i = 0; i < help_topic_count; i++)
        for (int k = 0; k < help_topics[i].key_count; k++)
            if (std::strcmp(help_topics[i].keys[k], key) == 0)
                return i;
    return -1;
}

class HelpTest : public CodeTabsTextTest {
protected:
    // Clears seen before printing, so the result holds only the lines of this one call, even when
    // a test calls help several times.
    Lines help(const char *topic)
    {
        seen.clear();
        print_help_topic(topic);
        return printed();
    }
};

// The key lists must match TOPIC_KEYS in count, order and spelling. Every topic needs at least one
// step. Failures report the topic 1-based.
TEST_F(HelpTest, CompiledTopicsAreTheTableOfWords)
{
    ASSERT_EQ(help_topic_count, (int)TOPIC_KEYS.size());
    for (int i = 0; i < help_topic_count; i++) {
        std::vector<std::string> keys(help_topics[i].keys,
                                      help_topics[i].keys + help_topics[i].key_count);
        EXPECT_EQ(keys, TOPIC_KEYS[i]) << "topic " << i + 1;
        EXPECT_GT(help_topics[i].step_count, 0) << "topic " << i + 1;
    }
}

// For each key, the expected output is every topic listing that key, in table order, followed by
// CLOSING.
TEST_F(HelpTest, EveryWordPrintsItsPagesInTableOrder)
{
    for (const auto &keys : TOPIC_KEYS)
        for (const std::string &key : keys) {
            Lines expected;
            int pages = 0;
            for (int i = 0; i < (int)TOPIC_KEYS.size(); i++)
                for (const std::string &k : TOPIC_KEYS[i])
                    if (k == key) {
                        expected = concat({expected, page_lines(i)});
                        pages++;
                    }
            expected = concat({expected, CLOSING});
            EXPECT_EQ(help(key.c_str()), expected) << key;
            // Only "sfx" (the audio and sfx topics) and "~=" (the logic and bxor topics) may
            // appear under two topics. Every other key must name exactly one.
            EXPECT_EQ(pages, key == "sfx" || key == "~=" ? 2 : 1) << key;
        }
    // Each byte from 128 to 153, on its own, is a word for the glyphs page. The cast to char keeps
    // the byte even where char is signed.
    for (int c = 128; c <= 153; c++) {
        char word[2] = {(char)c, 0};
        EXPECT_EQ(help(word), concat({page_lines(GLYPHS_TOPIC), CLOSING})) << c;
    }
}

TEST_F(HelpTest, MatchingRules)
{
    // The hint shown for a word wrapped in angle brackets: a colour-13 line, then an example in
    // colour 6.
    const Lines hint = {{"type the topic without <>. e.g.:", 13, false}, {"help gfx", 6, false}};
    auto not_found = [](const char *word) {
        return Lines{{"topic not found:", 13, false}, {word, 6, false}};
    };
    struct Case {
        const char *word;
        Lines lines;
    } cases[] = {
        {"<gfx>", hint},                                 // the hint before any topic
        {"<>", hint},
        {"<", concat({page_lines(topic_of("logic")), CLOSING})},  // a key, not a hint
        {"<x", not_found("<x")},
        {"Sgn", not_found("Sgn")},                       // bytes, letter case included
        {"sgn ", not_found("sgn ")},                     // no trimming
        {"sg", not_found("sg")},                         // no prefixes
        {"", not_found("")},
        {"sfx", concat({page_lines(topic_of("audio")), page_lines(topic_of("music") - 1), CLOSING})},
        {"~=", concat({page_lines(topic_of("logic")), page_lines(topic_of("bxor")), CLOSING})},
        {"\x99", concat({page_lines(GLYPHS_TOPIC), CLOSING})},
        {"\x9a", not_found("\x9a")},                     // 154 is no glyph of the page
        {"\x80\x80", not_found("\x80\x80")},
    };
    // Each case checks the whole printed output, including whether the closing blank is present. A
    // not-found result and the hint end without it.
    for (const Case &c : cases)
        EXPECT_EQ(help(c.word), c.lines) << c.word;
}

// The pages given in full, line for line.
TEST_F(HelpTest, PagesGivenInFull)
{
    // Pairs are written colour first and swapped into Printed's text-then-colour order. Every line
    // built here has false as its third field.
    auto lines = [](std::initializer_list<std::pair<int, const char *>> l) {
        Lines out;
        for (auto &p : l)
            out.push_back({p.second, p.first, false});
        return out;
    };
    std::string blanks11;
    struct Case {
        const char *word;
        Lines lines;
    } cases[] = {
        {"help", lines({{6, "\x80 help command"}, {6, ""}, {6, "type help [topic] for help"}, {6, ""},
                        {6, "topics are shown in blue."}, {6, ""},
                        {6, "press ctrl-u in the code editor"}, {6, "for help on whatever is under"},
                        {6, "the cursor."}, {6, ""}, {6, "\x80 main topics"}, {6, ""},
                        {12, "gfx data audio system math lua"}})},
        {"gfx", lines({{6, "\x80 gfx api functions"}, {6, ""}, {12, "camera clip cls color pal palt"},
                       {12, "fillp flip line rect rectfill"}, {12, "oval ovalfill circ circfill"},
                       {12, "pget pset print printh cursor"}, {12, "map mget mset fget fset tline"},
                       {12, "spr sspr sget sset"}})},
        {"sgn", lines({{14, "\x80 sgn(x)"}, {6, ""}, {6, "returns -1 when x < 0,"}, {6, "and 1 otherwise"},
                       {6, ""}, {6, "note that sgn(0) is 1, not 0."}})},
        {"input", lines({{6, "use the keyconfig command"}, {6, "to set default button keys."}, {6, ""},
                         {6, "\x80 input api functions"}, {6, ""}, {12, "btn btnp"}})},
        {"login", lines({{14, "\x80 > login"}, {14, "   > logout"}, {6, ""},
                         {6, "log in to your harrowmint"}, {6, "account. while logged in, users"},
                         {6, "are able to submit high scores"}, {6, "using scoresub(), add stars to"},
                         {6, "carts, and sync bbs favourites."}, {6, ""}, {6, "[not implemented yet!]"},
                         {6, ""}})},
        {"glyphs", lines({{14, "\x80 glyph values"}, {6, ""}, {6, "glyphs ('\x80..\x99') can be used"},
                          {6, "as part of regular variable"}, {6, "names, but single character"},
                          {6, "glyphs are also assigned special"}, {6, "values on boot:"}, {6, ""},
                          {6, "\x80 buttons"}, {6, ""}, {6, "\x8b:0 \x91:1 \x94:2 \x83:3 \x8e:4 \x97:5"},
                          {6, ""}, {6, "\x80 fill patterns // fillp(\x95)"}, {6, ""},
                          {6, "\x80\x81\x82\x84\x85\x86\x87\x88\x89\x8a\x8c\x8d\x90\x92\x93\x95"},
                          {6, ""}, {6, ""}, {6, ""}, {12, "see also: btn btnp fillp"}})},
        {"pal", lines({{14, "\x80 pal(c0, c1, [p])"}, {6, ""}, {6, "map colour c0 to c1 for pal p:"}, {6, ""},
                       {6, "0 draw palette (default)"}, {6, "1 display palette"}, {6, "2 secondary palette"},
                       {6, ""}, {6, "use pal() to reset."}, {6, ""}, {6, ""}, {6, ""}, {6, ""}, {6, ""},
                       {6, ""}, {6, ""}, {6, ""}})},
        {"fillp", lines({{14, "\x80 fillp(p)"}, {6, ""}, {6, "p is a bitfield that specifies"},
                         {6, "a 4X4 fill pattern observed by"}, {6, "circ*(), rect*(), oval*(), pset"},
                         {6, "and line(). bit 0xb.1 indicates"}, {6, "transparency. the 16 bit layout:"},
                         {6, ""}, {6, " 0x8000 0x4000 0x2000 0x1000"}, {6, "  0x800  0x400  0x200  0x100"},
                         {6, "   0x80   0x40   0x20   0x10"}, {6, "    0x8    0x4    0x2    0x1"},
                         {6, ""}, {6, " fillp(0x8421)  fillp(0x50a0)"}, {6, ""}, {6, ""},
                         {6, " fillp(\x85) fillp(\x87) fillp(\x96)"}, {6, ""}, {6, ""}})},
        {"about", lines({{14, "\x80 voleta 0.2.6b"}, {6, ""}, {6, "a cartridge player for a small"},
                         {6, "fantasy console, written by its"}, {6, "makers for everyone who plays."},
                         {6, ""}, {6, "voleta was made with sdl2,"}, {6, "lodepng, giflib, lz4, libzip,"},
                         {6, "zlib, libcurl, and gnu tools."}, {6, ""}})},
    };
    // Every full page given above is followed by the closing blank.
    for (const Case &c : cases)
        EXPECT_EQ(help(c.word), concat({c.lines, CLOSING})) << c.word;

    // Eleven blank colour-6 lines. The cos and atan2 pages print them between their two text
    // parts.
    Lines blank11(11, Printed{"", 6, false});
    EXPECT_EQ(help("cos"),
              concat({lines({{14, "\x80 cos(a)  sin(a)"}, {6, ""}, {6, "gives the cosine and sine of a,"},
                             {6, "where 1.0 means one full turn."}}),
                      blank11,
                      lines({{6, "sin(a) is inverted to suit"}, {6, "screenspace; one full turn of"},
                             {6, "a from 0..1 starts on the right"}, {6, "and goes anticlockwise."}}),
                      CLOSING}));
    EXPECT_EQ(help("atan2"),
              concat({lines({{14, "\x80 atan(dx, dy)"}, {6, ""}, {6, "converts dx, dy into an angle"},
                             {6, "between 0..1. as with cos() and"}, {6, "sin(), the angle is taken to run"},
                             {6, "anticlockwise in screenspace."}}),
                      blank11, lines({{6, "angle = atan2(dx, dy)  -- 0.125"}}), CLOSING}));
    // The rule above _init, then our page.
    Lines init = help("_init");
    // The _init page opens with a 31-dash rule before its header. That is why PageLayout looks for
    // _init's header at index 1.
    ASSERT_GE(init.size(), 2u);
    EXPECT_EQ(init[0], (Printed{std::string(31, '-'), 6, false}));
    EXPECT_EQ(init[1], (Printed{"\x80 _init()", 14, false}));
}

// Headers and topic lists as the pages' layout asks: a colour-14 header
// (colour 6 on category pages), further header lines indented in its
// colour, a blank line after it; every word of a colour-12 line a key.
TEST_F(HelpTest, PageLayout)
{
    // Category pages, whose header is colour 6 rather than 14. These are checked against each
    // topic's first key.
    const std::vector<std::string> categories = {"audio", "input", "data", "help", "math", "system", "gfx"};
    for (int i = 0; i < help_topic_count; i++) {
        Lines lines = page_lines(i);
        std::string first = help_topics[i].keys[0];
        // Index of the header line. The input page prints two lines and a blank before it, as its
        // full page above shows, so its header is at 3. The _init header follows the rule, at 1.
        // Every other page starts with its header.
        size_t h = first == "input" ? 3 : first == "_init" ? 1 : 0;
        bool category = std::find(categories.begin(), categories.end(), first) != categories.end();
        // Requires the header plus at least one more line, so the checks after it stay in range.
        ASSERT_GT(lines.size(), h + 1) << first;
        EXPECT_EQ(lines[h].text.substr(0, 2), "\x80 ") << first;
        EXPECT_EQ(lines[h].colour, category ? 6 : 14) << first;
        size_t j = h + 1;
        // Further header lines start with three spaces, like "   > logout" on the login page, and
        // must keep the header's colour.
        while (j < lines.size() && lines[j].text.substr(0, 3) == "   ")
            EXPECT_EQ(lines[j++].colour, lines[h].colour) << first;
        // After the header lines there must be a line, and it must be blank.
        ASSERT_LT(j, lines.size()) << first;
        EXPECT_EQ(lines[j].text, "") << first;
        // Every colour-12 line is a list of topic words. Each piece between single spaces must be
        // a key of some topic.
        for (const Printed &l : lines) {
            if (l.colour != 12)
                continue;
            std::string text = l.text;
            // Drops the 9-character "see also:" prefix. In "see also: btn btnp fillp" this leaves
            // " btn btnp fillp", whose leading space yields an empty piece at p=0, q=0.
            if (text.rfind("see also:", 0) == 0)
                text = text.substr(9);
            size_t p = 0;
            while (p < text.size()) {
                size_t q = text.find(' ', p);
                if (q == std::string::npos)
                    q = text.size();
                // Empty pieces come from a leading space or a doubled space, and are skipped
                // instead of being looked up.
                if (q > p) {
                    EXPECT_GE(topic_of(text.substr(p, q - p).c_str()), 0)
                        << first << ": " << text.substr(p, q - p);
                }
                p = q + 1;
            }
        }
    }
}

// ---- Fitting the screen ----

class HelpScreenTest : public HelpTest {
protected:
    // The system font, loaded in SetUp. font_pod points at it so that printing and fits_one_row
    // measure with it. TearDown clears font_pod before destroying the font.
    KeshPod *system_font = nullptr;
    void SetUp() override
    {
        HelpTest::SetUp();
        system_font = kesh_load_pod(SYSTEM_FONT_POD);
        ASSERT_NE(system_font, nullptr);
        font_pod = system_font;
    }
    void TearDown() override
    {
        font_pod = nullptr;
        kesh_destroy_pod(system_font);
        system_font = nullptr;
        HelpTest::TearDown();
    }
};

// The drawn rows of a diagram relative to its y, and its rightmost column.
struct Extent {
    // Defaults that any drawn pixel replaces. A diagram that draws nothing keeps top 1000 and
    // bottom -1000.
    int top = 1000, bottom = -1000, right = -1;
};

// Draws a diagram on a 256x256 target filled with 16, so every pixel the diagram writes differs
// from the fill. The diagram is placed at cursor_y 128, leaving room above and below. Top and
// bottom are measured from that y. The caller's draw target is restored before returning.
Extent diagram_extent(int diagram)
{
    KeshBitmap *saved = pstate.draw_target;
    KeshBitmap *big = kesh_create_bitmap(256, 256, 8);
    fill_picture(big, 16);
    pstate.draw_target = big;
    pstate.cursor_y = 128;
    draw_help_diagram(diagram);
    Extent e;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            if (big->rows[y][x] != 16) {
                e.top = std::min(e.top, y - 128);
                e.bottom = std::max(e.bottom, y - 128);
                e.right = std::max(e.right, x);
            }
    pstate.draw_target = saved;
    kesh_destroy_bitmap(big);
    return e;
}

// Whether the line, drawn alone in the system font, stays in one 6-pixel
// row of 128 pixels.
bool fits_one_row(const std::string &text)
{
    // The bitmap is 512 by 32, so text that overruns a row is drawn and can be detected, not
    // clipped. The line fits only if it has at most 32 bytes and no pixel lands at y 6 or below,
    // or at x 128 or right of it. 32 characters at 4 pixels each is the 128-pixel width.
    KeshBitmap *row = kesh_create_bitmap(512, 32, 8);
    kesh_clear_bitmap(row);
    kesh_draw_text_ex(row, text.c_str(), font_pod, 0, 0, KESH_TEXT_COLOUR, 7);
    bool fits = text.size() <= 32;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 512; x++)
            if (row->rows[y][x] && (y >= 6 || x >= 128))
                fits = false;
    kesh_destroy_bitmap(row);
    return fits;
}

// Checks every key and every glyph byte. do_cls(1) clears and homes the cursor before each word,
// as ClearScreen shows.
TEST_F(HelpScreenTest, EveryWordFitsTheScreen)
{
    std::vector<std::string> words;
    for (const auto &keys : TOPIC_KEYS)
        words.insert(words.end(), keys.begin(), keys.end());
    for (int c = 128; c <= 153; c++)
        words.push_back(std::string(1, (char)c));
    for (const std::string &word : words) {
        do_cls(1);
        Lines lines = help(word.c_str());
        // Unscrolled, the cursor would end 6 rows below the last line; the
        // first line starts at row 6, so one scroll of 6 rows keeps it.
        int scrolled = 6 + 6 * (int)lines.size() - pstate.cursor_y;
        // For example, a 3-line output that never scrolls ends with cursor_y 24, so scrolled is 0.
        // Each 6-row scroll adds 6.
        EXPECT_LE(scrolled, 6) << word;
        for (const Printed &l : lines)
            EXPECT_TRUE(fits_one_row(l.text)) << word << ": " << l.text;
    }
    // Each diagram lies inside the target at the y its page gives it.
    for (int i = 0; i < help_topic_count; i++) {
        // A diagram's y follows from the text lines before it on the page, each 6 rows tall, with
        // the first line at row 6. Its drawn extent from diagram_extent must then stay on the
        // 128-pixel screen.
        const HelpTopic &t = help_topics[i];
        int lines = 0;
        for (int s = 0; s < t.step_count; s++) {
            if (t.steps[s].diagram == HELP_TEXT) {
                lines++;
                continue;
            }
            int y = 6 + 6 * lines;  // no scroll yet: fewer than 20 lines
            Extent e = diagram_extent(t.steps[s].diagram);
            EXPECT_GE(y + e.top, 0) << t.keys[0];
            EXPECT_LE(y + e.bottom, 127) << t.keys[0];
            EXPECT_LE(e.right, 127) << t.keys[0];
        }
    }
}

// ---- Diagrams ----

// A picture worked from the element tables: rectangles and 3x5 text
// blocks (the test font's solid glyphs, 4 pixels a character).
struct Grid {
    // One string per row. '.' is an untouched pixel, a hex digit a colour. set ignores points
    // outside the grid, so rects and text may overrun its edge. text draws each character as a 3x5
    // block at a 4-pixel pitch. str gives the rows joined by newlines, for comparing with
    // picture_is.
    std::vector<std::string> rows;
    Grid(int w, int h) : rows((size_t)h, std::string((size_t)w, '.')) {}
    static char digit(int c) { return "0123456789abcdef"[c & 15]; }
    void set(int x, int y, int c)
    {
        if (y >= 0 && y < (int)rows.size() && x >= 0 && x < (int)rows[0].size())
            rows[(size_t)y][(size_t)x] = digit(c);
    }
    void rect(int x0, int y0, int x1, int y1, int c)
    {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                set(x, y, c);
    }
    void text(int chars, int x, int y, int c)
    {
        for (int i = 0; i < chars; i++)
            rect(x + 4 * i, y, x + 4 * i + 2, y + 4, c);
    }
    std::string str() const
    {
        std::string s;
        for (const std::string &r : rows)
            s += r + "\n";
        return s;
    }
};

class HelpDiagramTest : public HelpTest {
protected:
    // The block font draws each character as the solid block Grid::text models. Filling with 16
    // makes any pixel left undrawn read as '.'.
    void SetUp() override
    {
        HelpTest::SetUp();
        use_block_font();
        fill_picture(target, 16);
    }
};

// A 4x4 chart of 12-by-10 swatches from (2, 10), with a two-character label in colour 7, or 5 on
// swatch 7. For example, k=6 gives row 1, column 2: the rect (26,20)-(37,29) and the label at
// (28,22).
TEST_F(HelpDiagramTest, PaletteChart)
{
    pstate.cursor_y = 50;
    draw_help_diagram(HELP_DRAW_PAL);
    Grid g(50, 50);
    for (int k = 0; k < 16; k++) {
        int r = k / 4, c = k % 4;
        g.rect(2 + 12 * c, 10 + 10 * r, 13 + 12 * c, 19 + 10 * r, k);
        g.text(2, 4 + 12 * c, 12 + 10 * r, k == 7 ? 5 : 7);
    }
    EXPECT_TRUE(picture_is(target, 16, 0, 0, g.str().c_str()));
}

// The pattern bit of (x, y): bit 15 the top-left of each 4x4 cell.
bool pattern_bit(int32_t word, int x, int y)
{
    // Bit 15 is (0,0) of each 4x4 cell, and bits step down along the row and then the rows. For
    // example, (1,2) gives shift 15 - 8 - 1 = 6, and (5,6) reads the same bit.
    return word >> (15 - 4 * (y & 3) - (x & 3)) & 1;
}

TEST_F(HelpDiagramTest, FillPatternSamples)
{
    // A known pattern is set before drawing, so the check after it shows the diagram leaves
    // fill_pattern as it found it.
    pstate.fill_pattern = 0x1234;
    pstate.cursor_y = 40;
    draw_help_diagram(HELP_DRAW_FILLP);
    EXPECT_EQ(pstate.fill_pattern, 0x1234);
    Grid g(128, 41);
    struct {
        int32_t word;
        // Each sample's rectangle is drawn with its word. Where the pattern bit is set the pixel
        // takes the colour byte's high nibble, elsewhere its low nibble, since digit masks with
        // 15. So 0x78 gives 7 on set bits and 8 on clear ones.
        int x0, y0, x1, y1, colour;
    } samples[] = {{0x8421, 4, 11, 60, 19, 0x78}, {0x50a0, 64, 11, 120, 19, 0x78},
                   {0xb81d, 4, 29, 40, 40, 0x2e}, {0x51bf, 44, 29, 80, 40, 0x2e},
                   {0x7adf, 84, 29, 120, 40, 0x2e}};
    for (auto &s : samples)
        for (int y = s.y0; y <= s.y1; y++)
            for (int x = s.x0; x <= s.x1; x++)
                g.set(x, y, pattern_bit(s.word, x, y) ? s.colour >> 4 : s.colour);
    EXPECT_TRUE(picture_is(target, 16, 0, 0, g.str().c_str()));
}

// The swatch words are the integer parts of the boot values of the 16
// pattern glyphs.
std::vector<int32_t> glyph_words()
{
    // Each glyph's text in voleta_glyph_constants is searched for its "g=g or 0x" form, and the 4
    // hex digits after it are read. The cast to int16_t makes words of 0x8000 and above negative.
    // On a missing glyph, the partial list is returned so the ASSERT_EQ that follows fails without
    // reading past the text.
    const unsigned char glyphs[] = {128, 129, 130, 132, 133, 134, 135, 136,
                                    137, 138, 140, 141, 144, 146, 147, 149};
    std::string text = voleta_glyph_constants;
    std::vector<int32_t> words;
    for (unsigned char g : glyphs) {
        std::string head = std::string(1, (char)g) + "=" + std::string(1, (char)g) + " or 0x";
        size_t at = text.find(head);
        EXPECT_NE(at, std::string::npos) << (int)g;
        if (at == std::string::npos)
            return words;
        words.push_back((int16_t)std::stoul(text.substr(at + head.size(), 4), nullptr, 16));
    }
    return words;
}

TEST_F(HelpDiagramTest, GlyphSwatches)
{
    std::vector<int32_t> words = glyph_words();
    ASSERT_EQ(words, (std::vector<int32_t>{0, 23130, 20767, 32125, -18403, -1633, 20927, -19009,
                                           -26209, -20193, -24352, -25793, -2561, -20129, 6943,
                                           -2625}));
    pstate.fill_pattern = 0x5a5a;
    pstate.cursor_y = 20;
    draw_help_diagram(HELP_DRAW_GLYPHS);
    EXPECT_EQ(pstate.fill_pattern, 0x5a5a);
    // Words with their high bits set have a transparent pattern.
    Grid g(128, 16);
    // Swatch i covers x 8i to 8i+6 and y 5 to 15, so i=1 spans x 8 to 14. Even swatches use colour
    // 6 and odd ones 9. Clear pattern bits take the swatch colour. Set bits are drawn 0 for
    // non-negative words and left as background for negative ones.
    for (int i = 0; i < 16; i++)
        for (int y = 5; y <= 15; y++)
            for (int x = 8 * i; x <= 8 * i + 6; x++) {
                int colour = i % 2 ? 9 : 6;
                if (!pattern_bit(words[(size_t)i], x, y))
                    g.set(x, y, colour);
                else if (words[(size_t)i] >= 0)
                    g.set(x, y, 0);
            }
    EXPECT_TRUE(picture_is(target, 16, 0, 0, g.str().c_str()));
}

// The circle diagrams: the parts that are not circles are checked whole,
// the circles by their extreme points.
TEST_F(HelpDiagramTest, AngleDiagrams)
{
    struct Case {
        int diagram;
        int label_chars;
    } cases[] = {{HELP_DRAW_COS, 18}, {HELP_DRAW_ATAN2, 10}};
    // label_chars is the width of the label drawn at (54, y-53): 18 characters for cos, 10 for
    // atan2.
    for (const Case &c : cases) {
        fill_picture(target, 16);
        // With y at 70 the circle's centre is (34, 36). The colour-14 line runs diagonally up and
        // right for 15 pixels to (48, 22).
        const int y = 70;
        pstate.cursor_y = y;
        draw_help_diagram(c.diagram);
        Grid g(128, 71);
        g.text(3, 28, y - 30, 13);
        g.text(c.label_chars, 54, y - 53, 13);
        g.text(3, 57, y - 36, 6);
        g.text(4, 27, y - 61, 6);
        g.text(3, 1, y - 36, 6);
        g.text(4, 27, y - 11, 6);
        for (int k = 0; k <= 14; k++)
            g.set(34 + k, y - 34 - k, 14);
        // Three-pixel ticks in colour 7, one at each quarter point 20 pixels from the centre:
        // right, top, left and bottom.
        for (int k = 0; k <= 2; k++) {
            g.set(52 + k, y - 34, 7);
            g.set(34, y - 54 + k, 7);
            g.set(14 + k, y - 34, 7);
            g.set(34, y - 16 + k, 7);
        }
        // Circles of radius 1 around the line's ends, and of 20 at the
        // quarter points (all four under a tick or drawn by it).
        for (int cx : {34, 48}) {
            int cy = cx == 34 ? y - 34 : y - 48;
            g.set(cx - 1, cy, 7);
            g.set(cx + 1, cy, 7);
            g.set(cx, cy - 1, 7);
            g.set(cx, cy + 1, 7);
        }
        // Compare the parts that do not lie on the big circle's ring.
        for (int yy = 0; yy < 71; yy++)
            for (int x = 0; x < 128; x++) {
                // Pixels whose squared distance from the centre falls between 18² and 22² form the
                // band around the radius-20 circle. Those the grid leaves blank are skipped,
                // because the circle's rasterisation is not modelled. For example, (54, y-34) has
                // d2 = 400, inside the band.
                int dx = x - 34, dy = yy - (y - 34), d2 = dx * dx + dy * dy;
                bool ring = d2 >= 18 * 18 && d2 <= 22 * 22;
                char want = g.rows[(size_t)yy][(size_t)x];
                if (ring && want == '.')
                    continue;
                int got = target->rows[yy][x];
                char have = got == 16 ? '.' : Grid::digit(got);
                // Text drawn over the line or circles: the later element wins.
                if (want != '.' && have != '.' && want != have)
                    continue;
                EXPECT_EQ(have, want) << c.diagram << " at " << x << "," << yy;
            }
        // The ring's four extreme points.
        EXPECT_EQ(target->rows[y - 34][14], 7);
        EXPECT_EQ(target->rows[y - 34][54], 7);
        EXPECT_EQ(target->rows[y - 54][34], 7);
        EXPECT_EQ(target->rows[y - 14][34], 7);
    }
}

// ---- The word under the cursor ----

TEST_F(HelpTest, WordUnderTheCursor)
{
    // A 300-letter word under the cursor produces no message. It prints the help for its first 255
    // letters, which the expected output is built from.
    std::string long_word(300, 'a');
    struct Case {
        const char *name;
        std::string text;
        int cursor;
        const char *topic;  // null: the message
    } cases[] = {
        {"inside a word", "x = sqrt(2)", 6, "sqrt"},
        {"at its first letter", "x = sqrt(2)", 4, "sqrt"},
        {"at its last letter", "x = sqrt(2)", 7, "sqrt"},
        {"on the bracket after it", "x = sqrt(2)", 8, "("},
        {"on a run of punctuation", "a..=b", 2, "..="},
        {"operators of two classes", "x>>=1", 2, ">>"},
        {"on a blank", "a  b", 1, "  "},
        {"on a newline", "cls\n", 3, nullptr},
        {"at the text's end", "x=flr", 5, "flr"},
        {"after a blank at the end", "cls ", 4, nullptr},
        {"in an empty tab", "", 0, nullptr},
        {"a 300-letter word", long_word, 150, nullptr},
    };
    for (const Case &c : cases) {
        // Each case starts from the same state: tab 2 current with the case's text and cursor, no
        // message, and seen emptied. print_help_topic(nullptr) then takes the word at the current
        // tab's cursor.
        set_code_tab_current(2);
        set_code_tab_text(2, c.text.c_str());
        pcart.code_tabs[2]->cursor = c.cursor;
        pstate.message_text[0] = 0;
        pstate.message_end_ms = pstate.message_start_ms = 0;
        seen.clear();
        print_help_topic(nullptr);
        Lines lines = printed();
        // When no word is found, the message is shown for 1900 ms and nothing is printed. Every
        // other case prints exactly what help prints for the expected word, with no message.
        if (!c.topic && c.text != long_word) {
            EXPECT_STREQ(pstate.message_text, "no help topic under cursor") << c.name;
            EXPECT_EQ(pstate.message_end_ms - pstate.message_start_ms, 1900) << c.name;
            EXPECT_TRUE(lines.empty()) << c.name;
            continue;
        }
        EXPECT_STREQ(pstate.message_text, "") << c.name;
        std::string word = c.topic ? c.topic : long_word.substr(0, 255);
        Lines expected = help(word.c_str());
        EXPECT_EQ(lines, expected) << c.name;
    }
}

// Each page of the word under the cursor goes on a cleared screen, so the
// second page of "sfx" replaces the first.
TEST_F(HelpTest, PagesUnderTheCursorClearTheScreen)
{
    // The screen is filled with 3, so any row the page printing does not clear would keep that
    // value. The cursor sits inside "sfx" on tab 0.
    fill_picture(target, 3);
    set_code_tab_text(0, "sfx(1)");
    pcart.code_tabs[0]->cursor = 1;
    pstate.cursor_y = 60;
    seen.clear();
    print_help_topic(nullptr);
    Lines sfx_page = page_lines(topic_of("music") - 1);
    // The sfx page's lines and the closing blank, from the top.
    EXPECT_EQ(pstate.cursor_y, 6 * ((int)sfx_page.size() + 1));
    for (int y = 6 * ((int)sfx_page.size() + 1); y < 128; y++)
        for (int x = 0; x < 128; x++)
            ASSERT_EQ(target->rows[y][x], 0) << x << "," << y;
}

// A headless run prints the pages on standard output, glyphs in the UTF-8
// form printh writes.
TEST_F(HelpTest, HeadlessPagesGoToStandardOutput)
{
    // headless_run is set only around the call. The expected header starts with the escaped form
    // of the header glyph, which must be longer than the raw byte.
    pstate.headless_run = 1;
    std::string out = printed_by([] { print_help_topic("sgn"); });
    pstate.headless_run = 0;
    char glyph[8];
    convert_glyphs_to_escaped_ex("\x80", glyph, 1);
    ASSERT_GT(std::strlen(glyph), 1u);
    // The first line feed only moves the cursor.
    EXPECT_EQ(out, std::string(glyph) + " sgn(x)\n\nreturns -1 when x < 0,\nand 1 otherwise\n\n"
                                        "note that sgn(0) is 1, not 0.\n\n");
}

// do_cls(0) leaves the cursor and the pixels as they were. do_cls(1) zeroes the whole target and
// sets the cursor to (0, 0). Both return 1.
TEST_F(HelpTest, ClearScreen)
{
    fill_picture(target, 5);
    pstate.cursor_x = 9;
    pstate.cursor_y = 40;
    EXPECT_EQ(do_cls(0), 1);
    EXPECT_EQ(pstate.cursor_y, 40);
    EXPECT_EQ(target->rows[3][3], 5);
    EXPECT_EQ(do_cls(1), 1);
    EXPECT_EQ(pstate.cursor_x, 0);
    EXPECT_EQ(pstate.cursor_y, 0);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            ASSERT_EQ(target->rows[y][x], 0);
}

} // namespace
