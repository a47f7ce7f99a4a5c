// SHA-1 digests as hex text: the config change guard and cart hashes use
// only the text form.
#pragma once

// Writes the SHA-1 digest of len bytes (len >= 0) at data into out (at least
// 41 bytes) as 40 lower-case hex digits and a zero byte. Always returns 1.
int kesh_sha1(const void *data, int len, char *out);
