// Helpers for tests that drive the VM through its C API.
#pragma once

#include <cstring>
#include <string>

#include "tests/vm/vm_test_util.h"
#include "vm/lauxlib.h"
#include "vm/lua.h"

// Compiles text as a chunk named "=test" and pushes it; the status.
inline int load_text(LuaState* L, const char* text)
{
    return luaL_loadbufferx(L, text, strlen(text), "=test", "t");
}

// The text of the value at idx ("" when it is not a string or number).
inline std::string text_at(LuaState* L, int idx)
{
    size_t len = 0;
    const char* s = lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER
                        ? lua_tolstring(L, idx, &len)
                        : nullptr;
    return s ? std::string(s, len) : std::string();
}

// Budget settings for one test, restored afterwards.
struct BudgetScope {
    explicit BudgetScope(int max)
    {
        lua_reset_cpu_cycles();
        lua_cpu_prepare_for_resume();
        lua_set_cpu_cycles_slice_max(max);
    }
    ~BudgetScope()
    {
        lua_reset_cpu_cycles();
        lua_cpu_prepare_for_resume();
        lua_set_cpu_cycles_slice_max(139810);
    }
};
