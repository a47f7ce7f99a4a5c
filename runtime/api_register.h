// Registering the cart API into a VM state, and the API name list.
//
// add_c_functions registers every entry of voleta_api_table (runtime/api.h)
// in order: an ordinary function with upvalue count 0, a fast one with
// -3333, then the global of its name; listed entries join the API name
// list, which it rebuilds first. add_c_functions_system registers the 30
// entries of the system table the same way, before each program compiles.
#pragma once

#include "runtime/api.h"

constexpr int VOLETA_SYSTEM_ENTRIES = 30;

// The API name list: 256 entries of 64 bytes, and its count.
extern char api_function_name[256][64];
extern int api_function_names;

void add_c_functions(LuaState *L);
void add_c_functions_system(LuaState *L);
// The system table, in registration order (VOLETA_SYSTEM_ENTRIES entries).
const VoletaApiEntry *voleta_system_table();

// Empties the API name list.
void init_api_function_names();
// Copies a name into the next entry (cut at 63 characters; nothing past 256).
void add_api_function_name(const char *name);
