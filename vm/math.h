// The fixed-point operator library and the console random generator.
//
// All values are Fix16 raw patterns unless a count or word is named. The
// power, square-root and seeding functions charge cycles through
// vm_host.spend_cpu.
#pragma once

#include <cstdint>

#include "vm/lua.h"

// Generator words, process globals that outlive every VM (console memory
// 0x5F44-0x5F4B shows them).
extern uint32_t vt_m_high;
extern uint32_t vt_m_low;
// Counters of the experimental divide's two paths.
extern uint32_t zxc0;
extern uint32_t zxc3;

// a * b, 64-bit product shifted right by 16, wrapping (inline: the
// interpreter's multiply).
inline Fix16 vt_fmul(Fix16 a, Fix16 b) { return (Fix16)(uint32_t)(uint64_t)(((int64_t)a * b) >> 16); }
// a / b, saturated to +-0x7FFFFFFF; a whole divisor divides in 32 bits.
Fix16 vt_fdiv(Fix16 a, Fix16 b);
// a modulo |b|, in [0, |b|); b = 0 gives 0.
Fix16 vt_fmod(Fix16 a, Fix16 b);
// a to the power b; charges 8 per square root taken and 8 at the end.
Fix16 vt_fpow(Fix16 a, Fix16 b);
// Square root; 0 without a charge for negative a, else charges 8.
Fix16 vt_fsqrt(Fix16 a);
// The framework's ftan2: the angle in turns.
Fix16 fatan2(Fix16 a, Fix16 b);

// Shifts and rotations of a raw pattern by a Fix16 count (its integer part).
Fix16 voleta_shl(Fix16 value, Fix16 count);
Fix16 voleta_ashr(Fix16 value, Fix16 count);
Fix16 voleta_lshr(Fix16 value, Fix16 count);
Fix16 voleta_rotl(Fix16 value, Fix16 count);
Fix16 voleta_rotr(Fix16 value, Fix16 count);

// Seeds the generator and runs 32 steps; charges 8.
void voleta_srand(uint32_t seed);
// A value below n after one step; 0 for n = 0 without a step.
uint32_t voleta_random(uint32_t n);
// Word 0 (high) or 1 (low); 0 for other indices.
uint32_t get_rand_seed(int index);
// Writes word 0 or 1; other indices do nothing.
void set_rand_seed(int index, uint32_t value);
// One generator step.
void voleta_rand();

// Older variants, kept beside the live ones.
Fix16 vt_fdiv_0_1_12(Fix16 a, Fix16 b);
Fix16 vt_fdiv_experimental(Fix16 a, Fix16 b);
Fix16 vt_fpow_0110(Fix16 a, Fix16 b);
Fix16 fsqrt_Bakhsali(Fix16 a);
