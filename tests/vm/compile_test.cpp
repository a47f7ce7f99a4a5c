// The compiler through its entry luaD_protectedparser: the closure it
// pushes, its messages and limits, the dialect's operand rules that listings
// do not show, and inputs that must end in a prototype or a message.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/vm/compile_util.h"
#include "vm/lcode.h"
#include "vm/ldo.h"
#include "vm/lgc.h"
#include "vm/lmem.h"
#include "vm/lopcodes.h"
#include "vm/lparser.h"
#include "vm/lstate.h"

namespace {

// Read before any compilation: the value the program starts with.
const int initial_last_line = voleta_last_line_number;

class Compile : public ::testing::Test {
protected:
    // Every test gets its own state, so stack offsets and memory totals start from the same point.
    // lua_close frees whatever closures or messages are still left on the stack.
    LuaState* L = nullptr;
    void SetUp() override { L = lua_newstate(l_alloc, nullptr); }
    void TearDown() override { lua_close(L); }

    // Compiles src as chunk "=src"; the closure or message stays on the stack.
    int compile(const std::string& src, const char* mode = "t") { return compile_text(L, src, "=src", mode); }
    // The message of a failed compilation, popped.
    std::string error_of(const std::string& src)
    {
        int status = compile(src);
        EXPECT_EQ(status, LUA_ERRSYNTAX) << src.substr(0, 60);
        // On an unexpected success the closure is popped and a marker string is returned, so the
        // message comparison fails visibly instead of reading a closure as a string.
        if (status == LUA_OK) {
            L->top--;
            return "(compiled)";
        }
        // The string is built with its stored length, so a message with a zero byte inside is kept
        // whole.
        std::string msg(svalue(L->top - 1), rawtsvalue(L->top - 1)->len);
        L->top--;
        return msg;
    }
    // The main prototype of src (its closure stays on the stack).
    LuaFunctionProto* proto_of(const std::string& src)
    {
        int status = compile(src);
        EXPECT_EQ(status, LUA_OK) << (status ? svalue(L->top - 1) : "");
        // The closure is left on the stack so that its prototype stays reachable while the test
        // reads it.
        return status == LUA_OK ? clLvalue(L->top - 1)->p : nullptr;
    }
};

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// "a1, a2, ..., an" with a prefix.
std::string names(const char* prefix, int n)
{
    std::string out;
    // names("a", 3) gives "a1, a2, a3".
    for (int i = 1; i <= n; i++) out += (i > 1 ? ", " : "") + std::string(prefix) + std::to_string(i);
    return out;
}

bool is_zero_constant(const LuaFunctionProto* p, int rk)
{
    // ISK separates a constant index from a register number, and k is read only for a constant.
    // The result is true only for a number constant equal to 0.
    return ISK(rk) && ttisnumber(&p->k[INDEXK(rk)]) && nvalue(&p->k[INDEXK(rk)]) == 0;
}

// ---- The entry ------------------------------------------------------------------------------

TEST_F(Compile, PushesClosureWithFreshClosedEnvUpvalue)
{
    ptrdiff_t base = L->top - L->stack;   // the stack may move while it grows
    LuaFunctionProto* p = proto_of("return ...");
    ASSERT_NE(p, nullptr);
    // Exactly one value is pushed, the closure, and nothing else.
    ASSERT_EQ(L->top - L->stack, base + 1);
    ASSERT_TRUE(ttisLclosure(L->top - 1));
    LuaLClosure* first = clLvalue(L->top - 1);
    ASSERT_EQ(first->nupvalues, 1);
    LuaUpval* up = first->upvals[0];
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->v, &up->u.value);   // closed
    // The fresh _ENV upvalue is closed and holds nil: compiling does not set an environment.
    EXPECT_TRUE(ttisnil(up->v));
    // The main chunk takes varargs and no fixed parameters, which is why "return ..." compiles.
    EXPECT_EQ(p->is_vararg, 1);
    EXPECT_EQ(p->numparams, 0);
    ASSERT_EQ(p->sizeupvalues, 1);
    EXPECT_STREQ(getstr(p->upvalues[0].name), "_ENV");
    // instack 1 with idx 0 describes _ENV as register 0 of the enclosing level.
    EXPECT_EQ(p->upvalues[0].instack, 1);
    EXPECT_EQ(p->upvalues[0].idx, 0);
    EXPECT_STREQ(getstr(p->source), "=src");

    ASSERT_NE(proto_of("return ..."), nullptr);
    // A second compilation gets a distinct upvalue, so setting one closure's _ENV does not change
    // the other's.
    EXPECT_NE(clLvalue(L->top - 1)->upvals[0], up);   // each compilation gets its own
}

TEST_F(Compile, FailureLeavesOnlyTheMessage)
{
    ptrdiff_t base = L->top - L->stack;
    EXPECT_EQ(compile("x = = 1"), LUA_ERRSYNTAX);
    // A failure pushes only the message, with no partial closure under it.
    ASSERT_EQ(L->top - L->stack, base + 1);
    ASSERT_TRUE(ttisstring(L->top - 1));
    EXPECT_STREQ(svalue(L->top - 1), "src:1: unexpected symbol near '='");
}

TEST_F(Compile, ModeRefusesTheOtherKindOfChunk)
{
    EXPECT_EQ(compile("return 1", "b"), LUA_ERRSYNTAX);
    EXPECT_STREQ(svalue(L->top - 1), "attempt to load a text chunk (mode is 'b')");
    // An escape byte followed by "Lua" is the start of a binary chunk. A mode of nullptr accepts
    // either kind of chunk.
    EXPECT_EQ(compile("\x1bLua", "t"), LUA_ERRSYNTAX);
    EXPECT_STREQ(svalue(L->top - 1), "attempt to load a binary chunk (mode is 't')");
    EXPECT_EQ(compile("return 1", nullptr), LUA_OK);
}

// The token buffer and the parser's lists are freed whether or not the
// compilation fails: after a full collection the VM holds what it held.
TEST_F(Compile, ScratchMemoryIsFreedOnBothPaths)
{
    const std::string good = "local t = {} for i = 1, 10 do goto l ::l:: t[i] = 'some text' end";
    // This has one extra "end", so it fails only after the whole loop, with its goto and label,
    // has been parsed into the parser's lists.
    const std::string bad = "local t = {} for i = 1, 10 do goto l ::l:: t[i] = 'some text' end end";
    auto settled_bytes = [this]() {
        lua_gc(L, LUA_GCCOLLECT, 0);
        return gettotalbytes(G(L));
    };
    ASSERT_EQ(compile(good), LUA_OK);   // creates what stays: "_ENV", the string table's size
    L->top--;
    // The baseline is measured after a full collection, once the first compilation has created
    // what stays.
    size_t before = settled_bytes();
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(compile(good), LUA_OK);
        L->top--;
        ASSERT_EQ(compile(bad), LUA_ERRSYNTAX);
        L->top--;
    }
    // Three rounds of each path: memory that either path failed to free would raise the settled
    // total above the baseline.
    EXPECT_EQ(settled_bytes(), before);
}

// ---- Messages ---------------------------------------------------------------------------

struct ErrorCase {
    std::string source;
    std::string message;
    int last_line;   // voleta_last_line_number afterwards; -7 when no statement began
};

TEST_F(Compile, ErrorMessagesAndTheLastStatementLine)
{
    // 201 nested do blocks, one over the limit of 200.
    const std::string body_of_201_levels = repeat("do ", 201) + repeat("end ", 201);
    // The innermost function reads 200 locals of the main function and 56
    // of its enclosing one.
    std::string upvalues_256 = "local " + names("a", 200) + "\nfunction f()\nlocal " + names("b", 56) +
                               "\nreturn function() local x";
    // 200 outer and 56 enclosing locals make 256 upvalues for the innermost function, one over the
    // limit of 255.
    for (int i = 1; i <= 200; i++) upvalues_256 += " x = a" + std::to_string(i);
    for (int i = 1; i <= 56; i++) upvalues_256 += " x = b" + std::to_string(i);
    upvalues_256 += " end end";
    const ErrorCase cases[] = {
        // lexer
        {"x = \"abc", "src:1: unfinished string near <eof>", 1},
        {"x = \"ab\ncd\"", "src:1: unfinished string near '\"ab'", 1},
        {"x = \"\\", "src:1: unfinished string near <eof>", 1},
        {"x = [[abc", "src:1: unfinished long string near <eof>", 1},
        {"--[[ abc\n", "src:2: unfinished long comment near <eof>", -7},
        {"x = [==x", "src:1: invalid long string delimiter near '[=='", 1},
        {"x = \"\\q\"", "src:1: invalid escape sequence near '\\q'", 1},
        {"x = \"\\x4g\"", "src:1: hexadecimal digit expected near '\\x4g'", 1},
        {"x = \"\\x4\"", "src:1: hexadecimal digit expected near '\\x4\"'", 1},
        {"x = \"\\256\"", "src:1: decimal escape too large near '\\256'", 1},
        {"x = 1.2.3", "src:1: malformed number near '1.2.3'", 1},
        {"x = 0x", "src:1: malformed number near '0x'", 1},
        // grammar
        {")", "src:1: unexpected symbol near ')'", 1},
        {"x = 1\ny = !a", "src:2: unexpected symbol near '!'", 2},
        {"x = a ! b", "src:1: unexpected symbol near '!'", 1},
        {"f() += 1", "src:1: syntax error near +=", 1},
        {"x", "src:1: syntax error near <eof>", 1},
        {"for x do end", "src:1: '=' or 'in' expected near 'do'", 1},
        {"function f(1) end", "src:1: <name> or '...' expected near '1'", 1},
        {"a:b.c()", "src:1: function arguments expected near '.'", 1},
        {"function f() return ... end", "src:1: cannot use '...' outside a vararg function near '...'", 1},
        {"if x y = 1 end", "src:1: 'then' expected near 'y'", 1},
        {"if (a) and (b) c = 1", "src:1: 'then' expected near 'c'", 1},
        {"if not (a) c = 1", "src:1: 'then' expected near 'c'", 1},
        {"if (a)\nc = 1", "src:2: 'then' expected near 'c'", 1},
        {"if (a) x = 1 elseif (b) y = 2", "src:1: 'then' expected near 'y'", 1},
        {"while x y() end", "src:1: 'do' expected near 'y'", 1},
        {"a, b += 1", "src:1: '=' expected near +=", 1},
        {"local 1", "src:1: <name> expected near '1'", 1},
        {"if (a) return 1 x = 2", "src:1: <eol> expected near 'x'", 1},
        {"?1 2", "src:1: <eol> expected near '2'", 1},
        {"x = 1 end", "src:1: <eof> expected near 'end'", 1},
        {"if a then\nx = 1\n", "src:3: 'end' expected (to close 'if' at line 1 (tab 0)) near <eof>", 2},
        {"f(\n1\n", "src:3: ')' expected (to close '(' at line 1 (tab 0)) near <eof>", 1},
        {"while (a)\n  x = 1", "src:2: 'do' expected near 'x'", 1},
        {"::a:: x = 1\n::a::", "src:2: label 'a' already defined on line 1 (tab 0)", 2},
        {"goto a local x ::a:: print(x)", "src:1: <goto a> at line 1 (tab 0) jumps into the scope of local 'x'", 1},
        {"x = 1\ngoto nowhere", "src:2: no visible label 'nowhere' for <goto> at line 2 (tab 0)", 2},
        {"x = 1\nbreak", "src:2: <break> at line 2 not inside a loop", 2},
        // limits
        {body_of_201_levels, "src:1: too many C levels (limit is 200) in main function near 'do'", 1},
        {"function f()\n" + repeat("do ", 200) + repeat("end ", 200) + "end",
         "src:2: too many C levels (limit is 200) in function at line 1 (tab 0) near 'do'", 2},
        {"local " + names("a", 201) + " = 1", "src:1: too many local variables (limit is 200) in main function near '='",
         1},
        {upvalues_256, "src:4: too many upvalues (limit is 255) in function at line 4 (tab 0) near 'end'", 4},
        {"f(" + repeat("1, ", 250) + "1)", "src:1: function or expression too complex near '1'", 1},
        {"local a, b\nif a then\n" + repeat("a = b\n", 131072) + "end",
         "src:131075: control structure too long near <eof>", 131074},
        {repeat("do local a end\n", 32768),
         "src:32768: too many local variables (limit is 32767) near 'end'", 32768},
        {repeat("goto l\n", 32768) + "x = 1", "src:32769: too many labels/gotos (limit is 32767) near 'x'", 32768},
    };
    for (const ErrorCase& c : cases) {
        // The variable is never reset by a compilation, so the sentinel is set before each case to
        // show which cases begin no statement.
        voleta_last_line_number = -7;
        // Sources are cut to 60 characters so that the huge ones do not flood the failure output.
        EXPECT_EQ(error_of(c.source), c.message) << c.source.substr(0, 60);
        EXPECT_EQ(voleta_last_line_number, c.last_line) << c.source.substr(0, 60);
    }
}

TEST_F(Compile, LastLineStartsAtMinusOneAndIsNotReset)
{
    EXPECT_EQ(initial_last_line, -1);
    error_of("x = 1\n\ny = (");
    EXPECT_EQ(voleta_last_line_number, 3);
    ASSERT_EQ(compile("-- no statement\n"), LUA_OK);
    // A chunk with no statement leaves the value from the compilation before it.
    EXPECT_EQ(voleta_last_line_number, 3);
    ASSERT_EQ(compile("if a then\n  b = 1\nend"), LUA_OK);
    EXPECT_EQ(voleta_last_line_number, 2);   // the inner statement began last
}

// ---- Operands that listings do not show ------------------------------------------------

// Bitwise not and the peeks read C as a second number operand: it is always
// the constant 0, loaded into a register when its index is past 255.
TEST_F(Compile, UnaryDialectOperatorsCarryTheConstantZeroInC)
{
    const LuaOpCode ops[] = {OP_VTBNOT, OP_VTPEEK, OP_VTPEEK2, OP_VTPEEK4};
    // ~, @, % and $ are the dialect's four unary operators checked here. Each one should have B
    // equal to 0 and C equal to the constant 0.
    LuaFunctionProto* p = proto_of("local a = ...\nlocal r = ~a, @a, %a, $a");
    ASSERT_NE(p, nullptr);
    int found = 0;
    for (int pc = 0; pc < p->sizecode; pc++) {
        LuaInstruction i = p->code[pc];
        for (LuaOpCode op : ops) {
            if (GET_OPCODE(i) != op) continue;
            found++;
            EXPECT_EQ(GETARG_B(i), 0) << luaP_opnames[op];
            EXPECT_TRUE(is_zero_constant(p, GETARG_C(i))) << luaP_opnames[op];
        }
    }
    EXPECT_EQ(found, 4);

    std::string many = "local a = ...\nlocal t = {";
    // 300 string constants come before the zero, so the zero's index is past 255 and cannot be
    // encoded in C. It is loaded into a register instead.
    for (int i = 0; i < 300; i++) many += "'s" + std::to_string(i) + "', ";
    many += "}\nlocal r = ~a, @a, %a, $a";
    p = proto_of(many);
    ASSERT_NE(p, nullptr);
    found = 0;
    // The scan starts at 1 because it reads the instruction before each match.
    for (int pc = 1; pc < p->sizecode; pc++) {
        LuaInstruction i = p->code[pc];
        for (LuaOpCode op : ops) {
            if (GET_OPCODE(i) != op) continue;
            found++;
            int c = GETARG_C(i);
            ASSERT_FALSE(ISK(c)) << luaP_opnames[op];
            LuaInstruction load = p->code[pc - 1];   // the zero goes into C right before
            EXPECT_EQ(GET_OPCODE(load), OP_LOADK);
            EXPECT_EQ(GETARG_A(load), c);
            // The LOADK's Bx must index the number constant 0.
            EXPECT_TRUE(ttisnumber(&p->k[GETARG_Bx(load)]) && nvalue(&p->k[GETARG_Bx(load)]) == 0);
        }
    }
    EXPECT_EQ(found, 4);
}

TEST_F(Compile, MinusAndLengthCarryCZero)
{
    LuaFunctionProto* p = proto_of("local a = ...\nlocal r = -a, #a");
    ASSERT_NE(p, nullptr);
    int found = 0;
    for (int pc = 0; pc < p->sizecode; pc++) {
        LuaOpCode op = GET_OPCODE(p->code[pc]);
        if (op == OP_UNM || op == OP_LEN) {
            found++;
            // For these two opcodes C is a plain 0 field, not a constant index as it is for the
            // dialect operators above.
            EXPECT_EQ(GETARG_C(p->code[pc]), 0);
        }
    }
    EXPECT_EQ(found, 2);
}

TEST_F(Compile, BothNotEqualTokensAndSwappedGreater)
{
    LuaFunctionProto* tilde = proto_of("local a, b = ... return a ~= b");
    LuaFunctionProto* bang = proto_of("local a, b = ... return a != b");
    ASSERT_TRUE(tilde && bang);
    ASSERT_EQ(tilde->sizecode, bang->sizecode);
    // "~=" and "!=" must produce identical code, instruction for instruction.
    for (int pc = 0; pc < tilde->sizecode; pc++) EXPECT_EQ(tilde->code[pc], bang->code[pc]);

    LuaFunctionProto* gt = proto_of("local a, b = ... return a > b");
    ASSERT_NE(gt, nullptr);
    // code[0] loads the varargs into a (register 0) and b (register 1). a > b becomes OP_LT with B
    // = b's register, C = a's register, and A = 1 for the expected truth.
    EXPECT_EQ(gt->code[1], CREATE_ABC(OP_LT, 1, 1, 0));   // b < a
}

TEST_F(Compile, RepeatedConstantIsHeldOnce)
{
    LuaFunctionProto* p = proto_of(repeat("x = 1\n", 300));
    ASSERT_NE(p, nullptr);
    // 300 assignments share one entry for "x" and one for 1.
    EXPECT_EQ(p->sizek, 2);   // "x" and 1
}

// ---- Inputs that are not programs ---------------------------------------------------------

// Every input ends in a prototype or a message: random bytes, and corpus
// files with bytes flipped, dropped or inserted.
TEST_F(Compile, DamagedInputsEndInAPrototypeOrAMessage)
{
    // The fixed seed gives the same inputs on every run, so a failure can be reproduced.
    std::mt19937 rng(2024);
    int compiled = 0, refused = 0;
    auto check = [&](const std::string& src) {
        ptrdiff_t base = L->top - L->stack;
        int status = compile(src);
        (status == LUA_OK ? compiled : refused)++;
        // The status must be one of these two values, and exactly one value must be on the stack:
        // a closure on success or a string on failure. That value is then popped.
        ASSERT_TRUE(status == LUA_OK || status == LUA_ERRSYNTAX) << status;
        ASSERT_EQ(L->top - L->stack, base + 1);
        ASSERT_TRUE(status == LUA_OK ? ttisLclosure(L->top - 1) : ttisstring(L->top - 1));
        L->top--;
    };
    const char alphabet[] = "()[]{}=.,;:+-*/%^#&|~<>!?@$\\\"'\n abcdefghij0123456789";
    for (int n = 0; n < 1500; n++) {
        std::string src(rng() % 200, ' ');
        // Odd n use raw bytes. Even n draw from token characters, which reach deeper into the
        // parser.
        for (char& c : src) c = n % 2 ? (char)(rng() & 0xFF) : alphabet[rng() % (sizeof alphabet - 1)];
        check(src);
    }
    for (const char* file : {"scopes", "assign", "operators", "logic", "control", "gotos", "functions", "tables"}) {
        std::string text = read_file(std::string(VOLETA_CORPUS_DIR "/") + file + ".lua");
        ASSERT_FALSE(text.empty()) << file;
        // The unedited corpus text is checked too, before its damaged copies.
        check(text);
        for (int n = 0; n < 60; n++) {
            std::string src = text;
            // Each copy gets one to three edits: a byte overwritten, up to 8 bytes erased, or one
            // token character inserted.
            for (int edits = 1 + rng() % 3; edits > 0; edits--) {
                size_t at = rng() % src.size();
                switch (rng() % 3) {
                case 0: src[at] = (char)(rng() & 0xFF); break;
                case 1: src.erase(at, 1 + rng() % 8); break;
                default: src.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
                }
            }
            check(src);
        }
    }
    // 1500 random inputs plus 8 files of 61 inputs each make 1988. Both thresholds make sure that
    // both the success path and the failure path were exercised.
    EXPECT_GT(compiled, 50);
    EXPECT_GT(refused, 1000);
}

}  // namespace
