// Raw equality, number/string conversions, concatenation and its charge,
// the cycle counters and the host stand-ins.
#include <gtest/gtest.h>

#include "tests/vm/vm_test_util.h"
#include "vm/host.h"
#include "vm/host_stub/host_stub.h"
#include "vm/lua.h"
#include "vm/lvm.h"

namespace {

// 1.0 in 16.16 fixed point, so 0x18000 is 1.5 and ONE + 1 is the smallest step above 1.
constexpr Fix16 ONE = 0x10000;

TEST(Values, RawEquality)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaValue a, b;
    auto eq = [&] { return luaV_rawequalobj(&a, &b); };
    setnvalue(&a, ONE);
    setnvalue(&b, ONE);
    EXPECT_TRUE(eq());
    // Numbers compare by raw value, so a difference in the lowest bit makes them unequal.
    setnvalue(&b, ONE + 1);
    EXPECT_FALSE(eq());
    setbvalue(&b, 1);
    EXPECT_FALSE(eq());   // different tags
    std::string long_text(50, 'L');
    setsvalue(&a, luaS_new(L, long_text.c_str()));
    setsvalue(&b, luaS_new(L, long_text.c_str()));
    // Long strings are not interned, so two creations from the same 50 bytes give distinct
    // objects.
    EXPECT_NE(rawtsvalue(&a), rawtsvalue(&b));
    EXPECT_TRUE(eq());    // long strings by bytes
    setsvalue(&a, luaS_new(L, "x"));
    setsvalue(&b, luaS_new(L, "x"));
    EXPECT_TRUE(eq());
    sethvalue(&a, push_table(L));
    sethvalue(&b, push_table(L));
    EXPECT_FALSE(eq());   // tables by identity
    b = a;
    EXPECT_TRUE(eq());
    setnilvalue(&a);
    setnilvalue(&b);
    EXPECT_TRUE(eq());
}

TEST(Values, NumberAndStringConversions)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaValue v, tmp;
    // Surrounding spaces are skipped and hex is accepted. The converted number is written into tmp
    // and tmp is returned; a number returns its own address, and anything unconvertible returns
    // nullptr.
    setsvalue(&v, luaS_new(L, " 0x10 "));
    const LuaValue* n = luaV_tonumber(&v, &tmp);
    ASSERT_EQ(n, &tmp);
    EXPECT_EQ(nvalue(n), 16 * ONE);
    setsvalue(&v, luaS_new(L, "inf"));
    EXPECT_EQ(luaV_tonumber(&v, &tmp), nullptr);
    setnvalue(&v, 3);
    EXPECT_EQ(luaV_tonumber(&v, &tmp), &v);
    setbvalue(&v, 1);
    EXPECT_EQ(luaV_tonumber(&v, &tmp), nullptr);

    LuaValue* slot = push(L);
    // -0x18000 is -1.5. luaV_tostring converts the slot in place and returns true, and it returns
    // false when the slot already holds a string.
    setnvalue(slot, -0x18000);
    EXPECT_TRUE(luaV_tostring(L, slot));
    EXPECT_EQ(str_of(slot), "-1.5");
    EXPECT_FALSE(luaV_tostring(L, slot));   // already a string
}

// Pushes the values, lets luaV_concat fold them into one result, and reports the cycles added to
// cpu_cycles_slice; the result is popped and then read from the slot just vacated.
std::string concat(LuaState* L, std::initializer_list<LuaValue> values, int* cycles)
{
    for (const LuaValue& v : values) *push(L) = v;
    int before = cpu_cycles_slice;
    luaV_concat(L, (int)values.size());
    *cycles = cpu_cycles_slice - before;
    L->top--;
    return str_of(L->top);
}

TEST(Values, ConcatenationOfStringsAndNumbers)
{
    TestVm vm;
    LuaState* L = vm.L;
    auto s = [&](const std::string& text) {
        LuaValue v;
        setsvalue(&v, luaS_newlstr(L, text.data(), text.size()));
        return v;
    };
    auto n = [](Fix16 raw) {
        LuaValue v;
        setnvalue(&v, raw);
        return v;
    };
    std::string s64(64, 'a'), s95(95, 'b');
    int cycles;
    EXPECT_EQ(concat(L, {s("a"), n(0x18000)}, &cycles), "a1.5");
    EXPECT_EQ(cycles, 0);
    // As the expected counts show, each 64- or 95-byte piece costs 2 and a one-byte piece costs
    // nothing, so 95 + 1 + 64 bytes costs 2 + 0 + 2.
    EXPECT_EQ(concat(L, {s(s64), s(s64)}, &cycles), s64 + s64);
    EXPECT_EQ(cycles, 4);   // 2 + 2
    EXPECT_EQ(concat(L, {s(s95), s("x"), s(s64)}, &cycles), s95 + "x" + s64);
    EXPECT_EQ(cycles, 2 + 0 + 2);
    EXPECT_EQ(concat(L, {s(""), s(s64)}, &cycles), s64);
    EXPECT_EQ(cycles, 0);   // passed through, nothing copied
    EXPECT_EQ(concat(L, {n(3 * ONE), s("")}, &cycles), "3");
    EXPECT_EQ(cycles, 0);
    // Three numbers in one call, each converted to text before joining.
    EXPECT_EQ(concat(L, {n(ONE), n(2 * ONE), n(3 * ONE)}, &cycles), "123");
    // Embedded zero bytes count toward the length and are copied.
    std::string zero("a\0b", 3);
    EXPECT_EQ(concat(L, {s(zero), s(zero)}, &cycles), zero + zero);

    std::string msg;
    // An operand that is neither a string nor a number raises a runtime error naming its type.
    EXPECT_EQ(protect(L, [&] {
                  *push(L) = s("x");
                  setbvalue(push(L), 1);
                  luaV_concat(L, 2);
              }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "attempt to concatenate a boolean value");
}

TEST(CycleCounters, EveryFunction)
{
    // The counters are globals shared by every test, so this test starts from a reset and sets the
    // slice limit back to 139810 at its end.
    lua_reset_cpu_cycles();
    lua_add_cpu_cycles(100);
    lua_add_cpu_cycles(-30);
    EXPECT_EQ(cpu_cycles_slice, 70);
    // Moves the slice count into cpu_cycles_frame and zeroes the slice: 70 goes to the frame, and
    // 5 more makes lua_get_cpu_cycles 70 + 5 = 75.
    lua_cpu_prepare_for_slice();
    EXPECT_EQ(cpu_cycles_frame, 70);
    EXPECT_EQ(cpu_cycles_slice, 0);
    lua_add_cpu_cycles(5);
    EXPECT_EQ(lua_get_cpu_cycles(), 75);
    lua_set_cpu_cycles_slice_max(CPU_CYCLES_PER_FRAME_30);
    EXPECT_EQ(cpu_cycles_slice_max, CPU_CYCLES_PER_FRAME_30);
    // superyield sets the flag to 0x40000000, and preparing for resume clears it.
    lua_cpu_superyield();
    EXPECT_EQ(cpu_superyield, 0x40000000);
    lua_cpu_prepare_for_resume();
    EXPECT_EQ(cpu_superyield, 0);
    lua_reset_cpu_cycles();
    EXPECT_EQ(lua_get_cpu_cycles(), 0);
    // distance(a, b) is b - a: 3 - 10 = -7.
    EXPECT_EQ(distance(10, 3), -7);
    lua_add_cpu_cycles(INT32_MAX);
    lua_add_cpu_cycles(1);   // wraps, as the 32-bit counter does
    EXPECT_EQ(cpu_cycles_slice, INT32_MIN);
    lua_reset_cpu_cycles();
    lua_set_cpu_cycles_slice_max(139810);
}

TEST(HostStub, ChargesPeeksAndAssertMessage)
{
    const struct {
        int n, cycles;
    } charges[] = {{-3, 0}, {0, 2}, {1, 2}, {8, 16}};
    for (auto& c : charges) {
        int api = host_stub_api_cycles, slice = cpu_cycles_slice;
        vm_host.spend_cpu(c.n);
        EXPECT_EQ(host_stub_api_cycles - api, c.cycles) << c.n;
        EXPECT_EQ(cpu_cycles_slice - slice, c.cycles) << c.n;
    }
    host_stub_ram[0x1234] = 0xFE;
    host_stub_ram[0x1235] = 0xFF;
    // Addresses are Fix16 values: the fraction 0xFFFF is dropped and byte 0x1234 is read.
    EXPECT_EQ(vm_host.peek_1(0x1234 * ONE + 0xFFFF), 0xFE * ONE);  // fraction dropped
    host_stub_ram[0xFFFF] = 0x42;
    host_stub_ram[0x0000] = 0x01;
    EXPECT_EQ(vm_host.peek_1(-ONE), 0x42 * ONE);         // address -1 is 0xFFFF
    // peek_2 is little-endian: low byte 0x42 at 0xFFFF and high byte 0x01 at 0x0000 give 0x142.
    EXPECT_EQ(vm_host.peek_2(-ONE), 0x142 * ONE);        // and the next byte wraps to 0
    EXPECT_EQ(vm_host.peek_2(0x1234 * ONE), -2 * ONE);   // 0xFFFE as a signed 16-bit value
    // With no out-pointer, find_tab_line returns its line unchanged; given one, it stores 0 there.
    EXPECT_EQ(vm_host.find_tab_line(77, nullptr), 77);
    int tab = 5;
    vm_host.find_tab_line(3, &tab);
    EXPECT_EQ(tab, 0);

    std::string long_text(300, 'm');
    // Messages are cut to 254 bytes, so 300 'm's come back as 254; nullptr stores an empty
    // message.
    vm_host.assert_message(long_text.c_str());
    EXPECT_EQ(std::string(host_stub_assert_message()), std::string(254, 'm'));
    vm_host.assert_message("short");
    EXPECT_STREQ(host_stub_assert_message(), "short");
    vm_host.assert_message(nullptr);
    EXPECT_STREQ(host_stub_assert_message(), "");
}

}  // namespace
