// String API: sub, split, chr, ord, tostr, tonum and type.
#include "runtime/api_bindings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "console/run.h"
#include "framework/string.h"
#include "runtime/api_args.h"
#include "vm/lauxlib.h"
#include "vm/lobject.h"

namespace {

// Pushes a piece of split: a number when convert is on and it reads as one.
void push_piece(LuaState *L, const char *s, size_t n, bool convert)
{
    // The conversion reads a whole string: the piece's own, zero-ended.
    lua_pushlstring(L, s, n);
    Fix16 v;
    // The pushed piece stays when it does not read as a number, so "abc" enters the table as a
    // string; a numeric piece is popped and replaced by its number.
    if (convert && luaO_str2d(lua_tostring(L, -1), n, &v)) {
        lua_pop(L, 1);
        lua_pushnumber(L, v);
    }
}

// "%d" as tonum reads it: blanks, an optional sign, then digits, taken
// modulo 2^32 (a long digit string wraps instead of overflowing).
uint32_t read_decimal(const char *s, size_t n)
{
    size_t i = 0;
    while (i < n && isspace((unsigned char)s[i]))
        i++;
    bool negative = false;
    if (i < n && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    uint32_t v = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; i++)
        v = v * 10 + (uint32_t)(s[i] - '0');
    // The negation is done in unsigned arithmetic: "-5" gives 0xFFFFFFFB, which is -5 as an int32,
    // and no digit count can cause signed overflow.
    return negative ? 0u - v : v;
}

}  // namespace

int vt_sub(LuaState *L)
{
    size_t n;
    const char *s = api_text(L, 1, &n);
    if (!s)
        return 0;
    int len = (int)n;
    int i = api_given(L, 2) ? api_int(L, 2) : 1;
    // The end defaults to the length unless the third argument is a number, so a non-number there
    // is ignored.
    int j = lua_type(L, 3) == LUA_TNUMBER ? api_int(L, 3) : len;
    // Negative positions count from the end: with len 5, i = -2 becomes 4 and j = -1 becomes 5, so
    // sub("hello", -2) gives "lo".
    if (i < 0)
        i += len + 1;
    if (j < 0)
        j += len + 1;
    // Reversed or wholly outside bounds give "" and are tested before clamping; a start below 1
    // that still reaches into the text is clamped to 1 after.
    if (i > j || j <= 0 || i > len) {
        lua_pushstring(L, "");
        return 1;
    }
    if (i < 1)
        i = 1;
    if (j > len)
        j = len;
    // The charge is half a unit per character taken.
    spend_cpu((j - i + 1) / 2);
    lua_pushlstring(L, s + i - 1, (size_t)(j - i + 1));
    return 1;
}

int vt_split(LuaState *L)
{
    size_t n;
    const char *s = api_text(L, 1, &n);
    if (!s)
        return 0;
    // Conversion is on unless a third argument is given and api_flag reads it as off.
    bool convert = api_count(L) >= 3 ? api_flag(L, 3) : true;
    spend_cpu((int)n);
    lua_createtable(L, 0, 0);
    int index = 1;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        // The group size is clamped to 1..n: "abcde" with 2 gives "ab", "cd", "e", the last group
        // taking what is left; empty text gives an empty table.
        size_t g = (size_t)std::max(1, std::min(api_int(L, 2), (int)n));
        for (size_t at = 0; at < n; at += g) {
            push_piece(L, s + at, std::min(g, n - at), convert);
            lua_rawseti(L, -2, index++);
        }
        return 1;
    }
    // With no string separator, pieces are split at commas.
    size_t sep_len = 1;
    const char *sep = ",";
    if (lua_type(L, 2) == LUA_TSTRING)
        sep = lua_tolstring(L, 2, &sep_len);
    // An empty separator splits into single characters, a digit becoming its number when
    // converting: "a1" gives "a" and 1.
    if (sep_len == 0) {
        for (size_t at = 0; at < n; at++) {
            if (convert && s[at] >= '0' && s[at] <= '9')
                api_push_int(L, s[at] - '0');
            else
                lua_pushlstring(L, s + at, 1);
            lua_rawseti(L, -2, index++);
        }
        return 1;
    }
    size_t start = 0;
    // Running up to at == n pushes the piece after the last separator, so "a,,b" gives three
    // pieces, the middle one from an empty run, and "" gives one piece.
    for (size_t at = 0; at <= n; at++) {
        if (at == n || s[at] == sep[0]) {
            push_piece(L, s + start, at - start, convert);
            lua_rawseti(L, -2, index++);
            start = at + 1;
        }
    }
    return 1;
}

int vt_chr(LuaState *L)
{
    // Each argument becomes one byte, its low 8 bits: chr(72, 361) gives "Hi", as 361 & 255 is
    // 105.
    int n = api_count(L);
    spend_cpu(n);
    LuaBuffer b;
    char *p = luaL_buffinitsize(L, &b, (size_t)n);
    for (int i = 0; i < n; i++)
        p[i] = (char)(api_int(L, i + 1) & 255);
    luaL_pushresultsize(&b, (size_t)n);
    return 1;
}

int vt_ord(LuaState *L)
{
    size_t len;
    const char *s = api_text(L, 1, &len);
    int i = api_given(L, 2) ? api_int(L, 2) : 1;
    int n = api_given(L, 3) ? api_int(L, 3) : 1;
    spend_cpu(n);
    if (n < 1)
        return 0;
    // Each result needs its own stack slot; when the stack cannot grow to n, a script error is
    // raised instead.
    if (!lua_checkstack(L, n)) {
        voleta_runtime_error(L, "too many ord results");
        return 0;
    }
    for (int k = 0; k < n; k++) {
        // The position is widened to long before adding k. Positions outside the text, or every
        // position when argument 1 is not text, give nil: ord("ab", 2, 2) gives 98 and nil.
        long at = (long)i + k;
        if (s && at >= 1 && at <= (long)len)
            api_push_int(L, (unsigned char)s[at - 1]);
        else
            lua_pushnil(L);
    }
    return n;
}

int vt_tostr(LuaState *L)
{
    spend_cpu(2);
    int n = lua_gettop(L);
    if (n == 0) {
        lua_pushstring(L, "");
        return 1;
    }
    int t = lua_type(L, 1);
    if (t == LUA_TSTRING) {
        lua_pushvalue(L, 1);
        return 1;
    }
    if (t == LUA_TNUMBER) {
        // The raw bits of the 16.16 number, which the hex formats below print as whole and
        // fraction halves.
        uint32_t raw = (uint32_t)lua_tonumber(L, 1);
        int hex = 0, whole = 0;
        if (n >= 2 && lua_type(L, 2) == LUA_TBOOLEAN) {
            hex = lua_toboolean(L, 2);
        } else if (n >= 2) {
            int f = api_int(L, 2);
            // Bit 1 picks hex, and with bit 2 as well the 32 bits print as one group; bit 2 alone
            // prints the raw bits as a signed integer. For 1.5 (raw 0x18000): flag 1 gives
            // "0x0001.8000", 3 gives "0x00018000", 2 gives "98304".
            hex = f & 1 ? (f & 2 ? 2 : 1) : 0;
            whole = !(f & 1) && (f & 2);
        }
        char text[32];
        if (hex == 2)
            snprintf(text, sizeof text, "0x%08x", raw);
        else if (hex == 1)
            snprintf(text, sizeof text, "0x%04x.%04x", raw >> 16, raw & 0xFFFF);
        else if (whole)
            snprintf(text, sizeof text, "%d", (int32_t)raw);
        else {
            // Otherwise the number converts itself on a pushed copy, leaving argument 1 a number.
            lua_pushvalue(L, 1);
            lua_tolstring(L, -1, nullptr);
            return 1;
        }
        lua_pushstring(L, text);
        return 1;
    }
    // Other types give their type name in brackets, such as "[table]".
    if (t == LUA_TBOOLEAN)
        lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false");
    else
        lua_pushfstring(L, "[%s]", lua_typename(L, t));
    return 1;
}

int vt_tonum(LuaState *L)
{
    // Only the low 8 bits of the flags count.
    int f = api_given(L, 2) ? api_int(L, 2) & 255 : 0;
    switch (lua_type(L, 1)) {
    case LUA_TNUMBER:
        lua_pushvalue(L, 1);
        return 1;
    case LUA_TBOOLEAN:
        // true is 1.0 (0x10000 in 16.16), or raw 1 with flag 2; false is 0.
        lua_pushnumber(L, !lua_toboolean(L, 1) ? 0 : f & 2 ? 1 : 0x10000);
        return 1;
    case LUA_TSTRING: break;
    default: return 0;
    }
    spend_cpu(2);
    size_t n;
    const char *s = lua_tolstring(L, 1, &n);
    if (f & 1) {
        uint32_t v = 0;
        for (size_t i = 0; i < n; i++)
            v = v << 4 | (uint32_t)std::max(kesh_hex_digit((unsigned char)s[i]), 0);
        lua_pushnumber(L, (Fix16)((f & 2) ? v : v << 16));
        return 1;
    }
    if (f & 2) {
        // Flag 2 without flag 1 stores the decimal integer as raw bits: "5" gives the number whose
        // bits are 5.
        lua_pushnumber(L, (Fix16)read_decimal(s, n));
        return 1;
    }
    int ok = 0;
    Fix16 v = lua_tonumberx(L, 1, &ok);
    if (ok) {
        lua_pushnumber(L, v);
        return 1;
    }
    // Flag 4 turns a failed conversion into 0 instead of no result.
    if (f & 4) {
        lua_pushnumber(L, 0);
        return 1;
    }
    return 0;
}

int vt_type(LuaState *L)
{
    if (api_count(L) == 0)
        return 0;
    lua_pushstring(L, lua_typename(L, lua_type(L, 1)));
    return 1;
}
