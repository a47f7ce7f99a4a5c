// vmrun's run mode.
#include "tools/vmrun/run.h"

#include <cstdlib>
#include <cstring>

#include "vm/host.h"
#include "vm/host_stub/host_stub.h"
#include "vm/lauxlib.h"
#include "vm/ldebug.h"
#include "vm/lobject.h"
#include "vm/lstate.h"
#include "vm/lua.h"
#include "vm/lualib.h"

namespace {

// Where print writes.
FILE* print_out = nullptr;

// The C library's allocator, counting the bytes it holds.
void* counting_alloc(void* ud, void* block, size_t osize, size_t nsize)
{
    size_t* held = static_cast<size_t*>(ud);
    size_t old = block ? osize : 0;
    if (nsize == 0) {
        free(block);
        *held -= old;
        return nullptr;
    }
    void* p = realloc(block, nsize);
    if (p) *held += nsize - old;
    return p;
}

// The text of an error value or compile message.
std::string text_of(LuaState* L, int idx)
{
    int t = lua_type(L, idx);
    if (t != LUA_TSTRING && t != LUA_TNUMBER)
        return "(error object is a " + std::string(lua_typename(L, t)) + " value)";
    size_t len;
    const char* s = lua_tolstring(L, idx, &len);
    return std::string(s, len);
}

// print(...): the texts of luaL_tolstring, tab-separated.
int l_print(LuaState* L)
{
    int n = lua_gettop(L);
    std::string line;
    for (int i = 1; i <= n; i++) {
        size_t len;
        const char* s = luaL_tolstring(L, i, &len);
        if (!s) luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) line += '\t';
        line.append(s, len);
        lua_pop(L, 1);
    }
    line += '\n';
    fwrite(line.data(), 1, line.size(), print_out);
    return 0;
}

int finishpcall(LuaState* L, int ok)
{
    lua_pushboolean(L, ok);
    lua_replace(L, 1);
    return lua_gettop(L);
}

int pcall_continue(LuaState* L) { return finishpcall(L, lua_getctx(L, nullptr) == LUA_YIELD); }

int l_pcall(LuaState* L)
{
    if (lua_gettop(L) == 0) luaL_argerror(L, 1, "value expected");
    lua_pushnil(L);   // room for the status
    lua_insert(L, 1);
    int status = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, pcall_continue);
    return finishpcall(L, status == LUA_OK);
}

// debug_setmetatable(v, mt): the metatable of a table, or of v's type for
// any other value (carts cannot do this).
int l_debug_setmetatable(LuaState* L)
{
    int t = lua_type(L, 2);
    luaL_checkany(L, 1);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// The type binding: nothing without an argument.
int l_type(LuaState* L) { return lua_gettop(L) == 0 ? 0 : luaB_type(L); }

int l_error(LuaState* L)
{
    lua_settop(L, 1);
    lua_error(L);
}

// As the console's fast functions read an argument: a number directly.
Fix16 arg_number(LuaState* L, int i)
{
    if (i >= L->nargs) return 0;
    const LuaValue* v = L->top - L->nargs + i;
    return ttisnumber(v) ? nvalue(v) : lua_tonumber_from_tvalue(v);
}

int f_fastmax(LuaState* L)
{
    Fix16 a = arg_number(L, 0), b = arg_number(L, 1);
    return a > b ? a : b;
}

int f_fastnargs(LuaState* L) { return (int)((uint32_t)L->nargs << 16); }

// The cart's yield: its arguments become the yielded values.
int l_yield(LuaState* L)
{
    int n = lua_gettop(L);
    for (int i = 1; i <= n; i++) lua_pushvalue(L, i);
    return lua_yieldk(L, n, 0, nullptr);
}

int l_yielded_to_escape_slice(LuaState* L)
{
    if (lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TNUMBER) {
        L->escape_slice = lua_tointeger(L, 1);
        return 0;
    }
    lua_pushboolean(L, L->escape_slice);
    return 1;
}

// The runtime prelude's pairs and ipairs (an iterator that ends at once for
// nil) and coresume (a budget interruption of the coroutine, seen as the
// caller's own escape flag, resumes it again).
const char prelude[] =
    "local _pairs, _ipairs = __pairs__, __ipairs__\n"
    "__pairs__, __ipairs__ = nil, nil\n"
    "function pairs(c) if c == nil then return function() end end return _pairs(c) end\n"
    "function ipairs(c) if c == nil then return function() end end return _ipairs(c) end\n"
    "local _coresume, _escaped, _costatus = __coresume, __yielded_to_escape_slice, costatus\n"
    "function coresume(c, ...)\n"
    "  _escaped(0)\n"
    "  local a, b = _coresume(c, ...)\n"
    "  while _escaped() and _costatus(c) == \"suspended\" do\n"
    "    _escaped(0)\n"
    "    a, b = _coresume(c, ...)\n"
    "  end\n"
    "  _escaped(0)\n"
    "  return a, b\n"
    "end\n";

int append_bytes(LuaState*, const void* p, size_t size, void* ud)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
    return 0;
}

void register_globals(LuaState* L)
{
    struct Entry {
        const char* name;
        LuaCFunction f;
        int nup;
    };
    const Entry entries[] = {
        // Test-only.
        {"print", l_print, 0},
        {"pcall", l_pcall, 0},
        {"error", l_error, 0},
        {"debug_setmetatable", l_debug_setmetatable, 0},
        {"fastmax", f_fastmax, LUA_FASTFUNCTION_UPVALUES},
        {"fastnargs", f_fastnargs, LUA_FASTFUNCTION_UPVALUES},
        // The cart's: its API bindings and base library, under its names.
        {"type", l_type, 0},
        {"yield", l_yield, 0},
        {"__yielded_to_escape_slice", l_yielded_to_escape_slice, 0},
        {"cocreate", luaB_cocreate, 0},
        {"costatus", luaB_costatus, 0},
        {"__coresume", luaB_coresume, 0},
        {"__pairs__", luaB_pairs, 0},
        {"__ipairs__", luaB_ipairs, 0},
        {"add", tinsert, 0},
        {"deli", tremove, 0},
        {"del", tdel, 0},
        {"count", tcount, 0},
        {"next", luaB_next, 0},
        {"inext", ipairsaux, 0},
        {"getmetatable", luaB_getmetatable, 0},
        {"setmetatable", luaB_setmetatable, 0},
        {"rawequal", luaB_rawequal, 0},
        {"rawlen", luaB_rawlen, 0},
        {"rawget", luaB_rawget, 0},
        {"rawset", luaB_rawset, 0},
        {"assert", luaB_assert, 0},
        {"tostring", luaB_tostring, 0},
        {"unpack", unpack, 0},
        {"pack", pack, 0},
        {"select", luaB_select, 0},
        {"trace", db_traceback, 0},
    };
    for (const Entry& e : entries) {
        lua_pushcclosure(L, e.f, e.nup);
        lua_setglobal(L, e.name);
    }
}

// After a run-time error: the line and message, the remembered assert
// message, and the traceback of the failed thread from the level that
// failed, as the runner's __trace call gives it.
void report_error(LuaState* L, FILE* err)
{
    fprintf(err, "runtime error line %d: %s\n", voleta_runtime_line, text_of(L, -1).c_str());
    if (*host_stub_assert_message()) fprintf(err, "%s\n", host_stub_assert_message());
    if (!lua_checkstack(L, 1)) return;
    lua_pushcfunction(L, db_traceback);
    if (lua_pcall(L, 0, 1, 0) == LUA_OK) fprintf(err, "%s\n", lua_tostring(L, -1));
}

}  // namespace

int vmrun_reload(LuaState* L, const char* chunkname)
{
    std::string bytes;
    lua_dump(L, append_bytes, &bytes);
    lua_pop(L, 1);
    return luaL_loadbufferx(L, bytes.data(), bytes.size(), chunkname, "b");
}

void vmrun_open(LuaState* L, FILE* out)
{
    print_out = out;
    register_globals(L);
    // The prelude runs outside the budget.
    int max = cpu_cycles_slice_max;
    lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
    if (luaL_loadbufferx(L, prelude, sizeof prelude - 1, "=prelude", "t") != LUA_OK ||
        lua_pcall(L, 0, 0, 0) != LUA_OK) {
        fprintf(stderr, "vmrun: prelude: %s\n", lua_tostring(L, -1));
        abort();
    }
    lua_set_cpu_cycles_slice_max(max);
}

VmrunResult vmrun_run(const char* path, const std::string& text, const VmrunOptions& options, FILE* out,
                      FILE* err)
{
    VmrunResult result;
    size_t held = 0;
    LuaState* L = lua_newstate(counting_alloc, &held);
    if (!L) {
        fputs("vmrun: cannot create a VM state\n", err);
        result.status = 1;
        return result;
    }
    vm_host.assert_message(nullptr);
    lua_gc(L, LUA_GCSETPAUSE, 100);
    lua_gc(L, LUA_GCSETSTEPMUL, 200);
    vmrun_open(L, out);

    std::string chunkname = std::string("@") + path;
    if (luaL_loadbufferx(L, text.data(), text.size(), chunkname.c_str(), "t") != LUA_OK ||
        (options.reload && vmrun_reload(L, chunkname.c_str()) != LUA_OK)) {
        fprintf(err, "%s\n", text_of(L, -1).c_str());
        result.status = 1;
    } else {
        lua_reset_cpu_cycles();
        lua_set_cpu_cycles_slice_max(options.budget == 0 ? 0x7FFFFFFF : options.budget);
        int status;
        do {
            lua_cpu_prepare_for_slice();
            lua_cpu_prepare_for_resume();
            status = lua_resume(L, nullptr, 0);
            result.cycles += cpu_cycles_slice;
            result.slices++;
        } while (status == LUA_YIELD);
        if (status != LUA_OK) {
            report_error(L, err);
            result.status = 1;
        }
    }
    lua_close(L);
    result.leaked_bytes = held;
    if (options.cycles)
        fprintf(out, "cycles: %lld slices: %lld\n", (long long)result.cycles, (long long)result.slices);
    return result;
}
