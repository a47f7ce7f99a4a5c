// The legacy upgrade: carts of old format versions rewritten once, when they
// are installed or compared with the working cart, so that they play and
// run as they did.
#pragma once

#include "record/cart.h"

// The API block put in front of the code of the oldest carts (five lines
// and an empty line, so the cart's code starts on line 7), and its length.
extern const char legacy_api_block[];
extern const int legacy_api_block_length;

// Sets the record's legacy_applied flag and applies the rules of its version:
// music channels swapped and a loud waveform limited (version 4 and older),
// the legacy API block injected (version 4 and older calling the old
// title screen's print), silent slide notes cleared (version 10 and older),
// a warning about "@@" (versions 19-23).
void apply_legacy_changes(VoletaCart *cart);
