// Text carts of tests/carts for the audio tests, and the mixer stepped tick
// by tick.
#pragma once

#include "audio/mixer.h"
#include "record/cart.h"

#include <memory>
#include <string>

struct CartDeleter {
    void operator()(VoletaCart *cart) const;
};
using CartPtr = std::unique_ptr<VoletaCart, CartDeleter>;

// The sound sections (__sfx__, __music__) of the text cart tests/carts/name
// in a new record; fails the test when the file does not open.
CartPtr load_test_cart(const std::string &name);
// The same for a text cart at path.
CartPtr load_test_cart_file(const std::string &path);
// A new, empty cart record.
CartPtr empty_cart();

// A fresh mixer whose next block of 183 samples renders a new tick: the
// reset's empty tick is played out first (8 ms on the offline clock).
void fresh_mixer();
// Renders ticks blocks of one tick (183 samples) offline; after
// fresh_mixer each renders and advances exactly one tick of every channel.
void render_ticks(int ticks);
