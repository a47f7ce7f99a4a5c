// The binary exporter: the loaded cart, with up to 15 more, as stand-alone
// games for Windows, Linux, macOS and Raspberry Pi. Each platform gets a
// folder holding its player (from the runtime templates, item 7 of the data
// file), a new data.pod, the icon and any extra file, and a zip archive of
// that folder. Nothing in the player calls it.
#pragma once

#include "cart/exporter.h"
#include "framework/disk.h"
#include "framework/pod.h"

struct VoletaCart;

// The exporter's arguments.
extern ParamList param_list0;

// Parses an argument text (names and options, split at spaces and commas)
// into param_list0 and returns it; null after printing "bad argument" for
// an option that is not "-" and a lower-case letter.
ParamList *extract_parameters(const char *text);
// Exports as the argument text says, printing each step on the console. 0
// when every file and archive was written ("ok"); 1 when the arguments,
// the runtime templates or the data pod stopped it, or something could not
// be written ("export incomplete"). The player itself never calls it.
int export_bin(const char *text);
// The data pod of the exported game: the system cart, the interface and
// font pods, the loaded cart and each further named cart, all file items.
// Null, with the reason printed, when a cart cannot be loaded or its image
// does not fit.
KeshPod *generate_dat_file(const ParamList *params);
// Writes the stream's bytes to path, or the five bytes "empty" for no
// stream. 0, or 1 after printing "could not write" and the file's name.
int save_binary_file(const char *path, KeshStream *stream);
// Copies the file (a path under the carts' root and current directory)
// into the folder under its own name. 0, also when the source cannot be
// read; 1 after printing "could not write" when the copy cannot be made.
int save_extras(const char *folder, const char *file);
// Sizes the owned memory stream to 32768 bytes and builds the cart's
// image with includes flattened into it: the image builder's result.
int save_cart_to_file_as_32k_flattened_block(VoletaCart *cart, KeshStream *stream);
// Shows the console's screen and takes the host's events, so a long export
// keeps the window alive. Nothing in a headless run.
void show_voleta_screen();

// Writes size bytes to path through a temporary file: 0, or 1 when the
// file could not be written.
int export_write_file(const char *path, const void *data, int size);
