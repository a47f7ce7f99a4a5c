// Listings of compiled prototypes in the text format of luac5.2 -l -l.
#pragma once

#include <cstdio>

#include "vm/lobject.h"

// Prints f and then, depth first, every prototype nested in it.
void vmrun_print_function(FILE* out, const LuaFunctionProto* f);
// Prints the bytes of a string constant in double quotes with the
// listing's escapes.
void vmrun_print_string(FILE* out, const char* s, size_t len);
