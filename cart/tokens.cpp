// The console's tokenizer and token count.
#include "cart/tokens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cart/api_names.h"
#include "framework/kesh.h"

// Splits console program text into tokens, one per call, so they can be counted against the limit
// and coloured. get_first_token resets the shared globals tok, last_tok, ident and line_num, and
// builds the keyword table once. Each get_next_token call then skips blanks and tries, in this
// order, comments, signed numbers, names, numbers, strings, long brackets, newlines, operators and
// "#include". It returns the position after the token it found. Names are classified by looking up
// only their own hash slot, so a scan must not be started while another is still in use.
KeywordHashEntry keyword_hash_table[KEYWORD_HASH_SIZE];
int keyword_hash_start_index = 1661;
int init_keyword_hash_table_inited;
int tok, last_tok;
char ident[TOKEN_IDENT_SIZE];
int line_num;

namespace {

// Long brackets with more "=" than this are not recognised; for example, "[" followed by 61 "="
// gives level -1.
constexpr int MAX_BRACKET_LEVEL = 60;

struct Keyword {
    const char *name;
    int code;
};

// The API's names in registration order, each with whether it is listed.
struct ApiName {
    const char *name;
    int listed;
};

// Each entry of VOLETA_API_LIST expands to its name and listed flag; the binding and kind fields
// are dropped.
#define VOLETA_API_NAME(name, binding, kind, listed) {name, listed},
const ApiName api_names[] = {VOLETA_API_LIST(VOLETA_API_NAME)};
#undef VOLETA_API_NAME

// In the order they enter the table.
const Keyword keywords[] = {
    {"function", TOKEN_FUNCTION}, {"end", TOKEN_END},       {"for", TOKEN_FOR},
    {"if", TOKEN_IF},             {"then", TOKEN_THEN},     {"else", TOKEN_ELSE},
    {"elseif", TOKEN_ELSEIF},     {"while", TOKEN_WHILE},   {"not", TOKEN_NOT},
    {"and", TOKEN_AND},           {"or", TOKEN_OR},         {"do", TOKEN_DO},
    {"local", TOKEN_LOCAL},       {"return", TOKEN_RETURN}, {"repeat", TOKEN_REPEAT},
    {"until", TOKEN_UNTIL},       {"goto", TOKEN_GOTO},     {"break", TOKEN_BREAK},
    {"true", TOKEN_LITERAL},      {"false", TOKEN_LITERAL}, {"nil", TOKEN_LITERAL},
    {"in", TOKEN_IN},             {"foreach", TOKEN_API},   {"all", TOKEN_API},
    {"menuitem", TOKEN_API},      {"pairs", TOKEN_API},     {"ipairs", TOKEN_API},
};

// The operators after which "-" or "~" before a digit is a sign.
bool sign_may_follow(int t)
{
    // Single-character tokens carry their own character code, so strchr tests the set. The check t
    // < 128 keeps higher bytes out. A t of 0, as at the start of a scan, ends up false, so a
    // leading "-1" scans as two tokens.
    if (t > 0)
        return t < 128 && std::strchr("({[,?~*/+-^%\\&|<>=", t) != nullptr;
    switch (t) {
    case TOKEN_XOR: case TOKEN_ROTR: case TOKEN_ROTL: case TOKEN_LSHR: case TOKEN_SHR:
    case TOKEN_SHL: case TOKEN_LE: case TOKEN_GE: case TOKEN_NE: case TOKEN_EQ:
    case TOKEN_ASSIGN_OP: case TOKEN_NOT: case TOKEN_AND: case TOKEN_OR: case TOKEN_IF:
    case TOKEN_ELSEIF: case TOKEN_WHILE: case TOKEN_UNTIL: case TOKEN_RETURN:
        return true;
    default:
        return false;
    }
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

bool is_hex_digit(int c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hash_step(int h, char c)
{
    // The mask keeps 13 bits and the XOR changes only those bits, so the result is always 0..8191,
    // a valid index into the 8192-slot table. Bytes above 0x7F multiply as negative values.
    return ((h * (signed char)c) & 0x1FFF) ^ 0x1C62;
}

int hash_name(const char *name)
{
    int h = keyword_hash_start_index;
    for (; *name; name++)
        h = hash_step(h, *name);
    return h;
}

// The level (number of "=") of the long bracket opening at p, or -1.
int long_bracket_level(const char *p)
{
    // Examples: "[==[" gives 2, "[[" gives 0 and "[=x" gives -1.
    if (*p != '[')
        return -1;
    int level = 0;
    while (p[1 + level] == '=' && level <= MAX_BRACKET_LEVEL)
        level++;
    return level <= MAX_BRACKET_LEVEL && p[1 + level] == '[' ? level : -1;
}

// The position after the close of a long bracket of the given level, from p
// on; null when there is none.
const char *long_bracket_close(const char *p, int level)
{
    // Each "]" is a candidate, but it closes only when followed by exactly level "=" and another
    // "]". So for level 1, "]]" is passed over and "]=]" returns the position after it.
    for (; (p = std::strchr(p, ']')) != nullptr; p++) {
        int n = 0;
        while (n < level && p[1 + n] == '=')
            n++;
        if (n == level && p[1 + n] == ']')
            return p + level + 2;
    }
    return nullptr;
}

const char *line_end(const char *p)
{
    while (*p && *p != '\n')
        p++;
    return p;
}

// Keeps the token's text (cut to fit) in ident.
void set_ident(const char *start, const char *end)
{
    // The text is cut at TOKEN_IDENT_SIZE - 1 bytes so the terminating zero always fits.
    size_t n = end - start;
    if (n > TOKEN_IDENT_SIZE - 1)
        n = TOKEN_IDENT_SIZE - 1;
    std::memcpy(ident, start, n);
    ident[n] = 0;
}

// Digits of a number from p (after any sign); the position after it.
const char *scan_number(const char *p)
{
    // Dots are taken anywhere among the digits and there is no exponent form, so "1.2.3" scans as
    // one number and "0x1f.8" as one hex number.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        while (is_hex_digit(*p) || *p == '.')
            p++;
    } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        p += 2;
        while (*p == '0' || *p == '1' || *p == '.')
            p++;
    } else {
        while (is_digit(*p) || *p == '.')
            p++;
    }
    return p;
}

// A quoted string from its opening quote; the position after it.
const char *scan_quoted(const char *p)
{
    char quote = *p++;
    // A backslash skips the character after it, so an escaped quote does not end the string.
    // Without a closing quote, the scan stops before the newline or at the end of the text.
    while (*p && *p != quote && *p != '\n') {
        if (*p == '\\' && p[1])
            p++;
        p++;
    }
    return *p == quote ? p + 1 : p;
}

struct Operator {
    const char *text;
    int code;
};

// Longest forms first within each leading character.
const Operator operators[] = {
    {"...", TOKEN_DOTS}, {"..=", TOKEN_ASSIGN_OP}, {"..", TOKEN_CONCAT},
    {">>>=", TOKEN_ASSIGN_OP}, {">>>", TOKEN_LSHR}, {">><=", TOKEN_ASSIGN_OP}, {">><", TOKEN_ROTR},
    {">>=", TOKEN_ASSIGN_OP}, {">>", TOKEN_SHR}, {">=", TOKEN_GE},
    {"<<>=", TOKEN_ASSIGN_OP}, {"<<>", TOKEN_ROTL}, {"<<=", TOKEN_ASSIGN_OP}, {"<<", TOKEN_SHL},
    {"<=", TOKEN_LE},
    {"^^=", TOKEN_ASSIGN_OP}, {"^^", TOKEN_XOR}, {"^=", TOKEN_ASSIGN_OP},
    {"==", TOKEN_EQ}, {"!=", TOKEN_NE}, {"~=", TOKEN_NE}, {"::", TOKEN_DBCOLON},
    {"+=", TOKEN_ASSIGN_OP}, {"-=", TOKEN_ASSIGN_OP}, {"*=", TOKEN_ASSIGN_OP},
    {"/=", TOKEN_ASSIGN_OP}, {"%=", TOKEN_ASSIGN_OP}, {"\\=", TOKEN_ASSIGN_OP},
    {"&=", TOKEN_ASSIGN_OP}, {"|=", TOKEN_ASSIGN_OP},
};

const char *scan_name(const char *p)
{
    const char *start = p;
    int h = keyword_hash_start_index;
    // The hash is built while the name is scanned, so the lookup needs no second pass over it.
    while (is_alphanum((unsigned char)*p))
        h = hash_step(h, *p++);
    set_ident(start, p);
    tok = TOKEN_NAME;
    size_t n = p - start;
    const KeywordHashEntry &slot = keyword_hash_table[h];
    // Only the name's own slot is checked, and its text must equal the whole name, so another name
    // hashing there stays TOKEN_NAME. After "." or ":", even a keyword such as end stays a name.
    if (last_tok != '.' && last_tok != ':' && n < sizeof slot.name && slot.code != 0 &&
        std::strncmp(slot.name, start, n) == 0 && slot.name[n] == 0)
        tok = slot.code;
    return p;
}

} // namespace

void add_to_keyword_hash_table(const char *name, int code)
{
    KeywordHashEntry &slot = keyword_hash_table[hash_name(name)];
    // A slot counts as taken when it has text or a code, so any collision, even of a name with
    // itself, ends the process instead of replacing the entry.
    if (slot.name[0] || slot.code) {
        std::printf("keyword hash collision: %s %s\n", slot.name, name);
        std::fflush(stdout);
        kesh_debugf("keyword hash collision: %s %s\n", slot.name, name);
        std::exit(1);
    }
    std::snprintf(slot.name, sizeof slot.name, "%s", name);
    slot.code = code;
}

void init_keyword_hash_table(int start)
{
    // Only the first call has any effect; a later call with another start leaves both the table
    // and the start index as they were.
    if (init_keyword_hash_table_inited)
        return;
    init_keyword_hash_table_inited = 1;
    keyword_hash_start_index = start;
    std::memset(keyword_hash_table, 0, sizeof keyword_hash_table);
    for (const Keyword &k : keywords)
        add_to_keyword_hash_table(k.name, k.code);
    // Names over 15 characters are skipped because a slot cannot hold them; they then scan as
    // TOKEN_NAME.
    for (const ApiName &e : api_names)
        if (e.listed && std::strlen(e.name) <= 15)
            add_to_keyword_hash_table(e.name, TOKEN_API);
}

const char *get_first_token(const char *text)
{
    init_keyword_hash_table(1661);
    // Clearing tok here makes the first get_next_token store 0 in last_tok, which the sign rule
    // never accepts.
    tok = last_tok = 0;
    line_num = 0;
    return get_next_token(text);
}

const char *get_next_token(const char *p)
{
    // Newlines and comments are not remembered, so the sign rule sees across them: in "x="
    // followed by a newline and "-1", the "-1" is still one number.
    if (tok != TOKEN_NEWLINE && tok != TOKEN_COMMENT)
        last_tok = tok;
    ident[0] = 0;
    // Newlines are not skipped here because each is a token of its own.
    while (*p == 0x08 || *p == 0x09 || *p == 0x0D || *p == ' ')
        p++;
    const char *start = p;
    unsigned char c = *p;
    if (c == 0) {
        tok = TOKEN_EOF;
        return p;
    }
    // Comments are checked before the sign rule so that "--1" is a comment and not a number.
    if ((c == '-' && p[1] == '-') || (c == '/' && p[1] == '/')) {
        tok = TOKEN_COMMENT;
        // Only "--" comments can be long. For "--[==[" the level is 2 and the close is searched
        // from p+6, past the dashes, both brackets and the "=" signs. "//" comments, and long ones
        // that are not closed, end at the end of the line.
        int level = c == '-' ? long_bracket_level(p + 2) : -1;
        const char *close = level >= 0 ? long_bracket_close(p + level + 4, level) : nullptr;
        return close ? close : line_end(p);
    }
    // The sign stays in the token's text. In "x=-1" the "-1" is one number, while in "x-1" the "-"
    // follows a name and stands alone.
    if ((c == '-' || c == '~') &&
        (is_digit(p[1]) || (p[1] == '.' && is_digit(p[2]))) && sign_may_follow(last_tok)) {
        p = scan_number(p + 1);
        set_ident(start, p);
        tok = TOKEN_NUMBER;
        return p;
    }
    if (is_identifier_char(c))
        return scan_name(p);
    if (is_digit(c) || (c == '.' && is_digit(p[1]))) {
        p = scan_number(p);
        set_ident(start, p);
        tok = TOKEN_NUMBER;
        return p;
    }
    if (c == '"' || c == '\'') {
        p = scan_quoted(p);
        set_ident(start, p);
        tok = TOKEN_STRING;
        return p;
    }
    int level = long_bracket_level(p);
    if (level >= 0) {
        const char *close = long_bracket_close(p + level + 2, level);
        // A long string that is never closed runs to the end of the text.
        p = close ? close : p + std::strlen(p);
        set_ident(start, p);
        tok = TOKEN_STRING;
        return p;
    }
    if (c == '\n') {
        tok = TOKEN_NEWLINE;
        line_num++;
        return p + 1;
    }
    // The first entry that is a prefix wins, so the table's longest-first order matters: if ">>"
    // came before ">>>=", the text ">>>=" would scan as ">>" then ">=".
    for (const Operator &op : operators) {
        size_t n = std::strlen(op.text);
        if (std::strncmp(p, op.text, n) == 0) {
            tok = op.code;
            return p + n;
        }
    }
    // The rest of the line becomes one token, so the path after it is never scanned.
    if (std::strncmp(p, "#include ", 9) == 0) {
        tok = TOKEN_INCLUDE;
        return line_end(p);
    }
    // Any other character, such as "(" or a lone "=", is returned as its own code.
    tok = c;
    return p + 1;
}

int get_token()
{
    return tok;
}

const char *get_token_ident()
{
    return ident;
}

int get_last_token()
{
    return last_tok;
}

int is_free_token(int code)
{
    // Example: "local x = -1" counts 3, because local is free while x, "=" and "-1" each count.
    switch (code) {
    case ')': case ']': case '}': case ',': case '.': case ':': case ';':
    case TOKEN_EOF: case TOKEN_NEWLINE: case TOKEN_COMMENT: case TOKEN_END: case TOKEN_LOCAL:
    case TOKEN_INCLUDE: case TOKEN_DBCOLON:
        return 1;
    default:
        return 0;
    }
}

int count_tokens(const char *text)
{
    int count = 0;
    // This restarts the global scan, so it must not be called in the middle of another scan.
    for (const char *p = get_first_token(text); tok != TOKEN_EOF; p = get_next_token(p))
        count += !is_free_token(tok);
    return count;
}

int get_token_color()
{
    if (tok == TOKEN_NAME || tok == TOKEN_NEWLINE || tok == TOKEN_EOF)
        return 6;
    if (tok == TOKEN_API)
        return 11;
    if (tok == TOKEN_COMMENT)
        return 13;
    if (tok == TOKEN_STRING || tok == TOKEN_NUMBER || tok == TOKEN_LITERAL)
        return 12;
    if (tok == TOKEN_INCLUDE)
        return 9;
    // The keywords are the codes from TOKEN_FUNCTION to TOKEN_BREAK, plus not, and and or, which
    // lie outside that range.
    if ((tok >= TOKEN_FUNCTION && tok <= TOKEN_BREAK) || tok == TOKEN_NOT || tok == TOKEN_AND ||
        tok == TOKEN_OR)
        return 14;
    return 7;
}

const char *find_multiline_end(const char *p)
{
    int level = long_bracket_level(p);
    // The search starts past the opening "[", its "=" signs and the second "[", so "[[]]" returns
    // p+4.
    return level >= 0 ? long_bracket_close(p + level + 2, level) : nullptr;
}

int is_identifier_char(int c)
{
    // Besides letters and "_", the bytes 0x1E and 0x1F and every byte from 0x80 up may start a
    // name.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == 0x1E ||
           c == 0x1F || (c >= 0x80 && c <= 0xFF);
}

int is_alphanum(int c)
{
    return is_identifier_char(c) || is_digit(c);
}
