// The framework fonts and text drawing.
//
// A font is a pod of glyph bitmaps indexed by character code. When the low
// 8 bits of its item count are not 0, a glyph set covers the 96 codes
// 32-127 (item = set start + code - 32); otherwise a set covers the 256
// codes 0-255. A pod may hold several sets one after the other, one per
// pixel depth: text is drawn from the first set whose first glyph has the
// target's depth. Every glyph drawn advances by its width plus the spacing.
#pragma once

#include <cstdint>

struct KeshBitmap;
struct KeshPod;

// Layout flags of kesh_draw_text_ex.
constexpr int KESH_TEXT_COLOUR = 1;  // one colour (the first set's glyphs as masks)
constexpr int KESH_TEXT_CENTRE = 2;  // centred on x
constexpr int KESH_TEXT_RIGHT = 4;   // right-aligned to x
constexpr int KESH_TEXT_FIT = 8;     // too wide: ends at the clip's right edge after ".."
constexpr int KESH_TEXT_WRAP = 0x10; // a new line at the clip's right edge

// The built-in fonts: 512 items each, the 8-bit set then the 32-bit set;
// codes 0-31 and 128-255 blank. kesh_font1's glyphs are 5 x 5 (lit 255 or
// 0xFFC0C0C0), kesh_font2's 6 x 5, every lit column doubled (lit 255 or
// 0xFFFFFFFF). Null outside kesh_text_init .. kesh_text_exit.
extern KeshPod *kesh_font1;
extern KeshPod *kesh_font2;
// The shapes of codes 32-127, five rows per glyph from the top, bit 0x10
// the leftmost of five columns.
extern const uint8_t kesh_font1_dat[96 * 5];
// Extra pixels after every glyph and between lines; never negative.
extern int kesh_font_spacing;

// Builds kesh_font1 and kesh_font2 (after destroying earlier ones); a
// bitmap that cannot be had leaves its glyph out.
void kesh_text_init();
// Destroys both fonts.
void kesh_text_exit();

// Draws the text from (x, y); a line feed, or with KESH_TEXT_WRAP the clip's
// right edge, starts the next line at x. Returns the y of the last line:
// y itself for a null target, text or font.
int kesh_draw_text_ex(KeshBitmap *target, const char *text, KeshPod *font, int x, int y,
                      int flags, uint32_t colour);
// kesh_draw_text_ex without flags (colour 0 when no set has the target's
// depth).
void kesh_draw_text(KeshBitmap *target, const char *text, KeshPod *font, int x, int y);
// The same, the first line centred on x. The player itself never calls it.
void kesh_draw_text_c(KeshBitmap *target, const char *text, KeshPod *font, int x, int y);
// The text in the colour drawn over an outline: nine one-colour copies at
// x - 1 .. x + 1 by y - 1 .. y + 1. Nothing for a null text or font.
void kesh_draw_text_phat(KeshBitmap *target, const char *text, KeshPod *font, int x, int y,
                         int flags, uint32_t outline, uint32_t colour);
// The advance of every glyph of the text from the font's first set, minus
// one spacing (an empty text: -spacing); 0 for a null text or font.
int kesh_get_text_width(const char *text, KeshPod *font);
// Stores max(pixels, 0). Returns 0.
int kesh_set_text_spacing(int pixels);
int kesh_get_text_spacing();

// A modal one-line input box at (x, y) on the host screen, as wide as the
// screen record, until Enter; the buffer holds maxlen + 1 bytes and gets
// at most maxlen - 1 typed bytes. 1 on Enter; 0 when refused (null buffer
// or font, maxlen <= 0, no page made yet, a font without item 45) or when
// no key can come any more (kesh_quit set, no host), the text typed so far
// left in the buffer. The player itself never calls it.
int kesh_get_keyboard_string(char *buffer, int x, int y, KeshPod *font, int maxlen);
// The same with a box of the given width.
int kesh_get_keyboard_string_ex(char *buffer, int x, int y, KeshPod *font, int maxlen,
                                int width);
