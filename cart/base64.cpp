// Base64 in the standard and the address alphabet.
#include "cart/base64.h"

namespace {

constexpr char STANDARD_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char ADDRESS_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

// Any value other than BASE64_ADDRESS selects the standard alphabet.
const char *alphabet_text(Base64Alphabet alphabet)
{
    return alphabet == BASE64_ADDRESS ? ADDRESS_ALPHABET : STANDARD_ALPHABET;
}

// The character values of an alphabet's text: -1 for a character outside it.
struct DecodeTable {
    int8_t value[128];
};

// Every character outside the alphabet stays -1. Each alphabet character must be below 128 to
// index the table; for example 'B' maps to 1 and '=' to -1.
constexpr DecodeTable make_decode_table(const char *alphabet)
{
    DecodeTable table{};
    for (int i = 0; i < 128; i++)
        table.value[i] = -1;
    for (int v = 0; v < 64; v++)
        table.value[uint8_t(alphabet[v])] = int8_t(v);
    return table;
}

// Built when compiled, so that no call changes shared state.
constexpr DecodeTable STANDARD_VALUES = make_decode_table(STANDARD_ALPHABET);
constexpr DecodeTable ADDRESS_VALUES = make_decode_table(ADDRESS_ALPHABET);

} // namespace

void base64_init_encodestate(Base64EncodeState *state)
{
    state->step = 0;
    state->result = 0;
    state->step_count = 0;
}

char base64_encode_value(int value, Base64Alphabet alphabet)
{
    if (value < 0 || value > 63)
        return '=';
    return alphabet_text(alphabet)[value];
}

// Each three input bytes give four characters. The state keeps a one- or two-byte remainder
// between calls. Traced: 77, 97, 110 give 77>>2 = 19 'T', then 16|(97>>4) = 22 'W', then
// 4|(110>>6) = 5 'F', then 110&63 = 46 'u'.
int base64_encode_block(const uint8_t *bytes, int length, char *out, Base64EncodeState *state,
                        Base64Alphabet alphabet)
{
    char *o = out;
    for (int i = 0; i < length; i++) {
        int b = bytes[i];
        switch (state->step) {
        case 0:
            *o++ = base64_encode_value(b >> 2, alphabet);
            state->result = (b & 3) << 4;
            state->step = 1;
            break;
        case 1:
            *o++ = base64_encode_value(state->result | (b >> 4), alphabet);
            state->result = (b & 15) << 2;
            state->step = 2;
            break;
        default:
            *o++ = base64_encode_value(state->result | (b >> 6), alphabet);
            *o++ = base64_encode_value(b & 63, alphabet);
            state->result = 0;
            state->step = 0;
            // Counted as the line-breaking coders do; no break is written.
            if (++state->step_count == 18)
                state->step_count = 0;
            break;
        }
    }
    return int(o - out);
}

// After one leftover byte (step 1), its low bits plus "==" make three characters. After two (step
// 2), one character plus "=" make two. The state is reset so the next text starts a fresh group.
int base64_encode_blockend(char *out, Base64EncodeState *state, Base64Alphabet alphabet)
{
    int n = 0;
    if (state->step == 1) {
        out[n++] = base64_encode_value(state->result, alphabet);
        out[n++] = '=';
        out[n++] = '=';
    } else if (state->step == 2) {
        out[n++] = base64_encode_value(state->result, alphabet);
        out[n++] = '=';
    }
    state->step = 0;
    state->result = 0;
    return n;
}

void base64_init_decodestate(Base64DecodeState *state)
{
    state->step = 0;
    state->plain_char = 0;
}

// Checked before indexing, so the 128-entry table is never read out of range.
int base64_decode_value(int character, Base64Alphabet alphabet)
{
    if (character < 0 || character > 127)
        return -1;
    const DecodeTable &table = alphabet == BASE64_ADDRESS ? ADDRESS_VALUES : STANDARD_VALUES;
    return table.value[character];
}

// Four characters give three bytes, and a group's first character writes nothing. Padding '=' and
// line breaks fall outside both alphabets, so they are skipped. Traced: 'T' 19 and 'W' 22 give
// (19<<2)|(22>>4) = 77.
int base64_decode_block(const char *text, int length, uint8_t *out, int capacity,
                        Base64DecodeState *state, Base64Alphabet alphabet)
{
    int n = 0;
    // Once capacity bytes are written, the characters after that point are not read. The state
    // holds only the group in progress.
    for (int i = 0; i < length && n < capacity; i++) {
        int v = base64_decode_value(uint8_t(text[i]), alphabet);
        if (v < 0)
            continue;
        switch (state->step) {
        case 0:
            state->plain_char = v << 2;
            state->step = 1;
            break;
        case 1:
            out[n++] = uint8_t(state->plain_char | (v >> 4));
            state->plain_char = (v & 15) << 4;
            state->step = 2;
            break;
        case 2:
            out[n++] = uint8_t(state->plain_char | (v >> 2));
            state->plain_char = (v & 3) << 6;
            state->step = 3;
            break;
        default:
            out[n++] = uint8_t(state->plain_char | v);
            state->plain_char = 0;
            state->step = 0;
            break;
        }
    }
    return n;
}
