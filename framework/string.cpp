// Small string helpers.
#include "framework/string.h"

#include "framework/mem.h"

#include <algorithm>
#include <climits>
#include <cstring>

char *kesh_strcpy(char *target, const char *source)
{
    // memmove copies overlapping texts correctly, and the length includes the terminating zero.
    if (target != source)
        std::memmove(target, source, std::strlen(source) + 1);
    return target;
}

void kesh_lowercase(char *text)
{
    for (; *text; text++)
        if (*text >= 'A' && *text <= 'Z')
            *text += 'a' - 'A';
}

namespace {

char *lowercase_copy(const char *text)
{
    size_t n = std::strlen(text) + 1;
    char *copy = (char *)kesh_calloc(n);
    if (copy) {
        std::memcpy(copy, text, n);
        kesh_lowercase(copy);
    }
    return copy;
}

}  // namespace

char *kesh_strcasestr(const char *text, const char *pattern)
{
    // Lowercasing keeps every byte in place, so an offset into the copy maps to the same byte of
    // text: "Hello" and "LL" become "hello" and "ll", which match at offset 2, giving text + 2.
    char *t = lowercase_copy(text);
    char *p = lowercase_copy(pattern);
    char *found = nullptr;
    if (t && p) {
        const char *at = std::strstr(t, p);
        if (at)
            found = (char *)text + (at - t);
    }
    kesh_free(t);
    kesh_free(p);
    return found;
}

int kesh_hex_digit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int kesh_scan_ints(const char *text, int *values, int count)
{
    const char *p = text;
    for (int i = 0; i < count; i++) {
        // Skips the bytes isspace accepts in the C locale: the space and '\t' through '\r'.
        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            p++;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            p++;
        // Returns how many numbers were stored so far; a sign without a digit also stops here.
        if (*p < '0' || *p > '9')
            return i;
        long long n = 0;
        for (; *p >= '0' && *p <= '9'; p++)
            if (n <= INT_MAX + 1LL)
                n = n * 10 + (*p - '0');
        if (negative)
            n = -n;
        // "99999999999" clamps to INT_MAX; "-2147483648" keeps n = 2147483648 under the limit and
        // lands exactly on INT_MIN.
        values[i] = (int)std::clamp<long long>(n, INT_MIN, INT_MAX);
    }
    return count;
}
