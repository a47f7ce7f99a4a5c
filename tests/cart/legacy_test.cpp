/*
 * Exercises the legacy code decoder decompress_mini, the bit writer putbit and the older block
 * matcher find_repeatable_block. Streams are built with legacy_stream, which takes a declared
 * length and a body, and with legacy_literals. Each decode case writes into a buffer prefilled
 * with '?' and expects the text, its terminating zero, and a return value equal to the text's
 * length. Malformed or short input stops decoding and keeps what was already written. A declared
 * length that cannot fit together with its zero makes the result 1 and zeroes the output.
 */
#include "cart/compress.h"
#include "tests/cart/code_streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One more than the longest text, because DeclaredLengthBeyondCapacity shows the capacity must
// hold both the text and its zero.
constexpr int CODE_CAPACITY = 65537;

// These are lines that older versions appended. The decoder cuts each one only when its first
// occurrence ends the text, and it checks the update line before the buttons line. So
// update-then-buttons keeps the update line, while buttons-then-update loses both.
const std::string update60 = "if(_update60)_update=function()_update60()_update60()end";
const std::string update60_buttons =
    "if(_update60)_update=function()_update60()_update_buttons()_update60()end";

// A stream whose body writes `text` and whose declared length is its length.
std::vector<uint8_t> stream_of(const std::string &text)
{
    return legacy_stream(int(text.size()), legacy_literals(text));
}

struct LegacyCase {
    const char *name;
    std::vector<uint8_t> stream;
    std::string expected;
};

// Every buffer is exactly as long as its content, so the sanitizer build
// catches a read past the stream or a write past the capacity.
TEST(LegacyDecode, Elements)
{
    const std::string alphabet = "abcdefghijklmnopqrstu";
    const LegacyCase cases[] = {
        {"escaped byte", legacy_stream(1, {0, 0xFF}), "\xFF"},
        {"table characters", legacy_stream(3, {1, 2, 59}), "\n _"},
        {"copy of 5 bytes from 21 back",
         legacy_stream(26, concat({legacy_literals(alphabet), {61, 0x35}})),
         alphabet + "abcde"},
        {"copy from closer than its length repeats bytes",
         legacy_stream(5, concat({legacy_literals("ab"), {60, 0x12}})), "ababa"},
        {"copy cut at the declared length",
         legacy_stream(8, concat({legacy_literals("abc"), {60, 0xF3}})), "abcabcab"},
        {"copy of offset 0 ends decoding",
         legacy_stream(6, concat({legacy_literals("ab"), {60, 0x10}, legacy_literals("cd")})),
         "ab"},
        {"copy from before the text ends decoding",
         legacy_stream(6, concat({legacy_literals("ab"), {60, 0x23}, legacy_literals("cd")})),
         "ab"},
        {"source ends before the declared length", legacy_stream(10, legacy_literals("abc")), "abc"},
        {"source ends inside an escape", legacy_stream(5, concat({legacy_literals("ab"), {0}})),
         "ab"},
        {"source ends inside a copy", legacy_stream(5, concat({legacy_literals("ab"), {61}})),
         "ab"},
        {"header alone", legacy_stream(0, {}), ""},
        {"header cut before its length", {':', 'c', ':', 0, 0}, ""},
    };
    for (const LegacyCase &c : cases) {
        std::vector<uint8_t> source = c.stream;
        // Because of the '?' fill, std::string(out.data()) would run on past the text if the
        // decoder wrote no terminating zero.
        std::vector<char> out(CODE_CAPACITY, '?');
        int result = decompress_mini(source.data(), int(source.size()), out.data(), CODE_CAPACITY);
        EXPECT_EQ(std::string(out.data()), c.expected) << c.name;
        EXPECT_EQ(result, int(c.expected.size())) << c.name;
    }
}

TEST(LegacyDecode, TrailingLinesOfOlderVersionsAreCut)
{
    const std::string code = "function _update60()\n x+=1\nend\n";
    const LegacyCase cases[] = {
        {"update line at the end", stream_of(code + update60), code},
        {"update line in the middle stays", stream_of(update60 + "\n" + code), update60 + "\n" + code},
        {"update line twice: the first is not at the end", stream_of(code + update60 + update60),
         code + update60 + update60},
        {"buttons line at the end", stream_of(code + update60_buttons), code},
        {"buttons line, then update line: both go", stream_of(code + update60_buttons + update60),
         code},
        {"update line, then buttons line: only the buttons line goes",
         stream_of(code + update60 + update60_buttons), code + update60},
    };
    for (const LegacyCase &c : cases) {
        std::vector<char> out(CODE_CAPACITY, '?');
        int result = decompress_mini(c.stream.data(), int(c.stream.size()), out.data(), CODE_CAPACITY);
        EXPECT_EQ(std::string(out.data()), c.expected) << c.name;
        EXPECT_EQ(result, int(c.expected.size())) << c.name;
        // The 80 bytes after the text must all be zero, so a cut line has to be erased, not merely
        // ended by one zero.
        EXPECT_EQ(std::string(out.data() + c.expected.size(), 80), std::string(80, '\0')) << c.name;
    }
}

// Result 1 and a zeroed output when the text and its zero can't fit.
TEST(LegacyDecode, DeclaredLengthBeyondCapacity)
{
    for (int declared : {16, 17, 400}) {
        std::vector<uint8_t> source = legacy_stream(declared, legacy_literals(std::string(declared, 'a')));
        // With a capacity of 16, even a 16-byte text fails, because its zero would need a
        // seventeenth byte.
        std::vector<char> out(16, '?');
        EXPECT_EQ(decompress_mini(source.data(), int(source.size()), out.data(), 16), 1) << declared;
        EXPECT_EQ(std::string(out.begin(), out.end()), std::string(16, '\0')) << declared;
    }
}

TEST(LegacyDecode, PutbitSetsAndClears)
{
    uint8_t out[2] = {0xFF, 0x00};
    // Bits fill each byte from the lowest bit up, and a 0 clears a preset 1. The first eight bits
    // turn 0xFF into 0x02, and the ninth sets bit 0 of the next byte, leaving the writer at byte
    // 1, bit 1.
    PxaBitWriter w = {out, 0, 0};
    for (int bit : {0, 1, 0, 0, 0, 0, 0, 0, 1})
        putbit(&w, bit);
    EXPECT_EQ(out[0], 0x02);
    EXPECT_EQ(out[1], 0x01);
    EXPECT_EQ(w.byte, 1);
    EXPECT_EQ(w.bit, 1);
}

struct MatcherCase {
    const char *name;
    std::string text;
    int a;
    int recorded; // the position recorded for a's hash (-1: none)
    int length;
    int offset;
};

TEST(LegacyDecode, OlderMatcher)
{
    // Offsets count back from the start position. In the first case the match 10 back, at 0, beats
    // the equal one at 5. In the second, only position 5 matches all four bytes. With nothing
    // usable recorded, the expected offset is that position plus 100000. Too little text before or
    // after it gives length 0 and offset 0.
    const MatcherCase cases[] = {
        {"equal matches: the earliest wins", "abcd-abcd-abcd", 10, 5, 4, 10},
        {"the longest wins", "abcx-abcd-abcd", 10, 5, 4, 5},
        {"at most 17 bytes", std::string(40, 'x'), 20, 19, 17, 20},
        {"no recorded position", "abcd-abcd-abcd", 10, -1, 0, 100010},
        {"recorded position out of the window", std::string(4000, 'x'), 3500, 100, 0, 103500},
        {"too close to the start", "abcabcabc", 2, 0, 0, 0},
        {"too few bytes left", "abcd-abcd-abcd", 12, 5, 0, 0},
    };
    for (const MatcherCase &c : cases) {
        // All 4096 hash entries hold the same recorded position, so whatever hash the matcher
        // computes, it finds c.recorded. The offset starts at -7 to show that every call writes
        // it.
        std::vector<int> last_position(4096, c.recorded);
        int offset = -7;
        const uint8_t *text = reinterpret_cast<const uint8_t *>(c.text.data());
        EXPECT_EQ(find_repeatable_block(text, int(c.text.size()), c.a, last_position.data(), &offset),
                  c.length)
            << c.name;
        EXPECT_EQ(offset, c.offset) << c.name;
    }
}

} // namespace
