/*
 * Tests the pxa compressor and its mini decompressor from both sides. Streams built element by
 * element with PxaStreamBuilder must decode to known texts. For short texts, compress_mini must
 * give exactly the stream worked out by hand. Texts whose stream would not be shorter must come
 * back unchanged. Large texts must round-trip without growing. Every case goes through expand and
 * compress, which wrap the library calls in fixed-size buffers.
 */
#include "cart/compress.h"
#include "tests/cart/code_streams.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Form = PxaStreamBuilder::CopyForm;
using Build = std::function<void(PxaStreamBuilder &)>;

// A cart's code buffer: 65536 characters and the zero after them.
constexpr int CODE_CAPACITY = 65537;

// The buffer is pre-filled with '?', not zeros, so the text reads back right only if
// decompress_mini writes its own terminating zero. strnlen keeps the read inside the 65537 bytes.
// A return of 0 from decompress_mini means success.
std::string expand(const std::vector<uint8_t> &stream)
{
    std::vector<char> out(CODE_CAPACITY, '?');
    EXPECT_EQ(decompress_mini(stream.data(), int(stream.size()), out.data(), CODE_CAPACITY), 0);
    return std::string(out.data(), strnlen(out.data(), out.size()));
}

// compress_mini returns how many bytes it wrote, and the resize trims the spare part of the
// COMPRESS_MINI_OUT_SIZE buffer.
std::vector<uint8_t> compress(const std::string &text)
{
    std::vector<uint8_t> out(COMPRESS_MINI_OUT_SIZE);
    int n = compress_mini(text.data(), out.data(), int(text.size()));
    out.resize(n);
    return out;
}

// finish takes the header's text length separately from the elements. A decode case can therefore
// declare a length that differs from what its elements produce, to test where the decoder stops.
std::vector<uint8_t> assemble(const Build &build, int text_length)
{
    PxaStreamBuilder b;
    build(b);
    return b.finish(text_length);
}

// Built char by char, so zero and high byte values go in as they are, which a string literal would
// not allow.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

// Both ends are included, e.g. (0x80, 0x85) gives six bytes.
std::string byte_range(int first, int last)
{
    std::string s;
    for (int v = first; v <= last; v++)
        s += char(v);
    return s;
}

struct DecodeCase {
    const char *name;
    Build build;
    std::string expected;
    int text_length; // the header's; -1: the expected text's
};

TEST(PxaDecode, HandAssembledStreams)
{
    // "abc" plus 29 'c's is 32 bytes, so a copy of offset 32 afterwards reaches back to the
    // leading "abc".
    const std::string c_run = "abc" + std::string(29, 'c');
    const DecodeCase cases[] = {
        {"literal index classes from the identity table",
         [](auto &b) { for (int i : {1, 15, 16, 47, 48, 111, 112, 239, 240, 255}) b.literal_index(i); },
         bytes({1, 15, 16, 47, 48, 111, 112, 239, 240, 255}), -1},
        {"literals move their byte to the front",
         [](auto &b) { for (int i : {97, 98, 1, 1, 99}) b.literal_index(i); }, "ababc", -1},
        {"index 256 ends the stream before its length",
         [](auto &b) { b.literal("hi"); b.literal_index(256); b.literal("!"); }, "hi", 4},
        {"five one-bits end the stream",
         [](auto &b) { b.literal("hi"); b.literal_index(496); b.literal("!"); }, "hi", 4},
        {"near copy of offset 1",
         [](auto &b) { b.literal("a"); b.copy(Form::NEAR, 1, 5); }, "aaaaaa", -1},
        {"near copy of offset 32",
         [](auto &b) { b.literal("abc"); b.copy(Form::NEAR, 1, 29); b.copy(Form::NEAR, 32, 3); },
         c_run + "abc", -1},
        {"middle copy of offset 2",
         [](auto &b) { b.literal("ab"); b.copy(Form::MIDDLE, 2, 3); }, "ababa", -1},
        {"middle copy of offset 1024",
         [](auto &b) { b.literal("abc"); b.copy(Form::NEAR, 1, 1021); b.copy(Form::MIDDLE, 1024, 3); },
         "abc" + std::string(1021, 'c') + "abc", -1},
        {"far copy of offset 1",
         [](auto &b) { b.literal("x"); b.copy(Form::FAR, 1, 4); }, "xxxxx", -1},
        {"far copy of offset 32768",
         [](auto &b) { b.literal("abc"); b.copy(Form::NEAR, 1, 32765); b.copy(Form::FAR, 32768, 3); },
         "abc" + std::string(32765, 'c') + "abc", -1},
        {"overlapping copy repeats what it writes",
         [](auto &b) { b.literal("ab"); b.copy(Form::NEAR, 2, 7); }, "ababababa", -1},
        {"length 9: one group of 6",
         [](auto &b) { b.literal("z"); b.copy(Form::NEAR, 1, 9); }, std::string(10, 'z'), -1},
        {"length 10: groups 7 and 0",
         [](auto &b) { b.literal("z"); b.copy(Form::NEAR, 1, 10); }, std::string(11, 'z'), -1},
        {"length 19: groups 7, 7 and 2",
         [](auto &b) { b.literal("z"); b.copy(Form::NEAR, 1, 19); }, std::string(20, 'z'), -1},
        {"length 24: groups 7, 7, 7 and 0",
         [](auto &b) { b.literal("z"); b.copy(Form::NEAR, 1, 24); }, std::string(25, 'z'), -1},
        {"raw block ended by its zero leaves the table alone",
         [](auto &b) { b.literal("a"); b.raw("xyz"); b.literal_index(0); }, "axyza", -1},
        {"raw block cut by the declared length",
         [](auto &b) { b.raw("xyzw", false); }, "xyz", 3},
    };
    for (const DecodeCase &c : cases) {
        // With -1 the header declares the expected text's size. In the two stop cases it declares
        // 4, while the stream ends after "hi". In the raw-cut case it declares 3 for a four-byte
        // block.
        int length = c.text_length < 0 ? int(c.expected.size()) : c.text_length;
        EXPECT_EQ(expand(assemble(c.build, length)), c.expected) << c.name;
    }
}

struct EncodeCase {
    const char *name;
    std::string text;
    Build expected; // the elements, worked out by hand
};

// Each text must compress to the hand-assembled stream with the same header length, and that
// stream must also expand back to the text.
TEST(PxaEncode, StreamsWorkedOutByHand)
{
    // 0xED..0xFF is 19 bytes and 0xC0..0xD4 is 21 bytes.
    const std::string high = byte_range(0xED, 0xFF); // literals of 12 and 14 bits
    const std::string mid = byte_range(0xC0, 0xD4);  // literals of 12 bits
    // 641 'x's: one literal and a near copy of offset 1 for the other 640.
    const std::string run(641, 'x');
    const EncodeCase cases[] = {
        {"literal then a copy of offset 1", std::string(20, 'a'),
         [](auto &b) { b.literal("a"); b.copy(Form::NEAR, 1, 19); }},
        {"sixteen literals then a copy of the rest",
         "0123456789abcdef0123456789abcdef01234567",
         [](auto &b) { b.literal("0123456789abcdef"); b.copy(Form::NEAR, 16, 24); }},
        {"a literal of each index class", "\n 0p\xF5\n 0p\xF5\n 0p\xF5\n 0p\xF5",
         [](auto &b) { b.literal("\n 0p\xF5"); b.copy(Form::NEAR, 5, 15); }},
        {"middle copy", "abcdefgh" + std::string(40, 'x') + "abcdefgh",
         [](auto &b) {
             // "abcdefgh" plus one 'x' is nine literals, and a copy of 39 finishes the run at 48
             // bytes. The closing "abcdefgh" then lies 48 back, which is within the middle form.
             b.literal("abcdefghx"); b.copy(Form::NEAR, 1, 39); b.copy(Form::MIDDLE, 48, 8);
         }},
        {"far copy, kept after looking ahead", "abcdefgh" + std::string(1100, 'x') + "abcdefgh",
         [](auto &b) {
             // Here the second "abcdefgh" starts 8 + 1100 = 1108 bytes after the first, so only
             // the far form reaches it.
             b.literal("abcdefghx"); b.copy(Form::NEAR, 1, 1099); b.copy(Form::FAR, 1108, 8);
         }},
        {"equal scores keep the farther copy", "abcdefghXabcdefghYabcdefgh",
         [](auto &b) {
             // At position 18, "abcdefgh" matches 8 bytes at offset 9 and at offset 18 alike. The
             // expected stream takes 18.
             b.literal("abcdefghX"); b.copy(Form::NEAR, 9, 8); b.literal("Y"); b.copy(Form::NEAR, 18, 8);
         }},
        {"look-ahead finds a better copy a byte later",
         "abc_bcdefghijklmnop_abcdefghijklmnop",
         [](auto &b) { b.literal("abc_bcdefghijklmnop_a"); b.copy(Form::NEAR, 17, 15); }},
        {"span of costly literals rewritten as raw", high + std::string(40, 'a'),
         [&](auto &b) { b.raw(high); b.literal("a"); b.copy(Form::NEAR, 1, 39); }},
        // The run's copy ends on a byte boundary 37 bytes in: a checkpoint.
        // Then 6 literals of 12 bits end 9 bytes on, only 3 more than the
        // input, and stay; 8 of them end exactly 12 bytes on, and become raw.
        {"literals 3 bytes longer than their input stay", run + byte_range(0x80, 0x85),
         [&](auto &b) { b.literal("x"); b.copy(Form::NEAR, 1, 640); b.literal(byte_range(0x80, 0x85)); }},
        {"literals 4 bytes longer than their input become raw", run + byte_range(0x80, 0x87),
         [&](auto &b) { b.literal("x"); b.copy(Form::NEAR, 1, 640); b.raw(byte_range(0x80, 0x87)); }},
        {"raw block continued at the next checkpoint", high + mid + std::string(40, 'a'),
         [&](auto &b) { b.raw(high + mid); b.literal("a"); b.copy(Form::NEAR, 1, 39); }},
    };
    // Each case is checked twice, once against the hand stream and once as a round trip, so a
    // wrong hand stream fails the first check even when decoding still works.
    for (const EncodeCase &c : cases) {
        EXPECT_EQ(compress(c.text), assemble(c.expected, int(c.text.size()))) << c.name;
        EXPECT_EQ(expand(compress(c.text)), c.text) << c.name;
    }
}

// The 40-byte text gives a 31-byte stream. It starts with the zero and "pxa", then 0, 40 as the
// text length high byte first, then 0, 31 as the stream length, which matches s.size().
TEST(PxaEncode, KnownStreamStart)
{
    std::vector<uint8_t> s = compress("0123456789abcdef0123456789abcdef01234567");
    ASSERT_EQ(s.size(), 31u);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 11),
              std::vector<uint8_t>({0, 'p', 'x', 'a', 0, 40, 0, 31, 0x07, 0x5C, 0x70}));
}

// Texts whose stream would not be shorter come back as themselves.
TEST(PxaEncode, TextKeptWhenStreamIsLonger)
{
    // Texts of one to forty bytes and a text one byte beyond PXA_MAX_TEXT_LENGTH.
    const std::string cases[] = {
        "a",
        "aaaaaaaa",
        "print(1)",
        "da39a3ee5e6b4b0d3255bfef95601890afd80709", // a digest text
        std::string(PXA_MAX_TEXT_LENGTH + 1, 'a'),  // beyond the length field
    };
    // The output must equal the text byte for byte, and expand must still read it back.
    for (const std::string &text : cases) {
        std::vector<uint8_t> out = compress(text);
        EXPECT_EQ(std::string(out.begin(), out.end()), text) << text.substr(0, 40);
        EXPECT_EQ(expand(out), text) << text.substr(0, 40);
    }
    // Empty input returns 0 and leaves the output untouched.
    uint8_t untouched[4] = {9, 9, 9, 9};
    EXPECT_EQ(compress_mini("", untouched, 0), 0);
    EXPECT_EQ(untouched[0], 9);
}

struct RoundTripCase {
    const char *name;
    std::string text;
};

// A fixed seed gives the same text on every run, so a failure can be repeated.
std::string random_text(int length, const std::string &alphabet, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(length, ' ');
    for (char &c : s)
        c = alphabet[rng() % alphabet.size()];
    return s;
}

TEST(PxaRoundTrip, Texts)
{
    // Bytes 1 to 255 only, since the code buffer's text ends at its first zero.
    const std::string all_bytes = byte_range(1, 255);
    const std::string code = read_file(VOLETA_CODE_FIXTURE);
    ASSERT_GT(code.size(), 50000u) << VOLETA_CODE_FIXTURE;
    std::string mixed;
    // Forty pieces of 60 random high bytes and 200 code bytes make 10400 bytes. They read code up
    // to offset 39 * 700 + 200 = 27500, well inside the 50000 the assertion checks.
    for (int i = 0; i < 40; i++)
        mixed += random_text(60, byte_range(0x80, 0xFF), i) + code.substr(i * 700, 200);
    std::string periodic;
    // The 14-byte phrase is repeated and cut to exactly PXA_MAX_TEXT_LENGTH bytes.
    while (periodic.size() < PXA_MAX_TEXT_LENGTH)
        periodic += "for i=1,10 do ";
    periodic.resize(PXA_MAX_TEXT_LENGTH);

    const RoundTripCase cases[] = {
        {"all 255 non-zero bytes, forwards and backwards",
         all_bytes + std::string(all_bytes.rbegin(), all_bytes.rend()) + all_bytes},
        {"long runs", std::string(40000, ' ') + "x" + std::string(20000, '-') + "yz"},
        {"cart code", code.substr(0, PXA_MAX_TEXT_LENGTH)},
        {"random bytes", random_text(20000, all_bytes, 1)},
        {"random code bytes between code", mixed},
        {"65535 bytes over two letters", random_text(PXA_MAX_TEXT_LENGTH, "ab", 2)},
        {"65535 bytes of a periodic text", periodic},
    };
    for (const RoundTripCase &c : cases) {
        std::vector<uint8_t> out = compress(c.text);
        // A stream is never longer than its text, because any text it would not shorten is kept as
        // it is.
        EXPECT_LE(out.size(), c.text.size()) << c.name;
        EXPECT_EQ(expand(out), c.text) << c.name;
    }
}

// A 65536-character code has no pxa length: it is kept as text, so it reads
// back whole instead of as an empty code.
TEST(PxaRoundTrip, LongestCodeIsKeptAsText)
{
    // The fixture is doubled until it holds at least 65536 bytes, then cut to exactly 65536, one
    // past the pxa length limit.
    std::string text = read_file(VOLETA_CODE_FIXTURE);
    while (text.size() < 65536)
        text += text;
    text.resize(65536);
    std::vector<uint8_t> out = compress(text);
    EXPECT_EQ(out.size(), 65536u);
    EXPECT_EQ(expand(out), text);
}

} // namespace
