// Run-time errors raised by the interpreter and the call machinery: the
// message, and the line the runner reports it at (the first line of its
// report), with and without budget yields before it.
#include <gtest/gtest.h>

#include "tests/vm/interp/run_util.h"
#include "vm/ldebug.h"
#include "vm/lua.h"

namespace {

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n') + 1); }

struct ErrorCase {
    const char* program;
    const char* message;   // standard error as the runner prints it
};

const ErrorCase error_cases[] = {
    // Type errors, naming the value where its origin is known.
    {"local x\nlocal y = x + 1", "runtime error line 2: attempt to perform arithmetic on local 'x' (a nil value)"},
    {"local u\nlocal function f()\n  return -u\nend\nf()",
     "runtime error line 3: attempt to perform arithmetic on upvalue 'u' (a nil value)"},
    {"local t = {}\n\nlocal v = t.n * 2", "runtime error line 3: attempt to perform arithmetic on field 'n' (a nil value)"},
    {"local v = 1 \\ {}", "runtime error line 1: attempt to perform arithmetic on a table value"},
    {"local v = @{}", "runtime error line 1: attempt to perform arithmetic on a table value"},
    {"local v = \"inf\" <<> 1", "runtime error line 1: attempt to perform arithmetic on a string value"},
    {"\nnofunc()", "runtime error line 2: attempt to call global 'nofunc' (a nil value)"},
    {"local t = {}\nt:m()", "runtime error line 2: attempt to call method 'm' (a nil value)"},
    {"local x = (\"x\")()", "runtime error line 1: attempt to call constant 'x' (a string value)"},
    {"local t = setmetatable({}, {__call = {}})\nt()", "runtime error line 2: attempt to call local 't' (a table value)"},
    {"local t = {}\nt.a.b = 1", "runtime error line 2: attempt to index field 'a' (a nil value)"},
    {"local n = 5\nlocal v = n.x", "runtime error line 2: attempt to index local 'n' (a number value)"},
    {"local s = \"x\"\ns.y = 1", "runtime error line 2: attempt to modify local 's' (strings are immutable)"},
    {"local t = {f = \"s\"}\nt.f[1] = 2", "runtime error line 2: attempt to modify field 'f' (strings are immutable)"},
    {"local t = {}\nlocal s = \"a\" .. t", "runtime error line 2: attempt to concatenate local 't' (a table value)"},
    {"local n\nlocal l = #n", "runtime error line 2: attempt to get length of local 'n' (a nil value)"},
    {"local b = {} < {}", "runtime error line 1: attempt to compare two table values"},
    {"local b = 1 <= \"2\"", "runtime error line 1: attempt to compare number with string"},
    // The interpreter's own messages.
    {"for i = \"a\", 2 do end", "runtime error line 1: 'for' initial value must be a number"},
    {"for i = 1, {} do end", "runtime error line 1: 'for' limit must be a number"},
    {"\nfor i = 1, 2, nil do end", "runtime error line 2: 'for' step must be a number"},
    {"local t = {}\nsetmetatable(t, {__index = t})\nlocal v = t.x", "runtime error line 3: loop in gettable"},
    {"local t = {}\nsetmetatable(t, {__newindex = t})\nt.x = 1", "runtime error line 3: loop in settable"},
    {"local t = {}\nt[nil] = 1", "runtime error line 2: table index is nil"},
    // An error value raised as it is; the line is that of the last error
    // raised by the VM itself (none here).
    {"error(\"plain\")", "runtime error line 0: plain"},
    {"local x\nlocal ok = pcall(function() return x.y end)\nerror({})",
     "runtime error line 2: (error object is a table value)"},
};

TEST(RunErrors, MessageAndLine)
{
    for (const ErrorCase& c : error_cases) {
        for (int budget : {0, 1, 13, 97}) {
            voleta_runtime_line = 0;
            RunOutput r = run_text(c.program, budget);
            EXPECT_EQ(first_line(r.err), std::string(c.message) + "\n") << c.program << "\nbudget " << budget;
            EXPECT_EQ(r.result.status, 1);
            EXPECT_EQ(r.result.leaked_bytes, 0u);
        }
    }
}

// 200 calls nested through the C side (metamethods, generic-for iterators)
// within one slice. A budget yield unwinds the C side, and the resumed
// frames run one after another, so at tiny budgets such a recursion ends in
// "stack overflow" instead.
TEST(RunErrors, CStackOverflow)
{
    const char* programs[] = {
        "local t = setmetatable({}, {__index = function(t, k)\n  return t[k]\nend})\nlocal v = t.x",
        "local function it(s, i)\n  for k in it, s, i do end\nend\nfor k in it, 0, 0 do end",
    };
    for (const char* program : programs) {
        for (int budget : {0, CPU_CYCLES_PER_FRAME_30}) {
            RunOutput r = run_text(program, budget);
            EXPECT_EQ(first_line(r.err), "runtime error line 2: C stack overflow\n") << program;
            EXPECT_EQ(r.result.leaked_bytes, 0u);
        }
    }
}

// Coroutines resumed within coroutines: the 200th nested resume is refused
// with "C stack overflow", which the resume returns like its other errors.
TEST(RunErrors, ResumesNestedTooDeep)
{
    const char* program =
        "local depth, refused = 0\n"
        "local function nest()\n"
        "  depth = depth + 1\n"
        "  local ok, err = __coresume(cocreate(nest))\n"
        "  if not ok then refused = err end\n"
        "end\n"
        "nest()\n"
        "print(depth, refused)";
    for (int budget : {0, CPU_CYCLES_PER_FRAME_30}) {
        RunOutput r = run_text(program, budget);
        EXPECT_EQ(r.out, "199\tC stack overflow\n");
        EXPECT_EQ(r.err, "");
    }
}

// A Lua stack past a million slots: deep recursion of a function that is
// not a tail call.
TEST(RunErrors, StackOverflow)
{
    for (int budget : {0, 4099}) {
        RunOutput r = run_text("local function r(n)\n  return 1 + r(n + 1)\nend\nr(1)", budget);
        EXPECT_EQ(first_line(r.err), "runtime error line 2: stack overflow\n");
        EXPECT_EQ(r.result.leaked_bytes, 0u);
    }
}

// A compile error goes to standard error as the compiler gives it.
TEST(RunErrors, CompileError)
{
    RunOutput r = run_text("local x = = 1", 0, true, "bad.lua");
    EXPECT_EQ(r.err, "bad.lua:1: unexpected symbol near '='\n");
    EXPECT_EQ(r.out, "cycles: 0 slices: 0\n");
    EXPECT_EQ(r.result.status, 1);
}

}  // namespace
