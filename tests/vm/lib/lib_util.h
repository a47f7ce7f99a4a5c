// A VM with the library a cart sees (vmrun's), for the library tests: runs
// chunks and shows their results as text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/vm/interp/api_util.h"
#include "tools/vmrun/run.h"
#include "vm/lauxlib.h"

struct LibVm {
    TestVm vm;
    LuaState* L = vm.L;
    FILE* out;   // where print writes
    char* out_buf = nullptr;
    size_t out_len = 0;

    LibVm()
    {
        out = open_memstream(&out_buf, &out_len);
        lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
        vmrun_open(L, out);
    }
    ~LibVm()
    {
        fclose(out);
        free(out_buf);
    }
    LibVm(const LibVm&) = delete;
    LibVm& operator=(const LibVm&) = delete;

    // What print wrote so far.
    std::string printed()
    {
        fflush(out);
        return std::string(out_buf, out_len);
    }

    // Runs chunk (named "=row", so positions read "row:N: ") and returns
    // its results as luaL_tolstring texts joined by tabs, or "error: " and
    // the message.
    std::string run(const std::string& chunk)
    {
        int top = lua_gettop(L);
        if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=row", "t") != LUA_OK ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            std::string message = "error: " + text_at(L, -1);
            lua_settop(L, top);
            return message;
        }
        std::string results;
        for (int i = top + 1; i <= lua_gettop(L); i++) {
            if (i > top + 1) results += '\t';
            const char* text = luaL_tolstring(L, i, nullptr);
            results += text ? text : "(no text)";
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return results;
    }
};
