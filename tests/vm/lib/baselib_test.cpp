// The cart base library, one row per case: the results, the table after the
// call, the message of a failure, and the charge made through spend_cpu.
#include <gtest/gtest.h>

#include "tests/vm/interp/run_util.h"
#include "tests/vm/lib/lib_util.h"
#include "vm/host.h"
#include "vm/host_stub/host_stub.h"

namespace {

// Helpers every row may use: seq(t, n) shows t[1] .. t[n] raw; ten() is the
// sequence 1 .. 10; eq objects compare equal by their k through __eq.
const char helpers[] =
    "function seq(t, n) local s = '' for i = 1, n do s = s .. tostring(rawget(t, i)) .. (i < n and ',' or '') "
    "end return s end\n"
    "function ten() local t = {} for i = 1, 10 do t[i] = i end return t end\n"
    "eqmt = {__eq = function(a, b) return a.k == b.k end}\n"
    "function eq(k) return setmetatable({k = k}, eqmt) end\n";

// One case of the base library. results holds the call's values joined by tabs, with "" for none,
// so add(nil, 1) returning nothing reads "". cycles is checked exactly against the host charge and
// as a lower bound on the VM's own count.
struct Row {
    const char* setup;     // run first, not charged
    const char* call;      // returned: its results are compared
    const char* results;   // or "error: " and the message
    const char* after;     // an expression read after the call ("" for none)
    const char* shown;     // its text
    int cycles;            // charged through spend_cpu by the call
};

// Errors from argument checks and assert carry the "row:1:" position, while messages raised
// without one, such as next's invalid key or a nil table index, have none. The charges follow the
// work done: del scans the whole length at 2 cycles an element, so 100 elements cost 200 and {1,
// 2, 3} costs 6 even when nothing is found, and count(t, 2) over four elements costs 8.
const Row rows[] = {
    // add: argument shapes.
    {"t = {1, 2}", "add(t)", "", "seq(t, 3)", "1,2,nil", 0},
    {"", "add(nil, 1)", "", "", "", 0},
    {"", "add('s', 1)", "", "", "", 0},
    {"t = {1, 2}", "add(t, 'x')", "x", "seq(t, 3)", "1,2,x", 0},
    {"t = {1, 2}", "add(t, 'x', nil)", "x", "seq(t, 3)", "1,2,x", 2},
    {"t = {1, 2}", "add(t, 'x', 3, 'dropped')", "x", "seq(t, 4)", "1,2,x,nil", 2},
    {"t = ten()", "add(t, 0, 1)", "0", "seq(t, 11)", "0,1,2,3,4,5,6,7,8,9,10", 20},
    {"t = {1, 2}", "add(t, 0, 1.9)", "0", "seq(t, 3)", "0,1,2", 4},
    {"t = {1, 2}", "add(t, 'x', '2')", "x", "seq(t, 3)", "1,x,2", 2},
    {"t = {1, 2}", "add(t, 'x', 0)", "error: row:1: bad argument #3 to 'add' (position out of bounds)", "seq(t, 3)",
     "1,2,nil", 0},
    {"t = {1, 2}", "add(t, 'x', 4)", "error: row:1: bad argument #3 to 'add' (position out of bounds)", "", "", 0},
    {"t = {1, 2}", "add(t, 'x', 'y')", "error: row:1: bad argument #3 to 'add' (position out of bounds)", "", "",
     0},
    // A full array part grows during the moves.
    {"t = {1, 2, 3, 4}", "add(t, 0, 1)", "0", "seq(t, 5)", "0,1,2,3,4", 8},
    // add with a length from __len.
    {"t = setmetatable({1, 2}, {__len = function() return 4 end})", "add(t, 'x')", "x", "seq(t, 5)",
     "1,2,nil,nil,x", 0},
    {"t = setmetatable({}, {__len = function() return -1 end})", "add(t, 'x', nil)",
     "error: row:1: bad argument #3 to 'add' (position out of bounds)", "", "", 0},
    {"t = setmetatable({}, {__len = function() return 'n' end})", "add(t, 'x')",
     "error: row:1: object length is not a number", "", "", 0},

    // deli.
    {"t = {1, 2, 3}", "deli(t)", "3", "seq(t, 3)", "1,2,nil", 2},
    {"t = ten()", "deli(t, 1)", "1", "seq(t, 10)", "2,3,4,5,6,7,8,9,10,nil", 18},
    {"t = {1, 2, 3}", "deli(t, 1.5)", "1", "seq(t, 3)", "2,3,nil", 4},
    {"t = {1, 2, 3}", "deli(t, '2')", "2", "seq(t, 3)", "1,3,nil", 2},
    {"t = {1, 2, 3}", "deli(t, nil)", "", "seq(t, 3)", "1,2,3", 0},
    {"t = {1, 2, 3}", "deli(t, 'x')", "", "seq(t, 3)", "1,2,3", 0},
    {"t = {1, 2, 3}", "deli(t, 0)", "", "", "", 0},
    {"t = {1, 2, 3}", "deli(t, 4)", "", "", "", 0},
    {"", "deli({})", "", "", "", 0},
    {"", "deli(nil)", "", "", "", 0},
    {"t = setmetatable({1, 2}, {__len = function() return 4 end})", "deli(t)", "nil", "seq(t, 4)",
     "1,2,nil,nil", 2},

    // del: the charge is the length, found or not.
    {"t = {1, 2, 3, 2}", "del(t, 2)", "2", "seq(t, 4)", "1,3,2,nil", 8},
    {"t = {1, 2, 3}", "del(t, 9)", "", "seq(t, 3)", "1,2,3", 6},
    {"t = {}", "del(t, 1)", "", "", "", 2},
    {"t = {1}", "del(t)", "", "", "", 0},
    {"", "del(nil, 1)", "", "", "", 0},
    {"t = {} for i = 1, 100 do t[i] = i end", "del(t, 1)", "1", "#t", "99", 200},
    {"a, b = eq(1), eq(2) t = {a, b}", "del(t, eq(2)) == b", "true", "seq(t, 2)", "table: ?,nil", 4},
    {"t = setmetatable({1}, {__len = function() return -1 end})", "del(t, 1)", "", "", "", 0},

    // count.
    {"t = ten()", "count(t)", "10", "", "", 2},
    {"t = {1, 2, 2, 3}", "count(t, 2)", "2", "", "", 8},
    {"t = {1, 2}", "count(t, nil)", "0", "", "", 4},
    {"", "count({}, 1)", "0", "", "", 2},
    {"t = {eq(1), eq(2), eq(1)}", "count(t, eq(1))", "2", "", "", 6},
    {"", "count(nil)", "", "", "", 0},

    // pack and unpack.
    {"", "pack().n", "0", "", "", 2},
    {"", "pack(1, nil, 3)", "table: ?", "", "", 12},
    {"p = pack(1, nil, 3)", "p.n", "3", "seq(p, 3)", "1,nil,3", 0},
    {"", "unpack({1, 2, 3}, 2)", "2\t3", "", "", 8},
    {"", "unpack({}, 1, 0)", "", "", "", 0},
    {"", "unpack({1, 2, 3}, 1.9)", "1\t2\t3", "", "", 12},
    {"", "unpack({1, 2, 3}, -1, 1)", "nil\tnil\t1", "", "", 12},
    {"t = setmetatable({1, 2, 3}, {__len = function() return 2 end})", "unpack(t)", "1\t2", "", "", 8},
    {"", "unpack(5)", "error: row:1: bad argument #1 to 'unpack' (table expected, got number)", "", "", 0},

    // select.
    {"", "select('#')", "0", "", "", 0},
    {"", "select('#', nil, nil)", "2", "", "", 0},
    {"", "select(2, 'a', 'b', 'c')", "b\tc", "", "", 0},
    {"", "select(-1, 'a', 'b')", "b", "", "", 0},
    {"", "select(1.5, 'a', 'b')", "a\tb", "", "", 0},
    {"", "select(5, 'a')", "", "", "", 0},
    {"", "select(0, 1)", "error: row:1: bad argument #1 to 'select' (index out of range)", "", "", 0},
    {"", "select(-3, 'a', 'b')", "error: row:1: bad argument #1 to 'select' (index out of range)", "", "", 0},
    {"", "select('x')", "error: row:1: bad argument #1 to 'select' (number expected, got string)", "", "", 0},

    // Iteration.
    {"", "next({})", "nil", "", "", 0},
    {"", "next({5})", "1\t5", "", "", 0},
    {"", "next({5}, 1)", "nil", "", "", 0},
    {"", "next({}, 'x')", "error: invalid key to 'next'", "", "", 0},
    {"t = {10, 20}", "inext(t)", "1\t10", "", "", 0},
    {"t = {10, 20}", "inext(t, 1.5)", "2\t20", "", "", 0},
    {"t = {10, 20}", "inext(t, '1')", "1\t10", "", "", 0},
    {"t = {10, 20}", "inext(t, 2)", "nil", "", "", 0},
    {"", "inext(5)", "error: row:1: bad argument #1 to 'inext' (table expected, got number)", "", "", 0},
    {"t = {}", "pairs(t) == next, select(2, pairs(t)) == t, select(3, pairs(t))", "true\ttrue\tnil", "", "", 0},
    {"t = {}", "ipairs(t) == inext, select(2, ipairs(t)) == t, select(3, ipairs(t))", "true\ttrue\t0", "", "", 0},
    {"t = setmetatable({}, {__pairs = function(t) return 1, 2, 3, 4 end})", "pairs(t)", "1\t2\t3", "", "", 0},
    {"t = setmetatable({}, {__ipairs = function(t) return 5 end})", "ipairs(t)", "5\tnil\tnil", "", "", 0},
    {"", "select('#', pairs(nil)(), ipairs(nil)())", "1", "", "", 0},

    // Metatables and raw access.
    {"mt = {} t = setmetatable({}, mt)", "getmetatable(t) == mt", "true", "", "", 0},
    {"t = setmetatable({}, {__metatable = 'locked'})", "getmetatable(t)", "locked", "", "", 0},
    {"", "getmetatable('s')", "nil", "", "", 0},
    {"", "getmetatable()", "error: row:1: bad argument #1 to 'getmetatable' (value expected)", "", "", 0},
    {"t = setmetatable({}, {})", "setmetatable(t, nil) == t", "true", "getmetatable(t)", "nil", 0},
    {"", "setmetatable({})", "error: row:1: bad argument #2 to 'setmetatable' (nil or table expected)", "", "",
     0},
    {"", "setmetatable(1, {})",
     "error: row:1: bad argument #1 to 'setmetatable' (table expected, got number)", "", "", 0},
    {"t = setmetatable({}, {__metatable = 1})", "setmetatable(t, {})",
     "error: row:1: cannot change a protected metatable", "", "", 0},
    {"a, b = eq(1), eq(1)", "rawequal(a, b), rawequal(a, a), a == b", "false\ttrue\ttrue", "", "", 0},
    {"", "rawequal(1)", "error: row:1: bad argument #2 to 'rawequal' (value expected)", "", "", 0},
    {"", "rawlen({1, 2}), rawlen('abc')", "2\t3", "", "", 0},
    {"", "rawlen(5)", "error: row:1: bad argument #1 to 'rawlen' (table or string expected)", "", "", 0},
    {"t = setmetatable({}, {__index = function() return 1 end})", "rawget(t, 'x'), t.x", "nil\t1", "", "", 0},
    {"", "rawget({})", "error: row:1: bad argument #2 to 'rawget' (value expected)", "", "", 0},
    {"t = setmetatable({}, {__newindex = function() end})", "rawset(t, 'k', 1) == t", "true", "rawget(t, 'k')",
     "1", 0},
    {"", "rawset({}, 'k')", "error: row:1: bad argument #3 to 'rawset' (value expected)", "", "", 0},
    {"", "rawset({}, nil, 1)", "error: table index is nil", "", "", 0},

    // assert, tostring and type.
    {"", "assert(1, 2, 3)", "1\t2\t3", "", "", 0},
    {"", "assert(false, 'boom')", "error: row:1: boom", "", "", 0},
    {"", "assert(nil, 12)", "error: row:1: 12", "", "", 0},
    {"", "assert(false)", "error: row:1: assertion failed!", "", "", 0},
    {"", "assert(false, nil)", "error: row:1: assertion failed!", "", "", 0},
    {"", "assert(false, {})", "error: row:1: bad argument #2 to 'assert' (string expected, got table)", "", "", 0},
    {"", "tostring(nil), tostring(true), tostring(1.5), tostring('s')", "nil\ttrue\t1.5\ts", "", "", 0},
    {"t = setmetatable({}, {__tostring = function() return 42 end})", "tostring(t)", "42", "", "", 0},
    {"", "tostring()", "error: row:1: bad argument #1 to 'tostring' (value expected)", "", "", 0},
    {"", "type(1), type(fastmax), type(type), type(nil), type({})", "number\tfunction\tfunction\tnil\ttable", "",
     "", 0},
    {"", "select('#', type())", "0", "", "", 0},
};

// Table addresses vary from run to run: "table: 0x..." reads "table: ?".
std::string without_addresses(const std::string& s)
{
    // Each hit keeps its first 7 characters, "table: ", and puts '?' in place of the address. The
    // digits are skipped from hit + 9, just past "0x". std::min maps npos to the end of the text,
    // so an address at the very end is also replaced: "table: 0x55ab,x" becomes "table: ?,x".
    std::string r;
    size_t at = 0;
    for (size_t hit; (hit = s.find("table: 0x", at)) != std::string::npos;) {
        r.append(s, at, hit + 7 - at);
        r += '?';
        at = std::min(s.find_first_not_of("0123456789abcdef", hit + 9), s.size());
    }
    r.append(s, at, std::string::npos);
    return r;
}

TEST(BaseLibrary, ResultsMessagesAndCharges)
{
    // A new LibVm per row keeps the globals made by one row's setup from reaching the next row.
    for (const Row& row : rows) {
        LibVm vm;
        ASSERT_EQ(vm.run(helpers), "");
        ASSERT_EQ(vm.run(row.setup), "") << row.setup;
        // The host's own counter is reset so that only this call's spend_cpu charges are counted,
        // and setup and helpers are left out.
        host_stub_api_cycles = 0;
        int before = lua_get_cpu_cycles();
        EXPECT_EQ(without_addresses(vm.run(std::string("return ") + row.call)), row.results) << row.call;
        // The charge reaches the VM's count as well (beside the row chunk's
        // own instructions, a few cycles).
        EXPECT_EQ(host_stub_api_cycles, row.cycles) << row.call;
        // The VM's count also includes the instructions of the "return ..." chunk, so only a lower
        // bound is checked.
        EXPECT_GE(lua_get_cpu_cycles() - before, row.cycles) << row.call;
        // after is read only when given, and in the same VM, so it sees the table as the call left
        // it.
        if (*row.after) {
            EXPECT_EQ(without_addresses(vm.run(std::string("return ") + row.after)), row.shown) << row.call;
        }
    }
}

// assert hands its message to the host before it raises.
TEST(BaseLibrary, AssertRemembersItsMessage)
{
    // 300 characters, more than is kept: the remembered message is cut to its first 254.
    const std::string long_text(300, 'x');
    struct Case {
        std::string call;
        std::string remembered;
    };
    const Case cases[] = {
        {"assert(false, 'boom')", "boom"},
        {"assert(nil, 1.5)", "1.5"},
        {"assert(false)", ""},
        {"assert(false, nil)", ""},
        // A message that is no text: the argument error's words, which the
        // report would otherwise lose (a __tostring is not asked).
        {"assert(false, {})", "bad argument #2 to 'assert' (string expected, got table)"},
        {"assert(false, function() end)", "bad argument #2 to 'assert' (string expected, got function)"},
        {"assert(false, setmetatable({}, {__tostring = function() return {} end}))",
         "bad argument #2 to 'assert' (string expected, got table)"},
        {"assert(false, setmetatable({}, {__tostring = function() return nil + 1 end}))",
         "bad argument #2 to 'assert' (string expected, got table)"},
        {"assert(false, '" + long_text + "')", long_text.substr(0, 254)},
    };
    LibVm vm;
    for (const Case& c : cases) {
        // "stale" is set before each case. An assert with no message must overwrite it with an
        // empty text, which shows that each failing assert hands something to the host.
        vm_host.assert_message("stale");
        // Only the error prefix is checked; the message itself is compared through the host below.
        EXPECT_EQ(vm.run(c.call).substr(0, 7), "error: ");
        EXPECT_EQ(host_stub_assert_message(), c.remembered) << c.call;
    }
    // A passing assert hands nothing to the host, so "stale" survives.
    vm_host.assert_message("stale");
    vm.run("assert(true, 'fine')");
    EXPECT_STREQ(host_stub_assert_message(), "stale");
}

// A handler that these functions call cannot yield: a budget exhaustion
// inside it raises the yield error.
TEST(BaseLibrary, HandlersCannotYield)
{
    // A loop of 200 additions inside each handler uses up a budget of 50 while the handler runs,
    // which forces the yield attempt to happen inside it.
    const std::string work = "local s = 0 for i = 1, 200 do s = s + i end ";
    // count and del reach the handler through __eq on the local eqmt from setup. add reaches it
    // through __len, pairs and ipairs through their own metamethods, and tostring and print
    // through __tostring.
    const std::string calls[] = {
        "count({o}, setmetatable({}, eqmt))",
        "del({o}, setmetatable({}, eqmt))",
        "add(setmetatable({}, {__len = function() " + work + "return 0 end}), 1)",
        "pairs(setmetatable({}, {__pairs = function() " + work + "return next, {} end}))",
        "ipairs(setmetatable({}, {__ipairs = function() " + work + "return inext, {} end}))",
        "tostring(setmetatable({}, {__tostring = function() " + work + "return 's' end}))",
        "print(setmetatable({}, {__tostring = function() " + work + "return 's' end}))",
    };
    const std::string setup = "local eqmt = {__eq = function() " + work + "return true end}\n" +
                              "local o = setmetatable({}, eqmt)\n";
    // Only the first line of the report is checked. It must end with the expected text, and a
    // report with no newline never matches.
    auto ends_with = [](const std::string& s, const std::string& end) {
        size_t eol = s.find('\n');
        return eol != std::string::npos && eol >= end.size() && s.compare(eol - end.size(), end.size(), end) == 0;
    };
    for (const std::string& call : calls) {
        std::string body = setup + "local r = " + call + "\n";
        // In the main chunk the exhausted budget tries to yield from inside the handler and fails
        // with the "outside a coroutine" error.
        RunOutput main = run_text(body, 50);
        EXPECT_TRUE(ends_with(main.err, ": attempt to yield from outside a coroutine")) << call << "\n" << main.err;
        // Inside a coroutine the same attempt is refused at the C-call boundary. coresume returns
        // false and the message, and print writes them to standard output.
        RunOutput co = run_text("local co = cocreate(function()\n" + body + "end)\nprint(coresume(co))", 50);
        EXPECT_EQ(co.out, "false\tattempt to yield across a C-call boundary\n") << call;
        // Without a budget limit each of them runs to its end.
        EXPECT_EQ(run_text(body, 0).err, "") << call;
    }
}

}  // namespace
