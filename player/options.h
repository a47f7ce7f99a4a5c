// The player's own settings: their defaults, the config.txt keys that the
// framework's hooks hand over, and the command-line options.
//
// config.txt is read inside kesh_init (lines the framework does not know
// reach voleta_load_config); the options are parsed after it, so they win.
// At exit the framework writes its keys and then calls voleta_save_config.
#pragma once

#include "cart/exporter.h"
#include "framework/disk.h"

// Names after the cart name on the command line (nothing reads them).
extern ParamList param_list1;

// Every setting of app to its default.
void set_default_app_config();
// The load hook: one line of config.txt that the framework did not know.
// 1 when a key of ours took it, 0 when it was not understood.
int voleta_load_config(const char *line);
// The save hook: the application's part of config.txt. Returns 0.
int voleta_save_config(KeshStream *s);
// The application's options over argv[1..argc-1].
void process_arguments(int argc, char **argv);
// The cart name as the command line gave it, for the lines that show it:
// app.cart_name, unless that holds the stand-in of a name too long for a
// path (which loads nothing), then the whole name.
const char *voleta_given_cart_name();
// The host path of the command line's cart name (kesh_resolve_filename),
// written into path (1024 bytes); empty when the name, in the current
// folder or resolved, is too long for a path: loading it opens nothing.
void voleta_cart_path(char *path);
// 1 when the option walk will meet -x, -exec, or -export with its value:
// a run without window or sound, which the framework must know before it
// starts SDL.
int voleta_headless_arguments(int argc, char **argv);
// Closes the -i and -o files when open.
void close_io_files();
