// API registration: the API table and the system table into a VM state, and
// the API name list that the tokenizer and syntax colouring read.
#include "runtime/api_register.h"

#include <cstring>

#include "runtime/api_bindings.h"
#include "vm/lualib.h"

// The API name list: up to 256 names, each cut to 63 characters plus its terminator;
// api_function_names counts the filled slots from the first.
char api_function_name[256][64];
int api_function_names;

void init_api_function_names()
{
    // Only the count is reset: old text stays, and later names overwrite slots from the first.
    api_function_names = 0;
}

void add_api_function_name(const char *name)
{
    // Beyond 256 names, each further name is dropped without notice.
    if (api_function_names >= 256)
        return;
    char *slot = api_function_name[api_function_names++];
    strncpy(slot, name, 63);
    // strncpy leaves no terminator when the name has 63 or more characters, so one is set here; a
    // 70-character name keeps its first 63.
    slot[63] = 0;
}

static void register_entry(LuaState *L, const char *name, LuaCFunction f, int kind)
{
    // The upvalue count marks the kind: fast entries get LUA_FASTFUNCTION_UPVALUES, ordinary ones
    // 0.
    lua_pushcclosure(L, f, kind == API_FAST ? LUA_FASTFUNCTION_UPVALUES : 0);
    lua_setglobal(L, name);
}

void add_c_functions(LuaState *L)
{
    // The list is rebuilt from empty, so registering into a second state does not list names
    // twice.
    init_api_function_names();
    for (const VoletaApiEntry &e : voleta_api_table) {
        register_entry(L, e.name, e.binding, e.kind);
        if (e.listed)
            add_api_function_name(e.name);
    }
}

// Registered before each program is compiled; the prelude keeps most of
// them as locals and removes them from the globals.
static const VoletaApiEntry system_table[VOLETA_SYSTEM_ENTRIES] = {
    {"__refund_cpu__", vt_refund_cpu, API_C, 0},
    {"__pairs__", luaB_pairs, API_C, 0},
    {"__ipairs__", luaB_ipairs, API_C, 0},
    {"__stop", vt_stop, API_C, 0},
    {"__print", vt_print, API_C, 0},
    {"__printh", vt_printh, API_C, 0},
    {"__tostr", vt_tostr, API_C, 0},
    {"__load", vt_load, API_C, 0},
    {"__extcmd", vt_extcmd, API_C, 0},
    {"__tostring__", luaB_tostring, API_C, 0},
    {"tostring", luaB_tostring, API_C, 0},
    {"__type", luaB_type, API_C, 0},
    {"__select", luaB_select, API_C, 0},
    {"__coresume", vt_coresume, API_C, 0},
    {"__yielded_to_escape_slice", vt__yielded_to_escape_slice, API_C, 0},
    {"cd", vt_cd, API_C, 0},
    {"mkdir", vt_mkdir, API_C, 0},
    {"run", vt_run, API_C, 0},
    {"ls", vt_ls, API_C, 0},
    {"login", vt_login, API_C, 0},
    {"load", vt_load, API_C, 0},
    {"save", vt_save, API_C, 0},
    {"help", vt_help, API_C, 0},
    {"reboot", vt_reboot, API_C, 0},
    {"reset", vt_reset, API_C, 0},
    {"shutdown", vt_shutdown, API_C, 0},
    {"exit", vt_shutdown, API_C, 0},
    {"info", vt_info, API_C, 0},
    {"export", vt_export, API_C, 0},
    {"import", vt_import, API_C, 0},
};

const VoletaApiEntry *voleta_system_table()
{
    // A static array, valid for the program's whole run.
    return system_table;
}

void add_c_functions_system(LuaState *L)
{
    // System entries never join the API name list.
    for (const VoletaApiEntry &e : system_table)
        register_entry(L, e.name, e.binding, e.kind);
}
