// The console text screen: the draw target used as a terminal, whose
// cursor moves down a line at a time and scrolls the screen up when it
// passes the bottom. Neither scrolls while a cart runs with 0x5F36 bit 6
// set: the cart asked for no scrolling.
#pragma once

// Moves the cursor down by the print line height; past camera y + 122 it
// moves back up 6 and the draw target scrolls up 6 rows, clearing rows
// 122-127 to 0 and charging spend_cpu(0x10000).
void cursor_cr();
// Moves the cursor and the draw target's rows up by n rows, clearing the
// uncovered bottom rows to 0 (every row when n >= 128), and charges
// spend_cpu(0x10000).
void scroll_immediate_mode_screen(int n);
