// The lexer: token table and start-up.
#include "vm/llex.h"

#include "vm/lgc.h"
#include "vm/lstring.h"

const char* const luaX_tokens[NUM_TOKENS] = {
    "and", "break", "do", "else", "elseif", "end", "false", "for", "function",
    "goto", "if", "in", "local", "nil", "not", "or", "repeat", "return", "then",
    "true", "until", "while",
    "..", "...", "==", ">=", "<=", "~=", "!=", "::", "<eof>", "<number>", "<name>",
    "<string>", "?", "<eol>", "^^", "<<", ">>", ">>>", "<<>", ">><",
    "+=", "-=", "*=", "/=", "%=", "^=", "\\=", "&=", "|=", "^^=", "<<=", ">>=",
    ">>>=", "<<>=", ">><=", "..=",
};

void luaX_init(LuaState* L)
{
    for (int i = 0; i < NUM_RESERVED; i++) {
        LuaString* ts = luaS_new(L, luaX_tokens[i]);
        luaS_fix(ts);
        ts->extra = (uint8_t)(i + 1);
    }
}
