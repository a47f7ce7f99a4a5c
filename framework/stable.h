// String tables: keys, each with an ordered list of strings, read from one
// of two small text formats. The block format is a key followed by quoted
// strings up to a closing brace:
//
//   title {
//     "a" "b"   // a '/' right after a string ends the line
//   }
//
// The line format is a key and its value on one line ("title: My Game",
// "lid 1234"), or a key, two colons and a list of words ("tags:: fast retro").
#pragma once

#include "framework/disk.h"

#include <cstdint>

struct KeshStable {
    int32_t key_count;
    int32_t string_count;   // of all keys together
    char **keys;            // in the order read
    char **strings;         // in the order read
    int32_t *first_string;  // per key; its strings run to the next key's first
};

// What kesh_sts gives for anything missing: " ".
extern const char kesh_no_stable_string[];

// Reads the block format to the end of the stream; a new table, counted
// in kesh_items_created, or null for a null stream.
KeshStable *kesh_load_stable_from_file(KeshStream *s);
// The block format from a file (or the virtual disk); null when it cannot
// be opened. The player itself never calls it.
KeshStable *kesh_load_stable(const char *path);
// The line format from a file (or the virtual disk); null when it cannot be
// opened.
KeshStable *kesh_load_stable_config(const char *path);
// String n (from 0) of the key; kesh_no_stable_string when there is none.
const char *kesh_sts(const KeshStable *t, const char *key, int n);
// The number of strings of the key, 0 when it is missing. The player itself never calls it.
int cdict_entries(const KeshStable *t, const char *key);
// Frees the table and everything in it. Null is ignored.
void kesh_destroy_stable(KeshStable *t);
// 1 for the characters of keys: ASCII letters, digits and '_'.
int is_key_char(int c);
