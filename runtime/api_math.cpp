// Number API: rnd, srand, rounding, sign, extremes, roots, angles and bits.
// All but rnd are fast functions: missing arguments read 0.
#include "runtime/api_bindings.h"

#include "console/run.h"
#include "framework/math.h"
#include "runtime/api_args.h"
#include "runtime/api_draw.h"
#include "vm/math.h"

namespace {

// Reads argument k of n as a raw 16.16 value; a k above n reads 0.
inline Fix16 arg(LuaState *L, int n, int k)
{
    return fast_slot(L, n, k);
}

// The bit, shift and rounding functions give back a cycle per argument.
inline int refund_args(LuaState *L)
{
    // One cycle per argument is taken off the slice counter before the work is done.
    int n = fast_count(L);
    cpu_cycles_slice -= n;
    return n;
}

inline Fix16 min2(Fix16 a, Fix16 b)
{
    return a < b ? a : b;
}

inline Fix16 max2(Fix16 a, Fix16 b)
{
    return a > b ? a : b;
}

}  // namespace

int vt_rnd(LuaState *L)
{
    spend_cpu(4);
    // A table picks an element: r 700 with len 3 gives index 700 / 256 + 1 = 3.
    if (lua_type(L, 1) == LUA_TTABLE) {
        uint32_t len = (uint32_t)lua_rawlen(L, 1);
        uint32_t r = voleta_random(len * 256u);
        lua_rawgeti(L, 1, (int)(r / 256 + 1));
        return 1;
    }
    // A missing bound is 0x10000, which is 1.0 in 16.16.
    uint32_t x = api_given(L, 1) ? (uint32_t)api_number(L, 1) : 0x10000u;
    lua_pushnumber(L, (Fix16)voleta_random(x));
    return 1;
}

int vtf_srand(LuaState *L)
{
    int n = fast_count(L);
    // The seed's top bit is cleared.
    voleta_srand((uint32_t)arg(L, n, 1) & 0x7FFFFFFFu);
    return 0;
}

int vtf_flr(LuaState *L)
{
    int n = refund_args(L);
    // Clearing the fraction rounds toward minus infinity: -1.5 (0xFFFE8000) becomes -2
    // (0xFFFE0000).
    return (Fix16)((uint32_t)arg(L, n, 1) & 0xFFFF0000u);
}

int vtf_ceil(LuaState *L)
{
    int n = refund_args(L);
    // Adding just under 1.0 before clearing rounds up: 1.25 (0x14000) gives 0x23FFF, then 2.0.
    // Whole numbers stay as they are.
    return (Fix16)(((uint32_t)arg(L, n, 1) + 0xFFFFu) & 0xFFFF0000u);
}

int vtf_abs(LuaState *L)
{
    Fix16 x = arg(L, fast_count(L), 1);
    if (x >= 0)
        return x;
    // The lowest value has no positive counterpart, so it gives the highest value.
    return x == INT32_MIN ? 0x7FFFFFFF : -x;
}

int vtf_sgn(LuaState *L)
{
    // Zero counts as positive and gives 1.0.
    return arg(L, fast_count(L), 1) < 0 ? -0x10000 : 0x10000;
}

int vtf_mid(LuaState *L)
{
    int n = fast_count(L);
    Fix16 a = arg(L, n, 1), b = arg(L, n, 2), c = arg(L, n, 3);
    // This gives the middle of three: a 1, b 5, c 3 gives max(1, min(5, 3)) = 3.
    return max2(min2(a, b), min2(max2(a, b), c));
}

int vtf_min(LuaState *L)
{
    int n = fast_count(L);
    return min2(arg(L, n, 1), arg(L, n, 2));
}

int vtf_max(LuaState *L)
{
    int n = fast_count(L);
    return max2(arg(L, n, 1), arg(L, n, 2));
}

int vtf_sqrt(LuaState *L)
{
    // The square root costs 6 cycles on top of the call.
    spend_cpu(6);
    return vt_fsqrt(arg(L, fast_count(L), 1));
}

int vtf_sin(LuaState *L)
{
    return fsin(arg(L, fast_count(L), 1));
}

int vtf_cos(LuaState *L)
{
    return fcos(arg(L, fast_count(L), 1));
}

int vtf_atan2(LuaState *L)
{
    int n = fast_count(L);
    return fatan2(arg(L, n, 1), arg(L, n, 2));
}

int vtf_band(LuaState *L)
{
    int n = refund_args(L);
    return arg(L, n, 1) & arg(L, n, 2);
}

int vtf_bor(LuaState *L)
{
    int n = refund_args(L);
    return arg(L, n, 1) | arg(L, n, 2);
}

int vtf_bxor(LuaState *L)
{
    int n = refund_args(L);
    return arg(L, n, 1) ^ arg(L, n, 2);
}

int vtf_bnot(LuaState *L)
{
    int n = refund_args(L);
    return ~arg(L, n, 1);
}

int vtf_shl(LuaState *L)
{
    int n = refund_args(L);
    return voleta_shl(arg(L, n, 1), arg(L, n, 2));
}

int vtf_shr(LuaState *L)
{
    int n = refund_args(L);
    return voleta_ashr(arg(L, n, 1), arg(L, n, 2));
}

int vtf_lshr(LuaState *L)
{
    int n = refund_args(L);
    return voleta_lshr(arg(L, n, 1), arg(L, n, 2));
}

int vtf_rotl(LuaState *L)
{
    int n = refund_args(L);
    return voleta_rotl(arg(L, n, 1), arg(L, n, 2));
}

int vtf_rotr(LuaState *L)
{
    int n = refund_args(L);
    return voleta_rotr(arg(L, n, 1), arg(L, n, 2));
}
