// What the console tells its user outside a cart's drawing, besides console
// print: the message line, a one-line notice at the bottom of the screen,
// sliding in and out, drawn by the player.
#pragma once

// The line's text and times are app.message_*.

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
// shows for more than 10 ms yet. The player itself never calls it.
void show_message_hover(const char *format, int a, int b);
