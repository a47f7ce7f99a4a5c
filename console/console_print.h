// Console print: lines of text on the console text screen (display 0 used
// as a terminal), 32 characters a row in the system font, scrolling at the
// bottom. A headless run has no screen: every line goes to standard output
// instead. Colours: 6 text and most errors, 14 headings, 7 a source line,
// 13 traceback lines, 12 notes, 9 include positions.
#pragma once

// Prints one message at the print cursor in the colour and moves the cursor
// below it. A message taller than the screen shows its last rows; nothing
// is drawn outside the draw target.
void voleta_print_col(const char *text, int colour);
// voleta_print_col in colour 6.
void voleta_print(const char *text);
// Formats two integers with a printf format into a 4096-byte buffer and
// prints the result in colour 6, or in the given colour.
void voleta_print_2(const char *format, int a, int b);
void voleta_print_2_col(const char *format, int a, int b, int colour);
// Prints, then appends the text and a newline to pstate.error_text (created on
// first use with capacity 16; the text is lost when it cannot grow).
void error_voleta_print_col(const char *text, int colour);

// Test seam: when set, sees every line (text and colour) before it is printed.
extern void (*voleta_print_observer)(const char *text, int colour);
