// The VM linked with nothing above it: its host services are the defaults
// of vm/host.cpp, a VM with no console around it.
#include <gtest/gtest.h>

#include <string>

#include "tests/vm/compile_util.h"
#include "tests/vm/vm_test_util.h"
#include "vm/host.h"
#include "vm/lauxlib.h"

namespace {

TEST(HostDefaults, ChargesOnlyTheVmsCount)
{
    const struct {
        int n, cycles;
    } charges[] = {{-3, 0}, {0, 2}, {1, 2}, {8, 16}};
    for (auto& c : charges) {
        int slice = cpu_cycles_slice;
        vm_host.spend_cpu(c.n);
        EXPECT_EQ(cpu_cycles_slice - slice, c.cycles) << c.n;
    }
}

// With no console memory, the operators read 0 at any address.
TEST(HostDefaults, MemoryOperatorsReadZero)
{
    TestVm vm;
    LuaState* L = vm.L;
    lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
    ASSERT_EQ(compile_text(L, "local a = 0x5f00 return @a, %a, $a, @-1, $65535.5", "=defaults"), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK) << lua_tostring(L, -1);
    ASSERT_EQ(lua_gettop(L), 5);
    for (int i = 1; i <= 5; i++) EXPECT_EQ(lua_tonumber(L, i), 0) << i;
}

// Lines are the program's own, all in tab 0, in the parser's messages too.
TEST(HostDefaults, LinesAreTheProgramsOwn)
{
    int tab = 7;
    EXPECT_EQ(vm_host.find_tab_line(42, &tab), 42);
    EXPECT_EQ(tab, 0);
    EXPECT_EQ(vm_host.find_tab_line(-1, nullptr), -1);

    TestVm vm;
    ASSERT_NE(compile_text(vm.L, "x = 1\nif x then\n\n\nx = 2\n", "=defaults"), LUA_OK);
    EXPECT_NE(std::string(lua_tostring(vm.L, -1)).find("to close 'if' at line 2 (tab 0)"), std::string::npos)
        << lua_tostring(vm.L, -1);
}

}  // namespace
