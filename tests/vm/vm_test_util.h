// Helpers for the VM core's tests: a recording allocator and small
// stack and table helpers over the VM's internals.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "vm/ldo.h"
#include "vm/lgc.h"
#include "vm/lmem.h"
#include "vm/lstate.h"
#include "vm/lstring.h"
#include "vm/ltable.h"
#include "vm/lvm.h"

// Keeps every live block with its size and the kind it was created with;
// refuses requests once `refuse_after` more have been granted (-1: never),
// and refuses shrinks when `refuse_shrinks` is set.
struct RecordingAllocator {
    struct Block {
        size_t size;
        int kind;
    };
    std::map<void*, Block> live;
    long refuse_after = -1;
    bool refuse_shrinks = false;
    long refused = 0;
    long requests = 0;   // allocations and reallocations asked for
    long refuse_once = 0;   // refuse the next growing request (then grant)

    static void* hook(void* ud, void* block, size_t osize, size_t nsize)
    {
        auto* a = static_cast<RecordingAllocator*>(ud);
        if (nsize == 0) {
            if (block) {
                a->live.erase(block);
                free(block);
            }
            return nullptr;
        }
        a->requests++;
        bool shrink = block && nsize < a->live[block].size;
        if ((shrink && a->refuse_shrinks) || (!shrink && (a->refuse_after == 0 || a->refuse_once))) {
            a->refused++;
            if (!shrink && a->refuse_once) a->refuse_once--;
            return nullptr;
        }
        if (!shrink && a->refuse_after > 0) a->refuse_after--;
        size_t old = block ? a->live[block].size : 0;
        void* p = realloc(block, nsize);
        if (nsize > old) memset(static_cast<char*>(p) + old, 0xA5, nsize - old);   // never zero-filled
        int kind = block ? a->live[block].kind : (int)osize;
        if (block) a->live.erase(block);
        a->live[p] = {nsize, kind};
        return p;
    }

    size_t bytes() const
    {
        size_t n = 0;
        for (auto& [p, b] : live) n += b.size;
        return n;
    }
    int count_kind(int kind) const
    {
        int n = 0;
        for (auto& [p, b] : live) n += b.kind == kind;
        return n;
    }
};

// A VM over a recording allocator, closed at the end of the scope.
struct TestVm {
    RecordingAllocator alloc;
    LuaState* L = nullptr;
    TestVm() { L = lua_newstate(RecordingAllocator::hook, &alloc); }
    ~TestVm()
    {
        if (L) lua_close(L);
    }
    TestVm(const TestVm&) = delete;
    TestVm& operator=(const TestVm&) = delete;
};

inline LuaValue* push(LuaState* L)
{
    luaD_checkstack(L, 1);
    return L->top++;
}
inline LuaString* push_string(LuaState* L, const std::string& s)
{
    LuaString* ts = luaS_newlstr(L, s.data(), s.size());
    setsvalue(push(L), ts);
    return ts;
}
inline LuaTable* push_table(LuaState* L)
{
    LuaTable* t = luaH_new(L);
    sethvalue(push(L), t);
    return t;
}
inline void push_number(LuaState* L, Fix16 n) { setnvalue(push(L), n); }
inline void push_int(LuaState* L, int n) { setnvalue(push(L), (Fix16)((uint32_t)n << 16)); }

// t[k] = v for the two values on the top, popped (with the back barrier).
inline void table_set(LuaState* L, LuaTable* t)
{
    t->flags = 0;   // any cached absent metamethod may now be present
    LuaValue* slot = luaH_set(L, t, L->top - 2);
    *slot = L->top[-1];
    luaC_barrierback(L, t, L->top - 1);
    L->top -= 2;
}

inline LuaTable* globals(LuaState* L)
{
    return hvalue(luaH_getint(hvalue(&G(L)->l_registry), LUA_RIDX_GLOBALS));
}

// Sets a metatable with the finalizer check, as the API does.
inline void set_metatable(LuaState* L, LuaTable* t, LuaTable* mt)
{
    t->metatable = mt;
    if (mt) {
        luaC_objbarrierback(L, t, mt);
        luaC_checkfinalizer(L, obj2gco(t), mt);
    }
}

inline std::string str_of(const LuaValue* v) { return std::string(svalue(v), rawtsvalue(v)->len); }

// Runs f in a protected run; returns the status. On an error the message
// (when it is a string) goes to *message and the stack returns to its top.
inline int protect(LuaState* L, const std::function<void()>& f, std::string* message = nullptr)
{
    auto run = [](LuaState*, void* ud) { (*static_cast<const std::function<void()>*>(ud))(); };
    ptrdiff_t top = savestack(L, L->top);
    int status = luaD_pcall(L, run, const_cast<std::function<void()>*>(&f), top, 0);
    if (status != LUA_OK) {
        if (message) *message = ttisstring(L->top - 1) ? str_of(L->top - 1) : "";
        L->top = restorestack(L, top);
    }
    return status;
}

// prefix followed by the decimal i (a std::string + to_string trips a
// false -Wrestrict warning in GCC 12).
inline std::string numbered(const char* prefix, int i)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%s%d", prefix, i);
    return buf;
}
