// Cart files and the working cart: the cart slot whose entry 0 is the cart
// that is loaded, run and saved.
#pragma once

#include "cart/cart.h"

// One entry of the cart slot.
struct VoletaCartSlot {
    VoletaCart *cart;  // owned; null when empty
};

// Entry 0 holds the loaded cart, the source of reload and the cart that
// cstore saves.
extern VoletaCartSlot pitem[1];

// Writes the cart as a PNG cart. 0 on success; non-zero when the file cannot
// be written (until the PNG format exists: always 1).
int save_voleta_cart_png(VoletaCart *cart, const char *path);
