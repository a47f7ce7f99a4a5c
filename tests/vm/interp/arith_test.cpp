// The interpreter's number fast paths against the operation table that
// lua_arith and numeric strings go through (luaO_arith), over edge values.
#include <gtest/gtest.h>

#include "tests/vm/interp/api_util.h"

namespace {

// Each operator is compiled once into a chunk that takes a and b as varargs, then called on every
// pair of edge values; the interpreter's result must equal luaO_arith on the same operands.
TEST(Arith, FastPathsMatchTheOperationTable)
{
    struct Op {
        const char* text;
        int op;
    };
    const Op ops[] = {
        {"+", LUA_OPADD},   {"-", LUA_OPSUB},    {"*", LUA_OPMUL},   {"/", LUA_OPDIV},
        {"%", LUA_OPMOD},   {"\\", LUA_OPIDIV},  {"&", LUA_OPBAND},  {"|", LUA_OPBOR},
        {"~", LUA_OPBXOR},  {"<<", LUA_OPSHL},   {">>", LUA_OPSHR},  {">>>", LUA_OPLSHR},
        {"<<>", LUA_OPROTL}, {">><", LUA_OPROTR},
    };
    // Values around zero, the 32-bit signed limits and whole multiples of 0x10000, including 7, 31
    // and 33 times it for the shift and rotate counts.
    const Fix16 values[] = {0, 1, -1, 0x10000, -0x10000, 0x30000, -0x30000, 0x18000, -0x18000, 0x7FFFFFFF,
                            (Fix16)0x80000000, (Fix16)0x80000001, 0x7FFF0000, 0x12345678, -0x12345678,
                            0x10000 * 7, -0x10000 * 7, 0x10000 * 31, 0x10000 * 33};
    TestVm vm;
    LuaState* L = vm.L;
    // The largest budget keeps the budget test from firing inside these calls.
    BudgetScope budget(0x7FFFFFFF);
    for (const Op& op : ops) {
        std::string program = std::string("local a, b = ... return a ") + op.text + " b";
        ASSERT_EQ(load_text(L, program.c_str()), LUA_OK) << program;
        for (Fix16 a : values) {
            for (Fix16 b : values) {
                // lua_pcall consumes the function it calls, so a copy is called and the chunk
                // stays below for the next pair.
                lua_pushvalue(L, -1);
                lua_pushnumber(L, a);
                lua_pushnumber(L, b);
                ASSERT_EQ(lua_pcall(L, 2, 1, 0), LUA_OK);
                EXPECT_EQ(lua_tonumber(L, -1), luaO_arith(op.op, a, b)) << op.text << " " << a << " " << b;
                lua_pop(L, 1);
            }
        }
        // Drops the chunk once all pairs have run.
        lua_pop(L, 1);
    }
}

}  // namespace
