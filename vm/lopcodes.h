// The instruction set: 32-bit instruction words, the 53 opcodes and their
// mode bytes.
//
// Fields: opcode bits 0-5, A bits 6-13, C bits 14-22, B bits 23-31; Bx is
// bits 14-31 (unsigned), sBx is Bx - MAXARG_sBx, Ax is bits 6-31. An RK
// operand (B or C) of BITRK or more names constant RK - BITRK.
#pragma once

#include <cstdint>

#include "vm/lobject.h"

enum LuaOpCode {
    OP_MOVE, OP_LOADK, OP_LOADKX, OP_LOADBOOL, OP_LOADNIL, OP_GETUPVAL,
    OP_GETTABUP, OP_GETTABLE, OP_SETTABUP, OP_SETUPVAL, OP_SETTABLE,
    OP_NEWTABLE, OP_SELF,
    OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_POW,
    OP_VTBAND, OP_VTBOR, OP_VTBXOR, OP_VTSHL, OP_VTSHR, OP_VTLSHR,
    OP_VTROTL, OP_VTROTR, OP_VTBNOT, OP_VTIDIV, OP_VTPEEK, OP_VTPEEK2, OP_VTPEEK4,
    OP_UNM, OP_NOT, OP_LEN, OP_CONCAT, OP_JMP, OP_EQ, OP_LT, OP_LE,
    OP_TEST, OP_TESTSET, OP_CALL, OP_TAILCALL, OP_RETURN,
    OP_FORLOOP, OP_FORPREP, OP_TFORCALL, OP_TFORLOOP, OP_SETLIST,
    OP_CLOSURE, OP_VARARG, OP_EXTRAARG,
    NUM_OPCODES
};
static_assert(NUM_OPCODES == 53 && OP_VTBAND == 19 && OP_UNM == 32);

// Instruction formats (mode bits 0-1).
enum LuaOpMode { iABC, iABx, iAsBx, iAx };
// Uses of B and C (mode bits 4-5 and 2-3): unused, a number, a register
// or jump offset, a register or constant.
enum LuaOpArgMask { OpArgN, OpArgU, OpArgR, OpArgK };

constexpr int SIZE_OP = 6, SIZE_A = 8, SIZE_B = 9, SIZE_C = 9;
constexpr int SIZE_Bx = SIZE_C + SIZE_B, SIZE_Ax = SIZE_C + SIZE_B + SIZE_A;
constexpr int POS_OP = 0, POS_A = 6, POS_C = 14, POS_B = 23, POS_Bx = 14, POS_Ax = 6;

constexpr int MAXARG_A = (1 << SIZE_A) - 1;
constexpr int MAXARG_B = (1 << SIZE_B) - 1;
constexpr int MAXARG_C = (1 << SIZE_C) - 1;
constexpr int MAXARG_Bx = (1 << SIZE_Bx) - 1;
constexpr int MAXARG_sBx = MAXARG_Bx >> 1;
constexpr int MAXARG_Ax = (1 << SIZE_Ax) - 1;

// RK operands: bit 8 marks a constant.
constexpr int BITRK = 1 << (SIZE_B - 1);
constexpr int MAXINDEXRK = BITRK - 1;
constexpr bool ISK(int x) { return (x & BITRK) != 0; }
constexpr int INDEXK(int r) { return r & ~BITRK; }
constexpr int RKASK(int x) { return x | BITRK; }

// "No register" in A of a TESTSET still being built.
constexpr int NO_REG = MAXARG_A;
// Values stored by one SETLIST batch.
constexpr int LFIELDS_PER_FLUSH = 50;

constexpr uint32_t field_mask(int size, int pos) { return ((1u << size) - 1) << pos; }

inline LuaOpCode GET_OPCODE(LuaInstruction i) { return (LuaOpCode)(i & 0x3F); }
inline int GETARG_A(LuaInstruction i) { return (int)((i >> POS_A) & MAXARG_A); }
inline int GETARG_B(LuaInstruction i) { return (int)(i >> POS_B); }
inline int GETARG_C(LuaInstruction i) { return (int)((i >> POS_C) & MAXARG_C); }
inline int GETARG_Bx(LuaInstruction i) { return (int)(i >> POS_Bx); }
inline int GETARG_Ax(LuaInstruction i) { return (int)(i >> POS_Ax); }
inline int GETARG_sBx(LuaInstruction i) { return GETARG_Bx(i) - MAXARG_sBx; }

inline void set_field(LuaInstruction& i, int v, int size, int pos)
{
    i = (i & ~field_mask(size, pos)) | (((uint32_t)v << pos) & field_mask(size, pos));
}
inline void SET_OPCODE(LuaInstruction& i, LuaOpCode o) { set_field(i, o, SIZE_OP, POS_OP); }
inline void SETARG_A(LuaInstruction& i, int v) { set_field(i, v, SIZE_A, POS_A); }
inline void SETARG_B(LuaInstruction& i, int v) { set_field(i, v, SIZE_B, POS_B); }
inline void SETARG_C(LuaInstruction& i, int v) { set_field(i, v, SIZE_C, POS_C); }
inline void SETARG_Bx(LuaInstruction& i, int v) { set_field(i, v, SIZE_Bx, POS_Bx); }
inline void SETARG_sBx(LuaInstruction& i, int v) { SETARG_Bx(i, v + MAXARG_sBx); }

inline LuaInstruction CREATE_ABC(LuaOpCode o, int a, int b, int c)
{
    return (uint32_t)o | (uint32_t)a << POS_A | (uint32_t)b << POS_B | (uint32_t)c << POS_C;
}
inline LuaInstruction CREATE_ABx(LuaOpCode o, int a, int bx)
{
    return (uint32_t)o | (uint32_t)a << POS_A | (uint32_t)bx << POS_Bx;
}
inline LuaInstruction CREATE_Ax(LuaOpCode o, int ax) { return (uint32_t)o | (uint32_t)ax << POS_Ax; }

// Mode byte of each opcode: bit 7 test (a jump follows), bit 6 sets
// register A, bits 4-5 use of B, bits 2-3 use of C, bits 0-1 format.
extern const uint8_t luaP_opmodes[NUM_OPCODES];
// Opcode names as listings print them.
extern const char* const luaP_opnames[NUM_OPCODES];

inline LuaOpMode getOpMode(int op) { return (LuaOpMode)(luaP_opmodes[op] & 3); }
inline LuaOpArgMask getBMode(int op) { return (LuaOpArgMask)((luaP_opmodes[op] >> 4) & 3); }
inline LuaOpArgMask getCMode(int op) { return (LuaOpArgMask)((luaP_opmodes[op] >> 2) & 3); }
inline bool testAMode(int op) { return (luaP_opmodes[op] & 0x40) != 0; }
inline bool testTMode(int op) { return (luaP_opmodes[op] & 0x80) != 0; }
