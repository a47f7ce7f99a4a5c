// The console's built-in manual: pages on the cart API, the language, its
// operators and the shell commands, compiled into the program from
// assets/help/pages.txt. Pages print through console print, so they reach
// the text screen, or standard output in a headless run.
#pragma once

// Prints the page of every topic whose keys hold topic (exact bytes), then
// a blank line; "topic not found:" when none does. A null topic takes the
// word under the cursor of the current code tab, each page on a cleared
// screen.
void print_help_topic(const char *topic);
// With a non-zero flag: print cursor to (0, 0) and the draw target cleared
// to 0. Returns 1.
int do_cls(int flag);
// Nothing to draw here. The player itself never calls it.
void draw_help_tip();
