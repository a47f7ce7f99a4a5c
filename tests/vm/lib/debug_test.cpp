// Debug information: the names that type errors and call levels carry,
// lua_getstack and lua_getinfo, locals, and the positions of library errors.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/vm/interp/run_util.h"
#include "tests/vm/lib/lib_util.h"
#include "vm/ldebug.h"
#include "vm/lualib.h"

namespace {

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// Type errors name the value by how its register was set. (The messages of
// the interpreter's own tests cover further kinds and the strings-are-
// immutable form.)
TEST(Naming, TypeErrorsNameTheirValue)
{
    struct Case {
        const char* program;
        const char* message;
    };
    const Case cases[] = {
        // Through a MOVE into the call register.
        {"local f\nf()", "attempt to call local 'f' (a nil value)"},
        {"local u\nlocal function g() u() end\ng()", "attempt to call upvalue 'u' (a nil value)"},
        // A field of an upvalue that is not _ENV; a global through a local _ENV.
        {"local u = {}\nlocal function g() return u.x.y end\ng()", "attempt to index field 'x' (a nil value)"},
        {"local _ENV = {}\nlocal v = x.y", "attempt to index global 'x' (a nil value)"},
        // A key that is not a constant.
        {"local t, k = {}, 'a'\nlocal v = t[k].x", "attempt to index field '?' (a nil value)"},
        {"local t = {}\nlocal s = 'a' .. t.s", "attempt to concatenate field 's' (a nil value)"},
        {"local u\nlocal function g() return #u end\ng()", "attempt to get length of upvalue 'u' (a nil value)"},
        // Every added arithmetic, bitwise, shift and peek operator.
        {"local x\nlocal y = x & 1", "attempt to perform arithmetic on local 'x' (a nil value)"},
        {"local t = {}\nlocal y = 1 | t.m", "attempt to perform arithmetic on field 'm' (a nil value)"},
        {"local u\nlocal function g() return u ^^ 1 end\ng()",
         "attempt to perform arithmetic on upvalue 'u' (a nil value)"},
        {"local y = g << 2", "attempt to perform arithmetic on global 'g' (a nil value)"},
        {"local y = g >> 2", "attempt to perform arithmetic on global 'g' (a nil value)"},
        {"local y = g >>> 2", "attempt to perform arithmetic on global 'g' (a nil value)"},
        {"local y = g <<> 2", "attempt to perform arithmetic on global 'g' (a nil value)"},
        {"local y = g >>< 2", "attempt to perform arithmetic on global 'g' (a nil value)"},
        {"local y = ~g", "attempt to perform arithmetic on global 'g' (a nil value)"},
        {"local y = g \\ 2", "attempt to perform arithmetic on global 'g' (a nil value)"},
        {"local y = @g", "attempt to perform arithmetic on global 'g' (a nil value)"},
        {"local y = %g", "attempt to perform arithmetic on global 'g' (a nil value)"},
        {"local y = $g", "attempt to perform arithmetic on global 'g' (a nil value)"},
        {"local x\nx += 1", "attempt to perform arithmetic on local 'x' (a nil value)"},
        {"local s = 'abc'\nlocal y = s ^^ 1", "attempt to perform arithmetic on local 's' (a string value)"},
        // A register whose setter lies in code that a jump may skip has no name.
        {"local t, c = {}, true\nlocal v = (c and t.a or t.b).z", "attempt to index a nil value"},
    };
    for (const Case& c : cases) {
        RunOutput r = run_text(c.program);
        std::string line = first_line(r.err);
        EXPECT_EQ(line.substr(line.find(": ") + 2), c.message) << c.program;
    }
}

// A function run by a metamethod is named after the event, the added ones
// included; a generic for's iterator is the "for iterator".
TEST(Naming, HandlersAreNamedByTheirEvent)
{
    struct Case {
        const char* expression;
        const char* name;
    };
    const Case cases[] = {
        {"local r = o.x", "__index"},        {"o.x = 1", "__newindex"},      {"o:m()", "__index"},
        {"local r = o == p", "__eq"},        {"local r = o < p", "__lt"},    {"local r = o <= p", "__le"},
        {"local r = #o", "__len"},           {"local r = o .. 'x'", "__concat"},
        {"local r = o + 1", "__add"},        {"local r = o - 1", "__sub"},   {"local r = o * 1", "__mul"},
        {"local r = o / 1", "__div"},        {"local r = o % 1", "__mod"},   {"local r = o ^ 1", "__pow"},
        {"local r = o & 1", "__and"},        {"local r = o | 1", "__or"},    {"local r = o ^^ 1", "__xor"},
        {"local r = o << 1", "__shl"},       {"local r = o >> 1", "__shr"},  {"local r = o >>> 1", "__lshr"},
        {"local r = o <<> 1", "__rotl"},     {"local r = o >>< 1", "__rotr"}, {"local r = ~o", "__not"},
        {"local r = o \\ 1", "__idiv"},      {"local r = @o", "__peek"},     {"local r = %o", "__peek2"},
        {"local r = $o", "__peek4"},         {"local r = -o", "__unm"},
        {"local r = glob", "__index"},       {"newglob = 1", "__newindex"},
        {"for k in h do break end", "for iterator"},
    };
    for (const Case& c : cases) {
        // h prints its traceback, whose second line is h named by how it was
        // called; it returns itself, which every expression here accepts.
        std::string program =
            "local h; h = function() print(trace()) return h end\n"
            "local mt = {}\n"
            "for _, e in ipairs({'__index', '__newindex', '__eq', '__lt', '__le', '__len', '__concat',\n"
            "  '__add', '__sub', '__mul', '__div', '__mod', '__pow', '__and', '__or', '__xor', '__shl',\n"
            "  '__shr', '__lshr', '__rotl', '__rotr', '__not', '__idiv', '__peek', '__peek2', '__peek4',\n"
            "  '__unm'}) do mt[e] = h end\n"
            "local o, p = setmetatable({}, mt), setmetatable({}, mt)\n"
            "setmetatable(_ENV, {__index = h, __newindex = h})\n" +
            std::string(c.expression);
        RunOutput r = run_text(program);
        ASSERT_EQ(r.err, "") << c.expression;
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);   // "stack traceback:"
        std::getline(lines, line);
        EXPECT_EQ(line, "\ttest.lua:1: in function '" + std::string(c.name) + "'") << c.expression;
    }
}

// What lua_getinfo reports of each level, seen from a C function.
struct LevelInfo {
    int found;
    std::string what, source, short_src, name, namewhat;
    int currentline, linedefined, lastlinedefined, nups, nparams, isvararg, istailcall;
};
std::vector<LevelInfo> seen;

int probe(LuaState* L)
{
    seen.clear();
    for (int level = 0; level < 4; level++) {
        LuaDebug ar;
        LevelInfo info{};
        info.found = lua_getstack(L, level, &ar);
        if (info.found) {
            EXPECT_EQ(lua_getinfo(L, "Slnut", &ar), 1);
            info = {1, ar.what, ar.source, ar.short_src, ar.name ? ar.name : "(null)", ar.namewhat,
                    ar.currentline, ar.linedefined, ar.lastlinedefined, ar.nups, ar.nparams,
                    ar.isvararg, ar.istailcall};
        }
        seen.push_back(info);
    }
    return 0;
}

TEST(GetInfo, DescribesEachLevel)
{
    TestVm vm;
    LuaState* L = vm.L;
    lua_register(L, "probe", probe);
    ASSERT_EQ(load_text(L, "local function f(a, b, ...)\n"
                           "  probe()\n"
                           "end\n"
                           "local function g() return f(1, 2) end\n"
                           "f(1)\n"
                           "g()"),
              LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << text_at(L, -1);
    // The last call: f tail-called by g, which left no level.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].istailcall, 1);
    EXPECT_EQ(seen[1].namewhat, "");
    EXPECT_EQ(seen[1].name, "(null)");
    EXPECT_EQ(seen[2].what, "main");
    EXPECT_EQ(seen[2].currentline, 6);
    EXPECT_EQ(seen[3].found, 0);

    // f(1) from the main chunk.
    ASSERT_EQ(load_text(L, "local function f(a, b, ...)\n  probe()\nend\nf(1)"), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << text_at(L, -1);
    const LevelInfo& c = seen[0];
    EXPECT_EQ(c.what, "C");
    EXPECT_EQ(c.source, "=[C]");
    EXPECT_EQ(c.short_src, "[C]");
    EXPECT_EQ(c.name, "probe");
    EXPECT_EQ(c.namewhat, "global");
    EXPECT_EQ(c.currentline, -1);
    EXPECT_EQ(c.linedefined, -1);
    EXPECT_EQ(c.nups, 0);
    EXPECT_EQ(c.nparams, 0);
    EXPECT_EQ(c.isvararg, 1);
    const LevelInfo& f = seen[1];
    EXPECT_EQ(f.what, "Lua");
    EXPECT_EQ(f.source, "=test");
    EXPECT_EQ(f.short_src, "test");
    EXPECT_EQ(f.name, "f");
    EXPECT_EQ(f.namewhat, "local");
    EXPECT_EQ(f.currentline, 2);
    EXPECT_EQ(f.linedefined, 1);
    EXPECT_EQ(f.lastlinedefined, 3);
    EXPECT_EQ(f.nups, 1);   // _ENV
    EXPECT_EQ(f.nparams, 2);
    EXPECT_EQ(f.isvararg, 1);
    EXPECT_EQ(f.istailcall, 0);
    const LevelInfo& m = seen[2];
    EXPECT_EQ(m.what, "main");
    EXPECT_EQ(m.currentline, 4);
    EXPECT_EQ(m.linedefined, 0);
    EXPECT_EQ(m.namewhat, "");
    EXPECT_EQ(seen[3].found, 0);

    LuaDebug ar;
    EXPECT_EQ(lua_getstack(L, -1, &ar), 0);
    EXPECT_EQ(lua_getstack(L, 0, &ar), 0);   // outside every call
}

// The ">" form describes a function value and pops it; "f" and "L" push.
TEST(GetInfo, FunctionValues)
{
    TestVm vm;
    LuaState* L = vm.L;
    ASSERT_EQ(load_text(L, "local x = 1\n"
                           "\n"
                           "return function(a)\n"
                           "  return a\n"
                           "    + x\n"
                           "end"),
              LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    LuaDebug ar;
    lua_pushvalue(L, 1);
    EXPECT_EQ(lua_getinfo(L, ">SluntfL", &ar), 1);
    EXPECT_EQ(ar.what, std::string("Lua"));
    EXPECT_EQ(ar.linedefined, 3);
    EXPECT_EQ(ar.lastlinedefined, 6);
    EXPECT_EQ(ar.currentline, -1);
    EXPECT_EQ(ar.nups, 1);
    EXPECT_EQ(ar.nparams, 1);
    EXPECT_EQ(ar.isvararg, 0);
    EXPECT_EQ(ar.namewhat, std::string(""));
    // The value is gone; its function and its table of lines take its place.
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    ASSERT_TRUE(lua_istable(L, 3));
    std::string lines;
    for (int line = 1; line <= 7; line++) {
        lua_rawgeti(L, 3, line);
        lines += lua_toboolean(L, -1) ? '1' : '.';
        lua_pop(L, 1);
    }
    EXPECT_EQ(lines, "....11.");   // the return's code stands on line 5, the closing one on 6
    lua_settop(L, 0);

    // C and fast functions: no lines, no table.
    lua_pushcfunction(L, probe);
    lua_pushcclosure(L, probe, LUA_FASTFUNCTION_UPVALUES);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(lua_getinfo(L, ">SL", &ar), 1);
        EXPECT_EQ(ar.what, std::string("C"));
        EXPECT_EQ(ar.short_src, std::string("[C]"));
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
    }
    // An unknown letter: 0, the others still served.
    lua_pushcfunction(L, probe);
    ar.what = nullptr;
    EXPECT_EQ(lua_getinfo(L, ">XS", &ar), 0);
    EXPECT_EQ(ar.what, std::string("C"));
    EXPECT_EQ(lua_gettop(L), 0);
}

// Locals of a running level: named ones, extra arguments, temporaries.
TEST(GetInfo, Locals)
{
    TestVm vm;
    LuaState* L = vm.L;
    static std::string names;
    lua_register(L, "locals", [](LuaState* L) {
        LuaDebug ar;
        EXPECT_TRUE(lua_getstack(L, 1, &ar));
        names.clear();
        for (int n : {1, 2, 3, 4, -1, -2, -3}) {
            const char* name = lua_getlocal(L, &ar, n);
            names += std::to_string(n) + "=" + (name ? name + std::string(":") + text_at(L, -1) : "none") + " ";
            if (name) lua_pop(L, 1);
        }
        lua_pushstring(L, "set");
        EXPECT_STREQ(lua_setlocal(L, &ar, 1), "a");
        lua_pushstring(L, "lost");
        EXPECT_EQ(lua_setlocal(L, &ar, 9), nullptr);
        return 0;
    });
    ASSERT_EQ(load_text(L, "local function f(a, ...)\n"
                           "  local b = 'B'\n"
                           "  local t = {locals()}\n"
                           "  return a\n"
                           "end\n"
                           "return f('A', 'x', 'y')"),
              LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << text_at(L, -1);
    EXPECT_EQ(names, "1=a:A 2=b:B 3=(*temporary): 4=none -1=(*vararg):x -2=(*vararg):y -3=none ");
    EXPECT_EQ(text_at(L, -1), "set");
    // A function that is not running: its parameters.
    ASSERT_EQ(load_text(L, "return function(p, q) local r end"), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_STREQ(lua_getlocal(L, nullptr, 2), "q");
    EXPECT_EQ(lua_getlocal(L, nullptr, 3), nullptr);
}

// The hook is stored and never called.
TEST(GetInfo, HooksAreStoredOnly)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaHook hook = [](LuaState*, LuaDebug*) { FAIL() << "a hook ran"; };
    lua_sethook(L, hook, LUA_MASKLINE | LUA_MASKCOUNT, 7);
    EXPECT_EQ(lua_gethook(L), hook);
    EXPECT_EQ(lua_gethookmask(L), LUA_MASKLINE | LUA_MASKCOUNT);
    EXPECT_EQ(lua_gethookcount(L), 7);
    ASSERT_EQ(load_text(L, "local s = 0 for i = 1, 10 do s = s + i end"), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
    lua_sethook(L, hook, 0, 0);
    EXPECT_EQ(lua_gethook(L), nullptr);
}

// ---- Positions -------------------------------------------------------------------

int c_error(LuaState* L) { luaL_error(L, "from C %d", 7 << 16); }
int fast_error(LuaState* L) { luaL_error(L, "from a fast function"); }
std::string where0, where9;
int c_where(LuaState* L)
{
    luaL_where(L, 0);
    luaL_where(L, 9);
    where0 = lua_tostring(L, -2);
    where9 = lua_tostring(L, -1);
    return 0;
}

// luaL_error puts "chunk:line: " of level 1 in front and the line in
// voleta_runtime_line; from a fast function, which is no level, level 1 is
// the caller of the Lua function that called it. VM errors carry no
// position but set the line.
TEST(Positions, LibraryErrorsCarryTheCallersLine)
{
    struct Case {
        const char* program;
        const char* message;
        int line;
    };
    const Case cases[] = {
        {"local function f()\n  cfail()\nend\nf()", "test:2: from C 7", 2},
        {"local function f()\n  fastfail()\nend\n\nf()", "test:5: from a fast function", 5},
        {"local function f()\n  return fastfail()\nend\n\nf()", "test:5: from a fast function", 5},
        {"\n\nsetmetatable(1, {})", "test:3: bad argument #1 to 'setmetatable' (table expected, got number)", 3},
        {"\nlocal x\nlocal y = x.f", "attempt to index local 'x' (a nil value)", 3},
    };
    for (const Case& c : cases) {
        LibVm vm;
        LuaState* L = vm.L;
        lua_register(L, "cfail", c_error);
        lua_pushcclosure(L, fast_error, LUA_FASTFUNCTION_UPVALUES);
        lua_setglobal(L, "fastfail");
        voleta_runtime_line = -1;
        ASSERT_EQ(load_text(L, c.program), LUA_OK);
        EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
        EXPECT_EQ(text_at(L, -1), c.message) << c.program;
        EXPECT_EQ(voleta_runtime_line, c.line) << c.program;
    }
}

// A C level, a level past the stack, and an error that no Lua function
// called directly give no position and leave the line alone.
TEST(Positions, NoPositionOutsideLuaLevels)
{
    LibVm vm;
    LuaState* L = vm.L;
    lua_register(L, "where", c_where);
    ASSERT_EQ(load_text(L, "where()"), LUA_OK);
    voleta_runtime_line = -1;
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
    EXPECT_EQ(where0, "");
    EXPECT_EQ(where9, "");
    EXPECT_EQ(voleta_runtime_line, -1);
    EXPECT_EQ(vm.run("return pcall(setmetatable, 1)"),
              "false\tbad argument #1 to 'setmetatable' (table expected, got number)");
    EXPECT_EQ(voleta_runtime_line, -1);
}

// Lines past 32767 show as they are in positions and tracebacks.
TEST(Positions, LinesPast32767)
{
    std::string program = std::string(40000, '\n') +
                          "local function f()\n"
                          "  print(trace())\n"
                          "  setmetatable(1)\n"
                          "end\n"
                          "pcall(pcall, function() print(trace()) end)\n"
                          "f()";
    RunOutput r = run_text(program);
    EXPECT_EQ(r.out,
              "stack traceback:\n"
              "\ttest.lua:40005: in function <test.lua:40005>\n"
              "\t[C]: in function 'pcall'\n"
              "\t[C]: in function 'pcall'\n"
              "\ttest.lua:40005: in main chunk\n"
              "stack traceback:\n"
              "\ttest.lua:40002: in function 'f'\n"
              "\ttest.lua:40006: in main chunk\n");
    EXPECT_EQ(first_line(r.err), "runtime error line 40003: test.lua:40003: bad argument #1 to 'setmetatable' "
                                 "(table expected, got number)");
}

}  // namespace
