// The console's built-in manual: finding a word's pages in the compiled
// topic table and printing them, diagrams included.
#include "runtime/help.h"

#include <cstdio>
#include <cstring>

#include "cart/state.h"
#include "console/console_print.h"
#include "console/gfx_oval.h"
#include "console/gfx_pixel.h"
#include "console/messages.h"
#include "console/print.h"
#include "console/print_screen.h"
#include "console/state.h"
#include "editors/editor.h"
#include "editors/state.h"
#include "framework/ctext.h"
#include "framework/ctext_edit.h"
#include "framework/escape.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/text.h"
#include "runtime/help_pages.h"

namespace {

// Diagram text: the system font, one colour.
void diagram_text(const char *text, int x, int y, int colour)
{
    kesh_draw_text_ex(pstate.draw_target, text, font_pod, x, y, KESH_TEXT_COLOUR,
                      (uint32_t)colour);
}

// The unit circle of cos, sin and atan2 with its quarter marks; label
// names the point on the circle.
void draw_angle_diagram(int y, const char *label)
{
    KeshBitmap *t = pstate.draw_target;
    draw_circle(t, 34, y - 34, 20, 7);
    kesh_line(t, 34, y - 34, 48, y - 48, 14);
    draw_circle(t, 48, y - 48, 1, 7);
    draw_circle(t, 34, y - 34, 1, 7);
    diagram_text("x,y", 28, y - 30, 13);
    diagram_text(label, 54, y - 53, 13);
    diagram_text("0.0", 57, y - 36, 6);
    kesh_line(t, 54, y - 34, 52, y - 34, 7);
    diagram_text("0.25", 27, y - 61, 6);
    kesh_line(t, 34, y - 54, 34, y - 52, 7);
    diagram_text("0.5", 1, y - 36, 6);
    kesh_line(t, 14, y - 34, 16, y - 34, 7);
    diagram_text("0.75", 27, y - 11, 6);
    kesh_line(t, 34, y - 14, 34, y - 16, 7);
}

// The fill-pattern words of the 16 pattern glyphs, as the prelude gives
// them, high bits included.
const int32_t GLYPH_PATTERNS[16] = {0,      23130,  20767,  32125,  -18403, -1633,
                                    20927,  -19009, -26209, -20193, -24352, -25793,
                                    -2561,  -20129, 6943,   -2625};

void draw_glyph_swatches(int y)
{
    int32_t saved = pstate.fill_pattern;
    for (int i = 0; i < 16; i++) {
        pstate.fill_pattern = GLYPH_PATTERNS[i];
        draw_rectfill(pstate.draw_target, 8 * i, y - 15, 8 * i + 6, y - 5, i % 2 ? 9 : 6);
        pstate.fill_pattern = saved;
    }
}

void draw_palette_chart(int y)
{
    for (int k = 0; k < 16; k++) {
        int r = k / 4, c = k % 4;
        kesh_rectfill(pstate.draw_target, 2 + 12 * c, y - 40 + 10 * r, 13 + 12 * c,
                      y - 31 + 10 * r, (uint32_t)k);
        char label[12];  // room for any int
        std::snprintf(label, sizeof label, "%2d", k);
        diagram_text(label, 4 + 12 * c, y - 38 + 10 * r, k == 7 ? 5 : 7);
    }
}

void draw_fillp_samples(int y)
{
    struct Sample {
        int32_t word;
        int x0, y0, x1, y1, colour;
    };
    const Sample samples[] = {
        {0x8421, 4, -29, 60, -21, 0x78},  {0x50a0, 64, -29, 120, -21, 0x78},
        {0xb81d, 4, -11, 40, 0, 0x2e},    {0x51bf, 44, -11, 80, 0, 0x2e},
        {0x7adf, 84, -11, 120, 0, 0x2e},
    };
    int32_t saved = pstate.fill_pattern;
    for (const Sample &s : samples) {
        pstate.fill_pattern = s.word;
        draw_rectfill(pstate.draw_target, s.x0, y + s.y0, s.x1, y + s.y1, s.colour);
    }
    pstate.fill_pattern = saved;
}

// One line of a page. A headless run prints it on a terminal, so its glyphs
// go out in the UTF-8 form printh writes.
void print_page_line(const char *text, int colour)
{
    char *escaped = pstate.headless_run ? convert_glyphs_to_escaped_ex(text, nullptr, 1) : nullptr;
    voleta_print_col(escaped ? escaped : text, colour);
    kesh_free(escaped);
}

void print_page(const HelpTopic &t)
{
    for (int i = 0; i < t.step_count; i++) {
        const HelpStep &s = t.steps[i];
        if (s.diagram != HELP_TEXT)
            draw_help_diagram(s.diagram);
        else
            print_page_line(s.text, s.colour);
    }
}

bool topic_matches(const HelpTopic &t, const char *word)
{
    for (int k = 0; k < t.key_count; k++)
        if (std::strcmp(t.keys[k], word) == 0)
            return true;
    // A single glyph finds the page on glyphs.
    unsigned char c = (unsigned char)word[0];
    return std::strcmp(t.keys[0], "glyphs") == 0 && c >= 128 && c <= 153 && word[1] == 0;
}

// The run of characters of one class around the cursor of the current code
// tab, at most 255 of them, into word (256 bytes).
void word_under_cursor(char word[256])
{
    std::memset(word, 0, 256);
    int tab = peditor.current_tab;
    KeshCtext *field = tab >= 0 && tab < 17 ? pcart.code_tabs[tab] : nullptr;
    if (!field || !field->text)
        return;
    const char *text = field->text;
    int n = (int)std::strlen(text);
    int c = field->cursor < 0 ? 0 : field->cursor > n ? n : field->cursor;
    int k = get_char_cat((unsigned char)text[c]);
    int s = c;
    while (s > 0 && get_char_cat((unsigned char)text[s - 1]) == k)
        s--;
    int e = c + 1;
    while (e < n && get_char_cat((unsigned char)text[e]) == k)
        e++;
    // Past the text's end only its terminating 0 is copied.
    int len = e - s > 255 ? 255 : e - s;
    if (s + len > n)
        len = n - s;
    std::memcpy(word, text + s, (size_t)len);
}

} // namespace

void draw_help_diagram(int diagram)
{
    if (!pstate.draw_target)
        return;
    int y = pstate.cursor_y;
    switch (diagram) {
    case HELP_DRAW_COS: draw_angle_diagram(y, "x+cos(a), y+sin(a)"); break;
    case HELP_DRAW_ATAN2: draw_angle_diagram(y, "x+dx, y+dy"); break;
    case HELP_DRAW_GLYPHS: draw_glyph_swatches(y); break;
    case HELP_DRAW_PAL: draw_palette_chart(y); break;
    case HELP_DRAW_FILLP: draw_fillp_samples(y); break;
    }
}

int do_cls(int flag)
{
    if (flag) {
        pstate.cursor_x = 0;
        pstate.cursor_y = 0;
        if (pstate.draw_target)
            kesh_clear_bitmap(pstate.draw_target);
    }
    return 1;
}

void draw_help_tip()
{
}

void print_help_topic(const char *topic)
{
    char word[256];
    bool under_cursor = !topic;
    if (under_cursor) {
        word_under_cursor(word);
        if (word[0] == 0 || word[0] == '\n') {
            show_message("no help topic under cursor", 1500);
            return;
        }
        set_view(0);
        topic = word;
    }

    cursor_cr();
    size_t len = std::strlen(topic);
    if (len > 0 && topic[0] == '<' && topic[len - 1] == '>') {
        voleta_print_col("type the topic without <>. e.g.:", 13);
        voleta_print("help gfx");
        return;
    }
    bool printed = false;
    for (int i = 0; i < help_topic_count; i++) {
        if (!topic_matches(help_topics[i], topic))
            continue;
        if (under_cursor)
            do_cls(1);
        print_page(help_topics[i]);
        printed = true;
    }
    if (printed) {
        voleta_print("");
    } else {
        voleta_print_col("topic not found:", 13);
        voleta_print(topic);
    }
}
