// The C API: fast functions, conversions, closures, arithmetic through the
// API, calls and their limits, protected calls, threads and continuations.
#include <gtest/gtest.h>

#include <new>

#include "tests/vm/interp/api_util.h"
#include "vm/ldebug.h"

namespace {

constexpr Fix16 ONE = 0x10000;

int seen_nargs = -1;

int fast_sum(LuaState* L)
{
    seen_nargs = L->nargs;
    Fix16 s = 0;
    for (int i = 0; i < L->nargs; i++) s += lua_tonumber_from_tvalue(L->top - L->nargs + i);
    return s;
}

TEST(Api, FastFunctions)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(0x7FFFFFFF);
    lua_pushcclosure(L, fast_sum, LUA_FASTFUNCTION_UPVALUES);
    EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION);
    EXPECT_TRUE(lua_iscfunction(L, -1));
    EXPECT_EQ(lua_tocfunction(L, -1), fast_sum);
    EXPECT_EQ(lua_topointer(L, -1), reinterpret_cast<const void*>(fast_sum));
    lua_setglobal(L, "sum");

    // From the API: one number, nil for further results wanted.
    lua_getglobal(L, "sum");
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    lua_pushstring(L, "3");
    lua_call(L, 3, 3);
    EXPECT_EQ(seen_nargs, 3);
    EXPECT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(lua_tonumber(L, 1), 6 * ONE);
    EXPECT_TRUE(lua_isnil(L, 2) && lua_isnil(L, 3));
    lua_settop(L, 0);

    // From Lua code: in a statement, as a value, through __call, as a
    // coroutine's body; its frame is its caller's.
    ASSERT_EQ(load_text(L, "sum(1, 2, 3) local a, b = sum(4, 5)\n"
                           "local t = setmetatable({}, {__call = sum})\n"
                           "return a, b, t(1), select and 0 or sum(), sum('x', {})"),
              LUA_OK);
    lua_register(L, "setmetatable", [](LuaState* L) {
        lua_settop(L, 2);
        lua_setmetatable(L, 1);
        return 1;
    });
    ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK) << text_at(L, -1);
    ASSERT_EQ(lua_gettop(L), 5);
    EXPECT_EQ(lua_tonumber(L, 1), 9 * ONE);
    EXPECT_TRUE(lua_isnil(L, 2));
    EXPECT_EQ(lua_tonumber(L, 3), ONE);   // sum(t, 1) through __call
    EXPECT_EQ(seen_nargs, 2);   // the last call: sum('x', {})
    EXPECT_EQ(lua_tonumber(L, 4), 0);
    EXPECT_EQ(lua_tonumber(L, 5), 0);
    lua_settop(L, 0);

    LuaState* co = lua_newthread(L);
    lua_getglobal(co, "sum");
    lua_pushinteger(co, 20);
    lua_pushinteger(co, 22);
    EXPECT_EQ(lua_resume(co, L, 2), LUA_OK);
    EXPECT_EQ(lua_gettop(co), 1);
    EXPECT_EQ(lua_tointeger(co, 1), 42);
}

TEST(Api, NumberConversions)
{
    TestVm vm;
    LuaState* L = vm.L;
    lua_pushinteger(L, 3);
    EXPECT_EQ(lua_tonumber(L, -1), 0x30000);
    lua_pushnumber(L, 3);
    EXPECT_EQ(lua_tonumber(L, -1), 3);
    lua_pushinteger(L, 0x12345);   // only the low 16 bits survive
    EXPECT_EQ(lua_tonumber(L, -1), 0x23450000);
    lua_pushunsigned(L, 0xFFFF);
    EXPECT_EQ(lua_tointeger(L, -1), -1);

    struct Case {
        void (*push)(LuaState*);
        int integer;
        unsigned as_unsigned;
        int ok;
    };
    const Case cases[] = {
        {[](LuaState* L) { lua_pushnumber(L, -ONE / 2); }, -1, 0xFFFFFFFFu, 1},
        {[](LuaState* L) { lua_pushnumber(L, -ONE - ONE / 2); }, -2, 0xFFFFFFFEu, 1},
        {[](LuaState* L) { lua_pushstring(L, "12.75"); }, 12, 12, 1},
        {[](LuaState* L) { lua_pushstring(L, " 0x10 "); }, 16, 16, 1},
        {[](LuaState* L) { lua_pushstring(L, "inf"); }, 0, 0, 0},
        {[](LuaState* L) { lua_newtable(L); }, 0, 0, 0},
        {[](LuaState* L) { lua_pushnil(L); }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        c.push(L);
        int ok = -1;
        EXPECT_EQ(lua_tointegerx(L, -1, &ok), c.integer);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(lua_tounsignedx(L, -1, &ok), c.as_unsigned);
        EXPECT_EQ(lua_isnumber(L, -1), c.ok);
        lua_pop(L, 1);
    }
    EXPECT_EQ(lua_tointegerx(L, 100, nullptr), 0);   // no value there

    // A number read as text becomes that text in its slot.
    lua_pushnumber(L, 0x18000);
    size_t len;
    EXPECT_STREQ(lua_tolstring(L, -1, &len), "1.5");
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
    EXPECT_EQ(lua_tolstring(L, 100, &len), nullptr);
    EXPECT_EQ(lua_type(L, 100), LUA_TNONE);
}

// A table at index 1 with room for slots array slots and nodes hash nodes,
// holding 10, 20, .. at keys 1..n (key i is the number i << 16).
void push_tens(LuaState* L, int slots, int nodes, int n)
{
    lua_createtable(L, slots, nodes);
    for (int i = 1; i <= n; i++) {
        lua_pushinteger(L, i * 10);
        lua_rawseti(L, 1, i);
    }
}

TEST(Api, TablesAndLengths)
{
    TestVm vm;
    LuaState* L = vm.L;
    push_tens(L, 4, 0, 3);
    lua_pushnumber(L, 2 * ONE);
    lua_rawget(L, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 20);
    lua_rawgeti(L, 1, 3);
    EXPECT_EQ(lua_tointeger(L, -1), 30);
    EXPECT_EQ(lua_rawlen(L, 1), 3u);   // a plain count
    lua_len(L, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 3 * ONE);   // the operator's number
    lua_pushstring(L, "hello");
    EXPECT_EQ(lua_rawlen(L, -1), 5u);
    lua_settop(L, 1);
    // lua_next visits every pair.
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        n++;
        lua_pop(L, 1);
    }
    EXPECT_EQ(n, 3);
    // Raw stores clear the cached absent events of a metatable.
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, 1);
    lua_pushstring(L, "nope");
    lua_gettable(L, 1);   // caches "no __index"
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    lua_pushstring(L, "__index");
    lua_pushcfunction(L, [](LuaState* L) {
        lua_pushstring(L, "found");
        return 1;
    });
    lua_rawset(L, 2);
    lua_getfield(L, 1, "nope");
    EXPECT_EQ(text_at(L, -1), "found");
}

// lua_rawmovei moves between array slots directly and through the table's
// lookup elsewhere; both must read as a raw get and a raw set.
TEST(Api, RawMoveInAndBeyondTheArrayPart)
{
    TestVm vm;
    LuaState* L = vm.L;
    push_tens(L, 4, 1, 4);
    lua_pushinteger(L, 90);
    lua_rawseti(L, 1, 9);   // in the hash part
    struct {
        int from, to, want;   // want: t[to] afterwards, -1 for nil
    } cases[] = {
        {2, 1, 20},   // within the array part
        {9, 3, 90},   // hash to array
        {4, 12, 40},  // array to a new key
        {7, 2, -1},   // an absent key moves nil
        {12, 9, 40},  // hash to hash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        lua_pushboolean(L, 1);   // a relative index finds the table too
        lua_rawmovei(L, -2, c.from, c.to);
        EXPECT_EQ(lua_gettop(L), 2);
        lua_pop(L, 1);
        lua_rawgeti(L, 1, c.to);
        if (c.want < 0) EXPECT_TRUE(lua_isnil(L, -1));
        else EXPECT_EQ(lua_tointeger(L, -1), c.want);
        lua_pop(L, 1);
    }
    lua_rawgeti(L, 1, 12);
    EXPECT_EQ(lua_tointeger(L, -1), 40);   // the source stays
}

int closure_upvalues(LuaState* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_arith(L, LUA_OPADD);
    lua_pushvalue(L, -1);
    lua_replace(L, lua_upvalueindex(1));   // counts up
    return 1;
}

TEST(Api, CClosures)
{
    TestVm vm;
    LuaState* L = vm.L;
    lua_pushinteger(L, 100);
    lua_pushinteger(L, 5);
    lua_pushcclosure(L, closure_upvalues, 2);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_type(L, 1), LUA_TFUNCTION);
    EXPECT_EQ(lua_tocfunction(L, 1), closure_upvalues);
    for (int expected : {105, 110}) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        EXPECT_EQ(lua_tointeger(L, -1), expected);
        lua_pop(L, 1);
    }
    EXPECT_STREQ(lua_getupvalue(L, 1, 1), "");
    EXPECT_EQ(lua_tointeger(L, -1), 110);
    EXPECT_EQ(lua_getupvalue(L, 1, 3), nullptr);
    lua_pushinteger(L, 1);
    EXPECT_STREQ(lua_setupvalue(L, 1, 2), "");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 111);
}

TEST(Api, ArithmeticAndComparison)
{
    TestVm vm;
    LuaState* L = vm.L;
    struct Case {
        int op;
        Fix16 a, b, result;
    };
    const Case cases[] = {
        {LUA_OPADD, 0x7FFF0000, ONE, (Fix16)0x80000000},
        {LUA_OPSUB, 3 * ONE, 5 * ONE, -2 * ONE},
        {LUA_OPMUL, 3 * ONE, ONE / 2, 3 * ONE / 2},
        {LUA_OPIDIV, -7 * ONE, 2 * ONE, -4 * ONE},
        {LUA_OPBAND, 0x0F0F0000, 0x00FF0000, 0x000F0000},
        {LUA_OPBNOT, 0, 0, -1},
        {LUA_OPROTL, ONE, 16 * ONE, 1},
        {LUA_OPUNM, 5 * ONE, 0, -5 * ONE},
    };
    for (const Case& c : cases) {
        lua_pushnumber(L, c.a);
        if (c.op != LUA_OPUNM) lua_pushnumber(L, c.b);
        lua_arith(L, c.op);
        EXPECT_EQ(lua_gettop(L), 1) << c.op;
        EXPECT_EQ(lua_tonumber(L, -1), c.result) << c.op;
        lua_pop(L, 1);
    }
    // A numeric string converts; a table goes to its handler.
    lua_pushstring(L, "10");
    lua_pushinteger(L, 1);
    lua_arith(L, LUA_OPADD);
    EXPECT_EQ(lua_tointeger(L, -1), 11);
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    EXPECT_TRUE(lua_compare(L, -2, -1, LUA_OPLT));
    EXPECT_TRUE(lua_compare(L, -2, -2, LUA_OPLE));
    EXPECT_FALSE(lua_compare(L, -2, -1, LUA_OPEQ));
    EXPECT_FALSE(lua_compare(L, -2, 50, LUA_OPEQ));   // no value
    EXPECT_FALSE(lua_rawequal(L, -2, -1));
    lua_pushstring(L, "a");
    lua_pushstring(L, "b");
    lua_concat(L, 3);
    EXPECT_EQ(text_at(L, -1), "2ab");
    lua_concat(L, 0);
    EXPECT_EQ(text_at(L, -1), "");
}

int call_me_back(LuaState* L)
{
    lua_pushvalue(L, 1);
    lua_call(L, 0, 0);
    return 0;
}

int recurse_through_c(LuaState* L)
{
    lua_pushcfunction(L, recurse_through_c);
    lua_call(L, 0, 0);
    return 0;
}

TEST(Api, CallLimits)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(0x7FFFFFFF);
    // Calls nested through C: the 200th raises.
    lua_pushcfunction(L, recurse_through_c);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(text_at(L, -1), "C stack overflow");
    lua_pop(L, 1);
    EXPECT_EQ(L->nCcalls, 0);
    // Lua calling Lua does not count.
    ASSERT_EQ(load_text(L, "local function deep(n) if n == 0 then return 0 end return 1 + deep(n - 1) end\n"
                           "return deep(5000)"),
              LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_EQ(lua_tointeger(L, -1), 5000);
    lua_pop(L, 1);
    // The stack stops at a million slots.
    ASSERT_EQ(load_text(L, "local function r(...) return 1 + r(1, 2, 3, ...) end return r()"), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_ERRRUN);
    EXPECT_EQ(text_at(L, -1), "stack overflow");
    lua_pop(L, 1);
    EXPECT_LT(L->stacksize, 1000);   // shrunk after the error
    EXPECT_FALSE(lua_checkstack(L, LUAI_MAXSTACK));
    EXPECT_TRUE(lua_checkstack(L, 1000));
    // Calling through __call: the value called comes first; a handler that
    // is not a function is refused.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, [](LuaState* L) {
        lua_pushinteger(L, lua_gettop(L));
        lua_pushboolean(L, lua_istable(L, 1));
        return 2;
    });
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_pushinteger(L, 7);
    lua_call(L, 1, 2);
    EXPECT_EQ(lua_tointeger(L, -2), 2);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 2);
    lua_getmetatable(L, -1);
    lua_newtable(L);
    lua_setfield(L, -2, "__call");
    lua_pop(L, 1);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(text_at(L, -1), "attempt to call a table value");
}

TEST(Api, ErrorsAndProtectedCalls)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(0x7FFFFFFF);
    // An error raised by a C function leaves the line alone.
    voleta_runtime_line = 77;
    lua_pushcfunction(L, [](LuaState* L) -> int {
        lua_pushstring(L, "from C");
        lua_error(L);
    });
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(text_at(L, -1), "from C");
    EXPECT_EQ(voleta_runtime_line, 77);
    lua_settop(L, 0);
    // A handler replaces the error value; one that is not a function, or
    // that fails itself, is an error in error handling.
    lua_pushcfunction(L, [](LuaState* L) {
        lua_pushfstring(L, "handled: %s", lua_tostring(L, 1));
        return 1;
    });
    ASSERT_EQ(load_text(L, "local x = nil + 1"), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRRUN);
    EXPECT_EQ(text_at(L, -1), "handled: attempt to perform arithmetic on a nil value");
    lua_settop(L, 0);
    lua_pushinteger(L, 5);
    ASSERT_EQ(load_text(L, "local x = nil + 1"), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRERR);
    EXPECT_EQ(text_at(L, -1), "error in error handling");
    lua_settop(L, 0);
    lua_pushcfunction(L, [](LuaState* L) -> int { lua_error(L); });
    ASSERT_EQ(load_text(L, "local x = nil + 1"), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRERR);
    EXPECT_EQ(L->nCcalls, 0);
    lua_settop(L, 0);
    // Call-backs that run Lua code keep working after all that.
    lua_pushcfunction(L, call_me_back);
    ASSERT_EQ(load_text(L, "done = 1"), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 1, 0, 0), LUA_OK);
}

TEST(Api, MemoryErrors)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(0x7FFFFFFF);
    ASSERT_EQ(load_text(L, "local t = {} for i = 1, 30000 do t[i] = {} end"), LUA_OK);
    vm.alloc.refuse_after = 2000;
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRMEM);
    EXPECT_EQ(text_at(L, -1), "not enough memory");
    vm.alloc.refuse_after = -1;
}

TEST(Api, HostMemoryRefusedInACFunctionIsAMemoryError)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(0x7FFFFFFF);
    lua_register(L, "refused", [](LuaState*) -> int { throw std::bad_alloc(); });
    // In a protected call and in a thread.
    ASSERT_EQ(load_text(L, "local x = {} refused()"), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRMEM);
    EXPECT_EQ(text_at(L, -1), "not enough memory");
    lua_pop(L, 1);
    LuaState* co = lua_newthread(L);
    ASSERT_EQ(load_text(co, "refused()"), LUA_OK);
    EXPECT_EQ(lua_resume(co, L, 0), LUA_ERRMEM);
    lua_pop(L, 1);
    // The state goes on.
    ASSERT_EQ(load_text(L, "return 1 + 2"), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_EQ(text_at(L, -1), "3");
}

TEST(Api, ResumingThreads)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(0x7FFFFFFF);
    // Died by an error: dead. A finished one is dead for the coroutine
    // functions, which see its empty stack first.
    LuaState* co = lua_newthread(L);
    ASSERT_EQ(load_text(co, "local x = nil + 1"), LUA_OK);
    EXPECT_EQ(lua_resume(co, L, 0), LUA_ERRRUN);
    EXPECT_EQ(lua_status(co), LUA_ERRRUN);
    EXPECT_EQ(lua_resume(co, L, 0), LUA_ERRRUN);
    EXPECT_EQ(text_at(co, -1), "cannot resume dead coroutine");
    // A thread that resumes itself, or one that waits for the thread it
    // resumed, is not suspended.
    lua_register(L, "resume_self", [](LuaState* L) {
        int status = lua_resume(L, L, 0);
        lua_pushinteger(L, status);
        return 2;
    });
    LuaState* co2 = lua_newthread(L);
    ASSERT_EQ(load_text(co2, "return resume_self()"), LUA_OK);
    EXPECT_EQ(lua_resume(co2, L, 0), LUA_OK);
    EXPECT_EQ(text_at(co2, 1), "cannot resume non-suspended coroutine");
    EXPECT_EQ(lua_tointeger(co2, 2), LUA_ERRRUN);
    // outer resumes inner, which tries to resume outer.
    static LuaState* outer;
    static LuaState* inner;
    outer = lua_newthread(L);
    inner = lua_newthread(L);
    lua_register(L, "resume_inner", [](LuaState* L) {
        lua_resume(inner, L, 0);
        lua_xmove(inner, L, 2);
        return 2;
    });
    lua_register(L, "resume_outer", [](LuaState* L) {
        lua_pushinteger(L, lua_resume(outer, L, 0));
        lua_xmove(outer, L, 1);
        return 2;
    });
    ASSERT_EQ(load_text(inner, "return resume_outer()"), LUA_OK);
    ASSERT_EQ(load_text(outer, "return resume_inner()"), LUA_OK);
    EXPECT_EQ(lua_resume(outer, L, 0), LUA_OK);
    EXPECT_EQ(lua_tointeger(outer, 1), LUA_ERRRUN);
    EXPECT_EQ(text_at(outer, 2), "cannot resume non-suspended coroutine");
}

// A C function that calls Lua with a continuation: a yield inside resumes
// into the continuation, which sees the yield status and its context.
int continuation(LuaState* L)
{
    int ctx = 0;
    int status = lua_getctx(L, &ctx);
    lua_pushinteger(L, status);
    lua_pushinteger(L, ctx);
    return 3;   // the callee's result, the status and the context
}

int call_with_continuation(LuaState* L)
{
    lua_callk(L, 0, 1, 42, continuation);
    return continuation(L);   // reached only when nothing yielded
}

TEST(Api, Continuations)
{
    TestVm vm;
    LuaState* L = vm.L;
    BudgetScope budget(0x7FFFFFFF);
    lua_register(L, "callk", call_with_continuation);
    lua_register(L, "yield", [](LuaState* L) { return lua_yieldk(L, lua_gettop(L), 0, nullptr); });
    LuaState* co = lua_newthread(L);
    ASSERT_EQ(load_text(co, "return callk(function() return yield('y') + 1 end)"), LUA_OK);
    EXPECT_EQ(lua_resume(co, L, 0), LUA_YIELD);
    EXPECT_EQ(text_at(co, -1), "y");
    lua_settop(co, 0);
    lua_pushinteger(co, 10);
    EXPECT_EQ(lua_resume(co, L, 1), LUA_OK);
    ASSERT_EQ(lua_gettop(co), 3);
    EXPECT_EQ(lua_tointeger(co, 1), 11);
    EXPECT_EQ(lua_tointeger(co, 2), LUA_YIELD);
    EXPECT_EQ(lua_tointeger(co, 3), 42);
    // Without a yield the continuation is not involved.
    ASSERT_EQ(load_text(L, "return callk(function() return 5 end)"), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 3, 0), LUA_OK);
    EXPECT_EQ(lua_tointeger(L, -3), 5);
    EXPECT_EQ(lua_tointeger(L, -2), LUA_OK);
}

TEST(Api, StackHandling)
{
    TestVm vm;
    LuaState* L = vm.L;
    for (int i = 1; i <= 4; i++) lua_pushinteger(L, i);
    lua_insert(L, 1);    // 4 1 2 3
    lua_remove(L, 2);    // 4 2 3
    lua_copy(L, 1, 3);   // 4 2 4
    lua_pushinteger(L, 9);
    lua_replace(L, 2);   // 4 9 4
    std::string s;
    for (int i = 1; i <= lua_gettop(L); i++) s += std::to_string(lua_tointeger(L, i));
    EXPECT_EQ(s, "494");
    EXPECT_EQ(lua_absindex(L, -1), 3);
    lua_settop(L, 5);
    EXPECT_TRUE(lua_isnil(L, 5));
    LuaState* other = lua_newthread(L);
    lua_pushinteger(L, 8);
    lua_xmove(L, other, 1);
    EXPECT_EQ(lua_tointeger(other, 1), 8);
    EXPECT_EQ(lua_gettop(L), 6);
}

}  // namespace
