// The code generator: turns the parser's expression descriptions into
// instructions of the function being built, with constant folding.
#pragma once

#include "vm/lmem.h"
#include "vm/lopcodes.h"
#include "vm/lparser.h"

// Marks the end of a jump list.
constexpr int NO_JUMP = -1;

// Binary operators; 0-15 are also the arithmetic operations of luaO_arith,
// and opcode 13 + n computes operator n.
enum LuaBinOpr {
    OPR_ADD = 0, OPR_SUB, OPR_MUL, OPR_DIV, OPR_MOD, OPR_POW,
    OPR_BAND, OPR_BOR, OPR_BXOR, OPR_SHL, OPR_SHR, OPR_LSHR, OPR_ROTL, OPR_ROTR,
    OPR_IDIV = 15,
    OPR_CONCAT = 19,
    OPR_EQ, OPR_LT, OPR_LE, OPR_NE, OPR_GT, OPR_GE,
    OPR_AND, OPR_OR,
    OPR_NOBINOPR,
};
static_assert(OPR_NOBINOPR == 28);

// Unary operators; bitwise not and the peeks share the numbers of their
// arithmetic operations.
enum LuaUnOpr {
    OPR_MINUS = 0, OPR_NOT = 1, OPR_LEN = 2,
    OPR_BNOT = 14, OPR_PEEK = 16, OPR_PEEK2 = 17, OPR_PEEK4 = 18,
    OPR_NOUNOPR = 28,
};

inline LuaInstruction& getcode(LuaFuncBuilder* fs, const LuaExprDesc* e) { return fs->f->code[e->u.info]; }

// Emitting instructions; each returns the instruction's index.
int luaK_code(LuaFuncBuilder* fs, LuaInstruction i);
int luaK_codeABC(LuaFuncBuilder* fs, LuaOpCode o, int a, int b, int c);
int luaK_codeABx(LuaFuncBuilder* fs, LuaOpCode o, int a, int bx);
inline int luaK_codeAsBx(LuaFuncBuilder* fs, LuaOpCode o, int a, int sbx)
{
    return luaK_codeABx(fs, o, a, sbx + MAXARG_sBx);
}
// R(reg) := constant k (LOADK, or LOADKX and EXTRAARG).
int luaK_codek(LuaFuncBuilder* fs, int reg, int k);
// Sets the line of the last instruction.
void luaK_fixline(LuaFuncBuilder* fs, int line);
// R(from) .. R(from+n-1) := nil, merged into a LOADNIL just before when it can.
void luaK_nil(LuaFuncBuilder* fs, int from, int n);
// RETURN of nret values from R(first).
void luaK_ret(LuaFuncBuilder* fs, int first, int nret);

// Jumps and jump lists.
int luaK_jump(LuaFuncBuilder* fs);
void luaK_jumpto(LuaFuncBuilder* fs, int target);
// Marks the next instruction as a jump target and returns its index.
int luaK_getlabel(LuaFuncBuilder* fs);
void luaK_patchlist(LuaFuncBuilder* fs, int list, int target);
void luaK_patchtohere(LuaFuncBuilder* fs, int list);
// Makes the jumps of list close upvalues from register level up.
void luaK_patchclose(LuaFuncBuilder* fs, int list, int level);
// Appends jump list l2 to *l1.
void luaK_concat(LuaFuncBuilder* fs, int* l1, int l2);

// Registers. Raises "function or expression too complex" past the limit.
void luaK_checkstack(LuaFuncBuilder* fs, int n);
void luaK_reserveregs(LuaFuncBuilder* fs, int n);

// Constants: the index of a constant, entered once per function.
int luaK_stringK(LuaFuncBuilder* fs, LuaString* s);
int luaK_numberK(LuaFuncBuilder* fs, Fix16 r);

// Expressions.
void luaK_dischargevars(LuaFuncBuilder* fs, LuaExprDesc* e);
void luaK_exp2nextreg(LuaFuncBuilder* fs, LuaExprDesc* e);
int luaK_exp2anyreg(LuaFuncBuilder* fs, LuaExprDesc* e);
void luaK_exp2anyregup(LuaFuncBuilder* fs, LuaExprDesc* e);
void luaK_exp2val(LuaFuncBuilder* fs, LuaExprDesc* e);
int luaK_exp2RK(LuaFuncBuilder* fs, LuaExprDesc* e);
void luaK_self(LuaFuncBuilder* fs, LuaExprDesc* e, LuaExprDesc* key);
void luaK_indexed(LuaFuncBuilder* fs, LuaExprDesc* t, LuaExprDesc* k);
void luaK_goiftrue(LuaFuncBuilder* fs, LuaExprDesc* e);
void luaK_goiffalse(LuaFuncBuilder* fs, LuaExprDesc* e);
void luaK_storevar(LuaFuncBuilder* fs, LuaExprDesc* var, LuaExprDesc* ex);
void luaK_setreturns(LuaFuncBuilder* fs, LuaExprDesc* e, int nresults);
inline void luaK_setmultret(LuaFuncBuilder* fs, LuaExprDesc* e) { luaK_setreturns(fs, e, LUA_MULTRET); }
void luaK_setoneret(LuaFuncBuilder* fs, LuaExprDesc* e);
// SETLIST of tostore values (LUA_MULTRET: up to the top) after nelems in all.
void luaK_setlist(LuaFuncBuilder* fs, int base, int nelems, int tostore);

// Operators.
void luaK_prefix(LuaFuncBuilder* fs, LuaUnOpr op, LuaExprDesc* e, int line);
void luaK_infix(LuaFuncBuilder* fs, LuaBinOpr op, LuaExprDesc* v);
void luaK_posfix(LuaFuncBuilder* fs, LuaBinOpr op, LuaExprDesc* e1, LuaExprDesc* e2, int line);

// Makes room for element n of a compiler list that holds size elements;
// past limit the compilation fails with "too many what (limit is limit)".
template <class T>
inline void luaK_growlist(LuaLexer* ls, T*& v, int n, int& size, int limit, const char* what)
{
    if (n + 1 > size) {
        if (n >= limit) luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "too many %s (limit is %I)", what, limit));
        luaM_growvector(ls->L, v, n, size, limit, what);
    }
}
