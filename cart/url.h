// The sharing address: a small cart's compressed code and sprite sheet in
// the query of an address of the web player ("?c=" code, "&g=" sprite
// runs, both in the address alphabet of cart/base64.h), built from a cart
// and read back into the working cart.
#pragma once

#include <string>

struct VoletaCart;

// Addresses this long or longer are not put on the clipboard.
constexpr int CART_URL_MAX_LENGTH = 2040;

// Writes the cart's sharing address into out. 0, or 1 (out empty) when the
// cart's image can't be built.
int build_cart_url(VoletaCart *cart, std::string *out);
// Builds the address and puts it on the clipboard, with the console
// messages: "could not compress code", the clipboard's result or "url is
// too long", and the length.
void save_cart_to_url(VoletaCart *cart);
// Reads the two query values into the working cart: the code (decoded,
// expanded and split into the code tabs) when code_text is not empty, the
// sprite runs (then the shared rows into the map) when sprite_text is not
// empty. Either may be null. Nothing without a working cart.
void load_data_from_url(const char *code_text, const char *sprite_text);
