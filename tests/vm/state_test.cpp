#include <gtest/gtest.h>
#include "vm/lmem.h"
#include "vm/lstate.h"
TEST(VmState, OpensAndCloses)
{
    LuaState* L = lua_newstate(l_alloc, nullptr);
    ASSERT_NE(L, nullptr);
    lua_close(L);
}
