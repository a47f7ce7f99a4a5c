// Glyph escaping in both directions over four constant tables. Every row of
// the tables is binding: it is how glyph text is stored in text files.
#include "framework/escape.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "framework/mem.h"

namespace {

// Superscripts 1-8 and b, c, e, f at 11, 12, 14, 15 (the hex digits; 9, 10
// and 13 are tab, line feed and carriage return): the UTF-8 bytes packed
// high byte first, two bytes for entries 1-3 and three for the others.
const uint32_t unicode_superscript[16] = {
    0,        // 0 unused
    0xC2B9,   // 1 U+00B9
    0xC2B2,   // 2 U+00B2
    0xC2B3,   // 3 U+00B3
    0xE281B4, // 4 U+2074
    0xE281B5, // 5 U+2075
    0xE281B6, // 6 U+2076
    0xE281B7, // 7 U+2077
    0xE281B8, // 8 U+2078
    0,        // 9 unused
    0,        // 10 unused
    0xE1B587, // 11 U+1D47
    0xE1B69C, // 12 U+1D9C
    0,        // 13 unused
    0xE1B589, // 14 U+1D49
    0xE1B6A0, // 15 U+1DA0
};

// Zero-padded UTF-8 strings: entries 0-25 are codes 128-153, 26-41 codes
// 16-31, 42-43 codes 254-255, 44-69 the capitals 'A'-'Z' when capitals are
// not kept. The arrows and button symbols carry the variation selector.
const uint8_t unicode_glyph[70][7] = {
    {0xE2, 0x96, 0x88},                           // 128 U+2588
    {0xE2, 0x96, 0x92},                           // 129 U+2592
    {0xF0, 0x9F, 0x90, 0xB1},                     // 130 U+1F431
    {0xE2, 0xAC, 0x87, 0xEF, 0xB8, 0x8F},         // 131 U+2B07 + U+FE0F
    {0xE2, 0x96, 0x91},                           // 132 U+2591
    {0xE2, 0x9C, 0xBD},                           // 133 U+273D
    {0xE2, 0x97, 0x8F},                           // 134 U+25CF
    {0xE2, 0x99, 0xA5},                           // 135 U+2665
    {0xE2, 0x98, 0x89},                           // 136 U+2609
    {0xEC, 0x9B, 0x83},                           // 137 U+C6C3
    {0xE2, 0x8C, 0x82},                           // 138 U+2302
    {0xE2, 0xAC, 0x85, 0xEF, 0xB8, 0x8F},         // 139 U+2B05 + U+FE0F
    {0xF0, 0x9F, 0x98, 0x90},                     // 140 U+1F610
    {0xE2, 0x99, 0xAA},                           // 141 U+266A
    {0xF0, 0x9F, 0x85, 0xBE, 0xEF, 0xB8, 0x8F},   // 142 U+1F17E + U+FE0F
    {0xE2, 0x97, 0x86},                           // 143 U+25C6
    {0xE2, 0x80, 0xA6},                           // 144 U+2026
    {0xE2, 0x9E, 0xA1, 0xEF, 0xB8, 0x8F},         // 145 U+27A1 + U+FE0F
    {0xE2, 0x98, 0x85},                           // 146 U+2605
    {0xE2, 0xA7, 0x97},                           // 147 U+29D7
    {0xE2, 0xAC, 0x86, 0xEF, 0xB8, 0x8F},         // 148 U+2B06 + U+FE0F
    {0xCB, 0x87},                                 // 149 U+02C7
    {0xE2, 0x88, 0xA7},                           // 150 U+2227
    {0xE2, 0x9D, 0x8E},                           // 151 U+274E
    {0xE2, 0x96, 0xA4},                           // 152 U+25A4
    {0xE2, 0x96, 0xA5},                           // 153 U+25A5
    {0xE2, 0x96, 0xAE},                           // 16 U+25AE
    {0xE2, 0x96, 0xA0},                           // 17 U+25A0
    {0xE2, 0x96, 0xA1},                           // 18 U+25A1
    {0xE2, 0x81, 0x99},                           // 19 U+2059
    {0xE2, 0x81, 0x98},                           // 20 U+2058
    {0xE2, 0x80, 0x96},                           // 21 U+2016
    {0xE2, 0x97, 0x80},                           // 22 U+25C0
    {0xE2, 0x96, 0xB6},                           // 23 U+25B6
    {0xE3, 0x80, 0x8C},                           // 24 U+300C
    {0xE3, 0x80, 0x8D},                           // 25 U+300D
    {0xC2, 0xA5},                                 // 26 U+00A5
    {0xE2, 0x80, 0xA2},                           // 27 U+2022
    {0xE3, 0x80, 0x81},                           // 28 U+3001
    {0xE3, 0x80, 0x82},                           // 29 U+3002
    {0xE3, 0x82, 0x9B},                           // 30 U+309B
    {0xE3, 0x82, 0x9C},                           // 31 U+309C
    {0xE2, 0x97, 0x9C},                           // 254 U+25DC
    {0xE2, 0x97, 0x9D},                           // 255 U+25DD
    {0xF0, 0x9D, 0x98, 0xA2},                     // 65 U+1D622
    {0xF0, 0x9D, 0x98, 0xA3},                     // 66 U+1D623
    {0xF0, 0x9D, 0x98, 0xA4},                     // 67 U+1D624
    {0xF0, 0x9D, 0x98, 0xA5},                     // 68 U+1D625
    {0xF0, 0x9D, 0x98, 0xA6},                     // 69 U+1D626
    {0xF0, 0x9D, 0x98, 0xA7},                     // 70 U+1D627
    {0xF0, 0x9D, 0x98, 0xA8},                     // 71 U+1D628
    {0xF0, 0x9D, 0x98, 0xA9},                     // 72 U+1D629
    {0xF0, 0x9D, 0x98, 0xAA},                     // 73 U+1D62A
    {0xF0, 0x9D, 0x98, 0xAB},                     // 74 U+1D62B
    {0xF0, 0x9D, 0x98, 0xAC},                     // 75 U+1D62C
    {0xF0, 0x9D, 0x98, 0xAD},                     // 76 U+1D62D
    {0xF0, 0x9D, 0x98, 0xAE},                     // 77 U+1D62E
    {0xF0, 0x9D, 0x98, 0xAF},                     // 78 U+1D62F
    {0xF0, 0x9D, 0x98, 0xB0},                     // 79 U+1D630
    {0xF0, 0x9D, 0x98, 0xB1},                     // 80 U+1D631
    {0xF0, 0x9D, 0x98, 0xB2},                     // 81 U+1D632
    {0xF0, 0x9D, 0x98, 0xB3},                     // 82 U+1D633
    {0xF0, 0x9D, 0x98, 0xB4},                     // 83 U+1D634
    {0xF0, 0x9D, 0x98, 0xB5},                     // 84 U+1D635
    {0xF0, 0x9D, 0x98, 0xB6},                     // 85 U+1D636
    {0xF0, 0x9D, 0x98, 0xB7},                     // 86 U+1D637
    {0xF0, 0x9D, 0x98, 0xB8},                     // 87 U+1D638
    {0xF0, 0x9D, 0x98, 0xB9},                     // 88 U+1D639
    {0xF0, 0x9D, 0x98, 0xBA},                     // 89 U+1D63A
    {0xF0, 0x9D, 0x98, 0xBB},                     // 90 U+1D63B
};

// The second and third UTF-8 bytes of each kana (the first is 0xE3), in the
// order of codes 154-203 and 204-253.
const uint16_t unicode_hiragana[50] = {
    0x8182, 0x8184, 0x8186, 0x8188, 0x818A, 0x818B, 0x818D, 0x818F, 0x8191, 0x8193,
    0x8195, 0x8197, 0x8199, 0x819B, 0x819D, 0x819F, 0x81A1, 0x81A4, 0x81A6, 0x81A8,
    0x81AA, 0x81AB, 0x81AC, 0x81AD, 0x81AE, 0x81AF, 0x81B2, 0x81B5, 0x81B8, 0x81BB,
    0x81BE, 0x81BF, 0x8280, 0x8281, 0x8282, 0x8284, 0x8286, 0x8288, 0x8289, 0x828A,
    0x828B, 0x828C, 0x828D, 0x828F, 0x8292, 0x8293, 0x81A3, 0x8283, 0x8285, 0x8287,
};
const uint16_t unicode_katakana[50] = {
    0x82A2, 0x82A4, 0x82A6, 0x82A8, 0x82AA, 0x82AB, 0x82AD, 0x82AF, 0x82B1, 0x82B3,
    0x82B5, 0x82B7, 0x82B9, 0x82BB, 0x82BD, 0x82BF, 0x8381, 0x8384, 0x8386, 0x8388,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838E, 0x838F, 0x8392, 0x8395, 0x8398, 0x839B,
    0x839E, 0x839F, 0x83A0, 0x83A1, 0x83A2, 0x83A4, 0x83A6, 0x83A8, 0x83A9, 0x83AA,
    0x83AB, 0x83AC, 0x83AD, 0x83AF, 0x83B2, 0x83B3, 0x8383, 0x83A3, 0x83A5, 0x83A7,
};

const uint8_t circle_escape[3] = {0xE2, 0x97, 0x8B}; // U+25CB, code 127

// The table entry that escapes a glyph code, or null for a byte that stands
// for itself.
const uint8_t *glyph_entry(int code, int capitals)
{
    if (code >= 16 && code <= 31)
        return unicode_glyph[code + 10];
    if (code >= 128 && code <= 153)
        return unicode_glyph[code - 128];
    if (code >= 254)
        return unicode_glyph[code - 212];
    if (!capitals && code >= 'A' && code <= 'Z')
        return unicode_glyph[code - 21];
    return nullptr;
}

bool is_superscript(int code) { return code < 16 && unicode_superscript[code] != 0; }

// Unpacks superscript i into b; returns its length.
int superscript_bytes(int i, uint8_t *b)
{
    int len = i <= 3 ? 2 : 3;
    for (int k = 0; k < len; k++)
        b[k] = uint8_t(unicode_superscript[i] >> (8 * (len - 1 - k)));
    return len;
}

// Appends one glyph's escape; returns the new end of the output.
uint8_t *escape_glyph(uint8_t *o, int code, int capitals)
{
    if (const uint8_t *e = glyph_entry(code, capitals)) {
        for (int i = 0; i < 7 && e[i]; i++)
            *o++ = e[i];
    } else if (is_superscript(code)) {
        o += superscript_bytes(code, o);
    } else if (code == 127) {
        o = std::copy(circle_escape, circle_escape + 3, o);
    } else if (code >= 154 && code <= 253) {
        uint16_t w = code < 204 ? unicode_hiragana[code - 154] : unicode_katakana[code - 204];
        *o++ = 0xE3;
        *o++ = uint8_t(w >> 8);
        *o++ = uint8_t(w);
    } else {
        *o++ = uint8_t(code);
    }
    return o;
}

// The length of the match of bytes b[0..len) at p, or 0. Comparing stops at
// the first difference, so the text's end byte is never passed.
int match_bytes(const uint8_t *p, const uint8_t *b, int len)
{
    for (int i = 0; i < len; i++)
        if (p[i] != b[i])
            return 0;
    return len;
}

int entry_length(const uint8_t *e)
{
    int n = 0;
    while (n < 7 && e[n])
        n++;
    return n;
}

// Recognises one escape at p: stores its glyph code and returns the number of
// bytes it spans, or returns 0 when p starts no escape.
int unescape_item(const uint8_t *p, uint8_t *code)
{
    if (*p < 0x80)
        return 0;
    for (int j = 0; j < 70; j++) {
        if (int n = match_bytes(p, unicode_glyph[j], entry_length(unicode_glyph[j]))) {
            *code = uint8_t(j < 26 ? 128 + j : j < 42 ? j - 10 : j < 44 ? j + 212 : j + 21);
            return n;
        }
    }
    if (p[0] == 0xE3 && p[1] != 0) {
        int w = p[1] << 8 | p[2];
        for (int j = 0; j < 50; j++) {
            if (w == unicode_hiragana[j]) {
                *code = uint8_t(154 + j);
                return 3;
            }
            if (w == unicode_katakana[j]) {
                *code = uint8_t(204 + j);
                return 3;
            }
        }
    }
    if (match_bytes(p, circle_escape, 3)) {
        *code = 127;
        return 3;
    }
    static const int order[12] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15};
    for (int i : order) {
        uint8_t b[3];
        int len = superscript_bytes(i, b);
        if (match_bytes(p, b, len)) {
            *code = uint8_t(i);
            return len;
        }
    }
    return 0;
}

// The caller's buffer, or a new block of the given size (null when refused).
char *output_block(char *out, size_t size)
{
    return out ? out : static_cast<char *>(kesh_malloc(size));
}

} // namespace

char *convert_glyphs_to_escaped(const char *text, char *out)
{
    return convert_glyphs_to_escaped_ex(text, out, 1);
}

char *convert_glyphs_to_escaped_ex(const char *text, char *out, int capitals)
{
    out = output_block(out, 7 * std::strlen(text) + 1);
    if (!out)
        return nullptr;
    uint8_t *o = reinterpret_cast<uint8_t *>(out);
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(text); *p; p++)
        o = escape_glyph(o, *p, capitals);
    *o = 0;
    return out;
}

char *convert_escaped_to_glyphs(const char *text, char *out)
{
    return convert_escaped_to_glyphs_ex(text, out, 1);
}

char *convert_escaped_to_glyphs_ex(const char *text, char *out, int capitals)
{
    out = output_block(out, std::strlen(text) + 1);
    if (!out)
        return nullptr;
    uint8_t *o = reinterpret_cast<uint8_t *>(out);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    while (*p) {
        uint8_t code;
        if (int n = unescape_item(p, &code)) {
            *o++ = code;
            p += n;
            continue;
        }
        uint8_t c = *p++;
        if (c == '\r')
            continue;
        if (!capitals && c >= 'A' && c <= 'Z')
            c = uint8_t(c - 'A' + 'a');
        *o++ = c;
    }
    *o = 0;
    return out;
}
