// PNG carts (".vt.png"): a 160x205 picture of a cartridge whose pixels also
// carry the whole cart, one byte in the two low bits of each pixel's four
// channels (blue bits 0-1, green 2-3, red 4-5, alpha 6-7), pixels counted
// row by row from the top left. The hidden bytes:
//
//   0x0000-0x7FFF  the 32 KiB cart image (cart/image.h)
//   0x8000         format version, 42
//   0x8001-0x8003  the console's version numbers 0, 2, 6
//   0x8004         platform letter (get_platform_char)
//   0x8005         1
//   0x8006-0x8019  SHA-1 digest of 0x0000-0x7FFF, 20 bytes (all zero: not
//                  checked)
//   0x801A-0x801F  zero
//
// The picture: the cart template (item 145 of the interface pod), the label
// at (16, 24), the first two code lines that start with "--" at (18, 167)
// and (18, 175), and "voleta cartridge" at (18, 187), in the system font.
#pragma once

#include <cstdint>

#include "framework/disk.h"
#include "framework/gfx.h"
#include "record/cart.h"

constexpr int PNG_CART_WIDTH = 160;
constexpr int PNG_CART_HEIGHT = 205;
constexpr int PNG_CART_DATA_SIZE = 32800;
constexpr int PNG_CART_TEMPLATE_ITEM = 145;
constexpr int PNG_CART_LABEL_X = 16;
constexpr int PNG_CART_LABEL_Y = 24;

// Why a PNG cart read gave no record.
enum PngCartStatus : int32_t {
    PNG_CART_LOADED = 0,
    PNG_CART_NOT_PNG = 1,     // not a readable PNG
    PNG_CART_NO_FILE = 2,
    PNG_CART_FUTURE = 3,      // version newer than 42
    PNG_CART_CORRUPTED = 4,   // the digest does not match
    PNG_CART_WRONG_SIZE = 5,  // not 160x205
};

// What a PNG cart read found.
struct PngCartLoad {
    PngCartStatus status;
    int32_t version;        // the version found, with PNG_CART_FUTURE
    int32_t width, height;  // the picture's size, with PNG_CART_WRONG_SIZE
};

// Writes the cart as a PNG cart at path, replacing the file atomically. 0
// when written; 1 when the file could not be written (the old one stays);
// 2 when the image could not be built (code too large or flattening
// failed; "could not compress code" is printed).
int save_voleta_cart_png_ex(VoletaCart *cart, const char *path, int flatten);
// The same without flattening: the form every caller uses.
int save_voleta_cart_png(VoletaCart *cart, const char *path);
int save_voleta_cart_png_flattened(VoletaCart *cart, const char *path);
// The picture that save_voleta_cart_png_ex saves, the data hidden in it,
// with the platform letter given (a build packs the same bytes on every
// machine): 0 with *out a new 160x205 32-bit bitmap; 1 when memory runs
// out; 2 as above (printed as above). *out is null on failure.
int make_png_cart_bitmap(VoletaCart *cart, int flatten, char platform, KeshBitmap **out);

// Reads a PNG cart from the whole content of an open stream, which stays
// open: a new record, or null. load, when given, says why (the PNG's
// header is read first: any size but 160x205 is refused before its pixels
// are decoded). The record has no label. The player itself never calls it.
VoletaCart *load_voleta_cart_png_from_file(KeshStream *s, PngCartLoad *load = nullptr);
// Reads the PNG cart at path, its label taken from the picture.
VoletaCart *load_voleta_cart_png(const char *path, PngCartLoad *load = nullptr);

// The steps after decoding: a record from the 32800 hidden bytes (version
// check, image, digest), or null; load, when given, says why.
VoletaCart *load_voleta_cart_png_data(const uint8_t *data, PngCartLoad *load = nullptr);

// The picture of a cart as the writer draws it before the data goes in: a
// new 160x205 32-bit bitmap; null when memory runs out.
KeshBitmap *draw_png_cart_picture(VoletaCart *cart);
// Draws one code line at (18, y) when it starts with "--": one blank after
// the dashes skipped, then up to 31 characters up to the line's end.
void draw_cart_comment(KeshBitmap *picture, const char *line, int y);
// The picture of the PNG at path when it is 160x205 (its header is read
// first, so no other size is decoded): a new 0xAARRGGBB bitmap, else null.
KeshBitmap *load_png_cart_picture(const char *path);
// The label of a 160x205 32-bit picture (0xAARRGGBB): its 128x128 pixels at
// (16, 24), each the nearest console colour (0-15, 128-143); a new 8-bit
// bitmap, or null for a picture of another size or depth.
KeshBitmap *make_png_cart_label(KeshBitmap *picture);

// 'l', or 'r' in Raspberry Pi builds.
char get_platform_char();
