// Small string helpers used across the framework.
#pragma once

// Copies source into target unless they are the same text; returns target.
// The player itself never calls it.
char *kesh_strcpy(char *target, const char *source);
// Turns 'A'..'Z' into 'a'..'z' in place; other bytes stay.
void kesh_lowercase(char *text);
// Where pattern first occurs in text, ignoring the case of ASCII letters;
// null when it does not occur or a copy cannot be allocated.
char *kesh_strcasestr(const char *text, const char *pattern);
// The value 0-15 of a hexadecimal digit (either case); -1 for other bytes.
int kesh_hex_digit(int c);
// Reads up to count whole numbers as " %d" would, one after another, into
// values: a number past the int range is clamped to it instead of wrapping.
// Returns how many were read; the values after them are left alone.
int kesh_scan_ints(const char *text, int *values, int count);
