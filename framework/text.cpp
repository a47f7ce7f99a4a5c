// The framework fonts and text drawing.
#include "framework/text.h"

#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/video.h"
#include "framework/pod.h"

#include <algorithm>
#include <string>

KeshPod *kesh_font1;
KeshPod *kesh_font2;
// The default gap of one pixel between glyphs and between lines.
int kesh_font_spacing = 1;

// One glyph per line, codes 32-127. Small letters have the capitals' shapes.
const uint8_t kesh_font1_dat[96 * 5] = {
    0x00, 0x00, 0x00, 0x00, 0x00,  // 32 space
    0x04, 0x04, 0x04, 0x00, 0x04,  // 33 !
    0x0a, 0x0a, 0x00, 0x00, 0x00,  // 34 "
    0x0a, 0x1f, 0x0a, 0x1f, 0x0a,  // 35 #
    0x1f, 0x14, 0x1f, 0x05, 0x1f,  // 36 $
    0x11, 0x02, 0x04, 0x08, 0x11,  // 37 %
    0x08, 0x14, 0x1d, 0x12, 0x0d,  // 38 &
    0x04, 0x04, 0x00, 0x00, 0x00,  // 39 '
    0x04, 0x08, 0x08, 0x08, 0x04,  // 40 (
    0x04, 0x02, 0x02, 0x02, 0x04,  // 41 )
    0x15, 0x0e, 0x1f, 0x0e, 0x15,  // 42 *
    0x04, 0x04, 0x1f, 0x04, 0x04,  // 43 +
    0x00, 0x00, 0x00, 0x08, 0x10,  // 44 ,
    0x00, 0x00, 0x1f, 0x00, 0x00,  // 45 -
    0x00, 0x00, 0x00, 0x00, 0x04,  // 46 .
    0x01, 0x02, 0x04, 0x08, 0x10,  // 47 /
    0x1f, 0x11, 0x11, 0x11, 0x1f,  // 48 0
    0x04, 0x0c, 0x04, 0x04, 0x1f,  // 49 1
    0x1f, 0x01, 0x1f, 0x10, 0x1f,  // 50 2
    0x1f, 0x01, 0x07, 0x01, 0x1f,  // 51 3
    0x11, 0x11, 0x1f, 0x01, 0x01,  // 52 4
    0x1f, 0x10, 0x1f, 0x01, 0x1f,  // 53 5
    0x10, 0x10, 0x1f, 0x11, 0x1f,  // 54 6
    0x1f, 0x01, 0x01, 0x01, 0x01,  // 55 7
    0x1f, 0x11, 0x1f, 0x11, 0x1f,  // 56 8
    0x1f, 0x11, 0x1f, 0x01, 0x01,  // 57 9
    0x00, 0x04, 0x00, 0x04, 0x00,  // 58 :
    0x00, 0x04, 0x00, 0x04, 0x08,  // 59 ;
    0x03, 0x0c, 0x10, 0x0c, 0x03,  // 60 <
    0x00, 0x0e, 0x00, 0x0e, 0x00,  // 61 =
    0x18, 0x06, 0x01, 0x06, 0x18,  // 62 >
    0x1f, 0x01, 0x07, 0x00, 0x04,  // 63 ?
    0x1f, 0x11, 0x1d, 0x15, 0x1d,  // 64 @
    0x1f, 0x11, 0x1f, 0x11, 0x11,  // 65 A
    0x1e, 0x11, 0x1e, 0x11, 0x1f,  // 66 B
    0x0f, 0x10, 0x10, 0x10, 0x0f,  // 67 C
    0x1e, 0x11, 0x11, 0x11, 0x1f,  // 68 D
    0x1f, 0x10, 0x1c, 0x10, 0x1f,  // 69 E
    0x1f, 0x10, 0x1e, 0x10, 0x10,  // 70 F
    0x0e, 0x10, 0x10, 0x11, 0x0f,  // 71 G
    0x11, 0x11, 0x1f, 0x11, 0x11,  // 72 H
    0x0e, 0x04, 0x04, 0x04, 0x0e,  // 73 I
    0x02, 0x02, 0x02, 0x12, 0x0c,  // 74 J
    0x12, 0x14, 0x18, 0x14, 0x12,  // 75 K
    0x10, 0x10, 0x10, 0x10, 0x1f,  // 76 L
    0x11, 0x1b, 0x15, 0x11, 0x11,  // 77 M
    0x11, 0x19, 0x15, 0x13, 0x11,  // 78 N
    0x0e, 0x11, 0x11, 0x11, 0x0e,  // 79 O
    0x1e, 0x11, 0x1e, 0x10, 0x10,  // 80 P
    0x1f, 0x11, 0x11, 0x13, 0x1f,  // 81 Q
    0x1e, 0x11, 0x1e, 0x11, 0x11,  // 82 R
    0x0f, 0x10, 0x0e, 0x01, 0x1e,  // 83 S
    0x1f, 0x04, 0x04, 0x04, 0x04,  // 84 T
    0x11, 0x11, 0x11, 0x11, 0x0e,  // 85 U
    0x11, 0x11, 0x11, 0x0a, 0x04,  // 86 V
    0x11, 0x11, 0x15, 0x1b, 0x11,  // 87 W
    0x11, 0x0a, 0x04, 0x0a, 0x11,  // 88 X
    0x11, 0x11, 0x0e, 0x04, 0x04,  // 89 Y
    0x1f, 0x02, 0x04, 0x08, 0x1f,  // 90 Z
    0x0c, 0x08, 0x08, 0x08, 0x0c,  // 91 [
    0x10, 0x08, 0x04, 0x02, 0x01,  // 92 backslash
    0x06, 0x02, 0x02, 0x02, 0x06,  // 93 ]
    0x04, 0x0a, 0x00, 0x00, 0x00,  // 94 ^
    0x00, 0x00, 0x00, 0x00, 0x1f,  // 95 _
    0x04, 0x02, 0x00, 0x00, 0x00,  // 96 `
    0x1f, 0x11, 0x1f, 0x11, 0x11,  // 97 a
    0x1e, 0x11, 0x1e, 0x11, 0x1f,  // 98 b
    0x0f, 0x10, 0x10, 0x10, 0x0f,  // 99 c
    0x1e, 0x11, 0x11, 0x11, 0x1f,  // 100 d
    0x1f, 0x10, 0x1c, 0x10, 0x1f,  // 101 e
    0x1f, 0x10, 0x1e, 0x10, 0x10,  // 102 f
    0x0e, 0x10, 0x10, 0x11, 0x0f,  // 103 g
    0x11, 0x11, 0x1f, 0x11, 0x11,  // 104 h
    0x0e, 0x04, 0x04, 0x04, 0x0e,  // 105 i
    0x02, 0x02, 0x02, 0x12, 0x0c,  // 106 j
    0x12, 0x14, 0x18, 0x14, 0x12,  // 107 k
    0x10, 0x10, 0x10, 0x10, 0x1f,  // 108 l
    0x11, 0x1b, 0x15, 0x11, 0x11,  // 109 m
    0x11, 0x19, 0x15, 0x13, 0x11,  // 110 n
    0x0e, 0x11, 0x11, 0x11, 0x0e,  // 111 o
    0x1e, 0x11, 0x1e, 0x10, 0x10,  // 112 p
    0x1f, 0x11, 0x11, 0x13, 0x1f,  // 113 q
    0x1e, 0x11, 0x1e, 0x11, 0x11,  // 114 r
    0x0f, 0x10, 0x0e, 0x01, 0x1e,  // 115 s
    0x1f, 0x04, 0x04, 0x04, 0x04,  // 116 t
    0x11, 0x11, 0x11, 0x11, 0x0e,  // 117 u
    0x11, 0x11, 0x11, 0x0a, 0x04,  // 118 v
    0x11, 0x11, 0x15, 0x1b, 0x11,  // 119 w
    0x11, 0x0a, 0x04, 0x0a, 0x11,  // 120 x
    0x11, 0x11, 0x0e, 0x04, 0x04,  // 121 y
    0x1f, 0x02, 0x04, 0x08, 0x1f,  // 122 z
    0x04, 0x04, 0x08, 0x04, 0x04,  // 123 {
    0x04, 0x04, 0x04, 0x04, 0x04,  // 124 |
    0x04, 0x04, 0x02, 0x04, 0x04,  // 125 }
    0x05, 0x0a, 0x00, 0x00, 0x00,  // 126 ~
    0x00, 0x00, 0x00, 0x00, 0x1f,  // 127 cursor
};

namespace {

// One glyph set of a font: the items from start, for codes first .. first +
// codes - 1.
struct GlyphSet {
    // The pod the glyph items are taken from.
    KeshPod *font;
    // The item index of the set's first glyph.
    int start;
    // The character code of that first glyph: 32 for 96-code sets, 0 for 256-code sets.
    int first;
    // 96 or 256, as codes_per_set decides.
    int codes;
};

int codes_per_set(const KeshPod *font)
{
    // The built-in fonts hold 512 items, and 512 & 255 is 0, so their sets cover 256 codes each; a
    // pod of 96 items gives 96-code sets.
    return (font->count & 255) ? 96 : 256;
}

GlyphSet set_at(KeshPod *font, int start)
{
    int codes = codes_per_set(font);
    return {font, start, codes == 96 ? 32 : 0, codes};
}

// The glyph of a byte; null outside the set's codes or where the font
// holds no bitmap.
KeshBitmap *glyph_of(const GlyphSet &set, uint8_t c)
{
    // In a 96-code set 'A' (65) gives i = 33, so item start + 33; bytes below first, or at or past
    // first + codes, get no glyph.
    int i = c - set.first;
    if (i < 0 || i >= set.codes)
        return nullptr;
    return (KeshBitmap *)cpod_get_item(set.font, set.start + i, KESH_ITEM_BITMAP);
}

// The first set whose first glyph has the depth; false, with the last set
// examined, when none has.
bool set_of_depth(KeshPod *font, int bits, GlyphSet *out)
{
    int codes = codes_per_set(font);
    *out = set_at(font, 0);
    // Steps a whole set at a time; in the built-in fonts sets start at 0 and 256, so a 32-bit
    // target gets the set at 256.
    for (int start = 0; start < font->count; start += codes) {
        *out = set_at(font, start);
        KeshBitmap *first = (KeshBitmap *)cpod_get_item(font, start, KESH_ITEM_BITMAP);
        if (first && first->bits == bits)
            return true;
    }
    // On failure out holds the last set examined, and kesh_draw_text_ex then draws from it in one
    // colour.
    return false;
}

// The advance of every byte that drawing advances over.
int advance_of(const GlyphSet &set, const char *text)
{
    // Bytes without a glyph add nothing, and a line feed adds its glyph's advance like any byte:
    // in kesh_font1 with spacing 1, "Hi" gives (5 + 1) * 2 = 12.
    int width = 0;
    for (const char *p = text; *p; p++)
        if (KeshBitmap *g = glyph_of(set, (uint8_t)*p))
            width += g->width + kesh_font_spacing;
    return width;
}

// Draws the text line by line from (x, y), later lines starting at left;
// returns the y of the last line.
int draw_lines(KeshBitmap *target, const char *text, const GlyphSet &set, int left, int x, int y,
               int flags, uint32_t colour)
{
    // The tallest glyph drawn so far on this line, so the next line starts below it plus one
    // spacing.
    int line_height = 0;
    for (const char *p = text; *p; p++) {
        KeshBitmap *g = glyph_of(set, (uint8_t)*p);
        bool wrap = false;
        if (g) {
            if (flags & KESH_TEXT_COLOUR)
                kesh_draw_sprite_col(g, target, 0, 0, x, y, g->width, g->height, colour, 0);
            else
                kesh_draw_sprite(g, target, 0, 0, x, y, g->width, g->height);
            x += g->width + kesh_font_spacing;
            line_height = std::max(line_height, g->height);
            // Tested after advancing, so the line breaks when a further glyph of this advance
            // would pass clip_x1: with clip_x1 100, width 5 and spacing 1, x reaching 95 breaks
            // because 95 > 94.
            wrap = (flags & KESH_TEXT_WRAP) &&
                   x > target->clip_x1 - (g->width + kesh_font_spacing);
        }
        // A line feed breaks the line even where the font has no glyph for it; a line with no
        // glyph then moves y by the spacing alone.
        if (*p == '\n' || wrap) {
            y += line_height + kesh_font_spacing;
            x = left;
            line_height = 0;
        }
    }
    // The top of the last line drawn, where kesh_draw_text_ex puts "..".
    return y;
}

// A glyph bitmap of the shape's 5 x 5 rows, each lit column drawn `thick`
// columns wide.
KeshBitmap *make_glyph(const uint8_t *shape, int width, int bits, uint32_t lit, int thick)
{
    KeshBitmap *b = kesh_create_bitmap(width, 5, bits);
    // With no shape, nothing is drawn into the bitmap.
    if (!b || !shape)
        return b;
    for (int row = 0; row < 5; row++)
        for (int col = 0; col < 5; col++)
            if (shape[row] & (0x10 >> col))
                for (int t = 0; t < thick; t++)
                    kesh_putpixel(b, col + t, row, lit);
    return b;
}

// 512 glyphs: codes 0-255 in 8 bits, then in 32 bits.
KeshPod *make_font(int width, uint32_t lit8, uint32_t lit32, int thick)
{
    KeshPod *font = kesh_create_pod(512);
    if (!font)
        return nullptr;
    // The 8-bit set comes first, filling items 0-255, then the 32-bit set fills 256-511, which is
    // where set_of_depth looks for each depth.
    for (int bits : {8, 32})
        for (int c = 0; c < 256; c++) {
            const uint8_t *shape = c >= 32 && c < 128 ? kesh_font1_dat + (c - 32) * 5 : nullptr;
            KeshBitmap *g = make_glyph(shape, width, bits, bits == 8 ? lit8 : lit32, thick);
            if (g)
                cpod_add_item_or_destroy(font, KESH_ITEM_BITMAP, g);
        }
    return font;
}

}  // namespace

void kesh_text_init()
{
    // Destroying first means a second call replaces the earlier fonts.
    kesh_text_exit();
    kesh_font1 = make_font(5, 255, 0xFFC0C0C0, 1);
    kesh_font2 = make_font(6, 255, 0xFFFFFFFF, 2);
}

void kesh_text_exit()
{
    kesh_destroy_pod(kesh_font1);
    kesh_destroy_pod(kesh_font2);
    // Reset so the fonts read as absent and a later call does not destroy them again.
    kesh_font1 = kesh_font2 = nullptr;
}

int kesh_draw_text_ex(KeshBitmap *target, const char *text, KeshPod *font, int x, int y,
                      int flags, uint32_t colour)
{
    if (!target || !text || !font)
        return y;
    GlyphSet set = set_at(font, 0);
    // An explicit KESH_TEXT_COLOUR skips the depth search and keeps the set at item 0; otherwise a
    // failed search switches to one-colour drawing.
    if (!(flags & KESH_TEXT_COLOUR) && !set_of_depth(font, target->bits, &set))
        flags |= KESH_TEXT_COLOUR;
    // Measured once from the chosen set and shared by the fit, centre and right-align steps; the
    // drawn width is this minus one spacing.
    int width = advance_of(set, text);
    int left = x;
    bool fitted = false;
    // Moves the text so its last glyph ends at clip_x1: with clip_x1 319, spacing 1 and width 400,
    // x becomes 319 + 1 - 400 = -80. clip_x0 is raised 15 pixels while drawing, leaving a strip
    // for "..".
    if ((flags & KESH_TEXT_FIT) && width - kesh_font_spacing > target->clip_x1 - x) {
        target->clip_x0 += 15;
        x = target->clip_x1 + kesh_font_spacing - width;
        fitted = true;
    }
    // Width 12 with spacing 1 is 11 drawn pixels, so x moves left by 5.
    if (flags & KESH_TEXT_CENTRE)
        x -= (width - kesh_font_spacing) / 2;
    // Width 12 with spacing 1 moves x left by 11, so the text ends just left of the given x.
    if (flags & KESH_TEXT_RIGHT)
        x += kesh_font_spacing - width;
    // Later lines restart at left, the x as passed in, not at the shifted x.
    y = draw_lines(target, text, set, left, x, y, flags, colour);
    if (fitted) {
        target->clip_x0 -= 15;
        // Drawn in kesh_font1 at the restored left clip edge, on the last line's y.
        kesh_draw_text(target, "..", kesh_font1, target->clip_x0, y);
    }
    return y;
}

void kesh_draw_text(KeshBitmap *target, const char *text, KeshPod *font, int x, int y)
{
    kesh_draw_text_ex(target, text, font, x, y, 0, 0);
}

void kesh_draw_text_c(KeshBitmap *target, const char *text, KeshPod *font, int x, int y)
{
    kesh_draw_text_ex(target, text, font, x, y, KESH_TEXT_CENTRE, 0);
}

void kesh_draw_text_phat(KeshBitmap *target, const char *text, KeshPod *font, int x, int y,
                         int flags, uint32_t outline, uint32_t colour)
{
    if (!text || !font)
        return;
    // Forced so each copy is drawn in one colour; the nine outline copies include the centre
    // offset, and the colour copy goes on top.
    flags |= KESH_TEXT_COLOUR;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            kesh_draw_text_ex(target, text, font, x + dx, y + dy, flags, outline);
    kesh_draw_text_ex(target, text, font, x, y, flags, colour);
}

int kesh_get_text_width(const char *text, KeshPod *font)
{
    if (!text || !font)
        return 0;
    // Always measures the set at item 0, whatever depth the text will later be drawn at.
    return advance_of(set_at(font, 0), text) - kesh_font_spacing;
}

int kesh_set_text_spacing(int pixels)
{
    // A negative request is stored as 0.
    kesh_font_spacing = std::max(pixels, 0);
    return 0;
}

int kesh_get_text_spacing()
{
    return kesh_font_spacing;
}

int kesh_get_keyboard_string(char *buffer, int x, int y, KeshPod *font, int maxlen)
{
    // The box is as wide as the screen record.
    return kesh_get_keyboard_string_ex(buffer, x, y, font, maxlen, kesh_screen->width);
}

int kesh_get_keyboard_string_ex(char *buffer, int x, int y, KeshPod *font, int maxlen, int width)
{
    // The screen record has a depth once kesh_set_screen has made a page.
    if (!buffer || !font || maxlen <= 0 || (kesh_screen->bits != 8 && kesh_screen->bits != 32))
        return 0;
    // Item 45 sets the box height (its height + 2). Item 95, the 0x7f cursor in a 96-code set, has
    // its width kept free so the cursor still fits.
    KeshBitmap *tall = (KeshBitmap *)cpod_get_item(font, 45, KESH_ITEM_BITMAP);
    KeshBitmap *room = (KeshBitmap *)cpod_get_item(font, 95, KESH_ITEM_BITMAP);
    KeshBitmap *box =
        tall ? kesh_create_bitmap(width, tall->height + 2, kesh_screen->bits) : nullptr;
    if (!box)
        return 0;
    // Typed text must stay narrower than this, leaving room for the cursor glyph.
    int limit = width - (room ? room->width : 0);
    std::string text;
    buffer[0] = 0;
    int result = 0;
    for (;;) {
        // Each pass rebuilds the box: it is cleared, the back page under it is copied in when one
        // exists, the text is drawn with the 0x7f cursor after it, and the box goes to the screen
        // before the page is shown.
        kesh_clear_bitmap(box);
        if (kesh_back_page)
            kesh_blit(kesh_back_page, box, x, y, 0, 0, box->width, box->height);
        kesh_draw_text(box, (text + '\x7f').c_str(), font, 0, 0);
        kesh_blit(box, kesh_screen, 0, 0, x, y, box->width, box->height);
        kesh_blit_back_page();

        kesh_handle_messages();
        int key = kesh_readkey();
        // No key can come any more: a closed window or no host at all.
        if (kesh_quit || key == 0)
            break;
        // 13 is Enter and 8 is Backspace.
        if (key == 13) {
            result = 1;
            break;
        }
        if (key == 8) {
            if (!text.empty())
                text.pop_back();
        } else if (key > 0 && (int)text.size() < maxlen - 1 &&
                   kesh_get_text_width((text + (char)key).c_str(), font) < limit) {
            // Keys without a character (-1) are not text.
            text += (char)key;
        }
        // Rewritten after every key, so an early exit leaves the text typed so far in the buffer.
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
    }
    // Freed on every exit that follows the box's creation.
    kesh_destroy_bitmap(box);
    return result;
}
