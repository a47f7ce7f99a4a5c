// Number text: voleta_fixed_to_string and luaO_str2d against their
// algorithms written plainly with the C library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "vm/lobject.h"

namespace {

// The printing rule as stated: "%0.5f", then "%0.3f" when that shows
// ".9999" or ".0000", else "%0.4f"; trailing zeros and point removed.
std::string model_fixed_to_string(Fix16 v)
{
    // Fix16 keeps 16 fraction bits, so dividing the raw value by 65536 gives its exact value, and
    // a 32-bit integer fits a double without loss. For example, 0x18000 becomes 1.5.
    double x = v / 65536.0;
    char buf[64];
    snprintf(buf, sizeof buf, "%0.5f", x);
    std::string s = buf;
    // The five-place text picks the precision. 0xFFFF is 0.9999847 and prints as "0.99998", which
    // holds ".9999", so three places give "1.000" and then "1". Raw 7 is 0.0001068 and prints as
    // "0.00011", so four places give "0.0001".
    bool three = s.find(".9999") != std::string::npos || s.find(".0000") != std::string::npos;
    snprintf(buf, sizeof buf, three ? "%0.3f" : "%0.4f", x);
    s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string fixed_text(Fix16 v)
{
    char buf[40];
    // The returned count must equal strlen, so the terminator must sit right after the n
    // characters reported.
    int n = voleta_fixed_to_string(buf, v);
    EXPECT_EQ((size_t)n, strlen(buf));
    return std::string(buf, (size_t)n);
}

bool str2d(const std::string& s, Fix16* out) { return luaO_str2d(s.c_str(), s.size(), out) != 0; }

TEST(NumberText, EveryFractionMatchesThePrintfRule)
{
    const int wholes[] = {0, 1, 2, 9, 10, 99, 100, 1234, 32766, 32767, -1, -2, -10, -1000, -32767, -32768};
    for (int w : wholes) {
        for (uint32_t f = 0; f < 0x10000; f++) {
            // The whole part goes in the high 16 bits and f is the raw fraction. For negative w
            // this is two's complement, so w = -1 with f = 0x8000 is -0.5. Sixteen wholes times
            // 65536 fractions gives 1048576 values.
            Fix16 v = (Fix16)(((uint32_t)w << 16) | f);
            ASSERT_EQ(fixed_text(v), model_fixed_to_string(v)) << std::hex << "raw 0x" << (uint32_t)v;
        }
    }
}

TEST(NumberText, KnownTexts)
{
    // 0x800 is 0.03125 and 0x1800 is 0.09375, which are exact ties at the fourth place, and their
    // listed texts end in the even digit. 0xFFFFFFFF is -0.0000153, which takes the three-place
    // path and keeps its sign as "-0".
    const struct {
        uint32_t raw;
        const char* text;
    } cases[] = {
        {0, "0"},          {1, "0"},          {0xFFFFFFFF, "-0"},    {7, "0.0001"},
        {0x8000, "0.5"},   {0x18000, "1.5"},  {0xFFFE8000, "-1.5"},  {0x5555, "0.3333"},
        {0xAAAB, "0.6667"}, {0xFFFF, "1"},    {0x1999, "0.1"},      {0x28F5C, "2.56"},
        {0x7FFFFFFF, "32768"}, {0x80000000, "-32768"}, {0x80000001, "-32768"},
        {0x800, "0.0312"}, {0x1800, "0.0938"}, {0x640000, "100"},
    };
    for (auto& c : cases) EXPECT_EQ(fixed_text((Fix16)c.raw), c.text) << std::hex << c.raw;
    // The largest value prints as 32768, which reads back as -32768.
    Fix16 back;
    // 32768 times 65536 is 2^31, which wraps to INT32_MIN in 32 bits.
    ASSERT_TRUE(str2d(fixed_text(0x7FFFFFFF), &back));
    EXPECT_EQ(back, INT32_MIN);
}

TEST(NumberText, DecimalTextsMatchStrtod)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> mag(-40000.0, 40000.0);
    std::uniform_int_distribution<int> prec(0, 9);
    for (int i = 0; i < 20000; i++) {
        char buf[64];
        // Precision runs from 0 to 9 places, and magnitudes reach 40000, past the 32767 limit of
        // the whole part, so wrapped results are checked too.
        snprintf(buf, sizeof buf, "%.*f", prec(rng), mag(rng));
        double x = strtod(buf, nullptr);
        // The expected value truncates x*65536 toward zero and keeps its low 32 bits. Going
        // through int64 avoids converting an out-of-range double straight to 32 bits. For example,
        // "0.1" gives trunc(6553.6) = 6553, and 40000 gives 2621440000, which wraps negative.
        Fix16 want = (Fix16)(uint32_t)(uint64_t)(int64_t)std::trunc(x * 65536.0);
        Fix16 got;
        ASSERT_TRUE(str2d(buf, &got)) << buf;
        ASSERT_EQ(got, want) << buf;
    }
}

// Builds a hexadecimal or binary text from digits whose value is known.
TEST(NumberText, RadixTextsGiveTheirDigits)
{
    std::mt19937 rng(5);
    for (int bits : {4, 1}) {
        int radix = 1 << bits;
        for (int i = 0; i < 20000; i++) {
            int nint = (int)(rng() % 8), nfrac = (int)(rng() % 20);
            // A radix prefix with no digits at all is refused, so at least one integer digit is
            // forced.
            if (nint + nfrac == 0) nint = 1;
            std::string s = rng() % 2 ? "-" : "";
            bool neg = !s.empty();
            s += bits == 4 ? "0x" : "0b";
            uint64_t whole = 0;
            for (int k = 0; k < nint; k++) {
                int d = (int)(rng() % radix);
                whole = whole * radix + d;
                s += "0123456789abcdef"[d];
            }
            uint32_t frac = 0;
            if (nfrac) {
                s += '.';
                int used = 0;
                for (int k = 0; k < nfrac; k++) {
                    int d = (int)(rng() % radix);
                    // Only the first 16 fraction bits count and later digits are dropped, so the
                    // parser truncates: "0x1.23456" keeps 0x2345 and loses the 6.
                    if (used + bits <= 16) frac |= (uint32_t)d << (16 - used - bits);
                    used += bits;
                    // Fraction digits are upper case and integer digits lower case, so both
                    // spellings get exercised.
                    s += "0123456789ABCDEF"[d];
                }
            }
            // Only the low 16 bits of the whole part survive, so 0x12345 reads as 0x2345. The sign
            // is applied last, as a 32-bit negation of the full magnitude.
            uint32_t v = (uint32_t)((whole & 0xFFFF) << 16) + frac;
            if (neg) v = 0u - v;
            Fix16 got;
            ASSERT_TRUE(str2d(s, &got)) << s;
            ASSERT_EQ((uint32_t)got, v) << s;
        }
    }
}

TEST(NumberText, AcceptedAndRefusedTexts)
{
    // Values past the whole-part range wrap modulo 2^32: 1e5 times 65536 is 6553600000, which
    // leaves -31072*65536. The result becomes 0 only once x*65536 no longer fits a signed 64-bit
    // integer. 1e14 gives 6.5536e18 and still wraps, while 2e14 gives 1.3e19 and does not.
    const struct {
        const char* text;
        bool ok;
        uint32_t raw;
    } cases[] = {
        {" 12 ", true, 0xC0000},   {"+5", true, 0x50000},     {"0x10", true, 0x100000},
        {"-0x10", true, 0xFFF00000}, {"0x1.8", true, 0x18000}, {"0x1.23456", true, 0x12345},
        {"0b.1", true, 0x8000},    {"0b101.1", true, 0x58000}, {"1e3", true, 0x3E80000},
        {"0.1", true, 6553},       {"-0.1", true, (uint32_t)-6553}, {"32768", true, 0x80000000},
        {"65536", true, 0},        {"1e5", true, (uint32_t)(-31072 * 65536)},
        {"0x12345", true, 0x23450000}, {"0x8000", true, 0x80000000}, {"0xffff", true, 0xFFFF0000},
        {"0x1.", true, 0x10000},   {"0x.8", true, 0x8000},     {"\t0x1 \n", true, 0x10000},
        {"0b11111111111111111", true, 0xFFFF0000},
        {"", false, 0},     {"   ", false, 0},   {"12a", false, 0},   {"1 2", false, 0},
        {"0x", false, 0},   {"0x.", false, 0},   {"0b", false, 0},    {"inf", false, 0},
        {"nan", false, 0},  {"0x1p4", false, 0}, {"- 0x10", false, 0}, {"1N", false, 0},
        {"x10", false, 0},  {"0b2", false, 0},   {"0x1g", false, 0},
        // Out of range: the value 0, by choice.
        {"1e999", true, 0}, {"-1e999", true, 0}, {"200000000000000", true, 0},
        {"100000000000000", true, 0x40000000},
    };
    for (auto& c : cases) {
        // A nonzero start value shows that an expected 0 was really written by the parser.
        Fix16 v = 12345;
        bool ok = str2d(c.text, &v);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        if (c.ok && ok) {
            EXPECT_EQ((uint32_t)v, c.raw) << '"' << c.text << '"';
        }
    }
}

TEST(NumberText, EmbeddedZeroFails)
{
    const char text[] = "12\0 3";
    Fix16 v;
    // sizeof minus one passes the zero byte inside the text, and that byte makes the text refused.
    EXPECT_FALSE(luaO_str2d(text, sizeof text - 1, &v));
    const char hex[] = "0x1\0";
    EXPECT_FALSE(luaO_str2d(hex, sizeof hex - 1, &v));
    // The length, not a terminator, bounds the parse: the first three bytes alone are accepted.
    EXPECT_TRUE(luaO_str2d(hex, 3, &v));
}

TEST(NumberHelpers, FloatingByteAndLogs)
{
    for (unsigned x : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 100u, 1000u, 65536u}) {
        // A round trip never comes back smaller and overshoots by at most an eighth plus one, so
        // 17 may return as anything from 17 to 20.
        int back = luaO_fb2int(luaO_int2fb(x));
        EXPECT_GE((unsigned)back, x) << x;           // rounds up
        EXPECT_LE((unsigned)back, x + x / 8 + 1) << x;
    }
    EXPECT_EQ(luaO_int2fb(7), 7);
    EXPECT_EQ(luaO_fb2int(luaO_int2fb(16)), 16);
    // These are ceilings of log2: 5 needs 3 because 2^2 is only 4, and 1025 needs 11.
    const unsigned logs[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {1024, 10}, {1025, 11}};
    for (auto& l : logs) EXPECT_EQ(luaO_ceillog2(l[0]), (int)l[1]) << l[0];
    EXPECT_EQ(luaO_hexavalue('7'), 7);
    EXPECT_EQ(luaO_hexavalue('a'), 10);
    EXPECT_EQ(luaO_hexavalue('F'), 15);
}

}  // namespace
