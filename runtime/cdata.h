// Cart data persistence: the 64 data words of a cart in their file.
//
// The words live in pstate.cart_data (console memory 0x5E00-0x5EFF). A cart
// names its slot once per run; the file "<cdata_path><id>.vtd.txt" holds 8
// lines of 8 words, each "%08x" of the raw 32 bits (520 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/lua.h"

constexpr int CDATA_FILE_SIZE = 520;

// Names the run's slot and reads its words. 0 read from the file; 1 no cart
// runs, or no file exists yet (the id is set, the words are 0); 2 after a
// script error on L (a second call, a bad length or a bad character among
// the len bytes of id; the id stays unset); 3 for a null id.
int load_cdata(LuaState *L, const char *id, size_t len);
// Writes the words when a cart runs with an id. Clears cart_data_dirty
// first. 0 written or nothing to do; 1 when the file could not be written
// (the old file is kept and cart_data_dirty is set again for a retry).
int save_cdata();
// Whether c may appear in an id: a-z, 0-9, "-" and "_".
bool is_legal_cdata_cart_label_char(int c);

// The tolerant reader: the hexadecimal digits of the first 1024 bytes, at
// most 512, give the words 8 digits each (a short final group as far as it
// goes); words without digits are 0.
void cdata_read_words(const uint8_t *bytes, size_t n, int32_t words[64]);
// The 520 bytes of the file format, and a terminating zero.
void cdata_format(const int32_t words[64], char out[CDATA_FILE_SIZE + 1]);
