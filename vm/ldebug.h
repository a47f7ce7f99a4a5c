// Run-time errors.
#pragma once

#include "vm/lstate.h"

// Source line of the latest run-time error raised in a Lua function.
extern int voleta_runtime_line;

// Formats and raises a run-time error. In a Lua frame the message is pushed
// twice and the current line goes to voleta_runtime_line.
[[noreturn]] void luaG_runerror(LuaState* L, const char* fmt, ...);
// Raises the value on the top through the thread's error handler, if any.
[[noreturn]] void luaG_errormsg(LuaState* L);
// The line of the instruction a Lua frame is running; 0 without line information.
int luaG_currentline(LuaCallFrame* ci);
