// The base64 coder of the sharing address and other texts. Two alphabets:
// the standard one ('+' and '/' for 62 and 63) and the address one ('_'
// and '-'); each call names the one it codes in. The states carry a group
// across calls, so long inputs can be coded in pieces.
#pragma once

#include <cstdint>

enum Base64Alphabet : int32_t {
    BASE64_STANDARD = 0,  // '+' and '/'
    BASE64_ADDRESS = 1,   // '_' and '-', safe in an address's query
};

struct Base64EncodeState {
    int32_t step;        // bytes of the current group taken: 0, 1 or 2
    int32_t result;      // bits pending from them
    int32_t step_count;  // characters written, 0-17 and round again
};

struct Base64DecodeState {
    int32_t step;        // characters of the current group read: 0-3
    int32_t plain_char;  // the partial byte pending
};

void base64_init_encodestate(Base64EncodeState *state);
// Encodes length bytes into out (no line breaks, no terminating zero).
// Returns the characters written: at most 4 * (length + 2) / 3.
int base64_encode_block(const uint8_t *bytes, int length, char *out, Base64EncodeState *state,
                        Base64Alphabet alphabet);
// Ends the text: the pending group's last character and its padding ("="
// or "=="), as the block already wrote the group's first characters.
// Returns the characters written: 0, 2 or 3.
int base64_encode_blockend(char *out, Base64EncodeState *state, Base64Alphabet alphabet);
// The character of value 0-63 in the alphabet; "=" for any other.
char base64_encode_value(int value, Base64Alphabet alphabet);

void base64_init_decodestate(Base64DecodeState *state);
// Decodes length characters of text, skipping any outside the alphabet,
// into out, writing no byte past capacity. Returns the complete bytes
// written.
int base64_decode_block(const char *text, int length, uint8_t *out, int capacity,
                        Base64DecodeState *state, Base64Alphabet alphabet);
// The value 0-63 of a character in the alphabet; -1 for any other (bytes
// above 127 included).
int base64_decode_value(int character, Base64Alphabet alphabet);
