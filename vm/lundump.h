// Precompiled chunks: the header, the loader and the writer.
//
// A chunk is the 18-byte header, then the main function's record: line
// defined and last line (int), parameter count, vararg flag and stack size
// (bytes); the code (count, instructions); the constants (count, each a type
// byte and its value); the nested function records (count, records); the
// upvalues (count, in-stack and index bytes); the debug data (source, line
// per instruction, local variables, upvalue names). Every field has a fixed
// width, little-endian on every build: int 4 bytes, string length 8 (it
// counts a final zero byte; 0 means no string), instruction 4, number 4 (a
// Fix16).
#pragma once

#include "vm/lzio.h"

constexpr int LUAC_HEADERSIZE = 18;

// Writes the header every chunk starts with into h.
void luaU_header(uint8_t h[LUAC_HEADERSIZE]);

// Reads a precompiled chunk (its first byte already consumed) into a new Lua
// closure, which it pushes and returns. Raises a syntax error "NAME: WHY
// precompiled chunk" on bad input (WHY: "truncated", "corrupted", "not a",
// "version mismatch in", "incompatible"), or the memory error.
LuaLClosure* luaU_undump(LuaState* L, LuaZIO* z, LuaMBuffer* buff, const char* name);

// Writes f as a precompiled chunk through writer; returns 0, or the first
// nonzero status of the writer (nothing is written after it).
int luaU_dump(LuaState* L, const LuaFunctionProto* f, LuaWriter writer, void* data);
