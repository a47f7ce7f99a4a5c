// The system font source: its format, and labels that agree with the glyph
// escaping table.
#include "framework/escape.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

struct SourceGlyph {
    int code;
    int line; // of the header
    std::string label;
    std::vector<std::string> rows;
};

struct FontSource {
    std::vector<SourceGlyph> glyphs;
    std::vector<std::string> errors; // "LINE: message"
};

int glyph_width(int code) { return code < 0x80 ? 3 : 7; }

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the source, checking each rule: blocks in code order 0x00-0xFF, a
// header "glyph 0xNN LABEL", exactly five rows of '#' and '.' of the code's
// width; blank lines and ';' lines ignored.
FontSource read_font_source(const std::string &path)
{
    FontSource f;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        f.errors.push_back("0: cannot open " + path);
        return f;
    }
    auto fail = [&](int line, const std::string &msg) {
        f.errors.push_back(std::to_string(line) + ": " + msg);
    };
    std::string s;
    int line = 0;
    while (std::getline(in, s)) {
        line++;
        if (s.empty() || s[0] == ';')
            continue;
        if (s.rfind("glyph ", 0) == 0) {
            if (!f.glyphs.empty() && f.glyphs.back().rows.size() != 5)
                fail(line, "the glyph before has too few rows");
            int hi = s.size() > 10 ? hex_digit(s[8]) : -1, lo = s.size() > 10 ? hex_digit(s[9]) : -1;
            if (s.compare(6, 2, "0x") != 0 || hi < 0 || lo < 0 || s[10] != ' ' || s.size() == 11) {
                fail(line, "bad header: " + s);
                continue;
            }
            int code = hi * 16 + lo;
            if (code != int(f.glyphs.size()))
                fail(line, "code out of order: " + s);
            f.glyphs.push_back({code, line, s.substr(11), {}});
            continue;
        }
        if (f.glyphs.empty() || f.glyphs.back().rows.size() == 5) {
            fail(line, "row outside a glyph");
            continue;
        }
        SourceGlyph &g = f.glyphs.back();
        if (int(s.size()) != glyph_width(g.code) || s.find_first_not_of("#.") != std::string::npos)
            fail(line, "bad row: " + s);
        g.rows.push_back(s);
    }
    if (f.glyphs.size() != 256 || f.glyphs.back().rows.size() != 5)
        fail(line, "the source ends early");
    return f;
}

const FontSource &system_font()
{
    static const FontSource f = read_font_source(SYSTEM_FONT_SOURCE);
    return f;
}

bool lit_anywhere(const SourceGlyph &g)
{
    for (const std::string &r : g.rows)
        if (r.find('#') != std::string::npos)
            return true;
    return false;
}

bool lit_everywhere(const SourceGlyph &g)
{
    for (const std::string &r : g.rows)
        if (r.find('.') != std::string::npos)
            return false;
    return g.rows.size() == 5;
}

bool is_blank_code(int c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; }

TEST(SystemFont, SourceFollowsTheFormat)
{
    for (const std::string &e : system_font().errors)
        ADD_FAILURE() << "system_font.txt:" << e;
    EXPECT_EQ(system_font().glyphs.size(), 256u);
}

TEST(SystemFont, LabelsAreTheEscapedForms)
{
    for (const SourceGlyph &g : system_font().glyphs) {
        std::string expected;
        switch (g.code) {
        case 0: expected = "NUL"; break;
        case 9: expected = "TAB"; break;
        case 10: expected = "LF"; break;
        case 13: expected = "CR"; break;
        case 32: expected = "SPACE"; break;
        default: {
            char glyph[2] = {char(g.code), 0};
            char escaped[8];
            expected = convert_glyphs_to_escaped(glyph, escaped);
        }
        }
        EXPECT_EQ(g.label, expected) << "system_font.txt:" << g.line;
    }
}

// Blank codes draw nothing, every other glyph draws something; 16 and 0x80
// are full blocks (the volume display and the solid fill pattern).
TEST(SystemFont, BlankAndSolidGlyphs)
{
    for (const SourceGlyph &g : system_font().glyphs) {
        EXPECT_EQ(lit_anywhere(g), !is_blank_code(g.code)) << "system_font.txt:" << g.line;
        if (g.code == 16 || g.code == 0x80) {
            EXPECT_TRUE(lit_everywhere(g)) << "system_font.txt:" << g.line;
        }
    }
}

// Small and capital letters, kana of both kinds and the symbols are each
// told apart: no two drawn glyphs share a picture.
TEST(SystemFont, NoTwoGlyphsAlike)
{
    std::set<std::vector<std::string>> seen;
    for (const SourceGlyph &g : system_font().glyphs)
        if (lit_anywhere(g)) {
            EXPECT_TRUE(seen.insert(g.rows).second) << "system_font.txt:" << g.line << " repeats a glyph";
        }
}

} // namespace
