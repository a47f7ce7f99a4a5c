/*
 * Checks the two conversions between one-byte glyph codes and their UTF-8 escaped text against an
 * expected table built here. escaped_form gives each code 1-255 its expected text: from the
 * special table, from one of the two kana strings, or else the byte itself. With capitals not
 * kept, 'A'-'Z' take the math_small entries instead. convert places input and output in heap
 * blocks of exactly the documented sizes and calls the caller-buffer variants. The tests cover
 * every code singly, the whole range at once, hand-picked edge cases, and the allocating variants
 * with a null output.
 */
#include "framework/escape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "framework/mem.h"

namespace {

// Reinterprets a NUL-terminated char8_t literal as plain bytes, so UTF-8 literals compare directly
// with std::string results.
std::string u8s(const char8_t *s) { return reinterpret_cast<const char *>(s); }

// The escaped form of every glyph code, typed from the code-point table (the
// compiler does the UTF-8 encoding).
struct SpecialGlyph {
    int code;
    // NUL-terminated UTF-8; several entries append U+FE0F after the base character, so one code
    // can escape to six or seven bytes.
    const char8_t *escaped;
};

// Code 142 is the longest entry: a four-byte character plus the three-byte U+FE0F, 7 bytes in all,
// which is where the 7n + 1 output size comes from.
const SpecialGlyph special_glyphs[] = {
    {1, u8"\u00B9"}, {2, u8"\u00B2"}, {3, u8"\u00B3"}, {4, u8"\u2074"}, {5, u8"\u2075"},
    {6, u8"\u2076"}, {7, u8"\u2077"}, {8, u8"\u2078"}, {11, u8"\u1D47"}, {12, u8"\u1D9C"},
    {14, u8"\u1D49"}, {15, u8"\u1DA0"},
    {16, u8"\u25AE"}, {17, u8"\u25A0"}, {18, u8"\u25A1"}, {19, u8"\u2059"}, {20, u8"\u2058"},
    {21, u8"\u2016"}, {22, u8"\u25C0"}, {23, u8"\u25B6"}, {24, u8"\u300C"}, {25, u8"\u300D"},
    {26, u8"\u00A5"}, {27, u8"\u2022"}, {28, u8"\u3001"}, {29, u8"\u3002"}, {30, u8"\u309B"},
    {31, u8"\u309C"},
    {127, u8"\u25CB"},
    {128, u8"\u2588"}, {129, u8"\u2592"}, {130, u8"\U0001F431"}, {131, u8"\u2B07\uFE0F"},
    {132, u8"\u2591"}, {133, u8"\u273D"}, {134, u8"\u25CF"}, {135, u8"\u2665"},
    {136, u8"\u2609"}, {137, u8"\uC6C3"}, {138, u8"\u2302"}, {139, u8"\u2B05\uFE0F"},
    {140, u8"\U0001F610"}, {141, u8"\u266A"}, {142, u8"\U0001F17E\uFE0F"}, {143, u8"\u25C6"},
    {144, u8"\u2026"}, {145, u8"\u27A1\uFE0F"}, {146, u8"\u2605"}, {147, u8"\u29D7"},
    {148, u8"\u2B06\uFE0F"}, {149, u8"\u02C7"}, {150, u8"\u2227"}, {151, u8"\u274E"},
    {152, u8"\u25A4"}, {153, u8"\u25A5"},
    {254, u8"\u25DC"}, {255, u8"\u25DD"},
};

// Codes 154-203 and 204-253, three UTF-8 bytes each.
const char8_t hiragana[] = u8"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ"
                           u8"まみむめもやゆよらりるれろわをんっゃゅょ";
const char8_t katakana[] = u8"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホ"
                           u8"マミムメモヤユヨラリルレロワヲンッャュョ";

// 'A'-'Z' when capitals are not kept.
const char8_t *const math_small[26] = {
    u8"\U0001D622", u8"\U0001D623", u8"\U0001D624", u8"\U0001D625", u8"\U0001D626",
    u8"\U0001D627", u8"\U0001D628", u8"\U0001D629", u8"\U0001D62A", u8"\U0001D62B",
    u8"\U0001D62C", u8"\U0001D62D", u8"\U0001D62E", u8"\U0001D62F", u8"\U0001D630",
    u8"\U0001D631", u8"\U0001D632", u8"\U0001D633", u8"\U0001D634", u8"\U0001D635",
    u8"\U0001D636", u8"\U0001D637", u8"\U0001D638", u8"\U0001D639", u8"\U0001D63A",
    u8"\U0001D63B",
};

// The escaped form of code c with capitals kept.
std::string escaped_form(int c)
{
    // The special table is searched before the kana ranges are tried.
    for (const SpecialGlyph &g : special_glyphs)
        if (g.code == c)
            return u8s(g.escaped);
    // Each kana is three bytes. Code 156 gives offset 3 * (156 - 154) = 6, so bytes 6-8, the third
    // kana in the string.
    if (c >= 154 && c <= 203)
        return u8s(hiragana).substr(3 * (c - 154), 3);
    if (c >= 204 && c <= 253)
        return u8s(katakana).substr(3 * (c - 204), 3);
    return std::string(1, char(c)); // tab, line feed, carriage return, 32-126
}

std::string escaped_form(int c, int capitals)
{
    // With capitals 0, 'A' (65) maps to math_small[0] and 'Z' to math_small[25]. Every other code,
    // lowercase included, gets the same form under both flags.
    return !capitals && c >= 'A' && c <= 'Z' ? u8s(math_small[c - 'A']) : escaped_form(c);
}

// Input and output in heap blocks of exactly the documented sizes, so that the
// sanitizer build reports any byte read or written past them.
std::string convert(const std::string &in, int capitals, bool escape)
{
    size_t n = in.size();
    // n + 1 bytes, so the terminating NUL is copied and no byte after it is readable.
    std::unique_ptr<char[]> src(new char[n + 1]);
    std::memcpy(src.get(), in.c_str(), n + 1);
    // Each byte escapes to at most 7 bytes, so 3 input bytes get 22. Unescaping gets only n + 1.
    size_t out_size = escape ? 7 * n + 1 : n + 1;
    std::unique_ptr<char[]> out(new char[out_size]);
    char *r = escape ? convert_glyphs_to_escaped_ex(src.get(), out.get(), capitals)
                     : convert_escaped_to_glyphs_ex(src.get(), out.get(), capitals);
    // Both converters are expected to return the output pointer they were given.
    EXPECT_EQ(r, out.get());
    // strnlen is bounded by out_size, so a result with no terminator is read only up to the end of
    // its block.
    return std::string(out.get(), strnlen(out.get(), out_size));
}

std::string escape(const std::string &glyphs, int capitals) { return convert(glyphs, capitals, true); }
std::string unescape(const std::string &text, int capitals) { return convert(text, capitals, false); }

// Code 0 is left out because it would end the C string.
std::string all_codes()
{
    std::string s;
    for (int c = 1; c < 256; c++)
        s += char(c);
    return s;
}

// For each code and flag, escapes the lone byte and unescapes the text under both flags. A lone
// '\r' unescapes to nothing. The math_small form comes back as the capital under either flag. A
// plain capital unescaped with flag 0 is lowered by 32, e.g. 'H' (72) to 'h' (104).
TEST(GlyphEscaping, EveryCodeBothWaysWithBothCapitalsFlags)
{
    for (int c = 1; c < 256; c++) {
        std::string glyph(1, char(c));
        for (int capitals : {0, 1}) {
            std::string text = escaped_form(c, capitals);
            EXPECT_EQ(escape(glyph, capitals), text) << "code " << c << " capitals " << capitals;
            std::string back = c == '\r' ? "" : glyph;
            EXPECT_EQ(unescape(text, 1), back) << "code " << c << " capitals " << capitals;
            EXPECT_EQ(unescape(text, 0), c >= 'A' && c <= 'Z' && capitals ? std::string(1, char(c + 32)) : back)
                << "code " << c << " capitals " << capitals;
        }
    }
}

// Escaping the whole range must equal the per-code forms joined in order, so no code's output
// depends on its neighbours.
TEST(GlyphEscaping, WholeRangeRoundTripsExceptCarriageReturn)
{
    std::string glyphs = all_codes();
    std::string expected[2];
    for (int c = 1; c < 256; c++)
        for (int capitals : {0, 1})
            expected[capitals] += escaped_form(c, capitals);
    std::string without_cr = glyphs;
    // find cannot fail here, because all_codes includes code 13.
    without_cr.erase(without_cr.find('\r'), 1);
    for (int capitals : {0, 1}) {
        std::string text = escape(glyphs, capitals);
        EXPECT_EQ(text, expected[capitals]);
        // Unescaping with the same flag must return the range with only '\r' removed.
        EXPECT_EQ(unescape(text, capitals), without_cr);
    }
}

struct ConversionCase {
    const char *name;
    std::string in;
    int capitals;
    std::string out;
};

TEST(GlyphEscaping, EscapeCases)
{
    // The 7n + 1 case is n = 3 code 142s: 21 bytes of text plus the NUL fills the block exactly.
    const ConversionCase cases[] = {
        {"empty", "", 1, ""},
        {"capital H then small i, capitals not kept", "Hi", 0, u8s(u8"\U0001D629i")},
        {"capitals kept", "Hi", 1, "Hi"},
        {"down arrow takes the variation selector", "\x83", 1, "\xE2\xAC\x87\xEF\xB8\x8F"},
        {"circle", "\x7F", 1, "\xE2\x97\x8B"},
        {"longest escape fills 7n + 1 exactly", "\x8E\x8E\x8E", 1, u8s(u8"\U0001F17E\uFE0F\U0001F17E\uFE0F\U0001F17E\uFE0F")},
        {"control bytes pass", "a\tb\nc\rd", 0, "a\tb\nc\rd"},
    };
    for (const ConversionCase &c : cases)
        EXPECT_EQ(escape(c.in, c.capitals), c.out) << c.name;
}

TEST(GlyphEscaping, UnescapeCases)
{
    // Sequences that are unknown or cut off are copied byte for byte, including those ending the
    // input in mid-sequence. These cases exercise the end-of-string checks inside each multibyte
    // match.
    const ConversionCase cases[] = {
        {"empty", "", 1, ""},
        {"arrow without variation selector is three bytes", "\xE2\xAC\x87", 1, "\xE2\xAC\x87"},
        {"arrow with variation selector", "\xE2\xAC\x87\xEF\xB8\x8F", 1, "\x83"},
        {"superscript nine is not a glyph", u8s(u8"\u2079"), 1, "\xE2\x81\xB9"},
        {"modifier a and d are not glyphs", u8s(u8"\u1D43\u1D48"), 1, "\xE1\xB5\x83\xE1\xB5\x88"},
        {"plain capitals folded", "Hi", 0, "hi"},
        {"plain capitals kept", "Hi", 1, "Hi"},
        {"math small letter gives a capital, flag 0", u8s(u8"\U0001D629i"), 0, "Hi"},
        {"math small letter gives a capital, flag 1", u8s(u8"\U0001D629i"), 1, "Hi"},
        {"carriage returns dropped", "a\r\nb\r", 1, "a\nb"},
        {"every kind of item in a row", u8s(u8"\u2588\u3001あア\u25CB\u00B9\u2074\u1DA0x"), 1,
         "\x80\x1C\x9A\xCC\x7F\x01\x04\x0Fx"},
        {"lone continuation byte", "\x80", 1, "\x80"},
        {"ends inside an arrow", "a\xE2\xAC", 1, "a\xE2\xAC"},
        {"ends inside a kana", "a\xE3\x81", 1, "a\xE3\x81"},
        {"ends after a kana lead byte", "\xE3", 1, "\xE3"},
        {"ends inside the variation selector", "\xF0\x9F\x85\xBE\xEF\xB8", 1, "\xF0\x9F\x85\xBE\xEF\xB8"},
        {"ends inside a superscript", "\xC2", 1, "\xC2"},
        {"ends inside the circle", "\xE2\x97", 1, "\xE2\x97"},
    };
    for (const ConversionCase &c : cases)
        EXPECT_EQ(unescape(c.in, c.capitals), c.out) << c.name;
}

// A null output is a new framework block of 7n + 1 (escaping) or n + 1 bytes
// (kesh_malloc records 16 more).
TEST(GlyphEscaping, NullOutputIsAllocated)
{
    for (int escaping : {0, 1}) {
        // Uses an empty input and one ending in code 142, so the size is checked where growth is
        // largest. For "x\x8E", n = 2 gives 7 * 2 + 1 + 16 = 31 counted bytes when escaping and 2
        // + 1 + 16 = 19 when unescaping.
        for (const char *in : {"", "x\x8E"}) {
            size_t n = std::strlen(in);
            int64_t held = kesh_total_malloced;
            char *out = escaping ? convert_glyphs_to_escaped(in, nullptr) : convert_escaped_to_glyphs(in, nullptr);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(kesh_total_malloced - held, int64_t((escaping ? 7 * n : n) + 1 + 16)) << in;
            // The result is compared with the capitals-1 output of the caller-buffer variant.
            EXPECT_EQ(std::string(out), escaping ? escape(in, 1) : unescape(in, 1));
            // The block came from the framework allocator, so it is released with kesh_free.
            kesh_free(out);
        }
    }
}

} // namespace
