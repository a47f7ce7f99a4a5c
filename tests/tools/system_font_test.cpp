// The system font source: it follows the source format (labels agreeing
// with the glyph escaping table included), and its glyphs are what the
// console needs of them.
#include "tools/fonttool/font_source.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

const std::vector<FontSourceGlyph> &system_font()
{
    static const std::vector<FontSourceGlyph> glyphs = [] {
        std::vector<FontSourceGlyph> g;
        FontSourceError e;
        if (!read_font_source(SYSTEM_FONT_SOURCE, &g, &e))
            ADD_FAILURE() << "system_font.txt:" << e.line << ": " << e.message;
        return g;
    }();
    return glyphs;
}

bool lit_anywhere(const FontSourceGlyph &g)
{
    for (const std::string &r : g.rows)
        if (r.find('#') != std::string::npos)
            return true;
    return false;
}

bool lit_everywhere(const FontSourceGlyph &g)
{
    for (const std::string &r : g.rows)
        if (r.find('.') != std::string::npos)
            return false;
    return g.rows.size() == 5;
}

bool is_blank_code(int c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; }

TEST(SystemFont, SourceFollowsTheFormat)
{
    EXPECT_EQ(system_font().size(), 256u);
}

// Blank codes draw nothing, every other glyph draws something; 16 and 0x80
// are full blocks (the volume display and the solid fill pattern).
TEST(SystemFont, BlankAndSolidGlyphs)
{
    for (const FontSourceGlyph &g : system_font()) {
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
    for (const FontSourceGlyph &g : system_font())
        if (lit_anywhere(g)) {
            EXPECT_TRUE(seen.insert(g.rows).second) << "system_font.txt:" << g.line << " repeats a glyph";
        }
}

} // namespace
