// The fixed-point operator library and the console random generator.
#include "vm/math.h"

#include "framework/math.h"
#include "vm/host.h"

// The generator starts from these words until voleta_srand or set_rand_seed replaces them.
uint32_t vt_m_high = 0xDEADBEEFu;
uint32_t vt_m_low = 0x01234567u;
uint32_t zxc0 = 0;
uint32_t zxc3 = 0;

static constexpr Fix16 FIX_ONE = 0x10000;
static constexpr Fix16 FIX_MAX = 0x7FFFFFFF;
static constexpr Fix16 FIX_NEG_MAX = -0x7FFFFFFF;   // raw 0x80000001

// Keeps the low 32 bits of a 64-bit result, wrapping on overflow.
static Fix16 wrap(int64_t v) { return (Fix16)(uint32_t)(uint64_t)v; }

// The 64-bit divide shared by every variant: b != 0.
static Fix16 div64(Fix16 a, Fix16 b)
{
    // Scaling a by 65536 first keeps the quotient in 16.16: 1.0 / 0.5 is 0x10000 * 65536 / 0x8000
    // = 0x20000, which is 2.0.
    int64_t q = (int64_t)a * 65536 / b;
    if (q < FIX_NEG_MAX) return FIX_NEG_MAX;
    if (q > FIX_MAX) return FIX_MAX;
    return (Fix16)q;
}

Fix16 vt_fdiv(Fix16 a, Fix16 b)
{
    if (b == 0) return a >= 0 ? FIX_MAX : FIX_NEG_MAX;
    // A positive whole divisor divides the raw pattern directly: 3.0 / 2.0 is 0x30000 / 2 =
    // 0x18000, which is 1.5.
    if ((b & 0xFFFF) == 0 && b > 0) return a / (b >> 16);
    return div64(a, b);
}

Fix16 vt_fdiv_0_1_12(Fix16 a, Fix16 b)
{
    if (b == 0) return a >= 0 ? FIX_MAX : FIX_NEG_MAX;
    return div64(a, b);
}

Fix16 vt_fdiv_experimental(Fix16 a, Fix16 b)
{
    if ((b & 0xFFFF) == 0 && b != 0) {
        zxc0++;
        // In 64 bits, so -32768 / -1 saturates instead of faulting.
        int64_t q = (int64_t)a / (b >> 16);
        return q > FIX_MAX ? FIX_MAX : (Fix16)q;
    }
    zxc3++;
    return vt_fdiv_0_1_12(a, b);
}

Fix16 vt_fmod(Fix16 a, Fix16 b)
{
    if (b == 0) return 0;
    // m is |b| as unsigned, so b = INT32_MIN needs no signed negation.
    uint32_t m = b < 0 ? 0u - (uint32_t)b : (uint32_t)b;
    if (a == INT32_MIN) a = (Fix16)((uint32_t)a + m);   // same remainder
    if (a >= 0) return (Fix16)((uint32_t)a % m);
    // For negative a, the result is m minus |a| mod m: -1.0 mod 3.0 is 0x30000 - 0x10000, which is
    // 2.0. The final % m maps an exact multiple to 0.
    return (Fix16)((m - (0u - (uint32_t)a) % m) % m);
}

// floor(sqrt(x)) by the bit-by-bit method.
static uint64_t isqrt64(uint64_t x)
{
    // bit starts at the highest power of four not above x, and each step settles one bit of the
    // root.
    uint64_t bit = 1ull << 60, r = 0;
    while (bit > x) bit >>= 2;
    while (bit) {
        if (x >= r + bit) {
            x -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

Fix16 vt_fsqrt(Fix16 a)
{
    if (a < 0) return 0;
    vm_host.spend_cpu(8);
    // Shifting left by 16 before the integer root keeps the result in 16.16: 4.0 is 0x40000,
    // shifted to 0x400000000, whose root is 0x20000, which is 2.0.
    return (Fix16)isqrt64((uint64_t)a << 16);
}

Fix16 vt_fpow(Fix16 a, Fix16 b)
{
    if (b == 0) return FIX_ONE;
    if (b < 0) {
        // A negative exponent becomes a positive one on the reciprocal base.
        a = vt_fdiv(FIX_ONE, a);
        b = (Fix16)(0u - (uint32_t)b);   // -32768 stays -32768: no bits taken
    }
    Fix16 result = FIX_ONE;
    if (b > 0) {
        Fix16 g = a;
        for (int n = b >> 16; n; n >>= 1) {
            if (n & 1) result = vt_fmul(result, g);
            g = vt_fmul(g, g);
        }
        // Fraction bits from the top: each takes a square root of the base.
        Fix16 base = a;
        // For 4.0 to the power 0.5, there is no whole part. Fraction bit 0x8000 takes base to 2.0
        // and result to 2.0, then the bit shifts out.
        for (uint32_t f = (uint32_t)b & 0xFFFF; f & 0xFFFF; f <<= 1) {
            bool bit = f & 0x8000;
            if (base < 0) {
                // A negative base with a fractional exponent gives 0.
                base = 0;
                if (bit) {
                    result = 0;
                    continue;
                }
                f <<= 1;
                bit = f & 0x8000;
                vm_host.spend_cpu(8);
            } else {
                base = (Fix16)isqrt64((uint64_t)base << 16);
                vm_host.spend_cpu(8);
            }
            if (bit) result = wrap(((int64_t)base * result) >> 16);
        }
    }
    vm_host.spend_cpu(8);
    return result;
}

Fix16 vt_fpow_0110(Fix16 a, Fix16 b)
{
    int n = b >> 16;
    if (n == 0) return FIX_ONE;
    if (n < 0) return 0;
    // Only the integer part of b counts, and at most 256 factors are multiplied, charging 2 per
    // multiply.
    int count = n < 256 ? n : 256;
    Fix16 result = a;
    for (int i = 1; i < count; i++) result = vt_fmul(result, a);
    vm_host.spend_cpu(2 * count - 2);
    return result;
}

Fix16 fsqrt_Bakhsali(Fix16 a)
{
    if (a <= 0) return 0;
    if (a > 0x7FF8FFFF) return 181 << 16;
    // Inputs under 1.0 are inverted, rooted and inverted back, so the whole-root search starts
    // from 1.
    bool invert = a < FIX_ONE;
    if (invert) a = vt_fdiv(FIX_ONE, a);
    int s = 1;
    while (s < 180 && (int64_t)(s + 1) * (s + 1) * 65536 <= a) s++;
    // One refining step from the whole root s: for 2.0, s = 1, p = 0.5 and t = 1.5, so the result
    // is 1.5 - 0.25 / 3.0, about 1.4167.
    Fix16 d = a - (s * s << 16);
    Fix16 p = vt_fdiv(d, 2 * s << 16);
    Fix16 t = (s << 16) + p;
    Fix16 result = t - vt_fdiv(vt_fmul(p, p), 2 * t);
    if (invert) result = vt_fdiv(FIX_ONE, result);
    vm_host.spend_cpu(8);
    return result;
}

Fix16 fatan2(Fix16 a, Fix16 b) { return ftan2(a, b); }

Fix16 voleta_shl(Fix16 value, Fix16 count)
{
    int n = count >> 16;
    uint32_t v = (uint32_t)value;
    // A count of 32 or more, or below -31, gives 0; a negative count shifts right instead.
    if (n >= 32 || n < -31) return 0;
    return (Fix16)(n >= 0 ? v << n : v >> -n);
}

Fix16 voleta_ashr(Fix16 value, Fix16 count)
{
    int n = count >> 16;
    // A count of 32 or more fills with the sign bit, giving a raw 0 or -1.
    if (n >= 32) return value >> 31;
    if (n < -31) return 0;
    return n >= 0 ? value >> n : (Fix16)((uint32_t)value << -n);
}

Fix16 voleta_lshr(Fix16 value, Fix16 count)
{
    int n = count >> 16;
    uint32_t v = (uint32_t)value;
    if (n >= 32 || n < -31) return 0;
    return (Fix16)(n >= 0 ? v >> n : v << -n);
}

static uint32_t rotl32(uint32_t v, unsigned n)
{
    // n is taken mod 32, and 0 is handled on its own because shifting by 32 is undefined in C++.
    n &= 31;
    return n ? (v << n) | (v >> (32 - n)) : v;
}

Fix16 voleta_rotl(Fix16 value, Fix16 count)
{
    return (Fix16)rotl32((uint32_t)value, (unsigned)(count >> 16));
}

Fix16 voleta_rotr(Fix16 value, Fix16 count)
{
    // Rotating left by -n, reduced mod 32 in rotl32, is rotating right by n.
    return (Fix16)rotl32((uint32_t)value, 0u - (unsigned)(count >> 16));
}

// ---- Random generator ------------------------------------------------------

void voleta_rand()
{
    // high becomes its half-swapped value plus low, then low adds the new high.
    vt_m_high = rotl32(vt_m_high, 16) + vt_m_low;
    vt_m_low += vt_m_high;
}

uint32_t voleta_random(uint32_t n)
{
    if (n == 0) return 0;
    voleta_rand();
    return vt_m_high % n;
}

void voleta_srand(uint32_t seed)
{
    if (seed != 0) {
        vt_m_high = seed ^ 0xBEAD29BAu;
        vt_m_low = seed;
    } else {
        vt_m_high = 0x60009755u;
        vt_m_low = 0xDEADBEEFu;
    }
    // 32 steps spread the seed through both words before first use.
    for (int i = 0; i < 32; i++) voleta_rand();
    vm_host.spend_cpu(8);
}

uint32_t get_rand_seed(int index)
{
    return index == 0 ? vt_m_high : index == 1 ? vt_m_low : 0;
}

void set_rand_seed(int index, uint32_t value)
{
    if (index == 0) vt_m_high = value;
    else if (index == 1) vt_m_low = value;
}
