// vmrun's run mode: runs a dialect program in slices, as the player's runner
// does, with the library a cart sees (the cart base library under its cart
// names; type, yield, __yielded_to_escape_slice, __coresume; the prelude's
// pairs, ipairs and coresume) and a few test-only globals (print, pcall,
// error, debug_setmetatable, fastmax, fastnargs).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "vm/lua.h"

struct VmrunOptions {
    int budget = CPU_CYCLES_PER_FRAME_30;  // cycles per slice; 0: no limit (the test still runs)
    bool cycles = false;   // print "cycles: C slices: S" last
    bool reload = false;   // run the program loaded back from its dump
};

struct VmrunResult {
    int status = 0;           // 0 returned, 1 compile or run-time error
    int64_t cycles = 0;       // cycles charged over the run
    int64_t slices = 0;       // resumes
    size_t leaked_bytes = 0;  // blocks still allocated after lua_close
};

struct LuaState;

// Gives L that library and those globals (print writes to out).
void vmrun_open(LuaState* L, FILE* out);

// Compiles text as the chunk "@" + path onto the main thread of a fresh VM
// and resumes it slice by slice until it returns or fails. The program's
// output goes to out; a compile error's message, or "runtime error line N:
// MESSAGE" followed by the remembered assert message (when not empty) and
// the failed thread's traceback, goes to err.
VmrunResult vmrun_run(const char* path, const std::string& text, const VmrunOptions& options, FILE* out,
                      FILE* err);

// Replaces the Lua function on the top of L by the one loaded back (mode
// "b") from its dump. Returns the load's status; on failure the message
// replaces the function.
int vmrun_reload(LuaState* L, const char* chunkname);
