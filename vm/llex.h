// The lexer: the cart language's tokens read from an input stream.
//
// A single-byte token is its byte value; longer tokens have the codes of
// LuaTokenCode, in the order of luaX_tokens. Two counters serve the
// parser's one-line statements: the pending end-of-line count (each "?"
// token and each one-line if or while asks for one <eol> token) and the
// parenthesis tracker, which reaches 0 exactly when the parenthesis that
// the parser armed it at closes.
#pragma once

#include "vm/lobject.h"
#include "vm/lzio.h"

struct LuaFuncBuilder;
struct LuaDyndata;

// First token code after the single bytes.
constexpr int FIRST_RESERVED = 257;
// Reserved words, "and" .. "while": the first entries of luaX_tokens.
constexpr int NUM_RESERVED = 22;
constexpr int NUM_TOKENS = 58;

extern const char* const luaX_tokens[NUM_TOKENS];

enum LuaTokenCode {
    // reserved words
    TK_AND = FIRST_RESERVED, TK_BREAK, TK_DO, TK_ELSE, TK_ELSEIF, TK_END, TK_FALSE,
    TK_FOR, TK_FUNCTION, TK_GOTO, TK_IF, TK_IN, TK_LOCAL, TK_NIL, TK_NOT, TK_OR,
    TK_REPEAT, TK_RETURN, TK_THEN, TK_TRUE, TK_UNTIL, TK_WHILE,
    // other tokens
    TK_CONCAT, TK_DOTS, TK_EQ, TK_GE, TK_LE, TK_NE, TK_NE2, TK_DBCOLON, TK_EOS,
    TK_NUMBER, TK_NAME, TK_STRING, TK_PRINT, TK_EOL,
    TK_BXOR, TK_SHL, TK_SHR, TK_LSHR, TK_ROTL, TK_ROTR,
    // compound assignments
    TK_ADDEQ, TK_SUBEQ, TK_MULEQ, TK_DIVEQ, TK_MODEQ, TK_POWEQ, TK_IDIVEQ,
    TK_BANDEQ, TK_BOREQ, TK_BXOREQ, TK_SHLEQ, TK_SHREQ, TK_LSHREQ, TK_ROTLEQ,
    TK_ROTREQ, TK_CONCATEQ,
};
static_assert(TK_WHILE == 278 && TK_EOS == 287 && TK_EOL == 292 && TK_CONCATEQ == 314);
static_assert(TK_CONCATEQ + 1 - FIRST_RESERVED == NUM_TOKENS);

// The value of a numeral, name or string token.
union LuaSemInfo {
    Fix16 r;
    LuaString* ts;
};

struct LuaToken {
    int token;
    LuaSemInfo seminfo;
};

struct LuaLexer {
    int current;              // byte just read, or EOZ
    int linenumber;
    int pending_eol;          // <eol> tokens still asked for
    int lastline;             // line of the last token consumed
    int paren_tracker;        // -1 idle; 0 when the armed parenthesis closed
    LuaToken t;               // current token
    LuaToken lookahead;       // TK_EOS when none is held
    LuaFuncBuilder* fs;       // function being built
    LuaState* L;
    LuaZIO* z;
    LuaMBuffer* buff;         // text of the token being read
    LuaDyndata* dyd;          // the parser's lists
    LuaString* source;
    LuaString* envn;          // "_ENV"
    char decpoint;
};

// Interns the reserved words, fixes them and stores their index 1-22.
void luaX_init(LuaState* L);
// Starts reading z; firstchar is the text's first byte (already read).
void luaX_setinput(LuaState* L, LuaLexer* ls, LuaZIO* z, LuaString* source, int firstchar);
// Interns a string and anchors it in the current function's constant map;
// returns the string already anchored there when an equal one is.
LuaString* luaX_newstring(LuaLexer* ls, const char* str, size_t l);
// Makes the next token current.
void luaX_next(LuaLexer* ls);
// Reads the token after the current one into the look-ahead; returns its code.
int luaX_lookahead(LuaLexer* ls);
// Arms the parenthesis tracker at a current "(" (1), else idles it (-1).
int luaX_trackbraces(LuaLexer* ls);
// Raises the syntax error "source:line: msg near token" at the current token.
[[noreturn]] void luaX_syntaxerror(LuaLexer* ls, const char* msg);
// Raises a syntax error with no "near" part.
[[noreturn]] void luaX_semerror(LuaLexer* ls, const char* msg);
// The text of a token code for messages (pushed onto the stack when formatted).
const char* luaX_token2str(LuaLexer* ls, int token);
