// Argument conventions of the cart API's bindings, the colour argument and
// the runtime error.
#include "runtime/api_args.h"

#include "console/state.h"
#include "vm/lobject.h"
#include "vm/lstate.h"

const char *api_text(LuaState *L, int i, size_t *len)
{
    // Cleared first so a caller sees length 0 whenever null is returned.
    if (len)
        *len = 0;
    int t = lua_type(L, i);
    if (t != LUA_TSTRING && t != LUA_TNUMBER)
        return nullptr;
    return lua_tolstring(L, i, len);
}

int fast_count(LuaState *L)
{
    return L->nargs;
}

Fix16 fast_arg(LuaState *L, int k)
{
    int n = L->nargs;
    if (k < 1 || k > n)
        return 0;
    // The n arguments are the top n slots, first deepest: with n = 3, argument 1 is at top - 3 and
    // argument 3 at top - 1.
    const LuaValue *v = L->top - (n - k + 1);
    return ttisnumber(v) ? nvalue(v) : lua_tonumber_from_tvalue(v);
}

int voleta_map_colour(int colour)
{
    // Each nibble goes through the draw palette, dropping its transparency bit 0x10.
    int low = pstate.draw_pal[colour & 15] & 15;
    int high = pstate.draw_pal[(colour >> 4) & 15] & 15;
    if (pstate.fill_pattern & 0x40000)
        return pstate.second_pal[low] & 0xFF;
    return low | high << 4;
}

int voleta_colour_argument(Fix16 v, int map)
{
    int whole = v >> 16;
    int colour = whole & 0xFF;
    // The pen takes the colour byte before any mapping, whatever the mode bits.
    pstate.pen = colour;
    if (whole & 0x1000) {
        if (pstate.colour_arg_mode & 1) {
            // The fraction is the 16-bit pattern, and integer bits 0x100-0x400 become flags
            // 0x10000-0x40000: integer 0x1108 with fraction 0x5A5A gives colour 0x08 and pattern
            // 0x15A5A.
            int pattern = v & 0xFFFF;
            if (whole & 0x100)
                pattern |= 0x10000;
            if (whole & 0x200)
                pattern |= 0x20000;
            if (whole & 0x400)
                pattern |= 0x40000;
            pstate.fill_pattern = pattern;
        }
        if (pstate.colour_arg_mode & 2)
            pstate.inverse_fill = whole & 0x800;
    }
    return map ? voleta_map_colour(colour) : colour;
}

int getp_col(LuaState *L, int i, int map)
{
    if (api_given(L, i))
        return voleta_colour_argument(api_number(L, i), map);
    // With the argument missing, the pen is used and left unchanged.
    int colour = pstate.pen & 0xFF;
    return map ? voleta_map_colour(colour) : colour;
}

int voleta_runtime_error(LuaState *L, const char *message)
{
    if (pstate.reset_glitch > 0)
        return 0;
    lua_pushstring(L, message);
    lua_error(L);
    return 0;
}
