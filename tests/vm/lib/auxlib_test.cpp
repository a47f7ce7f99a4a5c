// The auxiliary library: argument checks and their messages, argument
// errors, buffers, loaders, the registry helpers and references.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "tests/vm/interp/api_util.h"
#include "vm/lauxlib.h"

namespace {

constexpr Fix16 ONE = 0x10000;

// Compiles and runs a chunk named "=test"; its first result as text, or
// "error: " and the message.
std::string call(LuaState* L, const char* chunk)
{
    // The stack top is saved first so the later lua_settop drops the result or message and leaves
    // the stack as the caller had it. Mode "t" admits only text chunks. If loading fails,
    // lua_pcall is never reached because of the short-circuit, and the syntax message is what sits
    // at -1.
    int top = lua_gettop(L);
    std::string r;
    if (luaL_loadbufferx(L, chunk, strlen(chunk), "=test", "t") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
        r = "error: " + text_at(L, -1);
    else
        r = lua_isnil(L, -1) ? "nil" : text_at(L, -1);
    // Restoring the top matters to callers that keep values at fixed indexes across calls, such as
    // ArgumentErrorNames, which holds obj at index 1 while it runs many chunks.
    lua_settop(L, top);
    return r;
}

// Each check, called as fn(...) from a chunk: its result as text.
TEST(Checks, ResultsAndMessages)
{
    // One check per row: fn is registered as the global "fn" and called with args spliced into
    // "return fn(...)", and result is the text that call() gives back, an error included.
    struct Case {
        LuaCFunction fn;
        const char* args;
        const char* result;
    };
    // luaL_checkinteger rounds toward minus infinity, as the rows show: -0.5 gives -1 and -1.5
    // gives -2. A numeric string such as '3.7' is converted first and gives 3.
    auto integer = [](LuaState* L) {
        lua_pushinteger(L, luaL_checkinteger(L, 1));
        return 1;
    };
    auto opt_integer = [](LuaState* L) {
        lua_pushinteger(L, luaL_optinteger(L, 1, 42));
        return 1;
    };
    auto number = [](LuaState* L) {
        lua_pushnumber(L, luaL_checknumber(L, 1));
        return 1;
    };
    // ONE / 2 is 0x8000, which the row with nil shows as 0.5, so the default is given in Fix16
    // form.
    auto opt_number = [](LuaState* L) {
        lua_pushnumber(L, luaL_optnumber(L, 1, ONE / 2));
        return 1;
    };
    // The result is pushed as decimal text through std::to_string. -1 comes out as 4294967295,
    // wrapped to 32 bits.
    auto unsigned_ = [](LuaState* L) {
        lua_pushstring(L, std::to_string(luaL_checkunsigned(L, 1)).c_str());
        return 1;
    };
    auto opt_unsigned = [](LuaState* L) {
        lua_pushstring(L, std::to_string(luaL_optunsigned(L, 1, 7)).c_str());
        return 1;
    };
    // luaL_checklstring converts a number argument in place, so luaL_typename called after it
    // reports "string". 12.5 therefore gives "12.5 4 string", with 4 being the length of "12.5".
    auto string = [](LuaState* L) {
        size_t len;
        const char* s = luaL_checklstring(L, 1, &len);
        lua_pushfstring(L, "%s %I %s", s, (int)len, luaL_typename(L, 1));   // converted in place
        return 1;
    };
    auto opt_string = [](LuaState* L) {
        size_t len;
        const char* s = luaL_optlstring(L, 1, "def", &len);
        lua_pushfstring(L, "%s %I", s, (int)len);
        return 1;
    };
    // Only argument 2 is checked, and an explicit nil counts as a value. "1, nil" passes and fn
    // returns nothing, which call() shows as "nil", while "1" alone raises "value expected".
    auto any = [](LuaState* L) {
        luaL_checkany(L, 2);
        return 0;
    };
    auto table = [](LuaState* L) {
        luaL_checktype(L, 1, LUA_TTABLE);
        return 0;
    };
    // The default "mul" is index 1 in modes and "add" is index 0. A name not in the list raises
    // "invalid option" quoting the given text.
    auto option = [](LuaState* L) {
        static const char* const modes[] = {"add", "mul", nullptr};
        lua_pushinteger(L, luaL_checkoption(L, 1, "mul", modes));
        return 1;
    };
    // Two million slots is more than the stack may grow to, so this always fails. The optional
    // text is appended in parentheses, and with nullptr the message is just "stack overflow".
    auto stack = [](LuaState* L) {
        luaL_checkstack(L, 2000000, lua_toboolean(L, 1) ? "deep" : nullptr);
        return 0;
    };
    auto length = [](LuaState* L) {
        lua_pushinteger(L, luaL_len(L, 1));
        return 1;
    };
    // luaL_tolstring gives nullptr when __tostring returns a table, shown here as "(null)". A
    // number returned by __tostring becomes its text, and an absent argument reads "no value:
    // 0x0".
    auto text = [](LuaState* L) {
        const char* s = luaL_tolstring(L, 1, nullptr);
        lua_pushstring(L, s ? s : "(null)");
        return 1;
    };
    // Each row is run against a freshly registered "fn", so every message names 'fn'. An empty
    // args string calls fn with no arguments, which several checks report as "no value".
    const Case cases[] = {
        {integer, "-0.5", "-1"},
        {integer, "-1.5", "-2"},
        {integer, "'3.7'", "3"},
        {integer, "{}", "error: test:1: bad argument #1 to 'fn' (number expected, got table)"},
        {integer, "", "error: test:1: bad argument #1 to 'fn' (number expected, got no value)"},
        {opt_integer, "nil", "42"},
        {opt_integer, "", "42"},
        {opt_integer, "'x'", "error: test:1: bad argument #1 to 'fn' (number expected, got string)"},
        {number, "' 0x10 '", "16"},
        {number, "'inf'", "error: test:1: bad argument #1 to 'fn' (number expected, got string)"},
        {opt_number, "nil", "0.5"},
        {unsigned_, "-1", "4294967295"},
        {opt_unsigned, "", "7"},
        {string, "12.5", "12.5 4 string"},
        {string, "true", "error: test:1: bad argument #1 to 'fn' (string expected, got boolean)"},
        {opt_string, "nil", "def 3"},
        {opt_string, "'abc'", "abc 3"},
        {any, "1, nil", "nil"},
        {any, "1", "error: test:1: bad argument #2 to 'fn' (value expected)"},
        {table, "1", "error: test:1: bad argument #1 to 'fn' (table expected, got number)"},
        {option, "'add'", "0"},
        {option, "", "1"},
        {option, "'div'", "error: test:1: bad argument #1 to 'fn' (invalid option 'div')"},
        {stack, "true", "error: test:1: stack overflow (deep)"},
        {stack, "false", "error: test:1: stack overflow"},
        {length, "setmetatable({}, {__len = function() return '3' end})", "3"},
        {length, "setmetatable({}, {__len = function() return {} end})",
         "error: test:1: object length is not a number"},
        {text, "setmetatable({}, {__tostring = function() return 42 end})", "42"},
        {text, "setmetatable({}, {__tostring = function() return {} end})", "(null)"},
        {text, "", "no value: 0x0"},
        {text, "false", "false"},
        {text, "1.25", "1.25"},
    };
    TestVm vm;
    LuaState* L = vm.L;
    // A minimal setmetatable: lua_settop(L, 2) makes a missing second argument nil,
    // lua_setmetatable pops it, and returning 1 gives back the table now at the top.
    lua_register(L, "setmetatable", [](LuaState* L) {
        lua_settop(L, 2);
        lua_setmetatable(L, 1);
        return 1;
    });
    // lua_register replaces the global "fn" on each pass, so each chunk reaches the current row's
    // check.
    for (const Case& c : cases) {
        lua_register(L, "fn", c.fn);
        std::string chunk = std::string("return fn(") + c.args + ")";
        EXPECT_EQ(call(L, chunk.c_str()), c.result) << chunk;
    }
    // Any other value reads "type: address".
    lua_register(L, "fn", text);
    // The address differs from run to run, so only the fixed prefix is compared.
    std::string t = call(L, "return fn({})");
    EXPECT_EQ(t.substr(0, 9), "table: 0x");
}

// Full userdata of a registered type.
TEST(Checks, Userdata)
{
    TestVm vm;
    LuaState* L = vm.L;
    // The first call creates the metatable and returns 1. The second finds it under the same name,
    // returns 0 and pushes it again, leaving two copies on the stack.
    EXPECT_EQ(luaL_newmetatable(L, "Point"), 1);
    EXPECT_EQ(luaL_newmetatable(L, "Point"), 0);   // pushes the existing one
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    lua_settop(L, 0);
    // luaL_testudata runs before luaL_checkudata so a match can be reported. On a mismatch
    // luaL_checkudata raises, so "missed" is never returned.
    lua_register(L, "fn", [](LuaState* L) {
        bool found = luaL_testudata(L, 1, "Point") != nullptr;
        luaL_checkudata(L, 1, "Point");
        lua_pushstring(L, found ? "found" : "missed");
        return 1;
    });
    // p is the block's address, which luaL_checkudata must later give back for the value with the
    // "Point" metatable.
    void* p = lua_newuserdata(L, 8);
    luaL_setmetatable(L, "Point");
    lua_setglobal(L, "point");
    // A userdata with no metatable at all, to show the message naming the expected type "Point"
    // against the actual "userdata".
    lua_newuserdata(L, 8);
    lua_setglobal(L, "other");
    // Both userdata were popped by lua_setglobal, so index 1 holds nothing and the test yields
    // nullptr instead of raising.
    EXPECT_EQ(luaL_testudata(L, 1, "Point"), nullptr);   // no value there
    lua_getglobal(L, "point");
    EXPECT_EQ(luaL_checkudata(L, -1, "Point"), p);
    lua_pop(L, 1);
    EXPECT_EQ(call(L, "return fn(point)"), "found");
    EXPECT_EQ(call(L, "return fn(other)"), "error: test:1: bad argument #1 to 'fn' (Point expected, got userdata)");
    EXPECT_EQ(call(L, "return fn({})"), "error: test:1: bad argument #1 to 'fn' (Point expected, got table)");
}

// The function named by an argument error: by the call site, as a method,
// from the globals or tables in them, or not at all.
TEST(Checks, ArgumentErrorNames)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaCFunction second_number = [](LuaState* L) {
        luaL_checkinteger(L, 2);
        return 0;
    };
    LuaCFunction first_table = [](LuaState* L) {
        luaL_checktype(L, 1, LUA_TTABLE);
        return 0;
    };
    LuaCFunction first_number = [](LuaState* L) {
        luaL_checkinteger(L, 1);
        return 0;
    };
    // obj holds three C functions that each check one argument, used to show how the message
    // numbers and names the function.
    lua_newtable(L);
    lua_pushcfunction(L, second_number);
    lua_setfield(L, -2, "scale");
    lua_pushcfunction(L, first_table);
    lua_setfield(L, -2, "check");
    lua_pushcfunction(L, first_number);
    lua_setfield(L, -2, "count");
    lua_setglobal(L, "obj");
    // "call" invokes its first argument from C with the rest as arguments. The failing function
    // then has no Lua call site, so those messages carry no "test:1:" position, and the name is
    // found by searching the globals and the tables in them.
    lua_register(L, "call", [](LuaState* L) {
        lua_call(L, lua_gettop(L) - 1, 0);
        return 0;
    });
    struct Case {
        const char* chunk;
        const char* message;
    };
    // A method call counts self, so the bad second stack argument of obj:scale is reported as #1,
    // and a bad self gets the "calling ... on bad self" wording. Once obj is no longer a global,
    // the search finds nothing and the name is '?'.
    const Case cases[] = {
        {"obj:scale('x')", "test:1: bad argument #1 to 'scale' (number expected, got string)"},
        {"obj.scale(obj, 'x')", "test:1: bad argument #2 to 'scale' (number expected, got string)"},
        {"obj:count()", "test:1: calling 'count' on bad self (number expected, got table)"},
        // Called by a C function: found in a table held in the globals.
        {"call(obj.check, 5)", "bad argument #1 to 'obj.check' (table expected, got number)"},
        {"local f = obj.check obj = nil call(f, 5)", "bad argument #1 to '?' (table expected, got number)"},
    };
    lua_getglobal(L, "obj");
    for (const Case& c : cases) {
        // obj is set again from the copy at index 1 before each chunk, because the last case
        // assigns obj = nil and no case may depend on the order of the others.
        lua_pushvalue(L, 1);
        lua_setglobal(L, "obj");
        EXPECT_EQ(call(L, c.chunk), std::string("error: ") + c.message) << c.chunk;
    }
    // Outside any call.
    std::string message;
    // Raised with no function running, the message has neither a position nor a function name.
    EXPECT_EQ(protect(L, [&] { luaL_argerror(L, 2, "why"); }, &message), LUA_ERRRUN);
    EXPECT_EQ(message, "bad argument #2 (why)");
}

// ---- Buffers -----------------------------------------------------------------------

// build(n [, fail]): a text of n bytes (n a raw number, pushed with
// lua_pushnumber) built piece by piece, checking that the box appears on the
// stack top exactly when the text outgrows the inline area; with fail, an
// error once the box exists.
int build(LuaState* L)
{
    // The count comes in as a raw number and is truncated to int.
    int n = luaL_checknumber(L, 1);
    bool fail = lua_toboolean(L, 2);
    int top = lua_gettop(L);
    LuaBuffer b;
    luaL_buffinit(L, &b);
    for (int i = 0; i < n; i++) {
        // Every hundredth piece goes through luaL_addvalue with a number pushed on the stack, so
        // that path is covered too. For example i = 99 adds "9" and i = 199 adds "9".
        if (i % 100 == 99) {
            lua_pushinteger(L, i % 10);   // a number value: one digit
            luaL_addvalue(&b);
        } else {
            luaL_addchar(&b, (char)('a' + i % 26));
        }
        // boxed is true once i + 1 bytes exceed the inline area. The expected "failed at 8192"
        // below shows that the inline area holds 8192 bytes: byte 8193, at index 8192, is the
        // first to need the box.
        bool boxed = (size_t)i + 1 > LUAL_BUFFERSIZE;
        EXPECT_EQ(lua_gettop(L), top + (boxed ? 1 : 0)) << i;
        if (fail && boxed) luaL_error(L, "failed at %I", i);
    }
    // luaL_pushresult replaces the box with the finished string, so exactly one value is left
    // above the starting top.
    luaL_pushresult(&b);
    EXPECT_EQ(lua_gettop(L), top + 1);
    return 1;
}

// Mirrors build piece by piece: i = 0 gives 'a', i = 26 wraps back to 'a', and i = 99 gives the
// digit '9'.
std::string expected_text(int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += i % 100 == 99 ? (char)('0' + i % 10) : (char)('a' + i % 26);
    return s;
}

TEST(Buffers, GrowIntoABoxOfTheVm)
{
    TestVm vm;
    LuaState* L = vm.L;
    // The sizes cover empty, within the inline area, exactly full (8192), one byte past it, and
    // two sizes that need the box to grow.
    for (int n : {0, 100, 8192, 8193, 20000, 70000}) {
        lua_pushcfunction(L, build);
        lua_pushnumber(L, n);
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << text_at(L, -1);
        size_t len;
        const char* s = lua_tolstring(L, -1, &len);
        EXPECT_EQ(std::string(s, len), expected_text(n)) << n;
        lua_pop(L, 1);
    }

    // The box lives in VM memory: the allocator holds it while the text
    // grows, and an error raised mid-build leaves it to the collector.
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The count is taken after a full collection so that only the failing build's own allocations
    // make the difference.
    size_t before = vm.alloc.bytes();
    lua_pushcfunction(L, build);
    lua_pushnumber(L, 100000);
    lua_pushboolean(L, 1);
    ASSERT_EQ(lua_pcall(L, 2, 1, 0), LUA_ERRRUN);
    EXPECT_EQ(text_at(L, -1), "failed at 8192");
    lua_pop(L, 1);
    // The failure comes after 8193 bytes, yet at least 16384 more bytes are held. The box has
    // grown and is still allocated, unreachable, until the collector runs.
    EXPECT_GE(vm.alloc.bytes(), before + 16384);   // the grown box, unreachable
    lua_gc(L, LUA_GCCOLLECT, 0);
    // After a collection the box is gone, and less than 1024 bytes remain above the earlier count.
    EXPECT_LT(vm.alloc.bytes(), before + 1024);
}

TEST(Buffers, SizesAndReplacements)
{
    TestVm vm;
    LuaState* L = vm.L;
    // A buffer sized at once, filled in place.
    LuaBuffer b;
    // Asking for 10000 bytes at once, more than the inline area, places the box on the stack at
    // once, as the top of 1 shows. The returned pointer is written to directly.
    char* p = luaL_buffinitsize(L, &b, 10000);
    EXPECT_EQ(lua_gettop(L), 1);
    memset(p, 'z', 10000);
    // The string replaces the box in the same slot, so the top stays 1.
    luaL_pushresultsize(&b, 10000);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_rawlen(L, 1), 10000u);
    lua_settop(L, 0);

    std::string message;
    // Asking for SIZE_MAX more bytes on top of the one already added cannot be met, and raises
    // "buffer too large" instead of allocating.
    EXPECT_EQ(protect(L,
                      [&] {
                          luaL_buffinit(L, &b);
                          luaL_addstring(&b, "x");
                          luaL_prepbuffsize(&b, SIZE_MAX);
                      },
                      &message),
              LUA_ERRRUN);
    EXPECT_EQ(message, "buffer too large");

    struct Case {
        const char* s;
        const char* p;
        const char* r;
        const char* result;
    };
    // luaL_gsub scans left to right without overlapping matches: "aaa" with "aa" gives "ba". A
    // pattern longer than the text matches nothing, and an empty pattern leaves the text as it is.
    const Case cases[] = {
        {"a.b.c", ".", "::", "a::b::c"},
        {"..", ".", "", ""},
        {"abc", "abcd", "x", "abc"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"},   // an empty text replaces nothing
    };
    for (const Case& c : cases) {
        // luaL_gsub also pushes its result, which is popped after each compare.
        EXPECT_STREQ(luaL_gsub(L, c.s, c.p, c.r), c.result);
        lua_pop(L, 1);
    }
}

// ---- Loading -------------------------------------------------------------------------

TEST(Loading, StringsNameTheirChunkByTheirText)
{
    TestVm vm;
    LuaState* L = vm.L;
    struct Case {
        const char* text;
        const char* message;
    };
    // A text chunk is named by its first line in [string "..."], with "..." added when more lines
    // follow or when the line is cut, as the third row shows.
    const Case cases[] = {
        {"x = = 1", "[string \"x = = 1\"]:1: unexpected symbol near '='"},
        {"local a\nx = = 1", "[string \"local a...\"]:2: unexpected symbol near '='"},
        {"local a_rather_long_name_that_goes_past_the_limit = = 1",
         "[string \"local a_rather_long_name_that_goes_past_the_l...\"]:1: unexpected symbol near '='"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(luaL_loadstring(L, c.text), LUA_ERRSYNTAX);
        EXPECT_EQ(text_at(L, -1), c.message);
        lua_pop(L, 1);
    }
    // A run-time position names the chunk the same way; the function's
    // upvalue is the global table.
    lua_register(L, "fn", [](LuaState* L) {
        luaL_checkinteger(L, 1);
        return 0;
    });
    ASSERT_EQ(luaL_loadstring(L, "answer = 42\nfn()"), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(text_at(L, -1),
              "[string \"answer = 42...\"]:2: bad argument #1 to 'fn' (number expected, got no value)");
    lua_getglobal(L, "answer");
    EXPECT_EQ(lua_tointeger(L, -1), 42);
}

// Text loaders refuse precompiled chunks; a buffer's mode is its caller's.
TEST(Loading, ModesAndNames)
{
    TestVm vm;
    LuaState* L = vm.L;
    // The leading bytes mark a precompiled chunk, which luaL_loadstring refuses in its text-only
    // mode.
    EXPECT_EQ(luaL_loadstring(L, "\x1bLua\x52\x00 whatever follows"), LUA_ERRSYNTAX);
    // Only the message is pushed and no function, so a failed load leaves one value.
    EXPECT_EQ(lua_gettop(L), 1);   // the message, and no function
    EXPECT_EQ(text_at(L, -1), "attempt to load a binary chunk (mode is 't')");
    lua_settop(L, 0);
    const char text[] = "return 1 +";
    EXPECT_EQ(luaL_loadbufferx(L, text, sizeof text - 1, "=buf", "b"), LUA_ERRSYNTAX);
    EXPECT_EQ(text_at(L, -1), "attempt to load a text chunk (mode is 'b')");
    // With a nullptr mode both kinds are allowed, so the text is parsed and fails on its own
    // syntax. The "=buf" name shows without its "=".
    EXPECT_EQ(luaL_loadbufferx(L, text, sizeof text - 1, "=buf", nullptr), LUA_ERRSYNTAX);
    EXPECT_EQ(text_at(L, -1), "buf:1: unexpected symbol near <eof>");
    // A nullptr chunk name is shown as "?" inside the [string] form.
    EXPECT_EQ(luaL_loadbuffer(L, text, sizeof text - 1, nullptr), LUA_ERRSYNTAX);
    EXPECT_EQ(text_at(L, -1), "[string \"?\"]:1: unexpected symbol near <eof>");
}

TEST(Loading, Files)
{
    TestVm vm;
    LuaState* L = vm.L;
    namespace fs = std::filesystem;
    // The directory name includes the process id, so separate test processes do not share files.
    fs::path dir = fs::temp_directory_path() / ("voleta_auxlib_" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* name;
        std::string content;
        int status;
        std::string result;   // the chunk's result, or the message
    };
    std::string path = (dir / "f.lua").string();
    const Case cases[] = {
        {"f.lua", "return 6 * 7", LUA_OK, "42"},
        // A byte-order mark and a first "#" line are skipped; lines keep their numbers.
        {"f.lua", "\xEF\xBB\xBF#!/usr/bin/voleta\nlocal a\nreturn = 1", LUA_ERRSYNTAX,
         path + ":3: unexpected symbol near '='"},
        {"f.lua", "#\n" + std::string(9000, ' ') + "return 'long'", LUA_OK, "long"},
        {"missing.lua", "", LUA_ERRFILE,
         "cannot open " + (dir / "missing.lua").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        // f.lua is removed before each row so that a row with no content finds no file. The
        // missing.lua row names a file that is never written.
        fs::remove(dir / "f.lua");
        if (!c.content.empty()) {
            FILE* f = fopen(path.c_str(), "wb");
            fwrite(c.content.data(), 1, c.content.size(), f);
            fclose(f);
        }
        int status = luaL_loadfile(L, (dir / c.name).string().c_str());
        EXPECT_EQ(status, c.status) << c.content;
        // Only a loaded chunk is run. Either way exactly one value, the result or the message, is
        // left on the stack.
        if (status == LUA_OK) {
            ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
        }
        EXPECT_EQ(text_at(L, -1), c.result);
        EXPECT_EQ(lua_gettop(L), 1);
        lua_settop(L, 0);
    }
    fs::remove_all(dir);
}

// ---- The registry, references and function lists ---------------------------------------

TEST(Registry, References)
{
    TestVm vm;
    LuaState* L = vm.L;
    lua_newtable(L);
    lua_pushnil(L);
    // A nil value is not stored: luaL_ref pops it and returns LUA_REFNIL.
    EXPECT_EQ(luaL_ref(L, 1), LUA_REFNIL);
    for (int i = 1; i <= 3; i++) {
        lua_pushinteger(L, 10 * i);
        // The first three references take slots 1, 2 and 3 in order, each popping its value, which
        // leaves only the table.
        EXPECT_EQ(luaL_ref(L, 1), i);
    }
    EXPECT_EQ(lua_gettop(L), 1);
    luaL_unref(L, 1, 2);
    // Freeing LUA_REFNIL or LUA_NOREF has no effect: the next references still reuse only slots 1
    // and 2.
    luaL_unref(L, 1, LUA_REFNIL);
    luaL_unref(L, 1, LUA_NOREF);
    luaL_unref(L, 1, 1);
    lua_pushstring(L, "a");
    // Slot 2 was freed first and then slot 1, so 1 is handed out, then 2. Only after that does a
    // new slot, 4, follow.
    EXPECT_EQ(luaL_ref(L, 1), 1);   // the last freed comes back first
    lua_pushstring(L, "b");
    EXPECT_EQ(luaL_ref(L, 1), 2);
    lua_pushstring(L, "c");
    EXPECT_EQ(luaL_ref(L, 1), 4);
    lua_rawgeti(L, 1, 2);
    EXPECT_EQ(text_at(L, -1), "b");
    lua_rawgeti(L, 1, 3);
    EXPECT_EQ(lua_tointeger(L, -1), 30);
}

TEST(Registry, SubtablesAndModules)
{
    TestVm vm;
    LuaState* L = vm.L;
    lua_newtable(L);
    // The field is missing, so luaL_getsubtable creates the table, stores it under "sub", pushes
    // it and returns 0. The second call finds it and returns 1.
    EXPECT_EQ(luaL_getsubtable(L, 1, "sub"), 0);
    lua_pushinteger(L, 5);
    lua_setfield(L, -2, "x");
    lua_pop(L, 1);
    EXPECT_EQ(luaL_getsubtable(L, 1, "sub"), 1);
    lua_getfield(L, -1, "x");
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_settop(L, 0);

    // The last argument 1 also sets the module as the global "mod". The open function receives the
    // module name as its argument 1, and the result is left on the stack and recorded in the
    // registry's _LOADED.
    luaL_requiref(L, "mod", [](LuaState* L) {
        lua_newtable(L);
        lua_pushvalue(L, 1);   // the module's name
        lua_setfield(L, -2, "name");
        return 1;
    }, 1);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(call(L, "return mod.name"), "mod");
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, "mod");
    EXPECT_TRUE(lua_rawequal(L, 1, -1));
}

TEST(Registry, FunctionLists)
{
    TestVm vm;
    LuaState* L = vm.L;
    // The returned int is itself the result. Shifting the argument count by 16 gives the Fix16
    // layout of that count: 3 becomes 0x30000, which reads 3 because ONE is 0x10000.
    const LuaReg fast[] = {
        {"nargs", [](LuaState* L) { return (int)((uint32_t)L->nargs << 16); }},
        {nullptr, nullptr},
    };
    const LuaReg closures[] = {
        {"up", [](LuaState* L) {
             lua_pushvalue(L, lua_upvalueindex(1));
             return 1;
         }},
        {nullptr, nullptr},
    };
    // The global table is pushed so that luaL_setfuncs stores the functions as globals.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    luaL_setfuncs(L, fast, LUA_FASTFUNCTION_UPVALUES);
    lua_pushstring(L, "shared");
    // The string pushed above is shared as upvalue 1 by every function in closures. luaL_setfuncs
    // pops it, leaving only the table.
    luaL_setfuncs(L, closures, 1);
    EXPECT_EQ(lua_gettop(L), 1);
    // A fast function takes no frame: it counts its arguments in place and
    // gives one number.
    EXPECT_EQ(call(L, "return nargs(1, 2, 3)"), "3");
    EXPECT_EQ(call(L, "return up()"), "shared");
    lua_getglobal(L, "nargs");
    lua_getglobal(L, "up");
    // A fast function stays a plain C function, so its pointer compares equal to the one
    // registered.
    EXPECT_EQ(lua_tocfunction(L, -2), fast[0].func);
    // A ">" query pops the function it inspects. The copy of nargs is read first and shows 0
    // upvalues, and then "up", now at the top, shows 1.
    lua_pushvalue(L, -2);
    LuaDebug ar;
    lua_getinfo(L, ">u", &ar);
    EXPECT_EQ(ar.nups, 0);
    lua_getinfo(L, ">u", &ar);
    EXPECT_EQ(ar.nups, 1);
}

// ---- States -----------------------------------------------------------------------------

TEST(States, VersionCheck)
{
    TestVm vm;
    LuaState* L = vm.L;
    std::string message;
    EXPECT_EQ(protect(L, [&] { luaL_checkversion(L); }, &message), LUA_OK);
    // Asking for 501 against the core's 502 raises an error that names both numbers.
    EXPECT_EQ(protect(L, [&] { luaL_checkversion_(L, 501); }, &message), LUA_ERRRUN);
    EXPECT_EQ(message, "version mismatch: app. needs 501, Lua core provides 502");
}

TEST(States, ResultsOfSystemCalls)
{
    TestVm vm;
    LuaState* L = vm.L;
    // luaL_fileresult reads errno on failure. With status 0 it pushes nil, "name: reason" and the
    // errno value, three results in all, while with status 1 it pushes only true.
    errno = ENOENT;
    EXPECT_EQ(luaL_fileresult(L, 0, "f.txt"), 3);
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_EQ(text_at(L, 2), "f.txt: No such file or directory");
    EXPECT_EQ(lua_tointeger(L, 3), ENOENT);
    lua_settop(L, 0);
    EXPECT_EQ(luaL_fileresult(L, 1, "f.txt"), 1);
    EXPECT_TRUE(lua_toboolean(L, 1));
    lua_settop(L, 0);
    // Exit status 0 gives true, "exit" and the code, and a non-zero status 3 gives nil with 3 as
    // the third result.
    EXPECT_EQ(luaL_execresult(L, 0), 3);
    EXPECT_TRUE(lua_toboolean(L, 1));
    EXPECT_EQ(text_at(L, 2), "exit");
    lua_settop(L, 0);
    EXPECT_EQ(luaL_execresult(L, 3), 3);
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_EQ(lua_tointeger(L, 3), 3);
}

// An error outside every protected call reaches the panic function, which
// prints it; then the process aborts.
TEST(StatesDeathTest, PanicPrintsTheError)
{
    // No protected call is open, so lua_error goes to the panic function. The parentheses in the
    // expected text are escaped because EXPECT_DEATH matches a regular expression.
    EXPECT_DEATH(
        {
            LuaState* L = luaL_newstate();
            lua_pushstring(L, "unprotected");
            lua_error(L);
        },
        "PANIC: unprotected error in call to Lua API \\(unprotected\\)");
}

TEST(States, NewStateRuns)
{
    // A state made by luaL_newstate instead of TestVm must run code on its own and is closed by
    // hand.
    LuaState* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(call(L, "local s = 0 for i = 1, 10 do s = s + i end return s"), "55");
    lua_close(L);
}

}  // namespace
