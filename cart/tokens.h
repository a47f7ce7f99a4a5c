// The console's own tokenizer: counts a program's tokens against the token
// limit, splits it into lines for include flattening and gives each token a
// colour. Independent of the VM's lexer: it knows the console's extra
// operators, takes a minus sign (or "~") before a number into the number
// where it can only be a sign, and classifies keywords and API names through
// a fixed-size hash table without probing. One scan runs at a time; its
// state is global.
#pragma once

#include <cstdint>

// Token codes. A character that is no other token stands for itself (its
// code 1-255).
constexpr int TOKEN_EOF = -1000;
constexpr int TOKEN_NEWLINE = -999;
constexpr int TOKEN_NAME = -998;
constexpr int TOKEN_NUMBER = -997;
constexpr int TOKEN_STRING = -996;   // quoted or long bracket
constexpr int TOKEN_COMMENT = -995;
constexpr int TOKEN_FUNCTION = -993;
constexpr int TOKEN_END = -992;
constexpr int TOKEN_FOR = -991;
constexpr int TOKEN_IF = -990;
constexpr int TOKEN_THEN = -989;
constexpr int TOKEN_ELSE = -988;
constexpr int TOKEN_ELSEIF = -987;
constexpr int TOKEN_WHILE = -986;
constexpr int TOKEN_DO = -985;
constexpr int TOKEN_IN = -984;
constexpr int TOKEN_LOCAL = -983;
constexpr int TOKEN_RETURN = -982;
constexpr int TOKEN_REPEAT = -981;
constexpr int TOKEN_UNTIL = -980;
constexpr int TOKEN_GOTO = -979;
constexpr int TOKEN_BREAK = -978;
constexpr int TOKEN_API = -977;      // an API name
constexpr int TOKEN_NOT = -974;
constexpr int TOKEN_AND = -973;
constexpr int TOKEN_OR = -972;
constexpr int TOKEN_LE = -970;       // <=
constexpr int TOKEN_GE = -969;       // >=
constexpr int TOKEN_NE = -967;       // != or ~=
constexpr int TOKEN_EQ = -966;       // ==
constexpr int TOKEN_ASSIGN_OP = -965;  // a compound assignment: += -= ... >><=
constexpr int TOKEN_CONCAT = -964;   // ..
constexpr int TOKEN_LITERAL = -963;  // true, false, nil
constexpr int TOKEN_INCLUDE = -962;  // "#include " to the end of the line
constexpr int TOKEN_DOTS = -961;     // ...
constexpr int TOKEN_DBCOLON = -960;  // ::
constexpr int TOKEN_SHL = -958;      // <<
constexpr int TOKEN_SHR = -957;      // >>
constexpr int TOKEN_LSHR = -956;     // >>>
constexpr int TOKEN_ROTL = -955;     // <<>
constexpr int TOKEN_ROTR = -954;     // >><
constexpr int TOKEN_XOR = -953;      // ^^

// One slot of the keyword table: a name of at most 15 characters and its
// code (0: empty).
struct KeywordHashEntry {
    char name[16];
    int32_t code;
};

constexpr int KEYWORD_HASH_SIZE = 8192;
// The text kept of a name, number or string; longer ones are cut.
constexpr int TOKEN_IDENT_SIZE = 65536;

extern KeywordHashEntry keyword_hash_table[KEYWORD_HASH_SIZE];
extern int keyword_hash_start_index;   // 1661: where every name's hash starts
extern int init_keyword_hash_table_inited;
// Scan state: the current token, the previous one that was neither a newline
// nor a comment, the text of the current name, number or string, and the
// newlines seen since the scan began.
extern int tok, last_tok;
extern char ident[TOKEN_IDENT_SIZE];
extern int line_num;

// Builds the keyword table (once) with the given hash start: the keywords,
// then every listed API name of at most 15 characters. A collision ends the
// process with status 1 after printing it.
void init_keyword_hash_table(int start);
// Inserts one name; a slot already taken prints "keyword hash collision:
// %s %s" to standard output and the log and ends the process with status 1.
void add_to_keyword_hash_table(const char *name, int code);

// Starts a scan of text (building the keyword table first if needed) and
// scans its first token. Both return the position after the token; they move
// at least one character unless at the end of the text.
const char *get_first_token(const char *text);
const char *get_next_token(const char *p);
int get_token();
const char *get_token_ident();
int get_last_token();

// A cart's program may hold this many tokens.
constexpr int TOKEN_LIMIT = 8192;

// The number of tokens of text that count against the limit.
int count_tokens(const char *text);
// 1 for the tokens count_tokens leaves out.
int is_free_token(int code);
// The colour of the current token. The player itself never calls it.
int get_token_color();
// When p starts a long bracket ("[", 0-60 "=", "["), the position after its
// close; null otherwise or when it is not closed. The player itself never calls it.
const char *find_multiline_end(const char *p);
// c (at most 255) may start a name; may continue one.
int is_identifier_char(int c);
int is_alphanum(int c);
