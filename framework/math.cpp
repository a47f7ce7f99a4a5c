// Framework fixed-point maths and random generator.
#include "framework/math.h"

#include <atomic>
#include <cmath>
#include <numbers>

namespace {

// Entries 0..4096 cover the first quarter turn in steps of 1/16384 turn: entry 0 is 65536 and
// entry 4096 rounds to 0. fcos mirrors them for the other quarters.
std::array<int32_t, 4097> make_cos_table()
{
    std::array<int32_t, 4097> t{};
    for (int i = 0; i <= 4096; i++)
        t[i] = (int32_t)std::lround(65536.0 * std::cos(2.0 * std::numbers::pi * i / 16384.0));
    return t;
}

// Entry i is atan(i/2048) as a fraction of a turn times 65536, so entry 2048 is 65536/8 = 8192.
// ftan indexes it with a 16.16 tangent shifted right by 5.
std::array<int32_t, 2049> make_atan_table()
{
    std::array<int32_t, 2049> t{};
    for (int i = 0; i <= 2048; i++)
        t[i] = (int32_t)std::lround(65536.0 * std::atan(i / 2048.0) / (2.0 * std::numbers::pi));
    return t;
}

// Stepped by the main thread and the audio thread (noise): atomic words keep
// the race defined; nothing depends on the exact sequence across threads.
std::atomic<uint32_t> m_high{0x60009755u};
std::atomic<uint32_t> m_low{0xdeadbeefu};
// Plain words, written only by kesh_random_save and read only by kesh_random_restore, so a second
// save overwrites the first.
uint32_t m_high_backup, m_low_backup;

// n must lie in 1..31, since n = 0 would shift by 32; the only call passes 16.
uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One step; returns the new high word.
uint32_t step(uint32_t* low_out)
{
    uint32_t high = m_high.load(std::memory_order_relaxed);
    uint32_t low = m_low.load(std::memory_order_relaxed);
    // Example: high 1 and low 2 give a new high of 0x10002, then a new low of 0x10004.
    high = rotl32(high, 16) + low;
    low += high;
    m_high.store(high, std::memory_order_relaxed);
    m_low.store(low, std::memory_order_relaxed);
    if (low_out) *low_out = low;
    return high;
}

}  // namespace

const std::array<int32_t, 4097> cos_val = make_cos_table();
const std::array<int32_t, 2049> atan_val = make_atan_table();

int32_t kesh_fmul(int32_t a, int32_t b)
{
    return (int32_t)(((int64_t)a * b) >> 16);
}

int32_t kesh_fdiv(int32_t a, int32_t b)
{
    if (b == 0) return a >= 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
    // Computed in 64 bits, so a * 65536 cannot overflow, and the quotient truncates toward zero.
    // Example: 0x10000 / 0x20000 (1.0 / 2.0) gives 0x8000 (0.5), while a = INT32_MIN with b = 1 is
    // clamped to -0x7FFFFFFF.
    int64_t q = (int64_t)a * 65536 / b;
    if (q > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (q < -0x7FFFFFFF) return -0x7FFFFFFF;
    return (int32_t)q;
}

// Only the low 16 bits of the angle matter. Example: 0x8000 gives index 8192, which is not folded
// and returns -cos_val[0] = -65536; 0x4000 gives index 4096 and returns 0.
int32_t fcos(int32_t angle)
{
    // Rounded to one of 16384 steps per turn; the +2 wraps modulo 2^32.
    int i = (int)((((uint32_t)angle + 2u) >> 2) & 0x3FFF);
    // Cosine is even, so steps 8192..16383 fold back onto 8192..1.
    if (i > 8191) i = 16384 - i;
    // cos(half turn - x) = -cos(x), so the second quarter reads the table backwards.
    return i <= 4095 ? cos_val[i] : -cos_val[8192 - i];
}

int32_t fsin(int32_t angle)
{
    return fcos((int32_t)((uint32_t)angle + 0x4000u));
}

// Example: t = 0x8000 (0.5) reads atan_val[1024]. t = 0x20000 (2.0) uses 2^32 / m = 0x8000, its
// 16.16 reciprocal, and returns 0x4000 - atan_val[1024], since atan x is a quarter turn minus
// atan(1/x); s restores the sign.
int32_t ftan(int32_t t)
{
    int32_t s = t < 0 ? -1 : 1;
    uint32_t m = t < 0 ? 0u - (uint32_t)t : (uint32_t)t;   // |INT32_MIN| fits unsigned
    if (m <= 0x10000) return s * atan_val[m >> 5];
    return s * (0x4000 - atan_val[(uint32_t)(0x100000000ull / m) >> 5]);
}

int32_t ftan2(int32_t dx, int32_t dy)
{
    // dy is negated (screen y runs down), so an upward or zero vector gives a quarter turn and a
    // downward one three quarters.
    if (dx == 0) return dy <= 0 ? 0x4000 : 0xC000;
    int64_t ndy = dy == INT32_MIN ? 0x7FFFFFFF : -(int64_t)dy;
    // The tangent -dy/dx in 16.16, taken in 64 bits; a value outside the int32 range is clamped to
    // a quarter turn either way.
    int64_t t = ndy * 65536 / dx;
    int32_t angle;
    if (t < -0x7FFFFFFF) angle = -0x4000;
    else if (t > 0x7FFFFFFF) angle = 0x4000;
    else angle = ftan((int32_t)t);
    // ftan covers only -0x4000..0x4000, the right half, so a leftward vector adds a half turn.
    // Example: (1, -1) gives 0x2000, and (-1, 0) gives 0x8000.
    if (dx < 0) angle += 0x8000;
    // Wraps negative angles: (1, 1) gives -0x2000, masked to 0xE000.
    return angle & 0xFFFF;
}

// Example: (3, 4) gives 4 + 3/2 = 5. A sum above 0x7FFFFFFF, such as for (INT32_MIN, INT32_MIN),
// comes back negative after the casts.
int32_t fdist(int32_t a, int32_t b)
{
    int64_t ma = a < 0 ? -(int64_t)a : a;
    int64_t mb = b < 0 ? -(int64_t)b : b;
    int64_t hi = ma > mb ? ma : mb, lo = ma > mb ? mb : ma;
    return (int32_t)(uint32_t)(hi + (lo >> 1));
}

// Seed 0 stores the generator's start-up words, so it replays the start-up sequence; any other
// seed becomes the low word and derives the high one.
void kesh_srand(uint32_t seed)
{
    if (seed == 0) {
        m_low.store(0xdeadbeefu, std::memory_order_relaxed);
        m_high.store(0x60009755u, std::memory_order_relaxed);
    } else {
        m_low.store(seed, std::memory_order_relaxed);
        m_high.store(seed ^ 0xbead29bau, std::memory_order_relaxed);
    }
}

void kesh_rand(uint32_t* high, uint32_t* low)
{
    uint32_t h = step(low);
    if (high) *high = h;
}

// Example: n = 6 gives the new high word modulo 6, 0..5.
uint32_t kesh_random(uint32_t n)
{
    if (n == 0) return 0;
    return step(nullptr) % n;
}

void kesh_random_save()
{
    m_high_backup = m_high.load(std::memory_order_relaxed);
    m_low_backup = m_low.load(std::memory_order_relaxed);
}

void kesh_random_restore()
{
    m_high.store(m_high_backup, std::memory_order_relaxed);
    m_low.store(m_low_backup, std::memory_order_relaxed);
}

void kesh_random_get_seeds(uint32_t* high, uint32_t* low)
{
    if (high) *high = m_high.load(std::memory_order_relaxed);
    if (low) *low = m_low.load(std::memory_order_relaxed);
}

void kesh_random_set_seeds(uint32_t high, uint32_t low)
{
    m_high.store(high, std::memory_order_relaxed);
    m_low.store(low, std::memory_order_relaxed);
}

int32_t kesh_mangle_int32(int32_t x)
{
    // A common 32-bit hash finaliser; nothing depends on its constants.
    uint32_t h = (uint32_t)x;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return (int32_t)h;
}

// Example: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8); only an exactly zero length takes the
// fallback.
void kesh_normalize(KeshVector *v)
{
    float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (length == 0.0f) {
        *v = {0.0f, 1.0f, 0.0f};
        return;
    }
    v->x /= length;
    v->y /= length;
    v->z /= length;
}

void kesh_cross_product(const KeshVector *a, const KeshVector *b, KeshVector *out)
{
    // Built in a local first, so out may be a or b.
    KeshVector c = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                    a->x * b->y - a->y * b->x};
    *out = c;
}

void kesh_matrix_mul(const KeshMatrix *a, const KeshMatrix *b, KeshMatrix *out)
{
    // out(r, c) sums b(r, k) times a(k, c), so applying out applies a and then b. The translation
    // is b's linear part applied to a's translation, plus b's translation.
    const float *A = a->m, *B = b->m;
    float *o = out->m;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            o[r * 3 + c] = B[r * 3] * A[c] + B[r * 3 + 1] * A[3 + c] + B[r * 3 + 2] * A[6 + c];
        o[9 + r] = B[r * 3] * A[9] + B[r * 3 + 1] * A[10] + B[r * 3 + 2] * A[11] + B[9 + r];
    }
}

void kesh_apply_matrix(const KeshMatrix *m, const KeshVector *p, KeshVector *out)
{
    const float *M = m->m;
    // Built in a local first, so out may be p.
    KeshVector r = {M[0] * p->x + M[1] * p->y + M[2] * p->z + M[9],
                    M[3] * p->x + M[4] * p->y + M[5] * p->z + M[10],
                    M[6] * p->x + M[7] * p->y + M[8] * p->z + M[11]};
    *out = r;
}

void kesh_apply_matrix_inverse(const KeshMatrix *m, const KeshVector *p, KeshVector *out)
{
    const float *M = m->m;
    // For m = k times a rotation, this first column's squared length is k^2, and the inverse is
    // the transpose divided by k^2, applied after the translation is removed. Example: twice the
    // identity maps (2, 0, 0) back to (1, 0, 0).
    float scale2 = M[0] * M[0] + M[3] * M[3] + M[6] * M[6];
    // A zero first column has no inverse; 0 keeps infinities out of the result.
    float s = scale2 == 0.0f ? 0.0f : 1.0f / scale2;
    float dx = p->x - M[9], dy = p->y - M[10], dz = p->z - M[11];
    KeshVector r = {s * (M[0] * dx + M[3] * dy + M[6] * dz), s * (M[1] * dx + M[4] * dy + M[7] * dz),
                    s * (M[2] * dx + M[5] * dy + M[8] * dz)};
    *out = r;
}

void kesh_get_identity_matrix(KeshMatrix *m)
{
    *m = {};
    // Zeroed whole first, so the translation m9-m11 is 0.
    m->m[0] = m->m[4] = m->m[8] = 1.0f;
}

void kesh_get_transformation_matrix(KeshMatrix *m, const KeshVector *scale,
                                    const KeshVector *angles, const KeshVector *position)
{
    float sx = (float)std::sin((double)angles->x), cx = (float)std::cos((double)angles->x);
    float sy = (float)std::sin((double)angles->y), cy = (float)std::cos((double)angles->y);
    float sz = (float)std::sin((double)angles->z), cz = (float)std::cos((double)angles->z);
    float *M = m->m;
    // Column j carries axis j's scale, so scaling acts before the rotation; zero angles leave
    // scale x, y, z on the diagonal.
    M[0] = cy * cz * scale->x;
    M[1] = cy * sz * scale->y;
    M[2] = -sy * scale->z;
    M[3] = (sx * sy * cz - cx * sz) * scale->x;
    M[4] = (sx * sy * sz + cx * cz) * scale->y;
    M[5] = sx * cy * scale->z;
    M[6] = (cx * sy * cz + sx * sz) * scale->x;
    M[7] = (cx * sy * sz - sx * cz) * scale->y;
    M[8] = cx * cy * scale->z;
    M[9] = position->x;
    M[10] = position->y;
    M[11] = position->z;
}

// The caller's axis is changed in place. Example: axis (0, 0, 1) with angle pi/2 gives M1 = 1 and
// M3 = -1, mapping (1, 0, 0) to about (0, -1, 0).
void kesh_get_vector_rotation_matrix(KeshMatrix *m, KeshVector *axis, float angle)
{
    kesh_normalize(axis);
    float x = axis->x, y = axis->y, z = axis->z;
    float c = (float)std::cos((double)angle), s = (float)std::sin((double)angle), f = 1.0f - c;
    float *M = m->m;
    M[0] = f * x * x + c;
    M[1] = f * x * y + s * z;
    M[2] = f * x * z - s * y;
    M[3] = f * x * y - s * z;
    M[4] = f * y * y + c;
    M[5] = f * y * z + s * x;
    M[6] = f * x * z + s * y;
    M[7] = f * y * z - s * x;
    M[8] = f * z * z + c;
    M[9] = M[10] = M[11] = 0.0f;
}
