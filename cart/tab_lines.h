// Lines of the program as its author sees them: the code tabs, and the
// mapping from a line of the compiled buffer (prelude, glyph constants, API
// locals, program, main loop; program line N is buffer line N + 2) to a
// code tab and a line within it.
#pragma once

// The code tabs as this file reads them (pcart.code_tabs and
// peditor.current_tab): the text of tab i (0-15; empty when there are no
// tabs) and the selected tab.
const char *code_tab_text(int i);
int code_tab_current();
// Replace the text of tab i (cut to the tab's capacity; nothing without the
// tabs) and the selected tab.
void set_code_tab_text(int i, const char *text);
void set_code_tab_current(int tab);

// The number of code tabs that take part in a run: 1 + the highest tab that
// holds text or is the selected one.
int count_visible_tabs();
// The program as a run joins it: the visible tabs with "\n-->8\n" between
// them, in a buffer that the next call replaces.
const char *code_tabs_program();
// The number of lines of the flattened program (its newlines + 1).
int program_line_count();

// The line within its tab of a buffer line; the tab goes to *tab when tab
// is not null. Each tab takes its flattened lines plus two (its separator);
// a line no tab takes is tab 0, line 0.
int find_tab_line(int line, int *tab);

// Line n (from 1) of text, include-flattened first when flatten is not 0:
// "<eof>" past the end, "" for a null text. The result lives until the next
// call.
const char *get_nth_line_ex(const char *text, int n, int flatten);
const char *get_nth_line(const char *text, int n);
const char *get_nth_line_raw(const char *text, int n);
