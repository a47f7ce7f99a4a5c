// Numbers: text conversions, formatted messages and the operation table.
#include "vm/lobject.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "vm/ldebug.h"
#include "vm/ldo.h"
#include "vm/host.h"
#include "vm/lstring.h"
#include "vm/lvm.h"
#include "vm/math.h"

const LuaValue luaO_nilobject_ = {{nullptr}, LUA_TNIL};

// Halves x (rounding up) until it fits in 4 bits, counting the halvings. For 100: 50, 25, 13 after
// three halvings, giving (4 << 3) | 5 = 37. luaO_fb2int(37) gives 13 << 3 = 104, so a hint is
// never below x.
int luaO_int2fb(unsigned x)
{
    int e = 0;
    if (x < 8) return (int)x;
    while (x >= 0x10) {
        x = (x + 1) >> 1;
        e++;
    }
    return ((e + 1) << 3) | ((int)x - 8);
}

int luaO_fb2int(int x)
{
    int e = (x >> 3) & 0x1F;
    // Exponent 0 means the byte holds a value below 8 as it stands.
    if (e == 0) return x;
    return ((x & 7) + 8) << (e - 1);
}

int luaO_ceillog2(unsigned x)
{
    // For 5, x - 1 = 4 has 29 leading zeros, so the result is 3.
    return x <= 1 ? 0 : 32 - __builtin_clz(x - 1);
}

int luaO_hexavalue(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    // Lowercases a letter through the ASCII case bit, so 'A' and 'a' both give 10; c must already
    // be a hex digit.
    return (c | 0x20) - 'a' + 10;
}

Fix16 luaO_arith(int op, Fix16 a, Fix16 b)
{
    // Unsigned copies make the bitwise, add, subtract and negate cases wrap modulo 2^32.
    uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
    switch (op) {
    case LUA_OPADD: return (Fix16)(ua + ub);
    case LUA_OPSUB: return (Fix16)(ua - ub);
    case LUA_OPMUL: return vt_fmul(a, b);
    case LUA_OPDIV: return vt_fdiv(a, b);
    case LUA_OPMOD: return vt_fmod(a, b);
    case LUA_OPPOW: return vt_fpow(a, b);
    case LUA_OPBAND: return (Fix16)(ua & ub);
    case LUA_OPBOR: return (Fix16)(ua | ub);
    case LUA_OPBXOR: return (Fix16)(ua ^ ub);
    case LUA_OPSHL: return voleta_shl(a, b);
    case LUA_OPSHR: return voleta_ashr(a, b);
    case LUA_OPLSHR: return voleta_lshr(a, b);
    case LUA_OPROTL: return voleta_rotl(a, b);
    case LUA_OPROTR: return voleta_rotr(a, b);
    case LUA_OPBNOT: return (Fix16)~ua;
    // Clearing the 16 fraction bits of the quotient rounds toward minus infinity. For example,
    // -1.5 (0xFFFE8000) becomes 0xFFFE0000, which is -2.
    case LUA_OPIDIV: return (Fix16)((uint32_t)vt_fdiv(a, b) & 0xFFFF0000u);
    case LUA_OPPEEK: return vm_host.peek_1(a);
    case LUA_OPPEEK2: return vm_host.peek_2(a);
    case LUA_OPPEEK4: return vm_host.peek_4(a);
    case LUA_OPUNM: return (Fix16)(0u - ua);
    default: return 0;
    }
}

// ---- Text to number --------------------------------------------------------

static bool is_blank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

static bool has_any(const char* s, size_t len, char a, char b)
{
    for (size_t i = 0; i < len; i++)
        if (s[i] == a || s[i] == b) return true;
    return false;
}

// Hexadecimal (bits 4) or binary (bits 1) text after its blanks and sign:
// "0x"/"0b", integer digits (low 16 bits kept), an optional point and
// fraction digits filling the 16 fraction bits from the top.
static const char* read_radix(const char* p, int bits, uint32_t* out)
{
    char mark = bits == 4 ? 'x' : 'b';
    // The case bit lets "0X" and "0B" match too.
    if (p[0] != '0' || (p[1] | 0x20) != mark) return nullptr;
    p += 2;
    auto digit = [bits](char c) -> int {
        if (bits == 1) return c == '0' || c == '1' ? c - '0' : -1;
        if (c >= '0' && c <= '9') return c - '0';
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return luaO_hexavalue(c);
        return -1;
    };
    uint32_t whole = 0, frac = 0;
    int ndigits = 0, d;
    for (; (d = digit(*p)) >= 0; p++, ndigits++) whole = (whole << bits) | (uint32_t)d;
    if (*p == '.') {
        int shift = 16;
        for (p++; (d = digit(*p)) >= 0; p++, ndigits++) {
            // Fraction digits fill down from bit 15. "0x.8" stores 8 << 12 = 0x8000 (0.5). Once 16
            // bits are filled, later digits are read but dropped.
            if (shift > 0) {
                shift -= bits;
                frac |= (uint32_t)d << shift;
            }
        }
    }
    // "0x" or "0x." with no digit is not a number.
    if (ndigits == 0) return nullptr;
    // A binary exponent is not accepted.
    if ((*p | 0x20) == 'p') return nullptr;
    *out = (whole << 16) + frac;
    return p;
}

static locale_t c_locale()
{
    // Created once, the C locale makes '.' the decimal point whatever the process locale is.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

int luaO_str2d(const char* s, size_t len, Fix16* out)
{
    // Any 'n' rejects the text, which turns away the nan and inf spellings that strtod would
    // accept.
    if (has_any(s, len, 'n', 'N')) return 0;
    const char* end;
    // An 'x' anywhere wins over a 'b', so "0x1b" reads as hexadecimal.
    if (has_any(s, len, 'x', 'X') || has_any(s, len, 'b', 'B')) {
        int bits = has_any(s, len, 'x', 'X') ? 4 : 1;
        const char* p = s;
        while (is_blank((unsigned char)*p)) p++;
        bool neg = false;
        if (*p == '-' || *p == '+') neg = *p++ == '-';
        uint32_t v;
        end = read_radix(p, bits, &v);
        if (!end) return 0;
        *out = (Fix16)(neg ? 0u - v : v);
    } else {
        char* e;
        double x = strtod_l(s, &e, c_locale());
        if (e == s) return 0;
        end = e;
        // The value is scaled by 65536 and truncated toward zero, so "1.5" gives 98304 (0x18000).
        // In range, the casts keep the low 32 bits.
        double scaled = std::trunc(x * 65536.0);
        // Beyond the 64-bit range (or infinite) the value is 0 by choice.
        if (!(std::fabs(scaled) < 9223372036854775808.0)) *out = 0;
        else *out = (Fix16)(uint32_t)(uint64_t)(int64_t)scaled;
    }
    while (is_blank((unsigned char)*end)) end++;
    // Succeeds only when the number and any trailing blanks use the whole length.
    return end == s + len;
}

// ---- Number to text --------------------------------------------------------

// The value's magnitude u / 65536 rounded to k decimals (ties to even), as
// whole part and k-digit fraction, like "%.kf" of the exact value.
static void round_fixed(uint32_t u, int k, uint32_t* whole, uint32_t* frac)
{
    static const uint64_t pow10[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull,
                                     1000000ull, 10000000ull, 100000000ull, 1000000000ull,
                                     10000000000ull, 100000000000ull, 1000000000000ull,
                                     10000000000000ull, 100000000000000ull,
                                     1000000000000000ull, 10000000000000000ull};
    // f / 65536 = f * 5^16 / 10^16: sixteen exact decimals.
    uint64_t exact = (uint64_t)(u & 0xFFFF) * 152587890625ull;
    // Dividing the 16-decimal value by 10^(16-k) leaves k decimals. A fraction of 0x8000 gives
    // 5000000000000000; with k 4 that is q 5000 and r 0.
    uint64_t unit = pow10[16 - k];
    uint64_t q = exact / unit, r = exact % unit, half = unit / 2;
    if (r > half || (r == half && (q & 1))) q++;
    *whole = u >> 16;
    // Rounding can carry into the whole part: .99999 at four decimals gives q 10000, so the whole
    // part goes up by one and the fraction becomes 0.
    if (q == pow10[k]) {
        q = 0;
        ++*whole;
    }
    *frac = (uint32_t)q;
}

int voleta_fixed_to_string(char* buff, Fix16 v)
{
    // Taking the magnitude in unsigned arithmetic lets 0x80000000 give 32768, which prints as
    // "-32768".
    uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    uint32_t whole, frac;
    round_fixed(u, 5, &whole, &frac);
    // Five decimals starting ".9999" or ".0000" print with three, others four.
    int k = (frac / 10 == 9999 || frac / 10 == 0) ? 3 : 4;
    round_fixed(u, k, &whole, &frac);
    char* p = buff;
    if (v < 0) *p++ = '-';
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (n) *p++ = digits[--n];
    // A fraction that rounded to 0 prints with no point.
    if (frac) {
        *p++ = '.';
        // Digits are written right to left so leading zeros stay: 50 with k 4 becomes "0050".
        for (int i = k - 1; i >= 0; i--) {
            p[i] = (char)('0' + frac % 10);
            frac /= 10;
        }
        p += k;
        while (p[-1] == '0') p--;
    }
    *p = 0;
    return (int)(p - buff);
}

// ---- Messages ----------------------------------------------------------------

static void pushstr(LuaState* L, const char* str, size_t l)
{
    setsvalue(L->top, luaS_newlstr(L, str, l));
    incr_top(L);
}

const char* luaO_pushvfstring(LuaState* L, const char* fmt, va_list argp)
{
    int n = 0;
    for (;;) {
        const char* e = strchr(fmt, '%');
        if (!e) break;
        // Each directive pushes two values: the text before it and its argument.
        luaD_checkstack(L, 2);
        pushstr(L, fmt, (size_t)(e - fmt));
        switch (e[1]) {
        case 's': {
            const char* s = va_arg(argp, const char*);
            if (!s) s = "(null)";
            pushstr(L, s, strlen(s));
            break;
        }
        case 'c': {
            char c = (char)va_arg(argp, int);
            pushstr(L, &c, 1);
            break;
        }
        case 'd':
        case 'f':
            // The int is stored as the raw Fix16 bits of a number; the final concatenation turns
            // it into text.
            setnvalue(L->top, (Fix16)va_arg(argp, int));
            incr_top(L);
            break;
        // Writes the int in decimal from the right; the unsigned magnitude lets INT_MIN print as
        // well.
        case 'I': {
            char text[16];
            int v = va_arg(argp, int);
            unsigned m = v < 0 ? 0u - (unsigned)v : (unsigned)v;
            int k = (int)sizeof text;
            do {
                text[--k] = (char)('0' + m % 10);
                m /= 10;
            } while (m);
            if (v < 0) text[--k] = '-';
            pushstr(L, text + k, sizeof text - (size_t)k);
            break;
        }
        case 'p': {
            char text[16];
            // Only the low 32 bits of the pointer are printed.
            uint32_t v = (uint32_t)(uintptr_t)va_arg(argp, void*);
            int k = (int)sizeof text;
            do {
                text[--k] = "0123456789abcdef"[v & 15];
                v >>= 4;
            } while (v);
            text[--k] = 'x';
            text[--k] = '0';
            pushstr(L, text + k, sizeof text - (size_t)k);
            break;
        }
        case '%':
            pushstr(L, "%", 1);
            break;
        default:
            luaG_runerror(L, "invalid option '%%%c' to 'lua_pushfstring'", e[1]);
        }
        // n counts the values pushed so far: two for each directive.
        n += 2;
        fmt = e + 2;
    }
    luaD_checkstack(L, 1);
    pushstr(L, fmt, strlen(fmt));
    // Joins every piece with the trailing text: "a%sb" pushes three pieces, n is 2, and three
    // values are joined into one string.
    if (n > 0) luaV_concat(L, n + 1);
    return svalue(L->top - 1);
}

const char* luaO_pushfstring(LuaState* L, const char* fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    const char* msg = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    return msg;
}

// ---- Chunk names ---------------------------------------------------------------

void luaO_chunkid(char* out, const char* source, size_t bufflen)
{
    size_t l = strlen(source);
    if (*source == '=') {
        // After '=', the rest is copied, cut to bufflen - 1 bytes.
        size_t n = l - 1 < bufflen - 1 ? l - 1 : bufflen - 1;
        memcpy(out, source + 1, n);
        out[n] = 0;
    } else if (*source == '@') {
        // After '@', l bytes hold the rest and its zero. A longer name keeps its last bufflen - 4
        // characters behind "...", which also makes bufflen bytes.
        if (l <= bufflen) {
            memcpy(out, source + 1, l);   // the rest and its zero
        } else {
            memcpy(out, "...", 3);
            size_t keep = bufflen - 4;
            memcpy(out + 3, source + l - keep, keep + 1);
        }
    } else {
        const char* nl = strchr(source, '\n');
        // The 15 bytes are the 9 of the prefix, 3 of "...", 2 of the closing quote and bracket,
        // and the zero. The text stops at its first newline.
        size_t room = bufflen - 15;   // [string "..."] and the zero
        char* p = out;
        memcpy(p, "[string \"", 9);
        p += 9;
        if (l < room && !nl) {
            memcpy(p, source, l);
            p += l;
        } else {
            if (nl) l = (size_t)(nl - source);
            if (l > room) l = room;
            memcpy(p, source, l);
            p += l;
            memcpy(p, "...", 3);
            p += 3;
        }
        memcpy(p, "\"]", 3);
    }
}
