// Run-time errors; the debug interface itself is declared in lua.h.
#pragma once

#include "vm/lstate.h"

// Source line of the latest run-time error raised in a Lua function.
extern int voleta_runtime_line;

// Formats and raises a run-time error. In a Lua frame the message is pushed
// twice and the current line goes to voleta_runtime_line.
[[noreturn]] void luaG_runerror(LuaState* L, const char* fmt, ...);
// Raises the value on the top through the thread's error handler, if any.
[[noreturn]] void luaG_errormsg(LuaState* L);
// The line of the instruction a Lua frame of thread L is running; 0 without
// line information.
int luaG_currentline(LuaState* L, const LuaCallFrame* ci);
// Raises "attempt to <op> a <type> value", naming the value when it is an
// upvalue or a register with a known origin: "attempt to <op> <kind>
// '<name>' (a <type> value)", or for writing into a named string "attempt
// to modify <kind> '<name>' (strings are immutable)".
[[noreturn]] void luaG_typeerror(LuaState* L, const LuaValue* o, const char* op);
// Arithmetic on a and b failed: names b when a converts to a number, else a.
[[noreturn]] void luaG_aritherror(LuaState* L, const LuaValue* a, const LuaValue* b);
// Concatenation failed: names b when a is a string or number, else a.
[[noreturn]] void luaG_concaterror(LuaState* L, const LuaValue* a, const LuaValue* b);
// "attempt to compare two %s values" or "attempt to compare %s with %s".
[[noreturn]] void luaG_ordererror(LuaState* L, const LuaValue* a, const LuaValue* b);
// The kind ("local", "global", "field", "upvalue", "constant", "method") and
// name of the value in register reg at instruction pc; null when unknown.
const char* getobjname(const LuaFunctionProto* p, int pc, int reg, const char** name);
// For a line of the compiled program text: the line within its code tab and
// the tab index, each shifted left by 16.
Fix16 get_voleta_line(int n);
Fix16 get_voleta_tab(int n);
