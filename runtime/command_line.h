// The console's command line as the shell uses it: the paged directory
// listing of ls, and the leftovers of the line itself (history, tab
// completion).
#pragma once

// ---- The directory listing ----

// One step of the listing of the virtual path (null to continue the one in
// progress) while prun.listing_lines_left is not 0: the heading first,
// then one folder (colour 14) or file per call; "--more--" when the lines
// run out before the end.
void voleta_list_files(const char *path);
// Ends a listing in progress (at exit): its search is closed.
void voleta_close_listing();

// ---- The command line ----

constexpr int COMMAND_HISTORY_SIZE = 258;
// Entry 0 is the line being typed, entry 1 the newest stored command.
extern char command_history[COMMAND_HISTORY_SIZE][256];
extern int commands;  // stored commands, at most 256
extern int command_history_pos;

// Stores text as the newest command unless it is empty or repeats the
// newest; returns the number of stored commands. The player itself never calls it.
int store_command(const char *text);
// Completes the last word of the line being typed as a file name, or lists
// the matches when completing adds nothing. The player itself never calls it.
void tab_completion();
// The characters of text, those from 128 counting twice. The player itself never calls it.
int visual_strlen(const char *text);
// 1 when c may be typed into a text: not Esc and above 15.
int is_input_char(int c);
