// Include flattening.
#include "console/include.h"

#include <cstring>

// Copies at most FLATTEN_OUT_SIZE - 1 bytes, which leaves room for the terminator.
int voleta_flatten_includes(const char *text, char *out)
{
    size_t n = strnlen(text, FLATTEN_OUT_SIZE - 1);
    memcpy(out, text, n);
    out[n] = 0;
    return 0;
}
