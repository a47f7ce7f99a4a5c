// Drawing API helpers shared by its files (runtime/api_draw*.cpp).
#pragma once

#include <cstdint>

#include "console/mem.h"
#include "console/registers.h"
#include "console/state.h"
#include "vm/lobject.h"
#include "vm/lstate.h"

// The area of the rectangle (x, y, w, h) (a negative width or height made
// positive) inside the draw target's clip; 0 when nothing is left.
int count_pixels(int x, int y, int w, int h);

// One console byte written through the register path (raw byte, field and
// side effect).
inline void draw_reg(int address, int value)
{
    voleta_poke(&pstate, pstate.ram_cart, address, value);
}

// A coordinate minus the camera, kept in 16 bits.
inline int screen_x(int x)
{
    return (int16_t)(x - pstate.camera_x);
}
inline int screen_y(int y)
{
    return (int16_t)(y - pstate.camera_y);
}

// Argument k of n of the running fast function, read from its slot: a
// number raw, anything else converted.
inline Fix16 fast_slot(LuaState *L, int n, int k)
{
    if (k > n)
        return 0;
    const LuaValue *v = L->top - (n - k + 1);
    return ttisnumber(v) ? nvalue(v) : lua_tonumber_from_tvalue(v);
}

// The pen and fill-pattern raw bytes after the colour rule changed their
// fields.
inline void sync_colour_bytes()
{
    pstate.ram[REG_PEN] = (uint8_t)pstate.pen;
    pstate.ram[REG_FILL_PATTERN] = (uint8_t)pstate.fill_pattern;
    pstate.ram[REG_FILL_PATTERN + 1] = (uint8_t)(pstate.fill_pattern >> 8);
    pstate.ram[REG_FILL_PATTERN + 2] = (uint8_t)(pstate.fill_pattern >> 16);
}

// The colour argument i of an ordinary binding (getp_col), its raw bytes
// kept in step.
int draw_colour(LuaState *L, int i, int map);
