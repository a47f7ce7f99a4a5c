// The lexer's token table and its start-up.
#pragma once

#include "vm/lobject.h"

// First token code after the single bytes.
constexpr int FIRST_RESERVED = 257;
// Reserved words, "and" .. "while": the first entries of luaX_tokens.
constexpr int NUM_RESERVED = 22;
constexpr int NUM_TOKENS = 58;

extern const char* const luaX_tokens[NUM_TOKENS];

// Interns the reserved words, fixes them and stores their index 1-22.
void luaX_init(LuaState* L);
