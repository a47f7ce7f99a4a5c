/*
 * Checks kesh_sha1, which writes a 40-character lowercase hex digest and a terminator into out and
 * returns 1. The inputs are the standard's messages, the empty message, lengths of 55, 56 and 64
 * bytes that move the padding and length fields across a block boundary, a buffer of more than 3
 * MiB hashed in a single call, and a null pointer with zero length.
 */
#include "framework/sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string repeat(const std::string &s, int times)
{
    std::string r;
    for (int i = 0; i < times; i++)
        r += s;
    return r;
}

// Bytes 0xFF, 0xFE, ...: high bytes catch sign mistakes in the word packing.
std::string descending(int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += char(255 - i);
    return r;
}

// out is pre-filled with '?' and read with strnlen capped at 41, so a missing terminator yields 41
// characters and fails the comparison.
std::string digest(const std::string &s)
{
    char out[41];
    std::memset(out, '?', sizeof out);
    EXPECT_EQ(kesh_sha1(s.data(), int(s.size()), out), 1);
    return std::string(out, strnlen(out, sizeof out));
}

struct Sha1Case {
    const char *name;
    std::string input;
    const char *expected;
};

// Expected digests from the standard's test messages and from sha1sum.
TEST(Sha1, KnownDigests)
{
    // With 55 bytes, the 0x80 marker and the 8-byte length fill exactly one 64-byte block; with 56
    // bytes the length no longer fits, so a second block is needed.
    const Sha1Case cases[] = {
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"two-block message", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"640 digits", repeat("01234567", 80), "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"55 bytes, length fits the block", descending(55), "e962a1df8865fc278da9f666626c1585af553555"},
        {"56 bytes, length needs a block", descending(56), "5f6a9a07baa9a3493f1c505422c45edf5fdff20c"},
        {"64 bytes, padding alone", descending(64), "431c6c41e91faaced48ffe45f66dbdbff4cd1f22"},
    };
    for (const Sha1Case &c : cases)
        EXPECT_EQ(digest(c.input), c.expected) << c.name;
}

TEST(Sha1, MultiMegabyteBufferInOneCall)
{
    // The size is not a multiple of 64, and the byte pattern varies along the whole buffer.
    std::string big(3 * 1024 * 1024 + 5, 0);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char(((i * 131) ^ (i >> 9)) & 255);
    EXPECT_EQ(digest(big), "e4da4eef8602f147ce373b760ffbaeba883f73a8");
}

TEST(Sha1, EmptyInputNeedsNoData)
{
    char out[41];
    // The return value is not checked here; only the digest written for zero bytes is.
    kesh_sha1(nullptr, 0, out);
    EXPECT_STREQ(out, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

} // namespace
