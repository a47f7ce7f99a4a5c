// The working cart: the loaded cart that runs and is saved (held in the
// cart slot, cart/disk.h), and the hashes that identify carts.
#pragma once

#include "cart/cart.h"

// Writes the cart hash, 40 lower-case hex digits and a NUL, into out (41
// bytes): the SHA-1 of the cart's 32 KiB image built with its code replaced
// by the code's own SHA-1 hex text. Label, version, change mask and meta
// sections do not count. Forty '0' for a null cart.
void hash_cart(VoletaCart *cart, char *out);
