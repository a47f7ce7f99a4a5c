// The text cart (".vt"): the readable form of a cart, in which carts are
// kept on disk and on the virtual disk, sandbox patches and backups.
//
//   voleta cartridge // https://voleta.example
//   version 42
//   __lua__          the code, glyphs in their escaped text form
//   __gfx__          sprite-sheet rows, a hex digit a pixel
//   __label__        128 rows of label digits (0-f, g-v for 128-143), a blank line
//   __gff__          two rows of 128 sprite flags, two hex digits each
//   __map__          map rows 0-31, two hex digits a tile
//   __sfx__          one line an sfx: mode, speed, loops, then 32 notes of 5 digits
//   __music__        one line a pattern: flags, a blank, four channels; a blank line
//   __change_mask__  one line of the 2144 mask bytes
//   __meta:...       sections kept as they were read
//
// Each section is written only when it differs from the default; the reader
// takes them in any order and upgrades the data of older versions.
#pragma once

#include <cstdint>

#include "framework/disk.h"
#include "record/cart.h"

// Line 1 of every text cart; the reader needs its first 16 characters.
extern const char VOLETA_CART_HEADER[];
// The format version every writer stores.
constexpr int VOLETA_CART_VERSION = 42;

// Why a text cart read gave no record.
enum TextCartStatus : int32_t {
    TEXT_CART_NO_ERROR = 0,       // read; or an empty stream, or none opened
    TEXT_CART_FUTURE = 1,         // a version newer than 42
    TEXT_CART_CODE_TOO_LONG = 2,  // code of 65536 characters or more
    TEXT_CART_NO_HEADER = 3,      // the header line is missing
};

// What a text cart read found.
struct TextCartLoad {
    TextCartStatus status;
    int32_t version;  // the version found, with TEXT_CART_FUTURE
};

// Reads a text cart from the stream's position. With header_optional 0 the
// two header lines are required; with 1 a first line without the header
// text is content and the version is 42. Null when the stream is empty, the
// header is missing, the version is newer than 42 without the accept_future
// setting, or the code passes 65536 characters; load, when given, says
// which. Older versions are upgraded as they are read.
VoletaCart *kesh_load_voleta_cart_from_file(KeshStream *s, int header_optional,
                                            TextCartLoad *load = nullptr);
// Reads the file (or virtual-disk file) at path, header required; null when
// it cannot be opened (load then says nothing) or read.
VoletaCart *kesh_load_voleta_cart(const char *path, TextCartLoad *load = nullptr);
// Writes the cart as text, without the two header lines when no_header is
// set. 0, or 1 when a write failed (or the cart is null).
int kesh_save_voleta_cart_to_file(VoletaCart *cart, KeshStream *s, int no_header);
// Writes the cart to path through an atomic write: 0, or 1 when it could not
// be written (the old file is then untouched).
int kesh_save_voleta_cart(VoletaCart *cart, const char *path);

// Guesses the version of code from a file without a version line: 9 when it
// holds "[[" not right after "-", 10 when some printh is not followed by "("
// or passes more than one argument, else 8 (also for null or empty code).
// The player itself never calls it.
int kesh_determine_cart_version(const char *code);
