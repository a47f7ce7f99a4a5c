// Cart code compression. Every cart image stores its code as a pxa stream, or
// as the text itself when the stream would be longer; carts of older versions
// carry the byte-oriented legacy format, which is read and never written.
// The encoder's output becomes image bytes and so part of the cart hash: it
// is byte-exact, and any change to it changes every cart's hash.
#pragma once

#include <cstdint>
#include <vector>

// What the first four bytes of a code area hold.
enum {
    CODE_FORMAT_TEXT = 0,   // plain code text
    CODE_FORMAT_LEGACY = 1, // ':' 'c' ':' 0x00
    CODE_FORMAT_PXA = 2,    // 0x00 'p' 'x' 'a'
};

// Room the encoder needs in its output buffer for any code text.
constexpr int COMPRESS_MINI_OUT_SIZE = 0x40000;
// The longest text a pxa stream describes (its length field has 16 bits).
constexpr int PXA_MAX_TEXT_LENGTH = 65535;

// The encoder's candidate lists: for each of the 4096 three-byte hashes, the
// positions of the text with that hash, in increasing order.
struct PxaHashLookup {
    std::vector<uint16_t> positions; // all lists, one after the other
    std::vector<uint32_t> first;     // hash h: positions[first[h] .. first[h + 1])
};

// A back-reference candidate of the encoder.
struct PxaMatch {
    int length;   // bytes it repeats; 0 when there is none
    int distance; // bytes back from the position
    int score;    // floor(256 * length / bit cost); -1 when there is none
};

// Writes bits from bit 0 of each byte upward. Every write sets or clears its
// bit, so the writer may be moved back over bits already written.
struct PxaBitWriter {
    uint8_t *out;
    int byte; // index of the byte that receives the next bit
    int bit;  // 0..7
};

// CODE_FORMAT_LEGACY or CODE_FORMAT_PXA by the four bytes at `bytes`, else
// CODE_FORMAT_TEXT.
int is_compressed_format_header(const uint8_t *bytes);

// Compresses `length` bytes of code text into `out` (COMPRESS_MINI_OUT_SIZE
// bytes, and at least `length`). Returns the stream's length, or `length`
// when the text itself was copied to `out` because the stream would be
// longer or the text is longer than PXA_MAX_TEXT_LENGTH; 0 for an empty text.
int pxa_compress(const char *text, uint8_t *out, int length);
inline int compress_mini(const char *text, uint8_t *out, int length)
{
    return pxa_compress(text, out, length);
}

// Expands the code held in the `source_length` bytes at `source` into `out`,
// writing at most `capacity` bytes there: the text (at most capacity - 1
// bytes) and its terminating zero. A pxa or legacy header selects its
// decoder; anything else is copied as text up to its first zero byte and the
// rest of the capacity is zeroed. Damaged streams never fail: decoding stops
// where the stream stops making sense and the text so far stands. Returns
// the legacy decoder's result for a legacy stream, else 0.
int decompress_mini(const uint8_t *source, int source_length, char *out, int capacity);

// The pxa decoder of decompress_mini; `out` as there. The stream ends at the
// smaller of its own length field and `source_length`. Returns 0.
int pxa_decompress(const uint8_t *source, int source_length, char *out, int capacity);

// The legacy decoder of decompress_mini; `out` as there. Returns the text's
// length after the trailing cut; 1, with `capacity` zero bytes in `out`, when
// the declared length leaves no room in `capacity` for the text and its zero.
int legacy_decompress(const uint8_t *source, int source_length, char *out, int capacity);

// The encoder's match finder: builds the candidate lists of a text of at most
// PXA_MAX_TEXT_LENGTH bytes, then finds the best-scoring back-reference at
// position a (score -1 when no candidate lies within 32767 bytes).
void pxa_build_hash_lookup(const uint8_t *text, int length, PxaHashLookup *lookup);
PxaMatch pxa_find_repeatable_block(const PxaHashLookup *lookup, const uint8_t *text, int length,
                                   int a);

// Sets or clears the writer's current bit and moves to the next one.
void putbit(PxaBitWriter *writer, int value);

// The matcher of an older compressor, which nothing calls any more: the
// longest match (at most 17 bytes) for position a within the 3120 bytes
// before it, provided last_position (4096 entries, -1 for none) records an
// earlier position of a's three-byte hash there. Returns the match length and
// sets *offset to a minus the match's start; 0 and offset a + 100000 when the
// recorded position is out of the window; 0 and offset 0 when a or the bytes
// left are fewer than 3. The player itself never calls it.
int find_repeatable_block(const uint8_t *text, int length, int a, const int *last_position,
                          int *offset);
