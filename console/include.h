// Include flattening: the program text as it is counted, compiled and
// stored in cart images, with every "#include" line resolved. So far the
// text passes through unchanged.
#pragma once

// The size of the buffer that receives a flattened program.
constexpr int FLATTEN_OUT_SIZE = 0x40000;

// Copies the program text into out (FLATTEN_OUT_SIZE bytes), cut to fit and
// always NUL-terminated. 0 on success; 1 when an include line can't be
// flattened (never, until includes are read).
int voleta_flatten_includes(const char *text, char *out);
