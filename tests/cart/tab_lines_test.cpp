// Code tabs and lines: find_tab_line over fixture tabs, the parser's tab
// numbers through a real compile, the visible tabs and the joined program,
// and get_nth_line_ex.
#include <string>

#include "tests/support/code_tabs_text_fixture.h"
#include "vm/lauxlib.h"
#include "vm/lua.h"

namespace {

class TabLines : public CodeTabsTextTest {};

struct Mapping {
    int buffer_line, line, tab;
};

void expect_mappings(const std::vector<Mapping> &mappings, const char *what)
{
    for (const Mapping &m : mappings) {
        int tab = -1;
        EXPECT_EQ(find_tab_line(m.buffer_line, &tab), m.line) << what << " buffer line " << m.buffer_line;
        EXPECT_EQ(tab, m.tab) << what << " buffer line " << m.buffer_line;
    }
}

TEST_F(TabLines, BufferLinesToTabLines)
{
    // Tab 0: three lines with a final newline (k = 3); tab 1 empty; tab 2
    // one line; tab 3 two lines without a final newline.
    set_code_tab_text(0, "a=1\nb=2\nc=3\n");
    set_code_tab_text(2, "x=1");
    set_code_tab_text(3, "y=1\ny=2");
    expect_mappings({{1, -1, 0}, {2, 0, 0}, {3, 1, 0}, {5, 3, 0}, {6, 4, 0}, {7, 5, 0},
                     {8, 1, 1}, {9, 2, 1},                 // the empty tab: its line and separator
                     {10, 1, 2}, {11, 2, 2},               // one line and its separator
                     {12, 1, 3}, {13, 2, 3}, {14, 3, 3},   // two lines and a separator
                     {15, 1, 4}, {16, 2, 4}},              // past the program: empty tabs
                    "fixture tabs");
    EXPECT_EQ(count_visible_tabs(), 4);
    EXPECT_STREQ(code_tabs_program(), "a=1\nb=2\nc=3\n\n-->8\n\n-->8\nx=1\n-->8\ny=1\ny=2");
    EXPECT_EQ(program_line_count(), 11);
}

TEST_F(TabLines, EmptyTabsAndLinesNoTabTakes)
{
    expect_mappings({{3, 1, 0}, {4, 2, 0}, {5, 1, 1}, {33, 1, 15}, {34, 2, 15}, {35, 0, 0}, {1000, 0, 0}},
                    "all tabs empty");
    EXPECT_EQ(count_visible_tabs(), 1);
    EXPECT_EQ(program_line_count(), 1);
}

TEST_F(TabLines, SixteenFullTabs)
{
    std::string ten;
    for (int i = 0; i < 10; i++)
        ten += "v=" + std::to_string(i) + "\n";
    for (int t = 0; t < 16; t++)
        set_code_tab_text(t, ten.c_str());
    // Each tab takes 10 lines, its empty last line and its separator.
    expect_mappings({{3, 1, 0}, {14, 12, 0}, {15, 1, 1}, {2 + 12 * 15 + 1, 1, 15},
                     {2 + 12 * 16, 12, 15}, {2 + 12 * 16 + 1, 0, 0}},
                    "16 tabs of 10 lines");
    EXPECT_EQ(count_visible_tabs(), 16);
}

TEST_F(TabLines, VisibleTabsFollowTextAndTheCurrentTab)
{
    set_code_tab_text(0, "a");
    set_code_tab_current(3);
    EXPECT_EQ(count_visible_tabs(), 4);
    EXPECT_STREQ(code_tabs_program(), "a\n-->8\n\n-->8\n\n-->8\n");
    set_code_tab_current(0);
    set_code_tab_text(7, "b");
    EXPECT_EQ(count_visible_tabs(), 8);
}

// The parser names the tab of an unclosed block through find_tab_line.
TEST_F(TabLines, ParserReportsTheTab)
{
    set_code_tab_text(0, "a=1");
    set_code_tab_text(1, "b=2");
    set_code_tab_text(2, "function f()\n x=1");
    std::string buffer = std::string("-- voleta header\n\n") + code_tabs_program() + "\n";
    LuaState *L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    ASSERT_NE(luaL_loadstring(L, buffer.c_str()), LUA_OK);
    std::string message = lua_tostring(L, -1);
    lua_close(L);
    EXPECT_NE(message.find("to close 'function' at line 1 (tab 2)"), std::string::npos) << message;
}

TEST_F(TabLines, NthLines)
{
    const char *text = "one\n[[two\nstill]]\n\nfour";
    EXPECT_STREQ(get_nth_line_raw(text, 1), "one");
    EXPECT_STREQ(get_nth_line_raw(text, 3), "still]]");
    EXPECT_STREQ(get_nth_line(text, 4), "");
    EXPECT_STREQ(get_nth_line(text, 5), "four");
    EXPECT_STREQ(get_nth_line(text, 6), "<eof>");
    EXPECT_STREQ(get_nth_line_ex(nullptr, 1, 1), "");
    EXPECT_STREQ(get_nth_line_ex("", 1, 0), "");
    EXPECT_STREQ(get_nth_line_ex("a\n", 2, 1), "");
    EXPECT_STREQ(get_nth_line_ex("a\n", 3, 1), "<eof>");
}

} // namespace
