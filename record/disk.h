// Cart files and the working cart: the cart slot whose entry 0 is the cart
// that is loaded, run and saved.
#pragma once

#include "record/cart.h"

// One entry of the cart slot.
struct VoletaCartSlot {
    VoletaCart *cart;  // owned; null when empty
};

// Entry 0 holds the loaded cart, the source of reload and the cart that
// cstore saves.
extern VoletaCartSlot pitem[1];
