// Registers 0x5F00-0x5F7F: palettes, clip, print cursor, camera, fill
// pattern, line state, audio effects, random generator, buttons, sprite
// source and draw target, map placement, bitplane masks, secondary palette.
// Most decode into pstate fields that drawing, printing, input and audio
// read directly; voleta_poke and voleta_peek reach them here.
#pragma once

#include <cstdint>

#include "console/state.h"

// Register addresses. A name with a count covers that many bytes from it;
// the camera and the line end are a low byte, then a signed high byte.
constexpr int REG_DRAW_PAL = 0x5F00;       // 16: bits 0-3 the colour drawn, bit 4 transparent
constexpr int REG_SCREEN_PAL = 0x5F10;     // 16: bit 7 picks the extended colours
constexpr int REG_CLIP = 0x5F20;           // 4: x0, y0, x1, y1
constexpr int REG_PRINT_HOME_X = 0x5F24;
constexpr int REG_PEN = 0x5F25;
constexpr int REG_CURSOR_X = 0x5F26;
constexpr int REG_CURSOR_Y = 0x5F27;
constexpr int REG_CAMERA_X = 0x5F28;       // 2
constexpr int REG_CAMERA_Y = 0x5F2A;       // 2
constexpr int REG_SCREEN_MODE = 0x5F2C;
constexpr int REG_DEVKIT = 0x5F2D;         // DEVKIT_ bits
constexpr int REG_STOP_KEEPS = 0x5F2E;     // STOP_KEEPS_ bits: what a stopped program keeps
constexpr int REG_AUDIO_HOLD = 0x5F2F;     // 1 hold while running, 2 play on in the pause menu
constexpr int REG_PAUSE_PRESS = 0x5F30;    // 1: the cart keeps the next pause press
constexpr int REG_FILL_PATTERN = 0x5F31;   // 3: pattern low, pattern high, flags
constexpr int REG_COLOUR_ARG_MODE = 0x5F34;
constexpr int REG_LINE_PENDING = 0x5F35;   // bit 0: no line end yet
constexpr int REG_FEATURES = 0x5F36;       // FEATURE_ bits
constexpr int REG_KEPT_ON_RESET = 0x5F37;  // the one register a run's reset keeps
constexpr int REG_TLINE_MASK_X = 0x5F38;   // tline's map wrap and offset
constexpr int REG_TLINE_MASK_Y = 0x5F39;
constexpr int REG_TLINE_OFFSET_X = 0x5F3A;
constexpr int REG_TLINE_OFFSET_Y = 0x5F3B;
constexpr int REG_LINE_END_X = 0x5F3C;     // 2
constexpr int REG_LINE_END_Y = 0x5F3E;     // 2
constexpr int REG_AUDIO_EFFECTS = 0x5F40;  // 4, as the mixer reads them
constexpr int REG_RAND_SEED = 0x5F44;      // 8: two little-endian words
constexpr int REG_BUTTONS = 0x5F4C;        // 8: one byte a player, bit b button b
constexpr int REG_SPRITE_SOURCE = 0x5F54;  // display.h
constexpr int REG_DRAW_TARGET = 0x5F55;
constexpr int REG_MAP_PAGE = 0x5F56;       // map.h
constexpr int REG_MAP_WIDTH = 0x5F57;
constexpr int REG_PRINT_ATTRS = 0x5F58;    // print.h
constexpr int REG_PRINT_SIZE = 0x5F59;     // char width, height
constexpr int REG_PRINT_WIDE = 0x5F5A;     // wide char width, tab stop
constexpr int REG_PRINT_OFFSET = 0x5F5B;   // x, y offset
constexpr int REG_BUTTON_DELAY = 0x5F5C;   // frames before the first repeat; 255 none
constexpr int REG_BUTTON_REPEAT = 0x5F5D;  // frames between repeats
constexpr int REG_BITPLANES = 0x5F5E;      // write mask low nibble, read mask high
constexpr int REG_SCREEN_PAL_MODE = 0x5F5F;  // how the secondary palette applies
constexpr int REG_SECOND_PAL = 0x5F60;     // 16
constexpr int REG_ROW_SELECT = 0x5F70;     // 16: a bit a screen row, for mode 16
constexpr int REG_END = 0x5F80;           // one past the last register

// With FEATURE_OUT_OF_RANGE, sget, mget and pget outside their area return
// these instead of 0 (and print ignores 0x5F59-0x5F5B).
constexpr int REG_SGET_DEFAULT = REG_PRINT_SIZE;
constexpr int REG_MGET_DEFAULT = REG_PRINT_WIDE;
constexpr int REG_PGET_DEFAULT = REG_PRINT_OFFSET;

// Bits of REG_FEATURES.
constexpr int FEATURE_DISPLAYS = 0x01;       // the further displays are shown
constexpr int FEATURE_CIRCLE_HALF = 0x02;    // a half radius widens circles by one
constexpr int FEATURE_NO_NEWLINE = 0x04;     // print leaves the cursor after the text
constexpr int FEATURE_MAP_CELL_0 = 0x08;     // map and tline draw cell 0
constexpr int FEATURE_OUT_OF_RANGE = 0x10;   // the defaults above; print keeps its sizes
constexpr int FEATURE_PCM_HOLD = 0x20;       // the PCM stream holds each sample, no smoothing
constexpr int FEATURE_SCREEN_STILL = 0x40;   // the text screen never scrolls while a cart runs
constexpr int FEATURE_PRINT_WRAP = 0x80;     // print wraps at the right margin

// Bits of REG_DEVKIT.
constexpr int DEVKIT_ON = 0x01;       // mouse and keyboard for the cart
constexpr int DEVKIT_BUTTONS = 0x02;  // with DEVKIT_ON: mouse buttons as player 0's O, X, pause
constexpr int DEVKIT_LOCKED = 0x04;   // the pointer is locked: stat reads its motion

// Bits of REG_STOP_KEEPS: state that stays when a program stops.
constexpr int STOP_KEEPS_SCREEN_PAL = 0x01;
constexpr int STOP_KEEPS_PAL_MODE = 0x02;
constexpr int STOP_KEEPS_AUDIO_EFFECTS = 0x04;
constexpr int STOP_KEEPS_BITPLANES = 0x08;
constexpr int STOP_KEEPS_PRINT_ATTRS = 0x10;
constexpr int STOP_KEEPS_FILL_PATTERN = 0x20;
constexpr int STOP_KEEPS_PEN = 0x40;
constexpr int STOP_KEEPS_TARGETS = 0x80;  // sprite source and draw target

// The reset image of 0x5F00-0x5F7F.
extern const uint8_t initial_state[128];

// The field and side effect of a write to register a (0x5F00-0x5F7F) whose
// raw byte the caller has stored already.
void voleta_poke_register(VoletaState *state, int a, int v);
// What a read of register a returns: from its field, else the raw byte.
int voleta_peek_register(const VoletaState *state, int a);
