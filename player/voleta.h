// The player application: start-up and exit (the framework's callbacks in
// kesh_app) and the pieces of start-up.
#pragma once

#include <cstdint>

// Puts the player's start-up, update, draw and exit into kesh_app.
void set_app_callbacks();
// The framework's init callback: sets the callbacks (a start-up run in
// process has no main to do it), starts the framework, the console and the
// sound device, and runs the command line.
void kesh_main_init(int argc, char **argv);
// The framework's exit callback: saves and closes what the player holds
// open, then ends the framework.
void kesh_main_exit();

// The game's title: line 2 of the title list (interface item 4); empty when
// there is none.
const char *get_embedded_cart_title();
// The window's title: "VOLETA", then the game's title when there is one.
void set_window_title_from_data();
// The current cart file becomes the first free untitled name of the root
// folder.
void set_untitled_filename();
// An empty path, or one that cannot be listed, becomes the per-user
// folder's name (path holds 1024 bytes).
void init_path(char *path, const char *name);

// Leftovers no path calls: a post-mix hook that prints the block's length
// and silences half of it, a case-insensitive search printed, and two
// empty operations.
void blah(int16_t *samples, int count);
void test_strstr(const char *text, const char *pattern);
void open_filesystem();
void do_file_test();
