// Error reports in the terms of the cart's author: program lines and code
// tabs instead of lines of the compiled buffer, the offending source line,
// a cleaned-up message and a short traceback. Every line goes through
// console print; most are also appended to pstate.error_text. A report's
// lines also go, whole, to standard error and to the log at its end.
#pragma once

struct LuaState;

// The report of a program stopped for want of memory.
void report_out_of_memory();
// The report of a failed compile (message: the parser's). command is 1 for
// a typed command, 0 for a cart program.
void report_syntax_error(const char *message, int command);
// The report of a failed run of L (message: the error value as text).
void report_runtime_error(LuaState *L, const char *message, int command);

// The text to print for a parser message (at most 1023 characters, living
// until the next call); null when nothing more is to be printed (the report
// of an unclosed block is printed here).
const char *extract_syntax_error(const char *message, int with_position);
// Prints what is worth printing of a runtime error message.
void extract_runtime_error(const char *message);
// Prints the first lines of L's traceback (global __trace) with tab lines;
// nothing when __trace fails or gives no text.
void print_traceback(LuaState *L);
// Called by the VM's assert when it fails: remembers at most 254 characters
// of message in prun.assert_message (null leaves it empty).
void voleta_assert_message(const char *message);
// Moves the current tab's cursor to the start of a line (from 1), scrolled
// into view, and remembers the line in prun.error_line; nothing when the
// cursor is on that line already. Editor leftover: nothing shows the tabs,
// and selecting the error's tab does nothing.
void navigate_to_error_line(int line, int tab);
