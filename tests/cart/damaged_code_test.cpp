// Damaged and cut-off code areas. Sources and outputs are exactly as long as
// given, so the sanitizer build catches any read or write outside them.
#include "cart/compress.h"
#include "tests/cart/code_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Form = PxaStreamBuilder::CopyForm;

// Runs the build steps on a fresh builder and returns the finished stream. text_length goes to
// finish, and the cases pass the length the steps would decode to: "ab", a near copy of 3 and "c"
// give 6.
std::vector<uint8_t> pxa(const std::function<void(PxaStreamBuilder &)> &build, int text_length)
{
    PxaStreamBuilder b;
    build(b);
    return b.finish(text_length);
}

// Copies the characters without a terminating zero, so a string built with an explicit length
// keeps an embedded zero, as "abc\0def" does.
std::vector<uint8_t> text_bytes(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Sets the header's stream length field.
std::vector<uint8_t> with_stream_length(std::vector<uint8_t> s, int length)
{
    // Big-endian, high byte first: 10 stores 0x00 at byte 6 and 0x0A at byte 7. With 10 in place
    // of the real length of the "abc" stream, only "a" is expected.
    s[6] = uint8_t(length >> 8), s[7] = uint8_t(length);
    return s;
}

// One damaged source: capacity is the size of the output buffer, and expected is the output read
// up to its first zero byte.
struct DamagedCase {
    const char *name;
    std::vector<uint8_t> source;
    int capacity;
    std::string expected;
};

TEST(DamagedCode, DecodingStaysInsideItsBuffers)
{
    const std::vector<uint8_t> hello =
        pxa([](auto &b) { b.literal("hello"); }, 5);
    // Bytes 4 to 7 of the finished stream hold its length fields; setting all four to 0xFF claims
    // far more than the stream holds, yet decoding must still give "hello".
    std::vector<uint8_t> hello_overstated = hello;
    for (int i = 4; i < 8; i++)
        hello_overstated[i] = 0xFF;
    const std::string full_area(0x3D00, 'k');

    // Each expected text leaves the last byte of the capacity for the terminating zero: a near
    // copy of 100 with capacity 8 gives seven 'a's, "abcdef" with capacity 4 gives "abc", and
    // plain "abcdefgh" with capacity 5 gives "abcd". A copy reaching before the start of the text
    // ends decoding with what was written so far.
    const DamagedCase cases[] = {
        {"pxa header alone", {0, 'p', 'x', 'a'}, 64, ""},
        {"pxa header with lengths and no bits", {0, 'p', 'x', 'a', 0x10, 0, 0xFF, 0xFF}, 64, ""},
        {"length fields larger than the data", hello_overstated, 64, "hello"},
        {"stream length field cuts a literal",
         with_stream_length(pxa([](auto &b) { b.literal("abc"); }, 3), 10), 64, "a"},
        {"copy from before the text",
         pxa([](auto &b) { b.literal("ab"); b.copy(Form::NEAR, 3, 3); b.literal("c"); }, 6), 64, "ab"},
        {"far copy of 32768 back in a short text",
         pxa([](auto &b) { b.literal("a"); b.copy(Form::FAR, 32768, 3); }, 4), 64, "a"},
        {"raw block cut by the end of the source",
         pxa([](auto &b) { b.raw("xyz", false); }, 10), 64, "xyz"},
        {"copy cut at the capacity",
         pxa([](auto &b) { b.literal("a"); b.copy(Form::NEAR, 1, 100); }, 101), 8, "aaaaaaa"},
        {"literals cut at the capacity", pxa([](auto &b) { b.literal("abcdef"); }, 6), 4, "abc"},
        {"raw block cut at the capacity", pxa([](auto &b) { b.raw("abcdef"); }, 6), 3, "ab"},
        {"plain text filling the code area", text_bytes(full_area), 65537, full_area},
        {"plain text ends at its zero", text_bytes(std::string("abc\0def", 7)), 16, "abc"},
        {"plain text cut at the capacity", text_bytes("abcdefgh"), 5, "abcd"},
        {"source shorter than a header", {0, 'p', 'x'}, 16, ""},
        {"empty source", {}, 16, ""},
        {"two bytes of text", text_bytes("ab"), 16, "ab"},
        {"legacy copy from before the text",
         legacy_stream(6, concat({legacy_literals("ab"), {60, 0x23}})), 16, "ab"},
    };
    for (const DamagedCase &c : cases) {
        std::vector<uint8_t> source = c.source;
        // Filled with '?' rather than zeros, so any zero found must have been written by the
        // decoder, and a byte it left alone stays visible.
        std::vector<char> out(c.capacity, '?');
        decompress_mini(source.data(), int(source.size()), out.data(), c.capacity);
        // A zero must lie inside the capacity; without one, the std::string built on the next line
        // would read past the buffer.
        const void *zero = std::memchr(out.data(), 0, out.size());
        ASSERT_NE(zero, nullptr) << c.name;
        EXPECT_EQ(std::string(out.data()), c.expected) << c.name;
        // Sources under 4 bytes, like the empty one and {0, 'p', 'x'}, count as plain text, as
        // does any source whose header check gives CODE_FORMAT_TEXT; only for these is the whole
        // tail checked.
        bool plain = c.source.size() < 4 || is_compressed_format_header(c.source.data()) == CODE_FORMAT_TEXT;
        if (plain) { // the rest of the capacity is zeroed
            // Every byte from the end of the expected text up to the capacity must be zero, so no
            // '?' survives.
            EXPECT_EQ(std::string(out.begin() + c.expected.size(), out.end()),
                      std::string(out.size() - c.expected.size(), '\0'))
                << c.name;
        }
    }
}

// With a null output and capacity 0 the decoder must write nothing for each of the three source
// forms; there are no expectations, so the test fails only through a crash or a sanitizer report.
TEST(DamagedCode, NoCapacityWritesNothing)
{
    const std::vector<uint8_t> sources[] = {
        pxa([](auto &b) { b.literal("abc"); }, 3),
        legacy_stream(3, legacy_literals("abc")),
        text_bytes("abc"),
    };
    for (const std::vector<uint8_t> &source : sources)
        decompress_mini(source.data(), int(source.size()), nullptr, 0);
}

} // namespace
