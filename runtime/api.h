// API registration: the names a cart reaches the console by. One constant
// table lists every global the API registers, in registration order, with
// its binding, its calling kind and whether it joins the API name list; the
// registration of a VM state walks it. The table is expanded from the list in
// cart/api_names.h, which the tokenizer's keyword table expands too.
#pragma once

#include "vm/lua.h"

// Calling kinds of an entry.
constexpr int API_C = 0;     // an ordinary C function
constexpr int API_FAST = 1;  // a fast function, pushed with the upvalue count -3333

struct VoletaApiEntry {
    const char *name;
    LuaCFunction binding;  // the native function the name is bound to
    int kind;              // API_C or API_FAST
    int listed;            // 1: added to the API name list
};

constexpr int VOLETA_API_ENTRIES = 152;
extern const VoletaApiEntry voleta_api_table[VOLETA_API_ENTRIES];
