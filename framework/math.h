// Framework fixed-point maths and random generator.
//
// 16.16 fixed-point helpers, table-driven trigonometry in turns (the low 16
// bits of an angle are a fraction of a turn: 0x4000 a quarter, 0x8000 a half)
// and the framework's own two-word pseudo-random generator. The console's
// cos, sin and atan2 rest on fcos, fsin and ftan2, so their exact values are
// visible to carts. The generator is stepped by the main and audio threads.
//
// Beside them, the float vectors and 3x4 matrices of the 3D modules
// (models and animation).
#pragma once

#include <array>
#include <cstdint>

// Quarter cosine wave in 16384 steps per turn: round(65536 cos(2 pi i / 16384)).
extern const std::array<int32_t, 4097> cos_val;
// Arctangent of tangents 0..1 in steps of 1/2048, as a 16.16 fraction of a turn.
// Entry 2048 is 8192. Both tables are built when the program starts.
extern const std::array<int32_t, 2049> atan_val;

// a * b >> 16 in 64 bits, truncated to 32 bits. The player itself never calls it.
int32_t kesh_fmul(int32_t a, int32_t b);
// a * 65536 / b, clamped to +-0x7FFFFFFF; b = 0 gives +-0x7FFFFFFF by a's sign.
int32_t kesh_fdiv(int32_t a, int32_t b);

// Cosine of an angle in turns, 16.16.
int32_t fcos(int32_t angle);
// fcos(angle + 0x4000): minus the sine (the console's sine runs clockwise).
int32_t fsin(int32_t angle);
// Arctangent of a 16.16 tangent, as a signed fraction of a turn.
int32_t ftan(int32_t t);
// Angle 0..0xFFFF of the vector (dx, -dy) in turns; the zero vector gives 0x4000.
int32_t ftan2(int32_t dx, int32_t dy);
// Quick overestimate of the length of (a, b): max + min / 2 of the magnitudes.
// The player itself never calls it.
int32_t fdist(int32_t a, int32_t b);

// Seeds the generator; 0 selects the fixed start words.
void kesh_srand(uint32_t seed);
// One generator step; stores the new words where the pointers are not null.
// The player itself never calls it.
void kesh_rand(uint32_t* high, uint32_t* low);
// 0..n-1 after one step; n = 0 gives 0 without stepping.
uint32_t kesh_random(uint32_t n);
// Copy the two words to the backup and back.
void kesh_random_save();
void kesh_random_restore();
void kesh_random_get_seeds(uint32_t* high, uint32_t* low);
void kesh_random_set_seeds(uint32_t high, uint32_t low);

// Integer hash: two rounds of xor-shift and multiply. The player itself never calls it.
int32_t kesh_mangle_int32(int32_t x);

// ---- Float vectors and matrices ----

struct KeshVector {
    float x, y, z;
};

// m0-m2, m3-m5 and m6-m8 are the rows of the linear part, m9-m11 the
// translation: p maps to (m0 x + m1 y + m2 z + m9, m3 x + ... + m10, ...).
struct KeshMatrix {
    float m[12];
};

// Scales v to length 1 in place; a zero vector becomes (0, 1, 0).
void kesh_normalize(KeshVector *v);
// out = a x b.
void kesh_cross_product(const KeshVector *a, const KeshVector *b, KeshVector *out);
// out = b applied after a; out must be a third matrix. The player itself never calls it.
void kesh_matrix_mul(const KeshMatrix *a, const KeshMatrix *b, KeshMatrix *out);
// out = m applied to p.
void kesh_apply_matrix(const KeshMatrix *m, const KeshVector *p, KeshVector *out);
// out = the inverse of m applied to p, for a rotation times a uniform scale;
// a matrix whose first column is zero gives (0, 0, 0).
void kesh_apply_matrix_inverse(const KeshMatrix *m, const KeshVector *p, KeshVector *out);
void kesh_get_identity_matrix(KeshMatrix *m);
// Scaled per axis, then rotated by the angles (radians), then translated.
// The player itself never calls it.
void kesh_get_transformation_matrix(KeshMatrix *m, const KeshVector *scale,
                                    const KeshVector *angles, const KeshVector *position);
// The rotation about the axis (normalised in place), translation 0.
// The player itself never calls it.
void kesh_get_vector_rotation_matrix(KeshMatrix *m, KeshVector *axis, float angle);
