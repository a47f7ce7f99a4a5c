// The fixed-point operator library against a 64-bit model of its rules,
// its cycle charges and the console random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vm/host_stub/host_stub.h"
#include "vm/lobject.h"
#include "vm/math.h"

namespace {

constexpr Fix16 ONE = 0x10000;

// ---- The model: plain 64-bit arithmetic on the stated rules ----

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// Keeps the low 32 bits as two's complement, so the model wraps on overflow as 32-bit arithmetic
// would.
Fix16 low32(int64_t v) { return (Fix16)(uint32_t)(uint64_t)v; }

// The full 64-bit product is floor-divided by 65536, rounding toward minus infinity. So -0x8000 *
// 1 is -0.5 and floors to -1, while 0x8000 * 1 gives 0. 256.0 * 256.0 is 2^32 and wraps to 0.
Fix16 model_mul(Fix16 a, Fix16 b) { return low32(floor_div((int64_t)a * b, 65536)); }

Fix16 model_div(Fix16 a, Fix16 b)
{
    // A zero divisor saturates by the dividend's sign, with 0/0 counted as positive.
    if (b == 0) return a >= 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
    // A positive whole divisor divides the raw value by its integer part, truncating. For example,
    // 7.0/2.0 is 458752/2 = 0x38000. INT32_MIN/1.0 stays INT32_MIN because this path has no clamp.
    if (b % 65536 == 0 && b > 0) return (Fix16)((int64_t)a / (b / 65536));   // truncating
    int64_t q = (int64_t)a * 65536 / b;
    // Other divisors scale the dividend by 65536, truncate, and clamp to ±0x7FFFFFFF. So
    // INT32_MIN/-1.0 gives 2^31, clamped to 0x7FFFFFFF, and INT32_MIN/0.5 clamps to -0x7FFFFFFF.
    return (Fix16)std::clamp<int64_t>(q, -0x7FFFFFFF, 0x7FFFFFFF);
}

Fix16 model_mod(Fix16 a, Fix16 b)
{
    if (b == 0) return 0;
    // Only the divisor's size matters, and the result always lies in [0, |b|). So 5 mod -3 is 2,
    // and -1 mod INT32_MIN is 0x7FFFFFFF.
    int64_t m = std::llabs((int64_t)b);
    return low32((((int64_t)a % m) + m) % m);
}

int shift_count(Fix16 c) { return (int)floor_div(c, 65536); }

Fix16 model_shl(Fix16 v, Fix16 c)
{
    int n = shift_count(c);
    uint64_t u = (uint32_t)v;
    // A negative count shifts the other way, logically, and counts of 32 or more, or below -31,
    // clear the value. For example, -1 shifted left by -4 gives 0x0FFFFFFF.
    if (n >= 32 || n < -31) return 0;
    return low32(n >= 0 ? (int64_t)(u << n) : (int64_t)(u >> -n));
}

Fix16 model_ashr(Fix16 v, Fix16 c)
{
    int n = shift_count(c);
    // Counts past 31 fill with the sign. Positive counts floor-divide by 2^n, which rounds like an
    // arithmetic shift, and negative counts shift left.
    if (n >= 32) return v < 0 ? -1 : 0;
    if (n < -31) return 0;
    return n >= 0 ? low32(floor_div(v, (int64_t)1 << n)) : low32((int64_t)((uint64_t)(uint32_t)v << -n));
}

Fix16 model_lshr(Fix16 v, Fix16 c)
{
    int n = shift_count(c);
    uint64_t u = (uint32_t)v;
    if (n >= 32 || n < -31) return 0;
    return low32(n >= 0 ? (int64_t)(u >> n) : (int64_t)(u << -n));
}

Fix16 rotate_left(Fix16 v, int n)
{
    // The count is reduced into 0..31, so 33 acts as 1 and -1 as 31.
    n = ((n % 32) + 32) % 32;
    // Placing v twice in 64 bits lets one right shift by 32-n leave the rotation in the low word.
    // For n = 0 the shift is 32 and gives v back. 0x80000001 rotated left by 1 is 3.
    uint64_t twice = ((uint64_t)(uint32_t)v << 32) | (uint32_t)v;
    return (Fix16)(uint32_t)(twice >> (32 - n));
}

Fix16 model_rotl(Fix16 v, Fix16 c) { return rotate_left(v, shift_count(c)); }
// Rotating right is rotating left by the negated count.
Fix16 model_rotr(Fix16 v, Fix16 c) { return rotate_left(v, -shift_count(c)); }

std::vector<Fix16> operands()
{
    // Twenty edge values come first: around zero, at the 32-bit limits and at shift counts near
    // 32. Then come 400 full-range values, 100 within ±32.0, and 60 whole numbers from -40 to 39,
    // for 580 in all.
    std::vector<Fix16> v = {0, 1, -1, ONE, -ONE, INT32_MIN, INT32_MAX, INT32_MIN + 1, 0x8000,
                            -0x8000, 2 * ONE, -2 * ONE, 31 * ONE, 32 * ONE, -31 * ONE, -32 * ONE,
                            33 * ONE, 0xFFFF, 3 * ONE, 0x7FFF0000};
    std::mt19937 rng(3);
    for (int i = 0; i < 400; i++) v.push_back((Fix16)rng());
    for (int i = 0; i < 100; i++) v.push_back((Fix16)(rng() % 0x400000) - 0x200000);
    for (int i = 0; i < 60; i++) v.push_back((Fix16)((int)(rng() % 80) - 40) * ONE);
    return v;
}

TEST(Operators, BinaryOperatorsMatchTheModel)
{
    const struct {
        const char* name;
        Fix16 (*op)(Fix16, Fix16);
        Fix16 (*model)(Fix16, Fix16);
    } ops[] = {
        {"mul", vt_fmul, model_mul},     {"div", vt_fdiv, model_div},
        {"mod", vt_fmod, model_mod},     {"shl", voleta_shl, model_shl},
        {"ashr", voleta_ashr, model_ashr}, {"lshr", voleta_lshr, model_lshr},
        {"rotl", voleta_rotl, model_rotl}, {"rotr", voleta_rotr, model_rotr},
    };
    auto vals = operands();
    // Each operator is checked on all 580 by 580 pairs, and ASSERT stops at the first mismatch,
    // naming the operator and operands.
    for (auto& op : ops)
        for (Fix16 a : vals)
            for (Fix16 b : vals)
                ASSERT_EQ(op.op(a, b), op.model(a, b)) << op.name << "(" << a << ", " << b << ")";
}

TEST(Operators, ListedResults)
{
    const struct {
        Fix16 (*op)(Fix16, Fix16);
        int64_t a, b, want;
    } cases[] = {
        {vt_fdiv, ONE, 0, 0x7FFFFFFF},     {vt_fdiv, 0, 0, 0x7FFFFFFF},
        {vt_fdiv, -ONE, 0, -0x7FFFFFFF},   {vt_fdiv, INT32_MIN, ONE, INT32_MIN},
        {vt_fdiv, INT32_MIN, -ONE, 0x7FFFFFFF}, {vt_fdiv, INT32_MIN, 0x8000, -0x7FFFFFFF},
        {vt_fdiv, ONE, 3 * ONE, 0x5555},   {vt_fdiv, -ONE, 3 * ONE, -0x5555},
        {vt_fdiv, 7 * ONE, 2 * ONE, 0x38000},
        {vt_fmul, 256 * ONE, 256 * ONE, 0}, {vt_fmul, -ONE, 1, -1},
        {vt_fmul, 0x8000, 1, 0},           {vt_fmul, -0x8000, 1, -1},
        {vt_fmul, 256 * ONE, 128 * ONE, INT32_MIN},
        {vt_fmod, 5 * ONE, 0, 0},          {vt_fmod, 5 * ONE, -3 * ONE, 2 * ONE},
        {vt_fmod, -5 * ONE, 3 * ONE, ONE}, {vt_fmod, INT32_MIN, 3 * ONE, ONE},
        {vt_fmod, -1, INT32_MIN, 0x7FFFFFFF}, {vt_fmod, -0x8000, 2 * ONE, 0x18000},
        {vt_fmod, -6 * ONE, 3 * ONE, 0},
        {voleta_shl, ONE, 32 * ONE, 0},    {voleta_shl, 1, -ONE, 0},
        {voleta_shl, ONE, -ONE, 0x8000},   {voleta_shl, -1, -4 * ONE, 0x0FFFFFFF},
        {voleta_shl, ONE, 0x8000, ONE},    {voleta_shl, ONE, -0x8000, 0x8000},
        {voleta_ashr, -1, 40 * ONE, -1},   {voleta_ashr, INT32_MIN, ONE, (int32_t)0xC0000000},
        {voleta_lshr, INT32_MIN, ONE, 0x40000000}, {voleta_lshr, 1, -ONE, 2},
        {voleta_shl, 5, -32 * ONE, 0},     {voleta_ashr, 5, -32 * ONE, 0},
        {voleta_lshr, 5, -32 * ONE, 0},
        {voleta_rotl, (int32_t)0x80000001, ONE, 3}, {voleta_rotr, 3, ONE, (int32_t)0x80000001},
        {voleta_rotl, 0x1234, -ONE, 0x91A}, {voleta_rotl, 0x1234, 32 * ONE, 0x1234},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.op((Fix16)c.a, (Fix16)c.b), (Fix16)c.want) << c.a << ", " << c.b;
    EXPECT_EQ(voleta_rotl(0x12345, 33 * ONE), voleta_rotl(0x12345, ONE));
}

// Result and cycles charged (2 per spend_cpu unit).
struct Charged {
    Fix16 value;
    int cycles;
};
template <class F> Charged charged(F f)
{
    // Reads the stub's cycle counter before and after f, so the charge is the counter's growth
    // during that call.
    int before = host_stub_api_cycles;
    Fix16 v = f();
    return {v, host_stub_api_cycles - before};
}

TEST(Operators, PowerValuesAndCharges)
{
    // A negative base with a fractional exponent gives 0, and 0 to a negative power saturates to
    // 0x7FFFFFFF. 2^15 = 32768 wraps to INT32_MIN, while 2^16 wraps to 0.
    const struct {
        Fix16 a, b, want;
        int units;   // spend_cpu units of 8
    } cases[] = {
        {2 * ONE, 0x8000, 0x16A09, 2},  {4 * ONE, 0x8000, 2 * ONE, 2},
        {4 * ONE, -0x8000, 0x8000, 2},  {2 * ONE, 0x28000, 0x5A824, 2},
        {16 * ONE, 0x4000, 2 * ONE, 3}, {-2 * ONE, 2 * ONE, 4 * ONE, 1},
        {-2 * ONE, 3 * ONE, -8 * ONE, 1}, {-2 * ONE, 0x8000, 0, 1},
        {-2 * ONE, 0x4000, 0, 2},        {0, 2 * ONE, 0, 1},
        {0, -ONE, 0x7FFFFFFF, 1},        {2 * ONE, -ONE, 0x8000, 1},
        {3 * ONE, INT32_MIN, ONE, 1},    {2 * ONE, 15 * ONE, INT32_MIN, 1},
        {2 * ONE, 16 * ONE, 0, 1},       {12345, 0, ONE, 0},
        {0, 0, ONE, 0},                  {-5 * ONE, 0, ONE, 0},
    };
    for (auto& c : cases) {
        Charged r = charged([&] { return vt_fpow(c.a, c.b); });
        EXPECT_EQ(r.value, c.want) << c.a << " ^ " << c.b;
        // Each listed unit stands for 8 spend_cpu units at 2 cycles each, hence 16 cycles. A zero
        // exponent costs nothing and gives 1.0, even for a zero or negative base.
        EXPECT_EQ(r.cycles, c.units * 16) << c.a << " ^ " << c.b;
    }
}

TEST(Operators, SquareRootIsTheIntegerRoot)
{
    std::mt19937 rng(9);
    for (int i = 0; i < 20000; i++) {
        Fix16 a = (Fix16)(rng() & 0x7FFFFFFF);
        // The 16.16 root of a is sqrt(a/65536)*65536 = sqrt(a*65536), so the result must be the
        // floor square root of x; the two bounds check exactly that.
        uint64_t x = (uint64_t)a << 16;
        Charged r = charged([&] { return vt_fsqrt(a); });
        uint64_t s = (uint64_t)r.value;
        ASSERT_LE(s * s, x) << a;
        ASSERT_GT((s + 1) * (s + 1), x) << a;
        ASSERT_EQ(r.cycles, 16);
    }
    EXPECT_EQ(vt_fsqrt(2 * ONE), 0x16A09);
    EXPECT_EQ(vt_fsqrt(0x4000), 0x8000);
    EXPECT_EQ(vt_fsqrt(0x7FFFFFFF), 0xB504F3);
    // A negative input returns 0 without a charge, while zero is still charged 16 cycles.
    Charged neg = charged([] { return vt_fsqrt(-4 * ONE); });
    EXPECT_EQ(neg.value, 0);
    EXPECT_EQ(neg.cycles, 0);
    Charged zero = charged([] { return vt_fsqrt(0); });
    EXPECT_EQ(zero.value, 0);
    EXPECT_EQ(zero.cycles, 16);
}

TEST(Operators, ArithTableDispatches)
{
    // These bytes are read by the peek operators. The bytes at 0xFFFF and 0 let a two-byte read
    // cross the end of the address space.
    host_stub_ram[0x5F00] = 0x12;
    host_stub_ram[0x5F01] = 0xFF;
    host_stub_ram[0x5F02] = 0x34;
    host_stub_ram[0x5F03] = 0x56;
    host_stub_ram[0xFFFF] = 0x77;
    host_stub_ram[0] = 0x88;
    Fix16 a = 7 * ONE, b = 2 * ONE;
    // PEEK drops the address's fraction and puts one byte in the whole part. PEEK2 reads the low
    // byte then the high one, 0x12 then 0xFF, giving 0xFF12 as the whole part. PEEK4 fills all 32
    // bits with the lowest address in the lowest byte, giving 0x5634FF12. IDIV floors, so -7/2 is
    // -4, and on zero it saturates to 0x7FFF0000 or INT32_MIN. Codes outside the table give 0.
    const struct {
        int op;
        Fix16 a, b, want;
    } cases[] = {
        {LUA_OPADD, INT32_MAX, 1, INT32_MIN}, {LUA_OPSUB, INT32_MIN, 1, INT32_MAX},
        {LUA_OPMUL, a, b, 14 * ONE},   {LUA_OPDIV, a, b, 0x38000},  {LUA_OPMOD, a, b, ONE},
        {LUA_OPPOW, b, b, 4 * ONE},    {LUA_OPBAND, 0x0FF0, 0x00FF, 0x00F0},
        {LUA_OPBOR, 0x0F00, 0x00F0, 0x0FF0}, {LUA_OPBXOR, 0x0FF0, 0x00FF, 0x0F0F},
        {LUA_OPSHL, ONE, b, 4 * ONE},  {LUA_OPSHR, -4 * ONE, ONE, -2 * ONE},
        {LUA_OPLSHR, -1, 28 * ONE, 15}, {LUA_OPROTL, INT32_MIN, ONE, 1},
        {LUA_OPROTR, 1, ONE, INT32_MIN}, {LUA_OPBNOT, 0, 99, -1},
        {LUA_OPIDIV, a, b, 3 * ONE},   {LUA_OPIDIV, -a, b, -4 * ONE},
        {LUA_OPIDIV, ONE, 0, 0x7FFF0000}, {LUA_OPIDIV, -ONE, 0, INT32_MIN},
        {LUA_OPPEEK, 0x5F00 * ONE + 0x8000, 0, 0x12 * ONE},
        {LUA_OPPEEK2, 0x5F00 * ONE, 0, (Fix16)0xFF120000},
        {LUA_OPPEEK4, 0x5F00 * ONE, 0, 0x5634FF12},
        {LUA_OPPEEK2, -ONE, 0, (Fix16)0x88770000},   // address wraps to 0xFFFF, then 0
        {LUA_OPUNM, INT32_MIN, 0, INT32_MIN},        {LUA_OPUNM, ONE, 0, -ONE},
        {20, a, b, 0},                 {-1, a, b, 0},
    };
    for (auto& c : cases) EXPECT_EQ(luaO_arith(c.op, c.a, c.b), c.want) << "op " << c.op;
}

TEST(Generator, SeedsAndSteps)
{
    voleta_srand(0);
    // Seeding is deterministic: a seed fixes both state words and hence every later draw.
    EXPECT_EQ(get_rand_seed(0), 0xD67CE1E8u);
    EXPECT_EQ(get_rand_seed(1), 0x42CFADF8u);
    EXPECT_EQ(voleta_random(0x10000), 0x8474u);
    EXPECT_EQ(voleta_random(0x10000), 0x5724u);
    EXPECT_EQ(voleta_random(0x10000), 0x758Cu);
    voleta_srand(0x10000);
    EXPECT_EQ(get_rand_seed(0), 0x06CD517Cu);
    EXPECT_EQ(get_rand_seed(1), 0x88FB0DEAu);
    EXPECT_EQ(voleta_random(0x10000), 0x14B7u);
    EXPECT_EQ(voleta_random(0x10000), 0xFD18u);
    EXPECT_EQ(voleta_random(0x10000), 0x97E2u);
    Charged seeding = charged([] {
        voleta_srand(77);
        return 0;
    });
    // Seeding itself is charged 16 cycles.
    EXPECT_EQ(seeding.cycles, 16);
}

TEST(Generator, RandomOfZeroAndReplay)
{
    set_rand_seed(0, 11);
    set_rand_seed(1, 22);
    set_rand_seed(2, 33);   // ignored
    // Only seed words 0 and 1 exist, so writing word 2 changes nothing and reading it gives 0.
    EXPECT_EQ(get_rand_seed(2), 0u);
    // A range of 0 yields 0 without stepping, so both words keep their values.
    EXPECT_EQ(voleta_random(0), 0u);
    EXPECT_EQ(get_rand_seed(0), 11u);
    EXPECT_EQ(get_rand_seed(1), 22u);

    uint32_t h = get_rand_seed(0), l = get_rand_seed(1);
    std::vector<uint32_t> first;
    for (int i = 0; i < 8; i++) first.push_back(voleta_random(1000));
    set_rand_seed(0, h);
    set_rand_seed(1, l);
    // Restoring both words replays the same draws, so these two words are the generator's whole
    // state.
    for (uint32_t v : first) EXPECT_EQ(voleta_random(1000), v);

    // One step: high = rotl(high, 16) + low, then low += high.
    set_rand_seed(0, 0x00010002);
    set_rand_seed(1, 0x10);
    // Start with high 0x00010002 and low 0x10. Rotating high by 16 gives 0x00020001, and adding
    // low gives 0x00020011. Low then becomes 0x10 + 0x00020011 = 0x00020021.
    voleta_rand();
    EXPECT_EQ(get_rand_seed(0), 0x00020011u);
    EXPECT_EQ(get_rand_seed(1), 0x00020021u);
}

TEST(Operators, OlderVariants)
{
    // Unlike vt_fdiv, this variant saturates INT32_MIN / 1.0 to -0x7FFFFFFF.
    EXPECT_EQ(vt_fdiv_0_1_12(INT32_MIN, ONE), -0x7FFFFFFF);
    EXPECT_EQ(vt_fdiv_0_1_12(7 * ONE, 2 * ONE), 0x38000);
    uint32_t z0 = zxc0, z3 = zxc3;
    EXPECT_EQ(vt_fdiv_experimental(6 * ONE, -2 * ONE), -3 * ONE);
    EXPECT_EQ(vt_fdiv_experimental(INT32_MIN, -ONE), 0x7FFFFFFF);
    EXPECT_EQ(vt_fdiv_experimental(ONE, 0), 0x7FFFFFFF);
    EXPECT_EQ(vt_fdiv_experimental(ONE, 0x8000), 2 * ONE);
    // Across the four calls, zxc0 and zxc3 each rise by exactly 2.
    EXPECT_EQ(zxc0 - z0, 2u);
    EXPECT_EQ(zxc3 - z3, 2u);

    // Exponent 0 gives 1.0 and a negative exponent gives 0, both free of charge. 3^1 costs 2
    // cycles and 3^3 costs 8, and 1^1000 is charged 1020 cycles.
    const struct {
        Fix16 a, b, want;
        int cycles;
    } pows[] = {
        {3 * ONE, 0, ONE, 0},  {3 * ONE, -ONE, 0, 0},  {3 * ONE, ONE, 3 * ONE, 2},
        {3 * ONE, 3 * ONE, 27 * ONE, 8}, {ONE, 1000 * ONE, ONE, 2 * (2 * 256 - 2)},
    };
    for (auto& p : pows) {
        Charged r = charged([&] { return vt_fpow_0110(p.a, p.b); });
        EXPECT_EQ(r.value, p.want);
        EXPECT_EQ(r.cycles, p.cycles);
    }

    for (Fix16 a : {ONE / 4, ONE, 2 * ONE, 10 * ONE, 1000 * ONE, 30000 * ONE}) {
        double want = std::sqrt(a / 65536.0) * 65536.0;
        // The allowed error is 0.5% of the true root plus 2 raw units.
        EXPECT_NEAR(fsqrt_Bakhsali(a), want, want / 200 + 2) << a;   // an approximation
    }
    EXPECT_EQ(fsqrt_Bakhsali(0), 0);
    EXPECT_EQ(fsqrt_Bakhsali(-ONE), 0);
    // 0x7FF9 is 32761 = 181², so here the approximation must land exactly.
    EXPECT_EQ(fsqrt_Bakhsali(0x7FF90000), 181 * ONE);
}

TEST(Operators, Atan2IsTheFrameworks)
{
    // The expected results are 0, 0.25 and 0.625 in 16.16.
    EXPECT_EQ(fatan2(ONE, 0), 0);
    EXPECT_EQ(fatan2(0, -ONE), 0x4000);
    EXPECT_EQ(fatan2(-ONE, ONE), 0xA000);
}

}  // namespace
