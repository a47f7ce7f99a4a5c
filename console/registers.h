// Registers 0x5F00-0x5F7F: palettes, clip, print cursor, camera, fill
// pattern, line state, audio effects, random generator, buttons, sprite
// source and draw target, map placement, bitplane masks, secondary palette.
// Most decode into pstate fields that drawing, printing, input and audio
// read directly; voleta_poke and voleta_peek reach them here.
#pragma once

#include <cstdint>

#include "console/state.h"

// The reset image of 0x5F00-0x5F7F.
extern const uint8_t initial_state[128];

// The field and side effect of a write to register a (0x5F00-0x5F7F) whose
// raw byte the caller has stored already.
void voleta_poke_register(VoletaState *state, int a, int v);
// What a read of register a returns: from its field, else the raw byte.
int voleta_peek_register(const VoletaState *state, int a);
