// Error reports: the syntax- and runtime-error reports and their message
// extraction over fixture messages, lines and tabs, recorded as (text,
// colour, appended); tracebacks of a real failed VM state.
#include <string>

#include "cart/state.h"
#include "console/registers.h"
#include "framework/ctext.h"
#include "runtime/reports.h"
#include "runtime/state.h"
#include "tests/support/code_tabs_text_fixture.h"
#include "vm/lauxlib.h"
#include "vm/ldebug.h"
#include "vm/lparser.h"
#include "vm/lua.h"
#include "vm/lualib.h"

namespace {

using Lines = std::vector<Printed>;

// A buffer line's position prefix as the compiled buffer's messages carry it.
std::string at_line(int line, const std::string &message)
{
    // A chunk compiled from the buffer is named after its first line, "-- voleta header".
    // at_line(18, m) therefore reproduces the position prefix that the reports strip.
    return "[string \"-- voleta header\"]:" + std::to_string(line) + ": " + message;
}

class Reports : public CodeTabsTextTest {
protected:
    void SetUp() override
    {
        CodeTabsTextTest::SetUp();
        // Tab 0 has ten lines; tab 1 five.
        set_code_tab_text(0, "a=0\na=1\na=2\na=3\na=4\na=5\na=6\na=7\na=8\na=9");
        set_code_tab_text(1, "b=1\nb=2\nif x then\nb=4 end\nb=5");
        // Clears the assert message and the allocation-failure flag so an earlier test cannot
        // change what a report prints.
        prun.assert_message[0] = 0;
        pstate.host_alloc_error = 0;
    }
    // A runtime report of a cart program at voleta_runtime_line, without
    // a traceback (a state without __trace).
    void runtime_report_without_state()
    {
        // A fresh state has no __trace, so the report adds no traceback lines.
        LuaState *L = luaL_newstate();
        report_runtime_error(L, "oops", 0);
        lua_close(L);
    }
    Lines syntax(int buffer_line, const std::string &message, int command = 0)
    {
        // Clearing seen makes printed() return only this report's lines.
        seen.clear();
        // The syntax report maps this buffer line to a tab and line.
        voleta_last_line_number = buffer_line;
        report_syntax_error(message.c_str(), command);
        return printed();
    }
};

TEST_F(Reports, SyntaxErrors)
{
    struct Case {
        const char *what;
        int buffer_line;
        std::string message;
        int command;
        Lines lines;
    } cases[] = {
        {"program line 16 is line 5 of tab 1", 18, at_line(18, "unexpected symbol near '='"), 0,
         {{"syntax error line 5 (tab 1)", 14, true}, {"b=5", 7, true}, {"unexpected symbol near '='", 6, true}}},
        {"a message with a ':' of its own", 3, at_line(3, "unexpected symbol near ':'"), 0,
         {{"syntax error line 1 (tab 0)", 14, true}, {"a=0", 7, true}, {"unexpected symbol near ':'", 6, true}}},
        {"a message with '::'", 4, at_line(4, "'=' expected near '::'"), 0,
         {{"syntax error line 2 (tab 0)", 14, true}, {"a=1", 7, true}, {"'=' expected near '::'", 6, true}}},
        {"a message without a position", 3, "too many: things", 0,
         {{"syntax error line 1 (tab 0)", 14, true}, {"a=0", 7, true}, {"too many: things", 6, true}}},
        {"near 'end' on a line without end", 15, at_line(15, "unexpected symbol near 'end'"), 0,
         {{"syntax error line 2 (tab 1)", 14, true}, {"b=2", 7, true}, {"unexpected end of line", 6, true}}},
        {"near 'end' on a line with end", 17, at_line(17, "unexpected symbol near 'end'"), 0,
         {{"syntax error line 4 (tab 1)", 14, true}, {"b=4 end", 7, true},
          {"unexpected symbol near 'end'", 6, true}}},
        {"no mapped line: no source line to judge", 200, at_line(200, "unexpected symbol near 'end'"), 0,
         {{"syntax error", 14, true}, {"unexpected symbol near 'end'", 6, true}}},
        {"a typed command", 3, at_line(3, "unexpected symbol near 'end'"), 1,
         {{"syntax error", 14, true}, {"unexpected symbol near 'end'", 6, true}}},
        {"the end of the program", 20, at_line(20, "'end' expected near _end_of_program"), 0,
         {{"syntax error line 1 (tab 2)", 14, true}, {"<eof>", 7, true}}},
        {"an unclosed block", 19,
         at_line(19, "'end' expected (to close 'if' at line 3 (tab 1)) near '<eof>'"), 0,
         {{"syntax error line 6 (tab 1)", 14, true}, {"<eof>", 7, true}, {"unclosed if", 6, true}}},
        {"an unclosed block without a mapped line", 300,
         at_line(300, "'end' expected (to close 'function' at line 3 (tab 1)) near '<eof>'"), 0,
         {{"syntax error", 14, true}, {"unclosed function at line 3 (tab 1)\n", 6, true}}},
        {"an unclosed block without a position", 300, at_line(300, "'end' expected (to close 'do')"), 1,
         {{"syntax error", 14, true}, {"unclosed do", 6, true}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(syntax(c.buffer_line, c.message, c.command), c.lines) << c.what;
    // After a report the pen's low nibble is left at 6, the message colour.
    EXPECT_EQ(peek(REG_PEN) & 15, 6);
}

// The reports move the current tab's cursor to the error's line, scrolled
// into view, and remember the line; a cursor already on it stays.
TEST_F(Reports, ErrorLinesMoveTheCurrentTabsCursor)
{
    std::string lines;
    for (int i = 0; i < 40; i++)
        lines += std::string("l") + std::to_string(i) + "\n";
    set_code_tab_text(0, lines.c_str());
    KeshCtext *tab = pcart.code_tabs[0];
    prun.error_line = 0;
    syntax(2 + 30, at_line(32, "unexpected symbol near '='"));
    EXPECT_EQ(tab->cursor, (int)lines.find("l29\n"));
    EXPECT_EQ(tab->sel_start, tab->cursor);
    EXPECT_GT(tab->scroll_y, 0);
    // The line is recorded only when the cursor was moved; in the next step the cursor already
    // sits on it, so error_line stays 0.
    EXPECT_EQ(prun.error_line, 30);

    prun.error_line = 0;
    tab->cursor += 1;  // within line 30
    syntax(2 + 30, at_line(32, "unexpected symbol near '='"));
    EXPECT_EQ(tab->cursor, (int)lines.find("l29\n") + 1);
    EXPECT_EQ(prun.error_line, 0);

    voleta_runtime_line = 2 + 3;
    runtime_report_without_state();
    EXPECT_EQ(tab->cursor, (int)lines.find("l2\n"));
    EXPECT_EQ(prun.error_line, 3);
}

TEST_F(Reports, ExtractSyntaxErrorKeepsAtMost1023Characters)
{
    std::string message = at_line(3, std::string(2000, 'x'));
    // The message after the prefix is cut to 1023 characters. "x:" has no position and is kept
    // whole; "c:1: " has a position but an empty message, so it gives "".
    EXPECT_EQ(std::string(extract_syntax_error(message.c_str(), 0)), std::string(1023, 'x'));
    EXPECT_EQ(std::string(extract_syntax_error("x:", 0)), "x:");
    EXPECT_EQ(std::string(extract_syntax_error("c:1: ", 0)), "");
}

// Each test gets its own state, closed in TearDown. The null check covers a SetUp that stopped at
// its ASSERT.
class RuntimeReports : public Reports {
protected:
    LuaState *L = nullptr;
    void SetUp() override
    {
        Reports::SetUp();
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        if (L)
            lua_close(L);
        Reports::TearDown();
    }
    Lines runtime(int buffer_line, const std::string &message, int command = 0)
    {
        seen.clear();
        voleta_runtime_line = buffer_line;
        report_runtime_error(L, message.c_str(), command);
        return printed();
    }
};

TEST_F(RuntimeReports, HeadersAndMessages)
{
    struct Case {
        const char *what;
        int buffer_line;
        std::string message;
        const char *assert_message;
        int command;
        Lines lines;
    } cases[] = {
        {"a line of tab 1", 16, "attempt to call a nil value", "", 0,
         {{"runtime error line 3 tab 1", 14, true}, {"if x then", 7, true},
          {"attempt to call a nil value", 6, true}}},
        {"the prelude", 2, "attempt to index a nil value", "", 0, {{"attempt to index a nil value", 6, true}}},
        {"the main loop after the program", 20, "attempt to call a nil value", "", 0,
         {{"runtime error", 14, true}, {"attempt to call a nil value", 6, true}}},
        {"a typed command", 16, "oops", "", 1, {{"runtime error", 14, true}, {"oops", 6, true}}},
        {"error() with a position prints no message", 5, at_line(5, "boom"), "", 0,
         {{"runtime error line 3 tab 0", 14, true}, {"a=2", 7, true}}},
        {"assert(false)", 5, at_line(5, "assertion failed!"), "", 0,
         {{"runtime error line 3 tab 0", 14, true}, {"a=2", 7, true}, {"assertion failed", 6, true}}},
        {"assert(false, 'x')", 5, at_line(5, "x"), "x", 0,
         {{"runtime error line 3 tab 0", 14, true}, {"a=2", 7, true}, {"x", 6, true}}},
        {"an assertion with a message", 5, at_line(5, "assertion failed!"), "why", 0,
         {{"runtime error line 3 tab 0", 14, true}, {"a=2", 7, true}, {"assertion failed", 6, true},
          {"why", 7, true}, {"why", 6, true}}},
        {"position out of bounds", 5,
         at_line(5, "bad argument #3 to 'add' (position out of bounds)"), "", 0,
         {{"runtime error line 3 tab 0", 14, true}, {"a=2", 7, true}, {"position out of bounds", 6, true}}},
        {"out of memory", 5, "not enough memory", "", 0,
         {{"runtime error line 3 tab 0", 14, true}, {"a=2", 7, true}}},
    };
    for (const Case &c : cases) {
        // The report reads prun.assert_message, so it must be set before each report.
        voleta_assert_message(c.assert_message);
        EXPECT_EQ(runtime(c.buffer_line, c.message, c.command), c.lines) << c.what;
    }
}

TEST_F(RuntimeReports, LongMessagesAndAssertMessagesAreCut)
{
    std::string message(9000, 'm');
    Lines lines = runtime(2, message);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.size(), 8191u);
    voleta_assert_message(std::string(300, 'q').c_str());
    // Assert messages keep 254 characters, and nullptr empties the message.
    EXPECT_EQ(std::string(prun.assert_message), std::string(254, 'q'));
    voleta_assert_message(nullptr);
    EXPECT_STREQ(prun.assert_message, "");
}

TEST_F(RuntimeReports, HostAllocationFailureSkipsTheTraceback)
{
    lua_register(L, "__trace", db_traceback);
    pstate.host_alloc_error = 1;
    // With host_alloc_error set, only the message is printed even though __trace exists, and the
    // flag is cleared.
    EXPECT_EQ(runtime(2, "x"), (Lines{{"x", 6, true}}));
    EXPECT_EQ(pstate.host_alloc_error, 0);
}

// The program of tabs 0 and 1 fails in boom, called by go from the main
// loop; the traceback names both with their tab lines and leaves out the
// main loop and the main chunk's call after the program.
class Traceback : public RuntimeReports {
protected:
    void SetUp() override
    {
        RuntimeReports::SetUp();
        set_code_tab_text(0, "function boom()\n  x = nil + 1\nend");
        set_code_tab_text(1, "function go()\n  boom()\nend");
        lua_register(L, "__trace", db_traceback);
        std::string buffer = std::string("-- voleta header\n\n") + code_tabs_program() +
                             "\nfunction _mainloop()\n go()\nend\n_mainloop()\n";
        ASSERT_EQ(luaL_loadstring(L, buffer.c_str()), LUA_OK);
        lua_reset_cpu_cycles();
        // The slice is large enough that no budget yield interrupts the run, so the resume ends
        // with an error status above LUA_YIELD and the error message on top of the stack.
        lua_set_cpu_cycles_slice_max(1000000);
        ASSERT_GT(lua_resume(L, nullptr, 0), LUA_YIELD);
        message = lua_tostring(L, -1);
    }
    std::string message;
};

TEST_F(Traceback, NamesFunctionsWithTabLines)
{
    EXPECT_EQ(voleta_runtime_line, 4);
    Lines lines = runtime(voleta_runtime_line, message);
    // Traceback lines use colour 13 and are not appended. _mainloop and the chunk's final call do
    // not appear.
    EXPECT_EQ(lines, (Lines{{"runtime error line 2 tab 0", 14, true},
                            {"  x = nil + 1", 7, true},
                            {message, 6, true},
                            {"in boom line 2 (tab 0)", 13, false},
                            {"in go line 2 (tab 1)", 13, false}}));
}

TEST_F(Traceback, BrokenTraceFunctionsPrintNothing)
{
    // The three trace functions raise an error, return a table instead of text, and never return.
    // The 100000-cycle slice bounds the endless one.
    const char *traces[] = {"__trace = function() error_here() end",
                            "__trace = function() return {} end",
                            "__trace = function() while true do end end"};
    for (const char *trace : traces) {
        LuaState *T = luaL_newstate();
        lua_register(T, "cocreate", luaB_cocreate);
        ASSERT_EQ(luaL_loadstring(T, trace), LUA_OK);
        ASSERT_EQ(lua_pcall(T, 0, 0, 0), LUA_OK) << trace;
        lua_reset_cpu_cycles();
        lua_set_cpu_cycles_slice_max(100000);
        seen.clear();
        int top = lua_gettop(T);
        print_traceback(T);
        EXPECT_EQ(printed(), Lines{}) << trace;
        // print_traceback must leave the stack top as it found it, even when the trace function
        // fails.
        EXPECT_EQ(lua_gettop(T), top) << trace;
        lua_close(T);
    }
}

} // namespace
