// Base64 in the standard and the address alphabet.
#include "cart/base64.h"

#include "console/state.h"

namespace {

const char STANDARD_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char ADDRESS_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

// The decoder's character values, rebuilt when the mode changes.
int8_t decode_table[128];
int decode_table_mode = -1;

const char *current_alphabet()
{
    return app.base64_url_mode == 1 ? ADDRESS_ALPHABET : STANDARD_ALPHABET;
}

void build_decode_table()
{
    const char *alphabet = current_alphabet();
    for (int i = 0; i < 128; i++)
        decode_table[i] = -1;
    for (int v = 0; v < 64; v++)
        decode_table[uint8_t(alphabet[v])] = int8_t(v);
    decode_table_mode = app.base64_url_mode;
}

} // namespace

void base64_init_encodestate(Base64EncodeState *state)
{
    state->step = 0;
    state->result = 0;
    state->step_count = 0;
}

char base64_encode_value(int value)
{
    if (value < 0 || value > 63)
        return '=';
    return current_alphabet()[value];
}

int base64_encode_block(const uint8_t *bytes, int length, char *out, Base64EncodeState *state)
{
    char *o = out;
    for (int i = 0; i < length; i++) {
        int b = bytes[i];
        switch (state->step) {
        case 0:
            *o++ = base64_encode_value(b >> 2);
            state->result = (b & 3) << 4;
            state->step = 1;
            break;
        case 1:
            *o++ = base64_encode_value(state->result | (b >> 4));
            state->result = (b & 15) << 2;
            state->step = 2;
            break;
        default:
            *o++ = base64_encode_value(state->result | (b >> 6));
            *o++ = base64_encode_value(b & 63);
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

int base64_encode_blockend(char *out, Base64EncodeState *state)
{
    int n = 0;
    if (state->step == 1) {
        out[n++] = base64_encode_value(state->result);
        out[n++] = '=';
        out[n++] = '=';
    } else if (state->step == 2) {
        out[n++] = base64_encode_value(state->result);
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

int base64_decode_value(int character)
{
    if (decode_table_mode != app.base64_url_mode)
        build_decode_table();
    if (character < 0 || character > 127)
        return -1;
    return decode_table[character];
}

int base64_decode_block(const char *text, int length, uint8_t *out, int capacity,
                        Base64DecodeState *state)
{
    int n = 0;
    for (int i = 0; i < length && n < capacity; i++) {
        int v = base64_decode_value(uint8_t(text[i]));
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
