// SHA-1 over one block of bytes, the context, padding and block routines of
// the reference implementation written out for a single call: whole 64-byte
// blocks are hashed straight from the input, only the tail is copied.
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

// One 512-bit block, read as sixteen big-endian words.
void SHA1ProcessMessageBlock(SHA1Context &ctx, const uint8_t *p)
{
    uint32_t w[80];
    for (int t = 0; t < 16; t++)
        w[t] = uint32_t(p[4 * t]) << 24 | uint32_t(p[4 * t + 1]) << 16 |
               uint32_t(p[4 * t + 2]) << 8 | uint32_t(p[4 * t + 3]);
    for (int t = 16; t < 80; t++)
        w[t] = rotl32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = ctx.h[0], b = ctx.h[1], c = ctx.h[2], d = ctx.h[3], e = ctx.h[4];
    // Four rounds of twenty steps, each its own loop so that no step tests
    // which round it is in.
    auto step = [&](uint32_t f, uint32_t k, uint32_t wt) {
        uint32_t temp = rotl32(a, 5) + f + e + wt + k;
        e = d;
        d = c;
        c = rotl32(b, 30);
        b = a;
        a = temp;
    };
    for (int t = 0; t < 20; t++)
        step((b & c) | (~b & d), 0x5A827999, w[t]);
    for (int t = 20; t < 40; t++)
        step(b ^ c ^ d, 0x6ED9EBA1, w[t]);
    for (int t = 40; t < 60; t++)
        step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[t]);
    for (int t = 60; t < 80; t++)
        step(b ^ c ^ d, 0xCA62C1D6, w[t]);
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
