// The 32 KiB cart image: the compact form of a cart that data-file carts,
// ROM and PNG carts and the sharing address carry, and that the cart hash
// digests.
//
//   0x0000-0x42FF  cart memory, byte for byte as console memory maps the record
//   0x4300-0x7FFF  the code: a pxa stream, a legacy stream or plain text;
//                  unused bytes 0
#pragma once

#include <cstdint>

#include "record/cart.h"

constexpr int CART_IMAGE_SIZE = 0x8000;
constexpr int CART_IMAGE_CODE = 0x4300;       // offset of the code area
constexpr int CART_IMAGE_CODE_SIZE = 0x3D00;  // its size

// The length of the code area's content written by the last image build:
// the stream's, or the text's when it was kept as text. Set also when it
// was too long to fit.
extern int32_t last_save_voleta_cart_32k_ex_comp_len;

// Builds the image of the cart into CART_IMAGE_SIZE bytes, the code through
// include flattening when flatten is set. 0 on success; 1 when the code
// does not fit the code area (which stays zero); 2 when flattening fails
// (the code area stays zero, last_save_voleta_cart_32k_ex_comp_len is left).
int save_voleta_cart_32k_ex(VoletaCart *cart, uint8_t *image, int flatten);
inline int save_voleta_cart_32k(VoletaCart *cart, uint8_t *image)
{
    return save_voleta_cart_32k_ex(cart, image, 0);
}
inline int save_voleta_cart_32k_flattened(VoletaCart *cart, uint8_t *image)
{
    return save_voleta_cart_32k_ex(cart, image, 1);
}

// Fills an existing record from an image: cart memory through the cart
// form of voleta_poke, the code expanded into a zeroed code buffer. Leaves
// the version alone. Never fails: a damaged code area gives what it gives.
void load_voleta_cart_32k(VoletaCart *cart, const uint8_t *image);

// A new record, version 42, from a JavaScript file holding the image as the
// decimal numbers after "_cartdat=[". Null when the file can't be read, has
// no "_cartdat=[" or memory runs out. The player itself never calls it.
VoletaCart *load_voleta_cart_js(const char *path);
// A new record, version 0 and no code, from a text file holding cart memory
// as two hex digits a byte. Null when the file can't be opened or memory
// runs out. The player itself never calls it.
VoletaCart *load_voleta_cart_hex(const char *path);
