// The lexer: tokens of the cart language.
#include "vm/llex.h"

#include <clocale>
#include <climits>
#include <cstring>

#include "vm/ldo.h"
#include "vm/lgc.h"
#include "vm/lparser.h"
#include "vm/lstring.h"
#include "vm/ltable.h"

// Entries are indexed as token - FIRST_RESERVED, so their order must match the token codes from
// FIRST_RESERVED on. The first NUM_RESERVED entries are the reserved words that luaX_init interns.
const char* const luaX_tokens[NUM_TOKENS] = {
    "and", "break", "do", "else", "elseif", "end", "false", "for", "function",
    "goto", "if", "in", "local", "nil", "not", "or", "repeat", "return", "then",
    "true", "until", "while",
    "..", "...", "==", ">=", "<=", "~=", "!=", "::", "<eof>", "<number>", "<name>",
    "<string>", "?", "<eol>", "^^", "<<", ">>", ">>>", "<<>", ">><",
    "+=", "-=", "*=", "/=", "%=", "^=", "\\=", "&=", "|=", "^^=", "<<=", ">>=",
    ">>>=", "<<>=", ">><=", "..=",
};

// ---- Character classes --------------------------------------------------------

enum : uint8_t { C_NAME = 1, C_DIGIT = 2, C_XDIGIT = 4, C_SPACE = 8 };

// Names start with an ASCII letter, "_", a byte 128-255 or byte 30 or 31,
// and go on over those and the decimal digits.
static constexpr auto char_classes = [] {
    // The table is built at compile time. Each of the 256 bytes gets a bit mask of the classes it
    // belongs to.
    struct Table { uint8_t c[256]; } t{};
    for (int i = 0; i < 256; i++) {
        uint8_t m = 0;
        // Every byte from 128 up counts as a name character, so each byte of a multi-byte UTF-8
        // sequence can appear in a name.
        if ((i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z') || i == '_' || i >= 128 || i == 30 || i == 31)
            m |= C_NAME;
        if (i >= '0' && i <= '9') m |= C_DIGIT | C_XDIGIT;
        if ((i >= 'a' && i <= 'f') || (i >= 'A' && i <= 'F')) m |= C_XDIGIT;
        // Space, tab, line feed, vertical tab, form feed and carriage return (9 to 13). The "\z"
        // escape skips exactly these.
        if (i == ' ' || (i >= 9 && i <= 13)) m |= C_SPACE;
        t.c[i] = m;
    }
    return t;
}();

// A negative c, which cannot index the table, belongs to no class.
static bool has_class(int c, uint8_t m) { return c >= 0 && (char_classes.c[c] & m) != 0; }
static bool is_digit(int c) { return c >= '0' && c <= '9'; }

// ---- Reading characters ---------------------------------------------------------

static void next(LuaLexer* ls) { ls->current = zgetc(ls->z); }

static bool curr_is_newline(const LuaLexer* ls) { return ls->current == '\n' || ls->current == '\r'; }

[[noreturn]] static void lexerror(LuaLexer* ls, const char* msg, int token);

// Appends one byte to the token buffer, doubling its size when it is full. For example, a full
// buffer of 32 bytes grows to 64.
static void save(LuaLexer* ls, int c)
{
    LuaMBuffer* b = ls->buff;
    if (b->n + 1 > b->buffsize) {
        // The buffer stops growing at half of SIZE_MAX, so that buffsize * 2 cannot overflow.
        if (b->buffsize >= SIZE_MAX / 2) lexerror(ls, "lexical element too long", 0);
        luaZ_resizebuffer(ls->L, b, b->buffsize * 2);
    }
    b->buffer[b->n++] = (char)c;
}

static void save_and_next(LuaLexer* ls)
{
    save(ls, ls->current);
    next(ls);
}

// Takes the current character when it is c.
static bool check_next(LuaLexer* ls, int c)
{
    if (ls->current != c) return false;
    next(ls);
    return true;
}

// Saves and takes the current character when it is one of the two.
static bool save_next_if(LuaLexer* ls, char a, char b)
{
    if (ls->current != a && ls->current != b) return false;
    save_and_next(ls);
    return true;
}

// Skips a line break; "\n\r" and "\r\n" count as one.
static void inclinenumber(LuaLexer* ls)
{
    // The first break character is remembered so that "\n\n" counts as two lines while "\r\n"
    // counts as one.
    int old = ls->current;
    next(ls);
    if (curr_is_newline(ls) && ls->current != old) next(ls);
    // The line count stops just below INT_MAX, so it never overflows.
    if (++ls->linenumber >= INT_MAX - 2) lexerror(ls, "chunk has too many lines", ls->t.token);
}

// ---- Messages ---------------------------------------------------------------------

const char* luaX_token2str(LuaLexer* ls, int token)
{
    // A single-character token's code is the character itself, and all such codes lie below
    // FIRST_RESERVED.
    if (token < FIRST_RESERVED) return luaO_pushfstring(ls->L, "'%c'", token);
    const char* s = luaX_tokens[token - FIRST_RESERVED];
    // Reserved words, symbols below TK_EOS, and tokens from TK_BXOR through TK_ROTR are quoted.
    // Tokens from TK_EOS up to TK_BXOR and those after TK_ROTR are shown bare.
    bool quoted = token < TK_EOS || (token >= TK_BXOR && token <= TK_ROTR);
    return quoted ? luaO_pushfstring(ls->L, "'%s'", s) : s;
}

// Numerals, names and strings show the text that was read.
static const char* txt_token(LuaLexer* ls, int token)
{
    switch (token) {
    case TK_NAME:
    case TK_STRING:
    case TK_NUMBER:
        // Zero-terminates the text read so far so that it can be formatted as a C string.
        save(ls, '\0');
        return luaO_pushfstring(ls->L, "'%s'", ls->buff->buffer);
    default: return luaX_token2str(ls, token);
    }
}

// Builds "chunk:line: msg" and, when token is nonzero, appends "near <token>". Then it raises a
// syntax error and never returns.
static void lexerror(LuaLexer* ls, const char* msg, int token)
{
    char id[LUA_IDSIZE];
    luaO_chunkid(id, getstr(ls->source), LUA_IDSIZE);
    msg = luaO_pushfstring(ls->L, "%s:%I: %s", id, ls->linenumber, msg);
    if (token) luaO_pushfstring(ls->L, "%s near %s", msg, txt_token(ls, token));
    luaD_throw(ls->L, LUA_ERRSYNTAX);
}

// Reports the error near the current token. luaX_semerror passes 0 instead, so its message has no
// "near" part.
void luaX_syntaxerror(LuaLexer* ls, const char* msg) { lexerror(ls, msg, ls->t.token); }

void luaX_semerror(LuaLexer* ls, const char* msg) { lexerror(ls, msg, 0); }

// ---- Set-up --------------------------------------------------------------------------

void luaX_init(LuaState* L)
{
    // Each reserved word is interned and fixed against collection, and its extra field is set to i
    // + 1. A nonzero extra marks the word as reserved, and llex maps it back to a token with extra
    // - 1 + FIRST_RESERVED. For example, "and" gets extra 1 and becomes FIRST_RESERVED.
    for (int i = 0; i < NUM_RESERVED; i++) {
        LuaString* ts = luaS_new(L, luaX_tokens[i]);
        luaS_fix(ts);
        ts->extra = (uint8_t)(i + 1);
    }
}

void luaX_setinput(LuaState* L, LuaLexer* ls, LuaZIO* z, LuaString* source, int firstchar)
{
    ls->decpoint = '.';
    ls->L = L;
    ls->current = firstchar;
    // A lookahead token of TK_EOS means that no lookahead is held.
    ls->lookahead.token = TK_EOS;
    ls->z = z;
    // fs stays null until the parser sets it. luaX_newstring dereferences it, so no name or string
    // can be read before then.
    ls->fs = nullptr;
    ls->linenumber = 1;
    ls->lastline = 1;
    ls->pending_eol = 0;
    ls->paren_tracker = -1;
    ls->source = source;
    ls->envn = luaS_newliteral(L, "_ENV");
    luaS_fix(ls->envn);
    luaZ_resizebuffer(L, ls->buff, LUA_MINBUFFER);
}

// Returns the interned string for str and records it in the table of the function being compiled.
// A repeated text therefore yields the string object already kept in that table.
LuaString* luaX_newstring(LuaLexer* ls, const char* str, size_t l)
{
    LuaState* L = ls->L;
    LuaString* ts = luaS_newlstr(L, str, l);
    setsvalue(L->top, ts);   // anchored on the stack until it is in the map
    incr_top(L);
    // The string is pushed onto the stack so it stays reachable while luaH_set may allocate.
    LuaValue* slot = luaH_set(L, ls->fs->h, L->top - 1);
    if (ttisnil(slot)) {
        setbvalue(slot, 1);
        luaC_checkGC(L);
    } else {
        // The key already in the map: its node holds the value, then the key.
        ts = rawtsvalue(gkey(reinterpret_cast<LuaNode*>(slot)));
    }
    // Pops the anchor pushed above.
    L->top--;
    return ts;
}

// ---- Long brackets ---------------------------------------------------------------------

// At "[" or "]": saves it and the "=" signs after it. Returns their count when
// the same bracket follows, else -(count) - 1.
static int skip_sep(LuaLexer* ls)
{
    // Worked example: for "[==[" it saves "[==", counts 2 and, seeing "[", returns 2. For "[=x" it
    // returns -2, and for a lone "[" it returns -1.
    int count = 0;
    int s = ls->current;
    save_and_next(ls);
    while (ls->current == '=') {
        save_and_next(ls);
        count++;
    }
    return ls->current == s ? count : -count - 1;
}

// A long string (seminfo set) or long comment (seminfo null) of level sep.
static void read_long_string(LuaLexer* ls, LuaSemInfo* seminfo, int sep)
{
    // A line break right after the opening bracket is skipped without being saved.
    save_and_next(ls);   // the second "["
    if (curr_is_newline(ls)) inclinenumber(ls);   // a first line break is dropped
    for (;;) {
        switch (ls->current) {
        case EOZ:
            // lexerror does not return, so this case never falls into the next one.
            lexerror(ls, seminfo ? "unfinished long string" : "unfinished long comment", TK_EOS);
        case ']':
            // Only a closing bracket with the same number of "=" signs ends the string. A shorter
            // or longer run stays saved as text.
            if (skip_sep(ls) == sep) {
                save_and_next(ls);
                goto done;
            }
            break;
        case '\n':
        case '\r':
            save(ls, '\n');
            inclinenumber(ls);
            // Long comments clear the buffer at each line break, so a long comment never makes the
            // buffer grow much.
            if (!seminfo) ls->buff->n = 0;   // comments keep no text
            break;
        default:
            if (seminfo) save_and_next(ls);
            else next(ls);
        }
    }
done:
    // Strips the "[", the sep "=" signs and the "[" at both ends. For "[==[ab]==]" that is 4 bytes
    // per side, so 10 - 8 = 2 bytes give "ab".
    if (seminfo)
        seminfo->ts = luaX_newstring(ls, ls->buff->buffer + 2 + sep, ls->buff->n - 2 * (2 + sep));
}

// ---- Short strings ------------------------------------------------------------------------

// Shows an escape error near "\" and the escape's characters read so far.
[[noreturn]] static void escerror(LuaLexer* ls, const int* c, int n, const char* msg)
{
    // The buffer is cleared so that the "near" part of the message shows only the backslash and
    // the escape's characters.
    ls->buff->n = 0;
    save(ls, '\\');
    for (int i = 0; i < n && c[i] != EOZ; i++) save(ls, c[i]);
    lexerror(ls, msg, TK_STRING);
}

// Reads exactly two hex digits after "x", leaving current on the last one. "\x4F" gives 4 * 16 +
// 15 = 79.
static int readhexaesc(LuaLexer* ls)
{
    int c[3] = {'x', 0, 0};
    int r = 0;
    for (int i = 1; i < 3; i++) {
        next(ls);
        c[i] = ls->current;
        if (!has_class(c[i], C_XDIGIT)) escerror(ls, c, i + 1, "hexadecimal digit expected");
        r = (r << 4) + luaO_hexavalue(c[i]);
    }
    return r;
}

// Reads up to three decimal digits and leaves current after them. "\0123" gives 12 followed by a
// literal "3", and "\256" is an error.
static int readdecesc(LuaLexer* ls)
{
    int c[3];
    int r = 0;
    int i = 0;
    for (; i < 3 && is_digit(ls->current); i++) {
        c[i] = ls->current;
        r = 10 * r + c[i] - '0';
        next(ls);
    }
    if (r > 255) escerror(ls, c, i, "decimal escape too large");
    return r;
}

// The byte of a one-character escape, or -1.
static int simple_escape(int c)
{
    switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '\\':
    case '"':
    case '\'': return c;
    // These escapes stand for the bytes 1 to 6.
    case '*': return 1;
    case '#': return 2;
    case '-': return 3;
    case '|': return 4;
    case '+': return 5;
    case '^': return 6;
    default: return -1;
    }
}

static void read_string(LuaLexer* ls, int del, LuaSemInfo* seminfo)
{
    save_and_next(ls);   // the opening quote stays in the text for messages
    while (ls->current != del) {
        switch (ls->current) {
        case EOZ: lexerror(ls, "unfinished string", TK_EOS);
        case '\n':
        case '\r': lexerror(ls, "unfinished string", TK_STRING);
        case '\\': {
            save_and_next(ls);   // the "\" stays until the escape is known
            int c = simple_escape(ls->current);
            if (c >= 0) {
                next(ls);
            } else if (ls->current == 'x') {
                c = readhexaesc(ls);
                next(ls);
            } else if (curr_is_newline(ls)) {
                inclinenumber(ls);
                c = '\n';
            } else if (ls->current == EOZ) {
                // The backslash stays in the buffer, and the loop then stops on the end of input.
                break;   // "unfinished string" on the next round
            } else if (ls->current == 'z') {
                // "\z" produces no byte and skips all the whitespace after it, line breaks
                // included, keeping the line count up to date.
                ls->buff->n--;   // drop the "\"
                next(ls);
                while (has_class(ls->current, C_SPACE)) {
                    if (curr_is_newline(ls)) inclinenumber(ls);
                    else next(ls);
                }
                break;
            } else {
                // Passes current itself, so the message shows the one bad character after the
                // backslash.
                if (!is_digit(ls->current)) escerror(ls, &ls->current, 1, "invalid escape sequence");
                c = readdecesc(ls);
            }
            ls->buff->n--;   // replace the "\" by the byte
            save(ls, c);
            break;
        }
        default: save_and_next(ls);
        }
    }
    save_and_next(ls);   // the closing quote
    // Skips the opening and closing quotes: the text starts one byte in and is two bytes shorter.
    seminfo->ts = luaX_newstring(ls, ls->buff->buffer + 1, ls->buff->n - 2);
}

// ---- Numerals ----------------------------------------------------------------------------------

static void buffreplace(LuaLexer* ls, char from, char to)
{
    char* p = ls->buff->buffer;
    for (size_t n = ls->buff->n; n-- > 0;)
        if (p[n] == from) p[n] = to;
}

// The text (with its final zero) as a number.
static bool buff2d(LuaLexer* ls, Fix16* out)
{
    // n - 1 leaves out the terminating zero that read_numeral saved.
    return luaO_str2d(ls->buff->buffer, ls->buff->n - 1, out) != 0;
}

// Hexadecimal ("0x"), binary ("0b") or decimal digits and points; no exponent.
static void read_numeral(LuaLexer* ls, LuaSemInfo* seminfo)
{
    // The check that the buffer is empty keeps a numeral that began with "." from taking an "x" or
    // "b" prefix.
    bool leading_zero = ls->current == '0' && ls->buff->n == 0;
    save_and_next(ls);
    bool hex = false, bin = false;
    if (leading_zero) {
        hex = save_next_if(ls, 'x', 'X');
        bin = save_next_if(ls, 'b', 'B');
    }
    for (;;) {
        int c = ls->current;
        // There is no exponent or sign, so "1e5" lexes as the numeral 1 followed by the name "e5".
        // A hex numeral does take the e, though, since e is a hex digit.
        bool more = c == '.' || (hex ? has_class(c, C_XDIGIT) : bin ? (c == '0' || c == '1') : is_digit(c));
        if (!more) break;
        save_and_next(ls);
    }
    save(ls, '\0');
    // Points are mapped to decpoint, which starts as "." and keeps any locale point found by an
    // earlier numeral.
    buffreplace(ls, '.', ls->decpoint);
    if (buff2d(ls, &seminfo->r)) return;
    // Try the C library's decimal point, as text written for that locale has it.
    char old = ls->decpoint;
    ls->decpoint = localeconv()->decimal_point[0];
    buffreplace(ls, old, ls->decpoint);
    if (!buff2d(ls, &seminfo->r)) {
        // The original "." is put back so the error message shows the numeral as it was written.
        buffreplace(ls, ls->decpoint, '.');
        lexerror(ls, "malformed number", TK_NUMBER);
    }
}

// ---- Tokens -------------------------------------------------------------------------------------

static int llex(LuaLexer* ls, LuaSemInfo* seminfo)
{
    // Each token starts with an empty buffer, so saved text never carries over from the previous
    // token.
    ls->buff->n = 0;
    for (;;) {
        int c = ls->current;
        switch (c) {
        case EOZ: return TK_EOS;
        case ' ':
        case '\t':
        case '\v':
        case '\f': next(ls); break;
        case '\n':
        case '\r':
            inclinenumber(ls);
            // Each "?" read adds to pending_eol. The next line break then becomes a TK_EOL token
            // instead of being skipped.
            if (ls->pending_eol > 0) {
                ls->pending_eol--;
                return TK_EOL;
            }
            break;
        case '-':
            next(ls);
            if (check_next(ls, '=')) return TK_SUBEQ;
            if (ls->current != '-') return '-';
            next(ls);
            // "--[" followed by a valid long bracket starts a long comment. Otherwise the text
            // falls through to the line-comment loop.
            if (ls->current == '[') {
                int sep = skip_sep(ls);
                // Drops the brackets that skip_sep saved, since a comment keeps no text.
                ls->buff->n = 0;
                if (sep >= 0) {
                    read_long_string(ls, nullptr, sep);
                    ls->buff->n = 0;
                    break;
                }
            }
            while (!curr_is_newline(ls) && ls->current != EOZ) next(ls);   // short comment
            break;
        case '/':
            next(ls);
            if (check_next(ls, '=')) return TK_DIVEQ;
            if (ls->current != '/') return '/';
            while (!curr_is_newline(ls) && ls->current != EOZ) next(ls);
            break;
        case '!':
        case '%':
        case '&':
        case '*':
        case '+':
        case '\\':
        case '|':
        case '~': {
            next(ls);
            // Without a following "=", each of these characters is returned as itself.
            if (!check_next(ls, '=')) return c;
            switch (c) {
            case '!': return TK_NE2;
            case '%': return TK_MODEQ;
            case '&': return TK_BANDEQ;
            case '*': return TK_MULEQ;
            case '+': return TK_ADDEQ;
            case '\\': return TK_IDIVEQ;
            case '|': return TK_BOREQ;
            // Only "~" is left here, so "~=" becomes TK_NE, while "!=" became TK_NE2.
            default: return TK_NE;
            }
        }
        case '=':
            next(ls);
            return check_next(ls, '=') ? (int)TK_EQ : '=';
        // Longest match: "<=", "<<=", "<<>" and "<<>=" are tried before "<<" and "<". For example,
        // "<<>=" yields TK_ROTLEQ.
        case '<':
            next(ls);
            if (check_next(ls, '=')) return TK_LE;
            if (!check_next(ls, '<')) return '<';
            if (check_next(ls, '=')) return TK_SHLEQ;
            if (!check_next(ls, '>')) return TK_SHL;
            return check_next(ls, '=') ? TK_ROTLEQ : TK_ROTL;
        case '>':
            next(ls);
            if (check_next(ls, '=')) return TK_GE;
            if (!check_next(ls, '>')) return '>';
            if (check_next(ls, '=')) return TK_SHREQ;
            // After ">>", a following "=", "<" or ">" picks the longer token. So ">>>=" yields
            // TK_LSHREQ and ">><" yields TK_ROTR.
            if (check_next(ls, '<')) return check_next(ls, '=') ? TK_ROTREQ : TK_ROTR;
            if (check_next(ls, '>')) return check_next(ls, '=') ? TK_LSHREQ : TK_LSHR;
            return TK_SHR;
        case '^':
            next(ls);
            if (check_next(ls, '=')) return TK_POWEQ;
            if (!check_next(ls, '^')) return '^';
            return check_next(ls, '=') ? TK_BXOREQ : TK_BXOR;
        case ':':
            next(ls);
            return check_next(ls, ':') ? (int)TK_DBCOLON : ':';
        case '.':
            // The "." is saved because it may begin a numeral such as ".5", which read_numeral
            // parses from the buffer.
            save_and_next(ls);
            if (ls->current == '.') {
                save_and_next(ls);
                if (ls->current == '.') {
                    save_and_next(ls);
                    return TK_DOTS;
                }
                return check_next(ls, '=') ? TK_CONCATEQ : TK_CONCAT;
            }
            if (!is_digit(ls->current)) return '.';
            read_numeral(ls, seminfo);
            return TK_NUMBER;
        case '?':
            next(ls);
            // A TK_PRINT token asks for a matching TK_EOL at a following line break.
            ls->pending_eol++;
            return TK_PRINT;
        case '[': {
            int sep = skip_sep(ls);
            if (sep >= 0) {
                read_long_string(ls, seminfo, sep);
                return TK_STRING;
            }
            // A lone "[" is an ordinary token. "[=" not followed by another "[" is an error.
            if (sep == -1) return '[';
            lexerror(ls, "invalid long string delimiter", TK_STRING);
        }
        case '"':
        case '\'':
            read_string(ls, c, seminfo);
            return TK_STRING;
        case '(':
            // Once luaX_trackbraces has set the tracker to 1, each "(" adds one and each ")"
            // subtracts one, so it reaches 0 when the tracked parenthesis closes. Otherwise the
            // count only moves further below zero.
            ls->paren_tracker += ls->paren_tracker >= 1 ? 1 : -1;
            next(ls);
            return c;
        case ')':
            ls->paren_tracker--;
            next(ls);
            return c;
        default:
            if (is_digit(c)) {
                read_numeral(ls, seminfo);
                return TK_NUMBER;
            }
            if (has_class(c, C_NAME)) {
                do {
                    save_and_next(ls);
                } while (has_class(ls->current, C_NAME | C_DIGIT));
                // Names are interned first, and the extra field set by luaX_init then tells
                // reserved words apart from other names.
                LuaString* ts = luaX_newstring(ls, ls->buff->buffer, ls->buff->n);
                if (isreserved(ts)) return ts->extra - 1 + FIRST_RESERVED;
                seminfo->ts = ts;
                return TK_NAME;
            }
            // Any other byte is consumed and returned as a single-character token.
            next(ls);
            return c;
        }
    }
}

// With more than one <eol> pending, a line break right after the last token
// answers one of them without being read.
static int read_token(LuaLexer* ls, LuaSemInfo* seminfo)
{
    // The line break is not consumed, so the next call can answer another pending TK_EOL from it.
    // For example, with two pending, the first call returns TK_EOL here, and llex then reads the
    // break and returns the second.
    if (ls->pending_eol > 1 && curr_is_newline(ls)) {
        ls->pending_eol--;
        return TK_EOL;
    }
    return llex(ls, seminfo);
}

void luaX_next(LuaLexer* ls)
{
    // lastline keeps the line where the previous token ended, before a new token is read.
    ls->lastline = ls->linenumber;
    // A lookahead of TK_EOS counts as none, so a real end-of-input lookahead is simply read again,
    // and the lexer returns TK_EOS once more.
    if (ls->lookahead.token != TK_EOS) {
        ls->t = ls->lookahead;
        ls->lookahead.token = TK_EOS;
    } else {
        ls->t.token = read_token(ls, &ls->t.seminfo);
    }
}

int luaX_lookahead(LuaLexer* ls)
{
    // Only one lookahead slot exists, so a second call before luaX_next replaces the token held
    // there.
    ls->lookahead.token = read_token(ls, &ls->lookahead.seminfo);
    return ls->lookahead.token;
}

int luaX_trackbraces(LuaLexer* ls)
{
    // Starts tracking only when the current token is "(", with 1 counting that open parenthesis.
    // Any other token resets the tracker to -1.
    ls->paren_tracker = ls->t.token == '(' ? 1 : -1;
    return ls->paren_tracker;
}
