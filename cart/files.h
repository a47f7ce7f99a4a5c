// Cart files by name: the ".vt" variants of a name, the loader that tries
// every format on one path, and loading the working cart by name.
#pragma once

#include "cart/cart.h"

// Writes the ".vt" variant of a name into out (1024 bytes): a name holding
// ".vt" (any case) stays; otherwise foo.png becomes foo.vt.png, foo.rom
// foo.vt.rom, and any other name gets ".vt" appended.
void inject_vt_extention(const char *name, char *out);
// A new record from the file at path in whatever form it holds; null when
// none reads it (pstate.cart_load_error says why a text cart failed). So
// far text carts only.
VoletaCart *load_voleta_cart_any_format(const char *path);
// Loads a cart by name, trying the path, its ".vt" variant, that with
// ".png" appended and the path with ".png" appended, and installs the
// first that loads as the working cart (prepare_loaded_cart). 0, or 1 when
// none loads or a newer version was found.
int load_working_cart(const char *path);
// A new record whose code is the code file at path, read by its byte-order
// mark (UTF-8, UTF-16 or UTF-32; plain bytes without one), wide characters
// written as "_x" and their bytes in hex, carriage returns dropped, glyph
// escapes turned into glyphs, cut at 65534 characters and ended by a line
// break. Version 0. Null when the file cannot be opened.
VoletaCart *load_voleta_cart_lua(const char *path);
// Writes the cart as a ROM file, the code alone when code_only is set. 0,
// or 1 when it could not be written (so far always 1).
int save_voleta_cart_rom_ex(VoletaCart *cart, const char *path, int code_only);
