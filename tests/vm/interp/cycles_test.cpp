// Cycle accounting: each instruction's charge, counted by hand from the
// listings (vmrun --list), shown beside each program.
#include <gtest/gtest.h>

#include "tests/vm/interp/run_util.h"
#include "vm/lfunc.h"
#include "vm/lmem.h"
#include "vm/lopcodes.h"
#include "vm/lstate.h"

namespace {

struct CycleCase {
    const char* program;
    int cycles;
};

// Every main chunk ends with RETURN (2).
const CycleCase cycle_cases[] = {
    {"local a = 1", 3},                        // LOADK 1
    {"local a = 1 local b = a", 4},            // LOADK 1, MOVE 1
    {"local a = true", 4},                     // LOADBOOL 2
    {"local a, b", 4},                         // LOADNIL 2
    {"local a = x", 4},                        // GETTABUP 2
    {"x = 1", 4},                              // SETTABUP 2
    {"local t = {} t.x = t.y", 8},             // NEWTABLE, GETTABLE, SETTABLE 2 each
    {"local t = {1, 2, 3}", 9},                // NEWTABLE 2, LOADK 1 x3, SETLIST 2
    // LOADK 1, CLOSURE 2, MOVE 1, CALL 2, [GETUPVAL 2, SETUPVAL 2, RETURN 2]
    {"local u = 1 local function f() u = u end f()", 14},
    // LOADK 1 x2, ADD 1, SUB 1
    {"local a, b = 7, 2 local c = a + b local d = a - b", 6},
    // LOADK 1 x2, MUL, DIV, MOD 2 each
    {"local a, b = 7, 2 local c = a * b local d = a / b local e = a % b", 10},
    // LOADK 1, POW 2, and the power's own charge of spend_cpu(8)
    {"local a = 2 local b = a ^ 3", 21},
    // LOADK 1 x2, the eight bitwise, shift and rotate operators 1 each
    {"local a, b = 7, 2 local c = a & b local d = a | b local e = a ~ b local f = a << b "
     "local g = a >> b local h = a >>> b local i = a <<> b local j = a >>< b",
     12},
    // LOADK 1 x2, VTIDIV 2, VTBNOT 1, VTPEEK 1 x3, UNM 1, NOT 2, LOADK 1, LEN 2
    {"local a, b = 7, 2 local c = a \\ b local d = ~a local e = @a local f = %a local g = $a "
     "local h = -a local i = not a local j = #\"abc\"",
     16},
    // A test whose jump is taken performs it for nothing: LOADNIL 2, TEST 2
    // (jumps), LOADK 1
    {"local a = nil local b = a and 1 or 2", 7},
    // LOADK 1, LT 2 (jumps over the assignment)
    {"local a = 5 if a < 3 then a = 1 end", 5},
    // LOADK 1, LT 2 (skips its jump), LOADK 1
    {"local a = 5 if a > 3 then a = 1 end", 6},
    // LOADK 1, EQ 2 (jumps), LOADBOOL 2, EQ 2 (skips), LOADBOOL 2 (skips)
    {"local a = 1 local b = a == 1 local c = a ~= 1", 11},
    // LOADK 1, LE 2 (skips), LOADK 1; then TESTSET 2 (copies and jumps)
    {"local a = 1 if a <= 1 then a = 2 end local b = a or 3", 8},
    // CLOSURE 2, MOVE 1, LOADK 1 x2, CALL 2, [VARARG 2, RETURN 2]
    {"local function f(...) return ... end local x = f(1, 2)", 13},
    // CLOSURE 2 x2, MOVE 1, LOADK 1, CALL 2, [GETUPVAL 2, MOVE 1, TAILCALL 2, [RETURN 2]]
    {"local function f(a) return a end local function g(a) return f(a) end g(1)", 17},
    // LOADK 1 x3, FORPREP 2, FORLOOP 2 x4
    {"for i = 1, 3 do end", 15},
    // Generic for: each TFORCALL 2 runs its TFORLOOP for nothing. CLOSURE 2,
    // MOVE 1, LOADK 1 x2, JMP 2, then 3 x (TFORCALL 2 + iterator), the
    // iterator costing LT 2 (skips), ADD 1, RETURN 2 twice and LT 2
    // (jumps), RETURN 2 at the end.
    {"local function it(s, i) if i < s then return i + 1 end end for i in it, 2, 0 do end", 29},
    // A light C function and a fast function cost their CALL 2 and nothing
    // more: GETTABUP 2, LOADK 1 x2, CALL 2; GETTABUP 2, GETTABUP 2, CALL 2
    {"local m = fastmax(1, 2)", 8},
    {"local s = type(cocreate)", 8},
    // Concatenation: a cycle per 32 bytes of each copied piece; a piece that
    // passes through (the other side empty) copies nothing. LOADK 1, MOVE 1
    // x2, CONCAT 2 + 2 + 2
    {"local a = '0123456789012345678901234567890123456789012345678901234567890123' local b = a .. a", 11},
    // LOADK 1 x2, MOVE 1 x2, CONCAT 2 (a pass-through)
    {"local a = '0123456789012345678901234567890123456789012345678901234567890123' local e = '' "
     "local b = a .. e",
     8},
    // LOADK 1 x2, MOVE 1 x3, CONCAT 2 and three pieces of 40, 40 and 31
    // bytes: 1 + 1 + 0
    {"local a = '0123456789012345678901234567890123456789' local c = '012345678901234567890123456789x' "
     "local b = a .. a .. c",
     11},
};

TEST(Cycles, EachInstruction)
{
    for (const CycleCase& c : cycle_cases) {
        RunOutput r = run_text(c.program, 0, true);
        EXPECT_EQ(r.out, "cycles: " + std::to_string(c.cycles) + " slices: 1\n") << c.program << "\n" << r.err;
    }
}

// Budget yields add nothing, except where an interrupted comparison or
// generic-for call resumes: the jump (or TFORLOOP) that it would have done
// for nothing is then dispatched as an instruction of its own, 2 cycles.
TEST(Cycles, AfterAYieldInsideAComparisonOrIterator)
{
    struct Case {
        const char* program;
        int extra;   // cycles over an uninterrupted run
    };
    const Case cases[] = {
        // __lt false: LT matches A = 0 and its jump is taken.
        {"local t = setmetatable({}, {__lt = function() for i = 1, 30 do end return false end})\n"
         "if t < t then x = 1 end",
         2},
        // __lt true: the jump is skipped, as without the yield.
        {"local t = setmetatable({}, {__lt = function() for i = 1, 30 do end return true end})\n"
         "if t < t then x = 1 end",
         0},
        // A Lua iterator interrupted inside, on its only call.
        {"local function it(s, i) for k = 1, 30 do end end\nfor i in it do end", 2},
    };
    for (const Case& c : cases) {
        RunOutput full = run_text(c.program, 0, true);
        for (int budget : {20, 40, 60}) {
            RunOutput cut = run_text(c.program, budget, false);
            ASSERT_EQ(cut.err, "");
            int64_t c0 = full.result.cycles;
            EXPECT_EQ(cut.result.cycles, c0 + c.extra) << c.program << "\nbudget " << budget;
            EXPECT_GT(cut.result.slices, 1);
        }
    }
}

// SETLIST past batch 511 takes its batch number from an EXTRAARG word,
// which costs nothing of its own.
TEST(Cycles, LongTableConstructor)
{
    const int n = 25551;   // 512 batches of up to 50
    std::string program = "local t = {";
    for (int i = 0; i < n; i++) program += i ? ",1" : "1";
    program += "} print(#t, t[25551])";
    RunOutput r = run_text(program, 0, true);
    // NEWTABLE 2, LOADK 1 each, SETLIST 2 x 512; GETTABUP 2, LEN 2,
    // GETTABLE 2, CALL 2
    int cycles = 2 + n + 2 * 512 + 8 + 2;
    EXPECT_EQ(r.out, "25551\t1\ncycles: " + std::to_string(cycles) + " slices: 1\n");
}

// Words the code generator never emits: run through a prototype built by
// hand, as a precompiled chunk could carry them.
int run_code(std::initializer_list<LuaInstruction> code, const LuaValue* constant, Fix16* result)
{
    LuaState* L = lua_newstate(l_alloc, nullptr);
    LuaFunctionProto* p = luaF_newproto(L);
    setgcovalue(L->top, obj2gco(p));   // anchored while it is built
    L->top++;
    p->code = luaM_newvector<LuaInstruction>(L, code.size());
    p->sizecode = (int)code.size();
    int i = 0;
    for (LuaInstruction w : code) p->code[i++] = w;
    p->k = luaM_newvector<LuaValue>(L, 1);
    p->sizek = 1;
    p->k[0] = *constant;
    p->maxstacksize = 2;
    LuaLClosure* cl = luaF_newLclosure(L, 0);
    cl->p = p;
    setclLvalue(L->top - 1, cl);
    lua_reset_cpu_cycles();
    lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
    lua_cpu_prepare_for_resume();
    int status = lua_resume(L, nullptr, 0);
    int cycles = cpu_cycles_slice;
    *result = lua_gettop(L) > 0 ? lua_tonumber(L, -1) : -1;
    lua_close(L);
    return status == LUA_OK ? cycles : -1;
}

TEST(Cycles, WordsTheCompilerNeverEmits)
{
    LuaValue k;
    setnvalue(&k, 0x50000);
    Fix16 result;
    // LOADKX 2, its EXTRAARG skipped, RETURN 2.
    EXPECT_EQ(run_code({CREATE_ABx(OP_LOADKX, 0, 0), CREATE_Ax(OP_EXTRAARG, 0), CREATE_ABC(OP_RETURN, 0, 2, 0)},
                       &k, &result),
              4);
    EXPECT_EQ(result, 0x50000);
    // An EXTRAARG run on its own and the opcodes past the table do nothing
    // for 2 cycles each.
    std::initializer_list<LuaInstruction> idle = {
        CREATE_Ax(OP_EXTRAARG, 123), 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63 | (5u << POS_A),
        CREATE_ABC(OP_LOADK, 0, 0, 0), CREATE_ABC(OP_RETURN, 0, 2, 0)};
    EXPECT_EQ(run_code(idle, &k, &result), 12 * 2 + 1 + 2);
    EXPECT_EQ(result, 0x50000);
}

}  // namespace
