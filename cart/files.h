// Cart files by name: the ".vt" variants of a name, ROM files (the bare
// 32 KiB image, or its code area's content alone), code files, the loader
// that tries every format on one path, and loading the working cart by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cart/png.h"
#include "cart/text.h"
#include "record/cart.h"

// What the readers of load_voleta_cart_any_format found: the PNG read,
// which every file gets first, and the text read, which a file the PNG
// reader refused gets next (all zero when it was not tried or could not
// open the file).
struct CartLoadResult {
    PngCartLoad png;
    TextCartLoad text;
};

// Writes the ".vt" variant of a name into out (1024 bytes): a name holding
// ".vt" (any case) stays; otherwise foo.png becomes foo.vt.png, foo.rom
// foo.vt.rom, and any other name gets ".vt" appended.
void inject_vt_extention(const char *name, char *out);
// A new record from the file at path in whatever form it holds, trying a
// PNG cart (with its label), a text cart, a ROM (a name holding ".rom") and
// a code file (a name holding ".lua"); null when none reads it (result,
// when given, says why).
VoletaCart *load_voleta_cart_any_format(const char *path, CartLoadResult *result = nullptr);
// Loads a cart by name, trying the path, its ".vt" variant, that with
// ".png" appended and the path with ".png" appended, and installs the
// first that loads as the working cart (prepare_loaded_cart). 0, or 1 when
// none loads, a newer version was found or a cart's code is too long (that
// one logged with its reason). result, when given, holds what the readers
// found in the last name tried (all zero when none was). An empty path, or
// one in KESH_NOWHERE (it could not be built), tries no name.
int load_working_cart(const char *path, CartLoadResult *result = nullptr);
// Whether a load found a cart of a newer version, PNG or text.
bool cart_load_found_newer(const CartLoadResult &result);
// "code size > 64k" when the load found a cart whose code is longer than
// 65535 characters; null otherwise.
const char *cart_code_size_error(const CartLoadResult &result);
// Called with every name load_working_cart tries, when set (tests).
extern void (*load_working_cart_observer)(const char *name);
// Why load_voleta_cart_any_format(path) just gave null, from the file and
// what its readers found: "no such file", "is a folder", "empty file", "not
// a cart (no header)", "not a PNG cart (picture is WxH, not 160x205)",
// "made by a newer version (N)", "damaged (digest differs)", "code size >
// 64k"... Written into out (128 bytes).
void describe_cart_load_failure(const char *path, const CartLoadResult &result, char *out);
// Why the last load_working_cart failed: the reason of the first name it
// tried that names a file, else "no such file".
const char *load_working_cart_failure();
// A new record whose code is the code file at path, read by its byte-order
// mark (UTF-8, UTF-16 or UTF-32; plain bytes without one), wide characters
// written as "_x" and their bytes in hex, carriage returns dropped, glyph
// escapes turned into glyphs, cut at 65534 characters and ended by a line
// break. Version 0. Null when the file cannot be opened.
VoletaCart *load_voleta_cart_lua(const char *path);
// The same for the first 0x1FFFF of size bytes in memory.
VoletaCart *load_voleta_cart_lua_bytes(const uint8_t *bytes, size_t size);
// Writes the cart's flattened 32 KiB image as a ROM file, replacing it
// atomically, or with code_only its code area's content alone; a path
// holding "@clip" puts that content on the clipboard as a hex dump instead.
// 0, or 1 when the image could not be built ("could not compress code") or
// the file written.
int save_voleta_cart_rom_ex(VoletaCart *cart, const char *path, int code_only);
int save_voleta_cart_rom(VoletaCart *cart, const char *path);
// A new record, version 42, from a ROM file: its first 32768 bytes, a
// shorter file padded with zeros, one of at most 0x3D00 bytes taken as the
// code area alone. Null when the file cannot be read.
VoletaCart *load_voleta_cart_rom(const char *path);
// The same from size bytes in memory.
VoletaCart *load_voleta_cart_rom_bytes(const uint8_t *bytes, int size);
