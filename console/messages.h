// What the console tells its user outside a cart's drawing, besides console
// print: the message line (a one-line notice at the bottom of the screen,
// sliding in and out, drawn by the player), runtime errors raised from the
// cart API, the paged directory listing of ls, and the leftovers of the
// console's command line (history, tab completion).
#pragma once

#include <cstdint>

struct LuaState;

// ---- The message line (app.message_*) ----

// Shows text (cut to 255 characters) in colour 15 from now for ms + 400
// milliseconds, the first and last 200 sliding. Returns the end time.
int show_message(const char *text, int ms);
int show_message_ex(const char *text, int ms);
// The same with the text formatted from two integers.
int show_message_2(const char *format, int ms, int a, int b);
int show_message_2_ex(const char *format, int ms, int a, int b);
// A capture that could not be saved: when it went to the desktop folder and
// that folder cannot be used, "** <the folder's name>: <why>" (the log holds
// the whole path), else the text given.
int show_capture_failure(const char *text, int to_desktop, int ms);
// Sets the hover text (formatted, cut to 255 characters) unless a message
// shows for more than 10 ms yet.
void show_message_hover(const char *format, int a, int b);

// ---- Errors from the cart API ----

// Raises message as a script error on L, the thread that called the
// binding; does not return. During the reset glitch errors are swallowed:
// it returns 0, and the caller returns at once with no results.
int voleta_runtime_error(LuaState *L, const char *message);

// ---- The directory listing ----

// One step of the listing of the virtual path (null to continue the one in
// progress) while pstate.listing_lines_left is not 0: the heading first,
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
// newest; returns the number of stored commands.
int store_command(const char *text);
// Completes the last word of the line being typed as a file name, or lists
// the matches when completing adds nothing.
void tab_completion();
// The characters of text, those from 128 counting twice.
int visual_strlen(const char *text);
// 1 when c may be typed into a text: not Esc and above 15.
int is_input_char(int c);
