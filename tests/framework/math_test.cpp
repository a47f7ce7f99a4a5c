// Framework fixed-point maths and random generator.
#include "framework/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

struct Pair {
    int32_t a, b, want;
};

// Values are 16.16 fixed point, so 0x10000 is 1.0. The product is the 64-bit a*b shifted right by
// 16 and kept in 32 bits. For example, 0x20000 * -0x30000 is 2 * -3, giving -0x60000. The
// arithmetic shift floors, so -0x8000 * 1 gives -1 while 0x8000 * 1 gives 0.
TEST(FrameworkMath, MultiplyKeepsSignAndTruncates)
{
    const Pair cases[] = {
        {0x10000, 0x10000, 0x10000},
        {0x20000, -0x30000, -0x60000},
        {-0x8000, 1, -1},               // -0.5 * raw 1 rounds toward minus infinity
        {0x8000, 1, 0},
        {0x1000000, 0x1000000, 0},      // 256 * 256 wraps to 0
        {0x7FFFFFFF, 0x7FFFFFFF, (int32_t)0xFFFF0000},  // low 32 bits of 2^46 - 2^16
    };
    for (const Pair& c : cases)
        EXPECT_EQ(kesh_fmul(c.a, c.b), c.want) << c.a << " * " << c.b;
}

// A zero divisor gives 0x7FFFFFFF, or -0x7FFFFFFF for a negative numerator, and a zero numerator
// counts as positive. A quotient that overflows is clamped to the same pair. Worked case: 1/3 is
// 65536/3 = 21845.33, which truncates to 0x5555.
TEST(FrameworkMath, DivideSaturatesAndHandlesZero)
{
    const Pair cases[] = {
        {1, 0, 0x7FFFFFFF},
        {0, 0, 0x7FFFFFFF},
        {-1, 0, -0x7FFFFFFF},
        {0x7FFF0000, 0x100, 0x7FFFFFFF},
        {-0x7FFF0000, 0x100, -0x7FFFFFFF},
        {INT32_MIN, -0x10000, 0x7FFFFFFF},
        {INT32_MIN, 0x10000, -0x7FFFFFFF},   // clamped, never raw 0x80000000
        {0x10000, 0x30000, 0x5555},
        {-0x10000, 0x30000, -0x5555},        // truncates toward zero
        {0x70000, 0x20000, 0x38000},
    };
    for (const Pair& c : cases)
        EXPECT_EQ(kesh_fdiv(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// The index into cos_val runs 0..4096 over a quarter turn, so entry 2048 is 45 degrees: 65536 *
// 0.70711 rounds to 46341. In atan_val, index 2048 stands for a tangent of 1 and gives 8192, an
// eighth of a 65536-step turn.
TEST(FrameworkMath, CosineTablesFollowTheirFormulas)
{
    EXPECT_EQ(cos_val[0], 65536);
    EXPECT_EQ(cos_val[4096], 0);
    EXPECT_EQ(cos_val[2048], 46341);   // cos 45 degrees
    EXPECT_EQ(atan_val[0], 0);
    EXPECT_EQ(atan_val[1], 5);
    EXPECT_EQ(atan_val[2048], 8192);
}

// Angles use 65536 steps per turn, so 0x4000 is a quarter turn. The table has 16384 steps per
// turn, so the angle is divided by 4 and rounded. 0x3FFE becomes 4095.5, which rounds to step 4096
// and gives 0. 0x3FFD becomes 4095.25, which rounds to step 4095 and gives 65536 * sin(2pi/16384),
// about 25.
TEST(FrameworkMath, CosineAtQuadrantBoundaries)
{
    const Pair cases[] = {
        {0, 0, 65536},      {0x4000, 0, 0},     {0x8000, 0, -65536},
        {0xC000, 0, 0},     {0x10000, 0, 65536}, {-0x4000, 0, 0},
        {0x2000, 0, 46341}, {0x6000, 0, -46341}, {0xA000, 0, -46341},
        {1, 0, 65536},      {2, 0, 65536},      // rounding to 16384 steps
        {0x3FFE, 0, 0},     {0x3FFD, 0, 25},
    };
    for (const Pair& c : cases)
        EXPECT_EQ(fcos(c.a), c.want) << std::hex << c.a;
    // fsin(a) equals fcos(a + 0x4000), which is the negated usual sine, so a quarter turn gives
    // -65536.
    EXPECT_EQ(fsin(0x4000), -65536);
    EXPECT_EQ(fsin(0xC000), 65536);
    EXPECT_EQ(fsin(0), 0);
}

TEST(FrameworkMath, CosineOverEveryAngle)
{
    // Every angle in one turn is checked against the half-turn symmetry, the wrap above bit 15 and
    // the fsin relation. Each value must lie within 14 raw units of the double-precision cosine.
    for (int32_t a = 0; a < 0x10000; a++) {
        int32_t c = fcos(a);
        ASSERT_EQ(fcos(a + 0x8000), -c) << a;
        ASSERT_EQ(fcos(a + 0x70000), c) << a;      // only the low 16 bits matter
        ASSERT_EQ(fcos(-0x10000 + a), c) << a;
        ASSERT_EQ(fsin(a), fcos(a + 0x4000)) << a;
        double want = 65536.0 * std::cos(2.0 * std::numbers::pi * a / 65536.0);
        ASSERT_LE(std::fabs(c - want), 14.0) << a;
    }
}

TEST(FrameworkMath, CosineNearTheInt32Limits)
{
    // Angles that differ from small ones only above bit 15; the +2 and the
    // quarter-turn offset wrap modulo 2^32.
    const int32_t angles[] = {INT32_MAX, INT32_MAX - 1, INT32_MAX - 0x3FFF, INT32_MIN,
                              INT32_MIN + 1, INT32_MIN + 0x4000};
    for (int32_t a : angles) {
        // The mask goes through uint32_t, so a negative angle keeps its two's-complement low 16
        // bits.
        int32_t low = (int32_t)((uint32_t)a & 0xFFFF);
        EXPECT_EQ(fcos(a), fcos(low)) << a;
        EXPECT_EQ(fsin(a), fsin(low)) << a;
    }
}

// The arguments are (dx, dy) and the angle is measured with dy negated, so (0, -1.0) gives a
// quarter turn. A zero vector also gives 0x4000. A huge dy/dx quotient saturates to the axis angle
// instead of wrapping.
TEST(FrameworkMath, Atan2InEveryQuadrantAndOnTheAxes)
{
    const Pair cases[] = {
        {1 << 16, 0, 0},
        {0, -(1 << 16), 0x4000},
        {-(1 << 16), 0, 0x8000},
        {0, 1 << 16, 0xC000},
        {0, 0, 0x4000},
        {1 << 16, -(1 << 16), 0x2000},
        {-(1 << 16), -(1 << 16), 0x6000},
        {-(1 << 16), 1 << 16, 0xA000},
        {1 << 16, 1 << 16, 0xE000},
        {1, INT32_MIN, 0x4000},        // quotient beyond the int32 range
        {1, INT32_MAX, 0xC000},
        {-1, INT32_MIN, 0x4000},
        {INT32_MIN, 0, 0x8000},
        {INT32_MAX, 0, 0},
        {INT32_MIN, INT32_MIN, 0x6003},   // -dy taken as 0x7FFFFFFF: just short of 1
        {INT32_MAX, INT32_MAX, 0xE000},
    };
    for (const Pair& c : cases)
        EXPECT_EQ(ftan2(c.a, c.b), c.want) << c.a << ", " << c.b;
}

// The seed is fixed, so every run checks the same 20000 vectors.
TEST(FrameworkMath, Atan2FollowsTheTrueAngle)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> d(-0x1000000, 0x1000000);
    for (int i = 0; i < 20000; i++) {
        int32_t dx = d(rng), dy = d(rng);
        if (dx == 0) continue;
        double want = std::atan2(-(double)dy, (double)dx) / (2.0 * std::numbers::pi) * 65536.0;
        // Adding 1.5 turns before fmod and subtracting half a turn maps the difference into
        // -32768..32767. An answer of 65535 against a true angle of 0 then counts as -1, not as a
        // whole turn.
        double diff = std::fmod(ftan2(dx, dy) - want + 65536.0 * 1.5, 65536.0) - 32768.0;
        ASSERT_LE(std::fabs(diff), 8.0) << dx << ", " << dy;
    }
}

// The argument is a 16.16 tangent, so 1.0 gives an eighth turn (0x2000). The extremes saturate at
// plus or minus a quarter turn.
TEST(FrameworkMath, ArctangentIsOddAndReachesTheQuarterTurn)
{
    EXPECT_EQ(ftan(0), 0);
    EXPECT_EQ(ftan(0x10000), 0x2000);
    EXPECT_EQ(ftan(-0x10000), -0x2000);
    EXPECT_EQ(ftan(INT32_MAX), 0x4000);
    EXPECT_EQ(ftan(INT32_MIN), -0x4000);
    // t runs 1, 4, 13, 40, ... and stays below 2^30, so -t never overflows.
    for (int32_t t = 1; t < 0x40000000; t = t * 3 + 1)
        ASSERT_EQ(ftan(-t), -ftan(t)) << t;
}

// The results match max(|x|,|y|) + min/2. For 3 and 4 that gives 5.5 where the true length is 5.
// For 3 and 3 it gives 3 + 1 = 4.
TEST(FrameworkMath, DistanceEstimate)
{
    EXPECT_EQ(fdist(3 << 16, -(4 << 16)), (4 << 16) + (3 << 15));
    EXPECT_EQ(fdist(-5, 0), 5);
    EXPECT_EQ(fdist(3, 3), 4);
}

TEST(FrameworkMath, GeneratorSeedsAndSteps)
{
    uint32_t h, l;
    kesh_srand(0);
    kesh_random_get_seeds(&h, &l);
    EXPECT_EQ(h, 0x60009755u);
    EXPECT_EQ(l, 0xdeadbeefu);
    EXPECT_EQ(kesh_random(100), 15u);
    kesh_random_get_seeds(&h, &l);
    EXPECT_EQ(h, 0x76031EEFu);
    EXPECT_EQ(l, 0x54B0DDDEu);

    kesh_srand(0x1234);
    kesh_random_get_seeds(&h, &l);
    EXPECT_EQ(h, 0x1234u ^ 0xbead29bau);
    EXPECT_EQ(l, 0x1234u);
    // One step rotates h by 16 bits and adds l, then adds the new h to l.
    kesh_rand(&h, &l);
    EXPECT_EQ(h, ((0x1234u ^ 0xbead29bau) << 16 | (0x1234u ^ 0xbead29bau) >> 16) + 0x1234u);
    EXPECT_EQ(l, 0x1234u + h);
}

// A range of 0 returns 0 at once, so the seeds stay at 5 and 6.
TEST(FrameworkMath, RandomOfZeroDoesNotStep)
{
    kesh_random_set_seeds(5, 6);
    EXPECT_EQ(kesh_random(0), 0u);
    uint32_t h, l;
    kesh_random_get_seeds(&h, &l);
    EXPECT_EQ(h, 5u);
    EXPECT_EQ(l, 6u);
}

// kesh_random_save and kesh_random_restore replay the same values, and so do kesh_random_get_seeds
// and kesh_random_set_seeds.
TEST(FrameworkMath, BackupAndSeedsReplayASequence)
{
    kesh_srand(99);
    kesh_random_save();
    uint32_t first[4];
    for (uint32_t& v : first) v = kesh_random(0xFFFFFFFFu);
    kesh_random_restore();
    for (uint32_t v : first) EXPECT_EQ(kesh_random(0xFFFFFFFFu), v);

    uint32_t h, l;
    kesh_random_get_seeds(&h, &l);
    uint32_t next = kesh_random(1000);
    kesh_random_set_seeds(h, l);
    EXPECT_EQ(kesh_random(1000), next);
}

TEST(FrameworkMath, MangleSpreadsNeighbours)
{
    EXPECT_EQ(kesh_mangle_int32(0), 0);
    EXPECT_NE(kesh_mangle_int32(1), kesh_mangle_int32(2));
    // Flipping one input bit flips about half of the output bits.
    int total = 0;
    // Each single-bit flip of the input should change about 16 output bits. Over 32 flips the
    // total must fall between 320 and 704.
    for (int bit = 0; bit < 32; bit++)
        total += __builtin_popcount((uint32_t)(kesh_mangle_int32(12345) ^
                                               kesh_mangle_int32(12345 ^ (1 << bit))));
    EXPECT_GT(total, 32 * 10);
    EXPECT_LT(total, 32 * 22);
}

}  // namespace
