// SHA-1 over one block of bytes, the context, padding and block routines of
// the reference implementation written out for a single call: whole 64-byte
// blocks are hashed straight from the input, only the tail is copied. The
// steps are unrolled five at a time, which keeps the working variables in
// registers (a PNG cart's check hashes 32 KiB on every load).
#include "framework/sha1.h"

#include <cstdint>
#include <cstring>

namespace {

struct SHA1Context {
    uint32_t h[5];
    uint8_t block[64];
};

uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void SHA1Reset(SHA1Context &c)
{
    c.h[0] = 0x67452301;
    c.h[1] = 0xEFCDAB89;
    c.h[2] = 0x98BADCFE;
    c.h[3] = 0x10325476;
    c.h[4] = 0xC3D2E1F0;
}

uint32_t load_be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// One 512-bit block, read as sixteen big-endian words. The message schedule
// is made as the steps go, in a ring of sixteen words.
void SHA1ProcessMessageBlock(SHA1Context &ctx, const uint8_t *p)
{
    uint32_t w[16];
    for (int t = 0; t < 16; t++)
        w[t] = load_be32(p + 4 * t);
    auto word = [&w](int t) {
        if (t < 16)
            return w[t];
        uint32_t x = w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15];
        return w[t & 15] = rotl32(x, 1);
    };

    uint32_t a = ctx.h[0], b = ctx.h[1], c = ctx.h[2], d = ctx.h[3], e = ctx.h[4];
    // Five steps at a time, the variables' roles turning instead of their
    // values moving: a step adds into the variable that would become e and
    // rotates the one that would become c.
#define SHA1_STEP(a, b, c, d, e, f, k, t)                  \
    do {                                                   \
        e += rotl32(a, 5) + (f) + (k) + word(t);           \
        b = rotl32(b, 30);                                 \
    } while (0)
#define SHA1_FIVE(f, k, t)                                 \
    do {                                                   \
        SHA1_STEP(a, b, c, d, e, f(b, c, d), k, t);        \
        SHA1_STEP(e, a, b, c, d, f(a, b, c), k, t + 1);    \
        SHA1_STEP(d, e, a, b, c, f(e, a, b), k, t + 2);    \
        SHA1_STEP(c, d, e, a, b, f(d, e, a), k, t + 3);    \
        SHA1_STEP(b, c, d, e, a, f(c, d, e), k, t + 4);    \
    } while (0)
    auto choose = [](uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); };
    auto parity = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
    auto majority = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); };
    for (int t = 0; t < 20; t += 5)
        SHA1_FIVE(choose, 0x5A827999u, t);
    for (int t = 20; t < 40; t += 5)
        SHA1_FIVE(parity, 0x6ED9EBA1u, t);
    for (int t = 40; t < 60; t += 5)
        SHA1_FIVE(majority, 0x8F1BBCDCu, t);
    for (int t = 60; t < 80; t += 5)
        SHA1_FIVE(parity, 0xCA62C1D6u, t);
#undef SHA1_FIVE
#undef SHA1_STEP
    ctx.h[0] += a;
    ctx.h[1] += b;
    ctx.h[2] += c;
    ctx.h[3] += d;
    ctx.h[4] += e;
}

// Hashes the whole blocks of the input.
void SHA1Input(SHA1Context &c, const uint8_t *p, uint64_t len)
{
    for (; len >= 64; len -= 64, p += 64)
        SHA1ProcessMessageBlock(c, p);
}

// The tail of fewer than 64 bytes, the 0x80 marker, zeros and the 64-bit
// big-endian bit length; one more block when the length does not fit after
// the marker (tails of 56 bytes or more).
void SHA1PadMessage(SHA1Context &c, const uint8_t *tail, int tail_len, uint64_t total_len)
{
    std::memset(c.block, 0, sizeof c.block);
    if (tail_len > 0)
        std::memcpy(c.block, tail, size_t(tail_len));
    c.block[tail_len] = 0x80;
    if (tail_len >= 56) {
        SHA1ProcessMessageBlock(c, c.block);
        std::memset(c.block, 0, sizeof c.block);
    }
    uint64_t bits = total_len * 8;
    for (int i = 0; i < 8; i++)
        c.block[63 - i] = uint8_t(bits >> (8 * i));
    SHA1ProcessMessageBlock(c, c.block);
}

void SHA1Result(const SHA1Context &c, char *out)
{
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 8; j++)
            *out++ = hex[(c.h[i] >> (28 - 4 * j)) & 15];
    *out = 0;
}

} // namespace

int kesh_sha1(const void *data, int len, char *out)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    uint64_t n = len > 0 ? uint64_t(len) : 0;
    uint64_t whole = n & ~uint64_t(63);
    SHA1Context c;
    SHA1Reset(c);
    SHA1Input(c, p, whole);
    SHA1PadMessage(c, p + whole, int(n - whole), n);
    SHA1Result(c, out);
    return 1;
}
