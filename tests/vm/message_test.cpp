// Formatted messages and chunk names.
#include <gtest/gtest.h>

#include "tests/vm/vm_test_util.h"
#include "vm/lobject.h"

namespace {

// Formats through luaO_pushvfstring, copies the pushed string by its stored length rather than up
// to a NUL, then pops it by lowering L->top, so each call leaves the stack as it found it.
std::string format(LuaState* L, const char* fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    const char* s = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    std::string r(s, rawtsvalue(L->top - 1)->len);
    L->top--;
    return r;
}

TEST(Messages, EachDirective)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaValue* top = L->top;
    EXPECT_EQ(format(L, "plain text"), "plain text");
    EXPECT_EQ(format(L, "[%s]", "abc"), "[abc]");
    EXPECT_EQ(format(L, "[%s]", (const char*)nullptr), "[(null)]");
    EXPECT_EQ(format(L, "%c%c", 'o', 'k'), "ok");
    // %d reads its argument as 16.16 fixed point and prints the integer part: 1 is 1/65536 and
    // shows as 0, 65536 shows as 1, and 0x18000 (98304) gives 1.5.
    EXPECT_EQ(format(L, "%d", 1), "0");                 // %d takes a Fix16
    EXPECT_EQ(format(L, "%d", 65536), "1");
    EXPECT_EQ(format(L, "line %d:", 12 << 16), "line 12:");
    EXPECT_EQ(format(L, "%f", 0x18000), "1.5");
    // 40000 << 16 overflows a 32-bit int, and the integer part read back is 40000 - 65536 =
    // -25536.
    EXPECT_EQ(format(L, "%d", 40000 << 16), "-25536");  // wraps from 32768 up
    EXPECT_EQ(format(L, "%I", 40000), "40000");         // the plain int does not
    EXPECT_EQ(format(L, "%I", -7), "-7");
    EXPECT_EQ(format(L, "%I", INT32_MIN), "-2147483648");
    EXPECT_EQ(format(L, "100%%"), "100%");
    EXPECT_EQ(format(L, "%p", (void*)0x1234abcdULL), "0x1234abcd");
    EXPECT_EQ(format(L, "%p", (void*)0xFFFFFFFF00000010ULL), "0x10");   // low 32 bits
    EXPECT_EQ(format(L, "%p", (void*)nullptr), "0x0");
    EXPECT_EQ(format(L, "%s=%d (%s)", "x", 3 << 16, "ok"), "x=3 (ok)");
    EXPECT_EQ(L->top, top);
}

TEST(Messages, InvalidOptionRaises)
{
    TestVm vm;
    std::string msg;
    EXPECT_EQ(protect(vm.L, [&] { luaO_pushfstring(vm.L, "bad %q here"); }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "invalid option '%q' to 'lua_pushfstring'");
}

// The expected charges, 2 for the 66 bytes of "<" s64 ">" and 2 for the 95 bytes of s31 and s64,
// fit one cycle per whole 32 bytes of the joined text.
TEST(Messages, ConcatenationChargesPer32Bytes)
{
    TestVm vm;
    std::string s64(64, 'a'), s31(31, 'b');
    int before = cpu_cycles_slice;
    format(vm.L, "%s", s64.c_str());   // empty neighbours pass it through: no copy
    EXPECT_EQ(cpu_cycles_slice - before, 0);
    before = cpu_cycles_slice;
    format(vm.L, "<%s>", s64.c_str());
    EXPECT_EQ(cpu_cycles_slice - before, 2);
    before = cpu_cycles_slice;
    format(vm.L, "%s%s", s31.c_str(), s64.c_str());
    EXPECT_EQ(cpu_cycles_slice - before, 2);
    before = cpu_cycles_slice;
    format(vm.L, "no directive, no concatenation, however long this text may be");
    EXPECT_EQ(cpu_cycles_slice - before, 0);
}

// Filling the buffer with 'X' first lets the length check below catch a result that is left
// unterminated or runs too long.
std::string chunkid(const std::string& source, size_t size = LUA_IDSIZE)
{
    char out[LUA_IDSIZE + 8];
    memset(out, 'X', sizeof out);
    luaO_chunkid(out, source.c_str(), size);
    EXPECT_LT(strlen(out), size) << source;
    return out;
}

TEST(Messages, ChunkIdAtItsBoundaries)
{
    // The cases pin the limits: "=" and "@" names keep at most 59 bytes, and a longer "@" name
    // keeps "..." and its last 56. A text source shows whole up to 44 bytes; otherwise it is cut
    // to 45 bytes plus "...", or cut at its first line break.
    const std::string n59(59, 'n'), n60(60, 'n');
    std::string tail56 = std::string(56, 'n');
    const struct {
        std::string source, want;
    } cases[] = {
        {"=stdin", "stdin"},
        {"=" + n59, n59},
        {"=" + n60, n59},
        {"@file.lua", "file.lua"},
        {"@" + n59, n59},                       // 60 bytes with the mark: fits
        {"@a" + n59, "..." + std::string(56, 'n')},
        {"print(1)", "[string \"print(1)\"]"},
        {std::string(44, 's'), "[string \"" + std::string(44, 's') + "\"]"},
        {std::string(45, 's'), "[string \"" + std::string(45, 's') + "...\"]"},
        {std::string(80, 's'), "[string \"" + std::string(45, 's') + "...\"]"},
        {"line one\nline two", "[string \"line one...\"]"},
        {"\nstarts with a break", "[string \"...\"]"},
    };
    for (auto& c : cases) EXPECT_EQ(chunkid(c.source), c.want) << c.source;
}

}  // namespace
