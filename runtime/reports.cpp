// Syntax- and runtime-error reports, tracebacks and the assert message.
#include "runtime/reports.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cart/state.h"
#include "cart/tab_lines.h"
#include "console/console_print.h"
#include "console/mem.h"
#include "console/registers.h"
#include "console/state.h"
#include "editors/state.h"
#include "framework/kesh.h"
#include "editors/editor.h"
#include "framework/ctext.h"
#include "runtime/state.h"
#include "vm/ldebug.h"
#include "vm/lparser.h"
#include "vm/lua.h"

namespace {

// The lengths of a syntax message without its position, of the traceback lines read and of the
// text kept from each line.
constexpr int SYNTAX_MESSAGE_LIMIT = 1023;
constexpr int TRACEBACK_LINES = 10;
constexpr int TRACEBACK_LINE_LIMIT = 511;

char syntax_error_buffer[SYNTAX_MESSAGE_LIMIT + 1];

// The lines of the report being printed. The screen of a windowed run is
// no place to copy a report from: at its end the whole report also goes to
// standard error and the log (a headless run prints it on standard output
// as well, as every console line).
std::string report_lines;

// Every kept line ends in '\n', so send_report always finds a line end.
void keep_report_line(const char *text)
{
    report_lines += text;
    report_lines += '\n';
}

// Console print of one report line that is also kept for the end.
void report_print_col(const char *text, int colour)
{
    voleta_print_col(text, colour);
    keep_report_line(text);
}

// The same, also appended to pstate.error_text.
void report_error_print_col(const char *text, int colour)
{
    error_voleta_print_col(text, colour);
    keep_report_line(text);
}

constexpr size_t LOG_PIECE = 512;

// Sends the report's lines to standard error and to the log, where a line
// is cut into pieces the log takes whole. Nothing here allocates: a report
// is often sent when memory is short.
void send_report()
{
    if (report_lines.empty())
        return;
    std::fwrite(report_lines.data(), 1, report_lines.size(), stderr);
    std::fflush(stderr);
    char piece[LOG_PIECE + 2];
    size_t start = 0;
    // With every line ending in '\n', end is never npos. A line longer than LOG_PIECE goes out in
    // pieces, e.g. 1200 characters as 512, 512 and 176, and the '\n' is stepped over only with the
    // last piece.
    while (start < report_lines.size()) {
        size_t end = report_lines.find('\n', start);
        size_t n = std::min(end - start, LOG_PIECE);
        std::memcpy(piece, report_lines.data() + start, n);
        piece[n] = '\n';
        piece[n + 1] = 0;
        kesh_debug(piece);
        start += n + (start + n == end ? 1 : 0);
    }
    report_lines.clear();
}

// The message less its position prefix ("chunk:line: "); the whole
// message when it has none.
const char *after_position(const char *message)
{
    // Only a colon followed by digits and then ': ' counts: in 'x:y:12: bad' the colon before 'y'
    // is passed over and 'bad' is returned.
    for (const char *p = std::strchr(message, ':'); p; p = std::strchr(p + 1, ':')) {
        const char *q = p + 1;
        if (!std::isdigit((unsigned char)*q))
            continue;
        while (std::isdigit((unsigned char)*q))
            q++;
        if (q[0] == ':' && q[1] == ' ')
            return q + 2;
    }
    return message;
}

// A buffer line past the flattened program (the main loop's own lines).
bool outside_program(int buffer_line)
{
    return buffer_line - 2 > program_line_count();
}

// Prints text (at most limit characters) through error_voleta_print_col.
void error_print_cut(const char *text, size_t limit, int colour)
{
    report_error_print_col(std::string(text, strnlen(text, limit)).c_str(), colour);
}

} // namespace

void voleta_assert_message(const char *message)
{
    prun.assert_message[0] = 0;
    if (!message)
        return;
    // At most the buffer size less two characters are kept, cut without notice.
    size_t n = strnlen(message, sizeof prun.assert_message - 2);
    std::memcpy(prun.assert_message, message, n);
    prun.assert_message[n] = 0;
}

void navigate_to_error_line(int line, int tab)
{
    int current = peditor.current_tab;
    KeshCtext *field = current >= 0 && current < 16 ? pcart.code_tabs[current] : nullptr;
    // Nothing moves when the current tab's cursor is already on the line; ctext counts lines from
    // 0, so line - 1 is used throughout.
    if (!field || ctext_get_line_number_for_pos(field->text, field->cursor) == line - 1)
        return;
    set_code_tab(tab);
    field->cursor = ctext_get_pos_for_line_number(field->text, line - 1);
    field->sel_start = field->sel_end = field->cursor;
    ctext_bound_scrolling_to_cursor(field, 52);
    // error_line is recorded only when the cursor was moved.
    prun.error_line = line;
}

const char *extract_syntax_error(const char *message, int with_position)
{
    // A message naming the _end_of_program marker that run_program appends to typed commands
    // prints nothing more and returns null.
    if (std::strstr(message, "_end_of_program"))
        return nullptr;
    if (const char *close = std::strstr(message, "to close '")) {
        int line = 0, tab = 0;
        if (const char *at = std::strstr(message, "at line "))
            if (std::sscanf(at + 8, "%d (tab %d)", &line, &tab) < 2)
                tab = 0;
        std::string keyword = close + 10;
        keyword.resize(std::min(keyword.find('\''), keyword.size()));
        char text[1200];
        if (with_position)
            std::snprintf(text, sizeof text, "unclosed %s at line %d (tab %d)\n", keyword.c_str(), line, tab);
        else
            std::snprintf(text, sizeof text, "unclosed %s", keyword.c_str());
        report_error_print_col(text, 6);
        if (line > 0)
            navigate_to_error_line(line, tab);
        return nullptr;
    }
    // The result lives in a shared buffer that the next call overwrites.
    std::snprintf(syntax_error_buffer, sizeof syntax_error_buffer, "%s", after_position(message));
    return syntax_error_buffer;
}

// The syntax-error report's lines.
static void print_syntax_report(const char *message, int command)
{
    voleta_poke(&pstate, pstate.ram_cart, REG_PEN, 6);
    const char *result = nullptr;
    bool positioned = false;
    std::string source;
    if (!command) {
        int tab = 0;
        // voleta_last_line_number is a buffer line, which find_tab_line maps to a tab line. A
        // negative result still gets the header but no navigation; 0 falls back to the plain
        // header.
        int line = find_tab_line(voleta_last_line_number, &tab);
        if (line > 0)
            navigate_to_error_line(line, tab);
        if (line != 0) {
            char header[64];
            std::snprintf(header, sizeof header, "syntax error line %d (tab %d)", line, tab);
            report_error_print_col(header, 14);
            source = get_nth_line(code_tabs_program(), voleta_last_line_number - 2);
            report_error_print_col(source.c_str(), 7);
            result = extract_syntax_error(message, 0);
            positioned = true;
        }
    }
    if (!positioned) {
        report_error_print_col("syntax error", 14);
        result = extract_syntax_error(message, command ? 0 : 1);
    }
    if (!result)
        return;
    // A line that ended too early reads as "near 'end'" when the line holds
    // no end; without a source line there is nothing to judge.
    if (positioned && std::strcmp(result, "unexpected symbol near 'end'") == 0 &&
        source.find("end") == std::string::npos)
        report_error_print_col("unexpected end of line", 6);
    else
        report_error_print_col(result, 6);
}

void extract_runtime_error(const char *message)
{
    // Errors raised from the header lines print only the parts recognised below: the assertion
    // with its message, or the out-of-bounds text less its last character.
    if (std::strstr(message, "-- voleta header")) {
        if (std::strstr(message, "assertion failed")) {
            report_error_print_col("assertion failed", 6);
            if (prun.assert_message[0])
                report_error_print_col(prun.assert_message, 7);
        }
        if (const char *p = std::strstr(message, "position out of bounds")) {
            std::string text(p, strnlen(p, 4095));
            text.pop_back();
            report_error_print_col(text.c_str(), 6);
        }
        return;
    }
    // 'not enough memory' prints nothing here beyond the header; any other message is cut at 8191
    // characters.
    if (std::strcmp(message, "not enough memory") != 0)
        error_print_cut(message, 8191, 6);
}

void print_traceback(LuaState *L)
{
    int top = lua_gettop(L);
    lua_getglobal(L, "__trace");
    // The trace comes from the global __trace, called protected; a failure or a non-string result
    // leaves the stack as found and prints nothing.
    if (lua_pcall(L, 0, 1, 0) != LUA_OK || lua_type(L, -1) != LUA_TSTRING) {
        lua_settop(L, top);
        return;
    }
    std::string trace = lua_tostring(L, -1);
    lua_settop(L, top);
    size_t start = 0;
    // At most TRACEBACK_LINES lines are read, skipped ones included; each is cut at
    // TRACEBACK_LINE_LIMIT characters.
    for (int n = 0; n < TRACEBACK_LINES && start < trace.size(); n++) {
        size_t end = trace.find('\n', start);
        if (end == std::string::npos)
            end = trace.size();
        std::string line = trace.substr(start, std::min<size_t>(end - start, TRACEBACK_LINE_LIMIT));
        start = end + 1;
        if (line.find("stack traceback") != std::string::npos ||
            line.find("'_mainloop") != std::string::npos)
            continue;
        // The buffer line is the number after the first colon; lines without one, or lying outside
        // the program, are skipped.
        size_t colon = line.find(':');
        int number = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
        if (number <= 0 || outside_program(number))
            continue;
        int tab = 0;
        int mapped = find_tab_line(number, &tab);
        char text[700];
        size_t function = line.find("in function '");
        size_t quote = function == std::string::npos ? function : line.find('\'', function + 13);
        if (quote != std::string::npos) {
            std::string name = line.substr(function + 13, quote - function - 13);
            std::snprintf(text, sizeof text, "in %s line %d (tab %d)", name.c_str(), mapped, tab);
            // Function frames print through report_print_col, so unlike main-chunk frames they are
            // not added to the error text.
            report_print_col(text, 13);
        } else if (line.find("in main chunk") != std::string::npos) {
            std::snprintf(text, sizeof text, "at line %d (tab %d)", mapped, tab);
            report_error_print_col(text, 13);
        }
    }
}

// The runtime-error report's lines.
static void print_runtime_report(LuaState *L, const char *message, int command)
{
    if (command) {
        report_error_print_col("runtime error", 14);
    } else {
        int b = voleta_runtime_line;
        // A buffer line of 2 or less gives no header for a cart program; a tab past the visible
        // ones, or a line in the main loop, gives the plain header.
        if (b > 2) {
            int tab = 0;
            int line = find_tab_line(b, &tab);
            if (tab < count_visible_tabs() && !outside_program(b)) {
                std::string source = get_nth_line(code_tabs_program(), b - 2);
                char header[64];
                std::snprintf(header, sizeof header, "runtime error line %d tab %d", line, tab);
                report_error_print_col(header, 14);
                report_error_print_col(source.c_str(), 7);
                if (line > 0)
                    navigate_to_error_line(line, tab);
            } else {
                report_error_print_col("runtime error", 14);
            }
        }
    }
    extract_runtime_error(message);
    if (prun.assert_message[0])
        report_error_print_col(prun.assert_message, 6);
    // When the host's allocation failed, the flag is consumed and no traceback is tried.
    if (pstate.host_alloc_error)
        pstate.host_alloc_error = 0;
    else if (!command)
        print_traceback(L);
}

void report_out_of_memory()
{
    // Unlike the other reports, this one keeps lines already gathered and sends them along with
    // its own.
    report_print_col("out of memory", 6);
    send_report();
}

void report_syntax_error(const char *message, int command)
{
    // Lines left from an earlier report are dropped before printing.
    report_lines.clear();
    print_syntax_report(message, command);
    send_report();
}

void report_runtime_error(LuaState *L, const char *message, int command)
{
    report_lines.clear();
    print_runtime_report(L, message, command);
    send_report();
}
