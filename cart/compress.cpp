// Cart code compression: the pxa encoder and decoder, and the legacy decoder.
#include "cart/compress.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr int PXA_HASH_COUNT = 4096;
constexpr int PXA_FARTHEST = 32767;    // the encoder's longest distance
constexpr int PXA_CHECKPOINT_GAP = 31; // output bytes between checkpoints
constexpr int PXA_HEADER_BYTES = 8;

constexpr int LEGACY_HEADER_BYTES = 8;
constexpr int LEGACY_WINDOW = 3120;
constexpr int LEGACY_LONGEST = 17;
const char legacy_literal[] = "^\n 0123456789abcdefghijklmnopqrstuvwxyz!#%(){}[]<>+=/*:;.,~_";

// Lines that older versions appended to every saved code text.
constexpr std::string_view legacy_update60_line =
    "if(_update60)_update=function()_update60()_update60()end";
constexpr std::string_view legacy_update60_buttons_line =
    "if(_update60)_update=function()_update60()_update_buttons()_update60()end";

inline int pxa_hash(const uint8_t *t)
{
    return (7 * t[0] + 1503 * t[1] + 51717 * t[2]) % PXA_HASH_COUNT;
}

inline uint64_t load_le64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// The number of leading bytes at a that equal those at p (p < a), at most r.
// Comparing t[p + i] also past a gives what a decoder copying byte by byte
// would produce, since those bytes already matched.
int match_length(const uint8_t *t, int p, int a, int r)
{
    int i = 0;
    for (; i + 8 <= r; i += 8) {
        uint64_t diff = load_le64(t + a + i) ^ load_le64(t + p + i);
        if (diff)
            return i + __builtin_ctzll(diff) / 8;
    }
    while (i < r && t[a + i] == t[p + i])
        i++;
    return i;
}

void put_bits(PxaBitWriter *w, unsigned value, int n)
{
    for (int i = 0; i < n; i++)
        putbit(w, (value >> i) & 1);
}

void move_to_front(uint8_t *table, int index)
{
    uint8_t c = table[index];
    std::memmove(table + 1, table, index);
    table[0] = c;
}

int literal_score(int index)
{
    return index < 16 ? 42 : index < 48 ? 32 : index < 112 ? 25 : index < 240 ? 21 : 18;
}

void write_literal(PxaBitWriter *w, int index)
{
    int n = 0;
    while (index >= 16 * ((2 << n) - 1))
        n++;
    putbit(w, 1);
    put_bits(w, (1u << n) - 1, n);
    putbit(w, 0);
    put_bits(w, index - 16 * ((1 << n) - 1), 4 + n);
}

void write_copy(PxaBitWriter *w, int distance, int length)
{
    int e = distance - 1;
    if (e < 32) {
        put_bits(w, 0b110, 3); // bits 0, 1, 1
        put_bits(w, e, 5);
    } else if (e < 1024) {
        put_bits(w, 0b010, 3); // bits 0, 1, 0
        put_bits(w, e, 10);
    } else {
        put_bits(w, 0b00, 2);
        put_bits(w, e, 15);
    }
    for (int q = length - 3;; q -= 7) {
        put_bits(w, std::min(q, 7), 3);
        if (q < 7)
            break;
    }
}

// Reads bits from bit 0 of each byte upward; bits past `end` read as 0, and
// `pos` passing end_bits() tells that an element ran off the stream.
struct PxaBitReader {
    const uint8_t *src;
    size_t end; // bytes
    size_t pos; // next bit
    size_t end_bits() const { return end * 8; }
};

// At least 57 bits from the reader's position.
inline uint64_t peek_bits(const PxaBitReader &r)
{
    size_t byte = r.pos >> 3;
    uint64_t v = 0;
    if (byte + 8 <= r.end)
        v = load_le64(r.src + byte);
    else
        for (size_t i = 0; byte + i < r.end; i++)
            v |= uint64_t(r.src[byte + i]) << (8 * i);
    return v >> (r.pos & 7);
}

inline unsigned read_bits(PxaBitReader &r, int n)
{
    unsigned v = unsigned(peek_bits(r)) & ((1u << n) - 1);
    r.pos += n;
    return v;
}

inline int read_be16(const uint8_t *source, int source_length, int at)
{
    auto byte = [&](int i) { return i < source_length ? source[i] : 0; };
    return byte(at) << 8 | byte(at + 1);
}

// Removes `line` from the end of the text when its first occurrence ends there.
void cut_trailing_line(char *out, int *count, std::string_view line)
{
    size_t at = std::string_view(out, *count).find(line);
    if (at != std::string_view::npos && at + line.size() == size_t(*count)) {
        std::memset(out + at, 0, line.size());
        *count = int(at);
    }
}

} // namespace

int is_compressed_format_header(const uint8_t *bytes)
{
    if (bytes[0] == ':' && bytes[1] == 'c' && bytes[2] == ':' && bytes[3] == 0)
        return CODE_FORMAT_LEGACY;
    if (bytes[0] == 0 && bytes[1] == 'p' && bytes[2] == 'x' && bytes[3] == 'a')
        return CODE_FORMAT_PXA;
    return CODE_FORMAT_TEXT;
}

void putbit(PxaBitWriter *writer, int value)
{
    uint8_t mask = uint8_t(1 << writer->bit);
    if (value)
        writer->out[writer->byte] |= mask;
    else
        writer->out[writer->byte] &= uint8_t(~mask);
    if (++writer->bit == 8) {
        writer->bit = 0;
        writer->byte++;
    }
}

// The lists are one counting sort of the positions by hash, so each list
// comes out in increasing order and takes exactly its own room.
void pxa_build_hash_lookup(const uint8_t *text, int length, PxaHashLookup *lookup)
{
    int count = std::max(0, length - 2);
    lookup->first.assign(PXA_HASH_COUNT + 1, 0);
    lookup->positions.resize(count);
    for (int p = 0; p < count; p++)
        lookup->first[pxa_hash(text + p) + 1]++;
    for (int h = 0; h < PXA_HASH_COUNT; h++)
        lookup->first[h + 1] += lookup->first[h];
    uint32_t next[PXA_HASH_COUNT];
    std::copy(lookup->first.begin(), lookup->first.end() - 1, next);
    for (int p = 0; p < count; p++)
        lookup->positions[next[pxa_hash(text + p)]++] = uint16_t(p);
}

PxaMatch pxa_find_repeatable_block(const PxaHashLookup *lookup, const uint8_t *text, int length,
                                   int a)
{
    PxaMatch best = {0, 0, -1};
    int r = length - a;
    if (r < 3)
        return best;
    int h = pxa_hash(text + a);
    const uint16_t *end = lookup->positions.data() + lookup->first[h + 1];
    // Positions farther back than the longest distance are skipped anyway.
    const uint16_t *p = std::lower_bound(lookup->positions.data() + lookup->first[h], end,
                                         std::max(0, a - PXA_FARTHEST));
    for (; p != end && *p < a; ++p) {
        int distance = a - *p;
        int cost = distance < 32 ? 10 : distance < 1024 ? 16 : 21;
        // The shortest length that would score above the best so far; a
        // candidate differing at its last byte cannot win (ties keep the
        // earlier candidate).
        int need = ((best.score + 1) * cost + 255) / 256;
        if (need > r)
            continue;
        if (need > 0 && text[*p + need - 1] != text[a + need - 1])
            continue;
        int len = match_length(text, *p, a, r);
        int score = 256 * len / cost;
        if (score > best.score)
            best = {len, distance, score};
    }
    return best;
}

int pxa_compress(const char *text_chars, uint8_t *out, int length)
{
    const uint8_t *t = reinterpret_cast<const uint8_t *>(text_chars);
    if (length <= 0)
        return 0;
    if (length > PXA_MAX_TEXT_LENGTH) {
        std::memcpy(out, t, length);
        return length;
    }
    // Kept between calls so that its storage is allocated once.
    static thread_local PxaHashLookup lookup;
    pxa_build_hash_lookup(t, length, &lookup);

    PxaBitWriter w = {out, 0, 0};
    const uint8_t header[PXA_HEADER_BYTES] = {
        0, 'p', 'x', 'a', uint8_t(length >> 8), uint8_t(length & 0xFF), 0, 0};
    for (uint8_t b : header)
        put_bits(&w, b, 8);

    uint8_t table[256];
    for (int i = 0; i < 256; i++)
        table[i] = uint8_t(i);
    // The checkpoint: where the elements since it began, and the table then.
    uint8_t saved_table[256];
    std::memcpy(saved_table, table, sizeof table);
    int checkpoint_in = 0, checkpoint_byte = w.byte, checkpoint_bit = w.bit;
    bool raw_open = false;

    int a = 0;
    while (a < length) {
        PxaMatch m = pxa_find_repeatable_block(&lookup, t, length, a);
        int index = int(static_cast<const uint8_t *>(std::memchr(table, t[a], 256)) - table);
        bool copy = m.length >= 3 && m.score > literal_score(index);
        if (copy && m.score < 128) {
            // A cheap copy may hide a much better one a byte or two later.
            int threshold = 6 * m.score / 5;
            if (pxa_find_repeatable_block(&lookup, t, length, a + 1).score > threshold ||
                pxa_find_repeatable_block(&lookup, t, length, a + 2).score > threshold)
                copy = false;
        }
        if (copy) {
            write_copy(&w, m.distance, m.length);
            a += m.length;
        } else {
            write_literal(&w, index);
            move_to_front(table, index);
            a++;
        }

        if (w.byte - checkpoint_byte <= PXA_CHECKPOINT_GAP && a != length)
            continue;
        // Store the span since the checkpoint as raw bytes when that is
        // shorter; an open raw block is continued over its closing zero.
        int span_in = a - checkpoint_in;
        int span_out = w.byte - checkpoint_byte;
        if (span_out > span_in + 3 || (raw_open && span_out > span_in)) {
            w.byte = checkpoint_byte;
            w.bit = checkpoint_bit;
            if (raw_open) {
                w.byte--;
            } else {
                put_bits(&w, 0b010, 3); // bits 0, 1, 0: a middle copy
                put_bits(&w, 0, 10);    // of distance field 0
            }
            for (int i = checkpoint_in; i < a; i++)
                put_bits(&w, t[i], 8);
            put_bits(&w, 0, 8);
            std::memcpy(table, saved_table, sizeof table);
            raw_open = true;
        } else {
            std::memcpy(saved_table, table, sizeof table);
            raw_open = false;
        }
        checkpoint_in = a;
        checkpoint_byte = w.byte;
        checkpoint_bit = w.bit;
    }

    int stream_length = w.byte;
    if (w.bit > 0) {
        out[w.byte] &= uint8_t((1 << w.bit) - 1);
        stream_length++;
    }
    out[6] = uint8_t(stream_length >> 8);
    out[7] = uint8_t(stream_length & 0xFF);
    if (stream_length > length) {
        std::memcpy(out, t, length);
        return length;
    }
    return stream_length;
}

int decompress_mini(const uint8_t *source, int source_length, char *out, int capacity)
{
    source_length = std::max(source_length, 0);
    int format = source_length >= 4 ? is_compressed_format_header(source) : CODE_FORMAT_TEXT;
    if (format == CODE_FORMAT_LEGACY)
        return legacy_decompress(source, source_length, out, capacity);
    if (format == CODE_FORMAT_PXA)
        return pxa_decompress(source, source_length, out, capacity);
    if (capacity <= 0)
        return 0;
    int n = std::min(capacity - 1, source_length);
    if (n > 0) { // an empty source may come without bytes
        if (const void *zero = std::memchr(source, 0, n))
            n = int(static_cast<const uint8_t *>(zero) - source);
        std::memcpy(out, source, n);
    }
    std::memset(out + n, 0, capacity - n);
    return 0;
}

int pxa_decompress(const uint8_t *source, int source_length, char *out, int capacity)
{
    if (capacity <= 0)
        return 0;
    source_length = std::max(source_length, 0);
    int text_length = read_be16(source, source_length, 4);
    int stream_length = std::min(read_be16(source, source_length, 6), source_length);
    int limit = std::min(text_length, capacity - 1);
    uint8_t *o = reinterpret_cast<uint8_t *>(out);
    uint8_t table[256];
    for (int i = 0; i < 256; i++)
        table[i] = uint8_t(i);

    PxaBitReader r = {source, size_t(stream_length), PXA_HEADER_BYTES * 8};
    int count = 0;
    while ((r.pos >> 3) < r.end && count < limit) {
        uint64_t bits = peek_bits(r);
        if (bits & 1) {
            // Literal: n one-bits, a zero bit, then a (4 + n)-bit value.
            int n = __builtin_ctzll(~(bits >> 1));
            if (n > 4)
                break; // an index of 496 or more
            int index = int((bits >> (2 + n)) & ((1u << (4 + n)) - 1)) + 16 * ((1 << n) - 1);
            r.pos += 2 + n + 4 + n;
            if (r.pos > r.end_bits() || index >= 256)
                break;
            o[count++] = table[index];
            move_to_front(table, index);
            continue;
        }
        int field_bits = 15;
        r.pos += 2;
        if (bits & 2) {
            field_bits = (bits & 4) ? 5 : 10;
            r.pos++;
        }
        int d = int(read_bits(r, field_bits));
        if (field_bits == 10 && d == 0) {
            // Raw block: 8-bit values up to a zero value.
            bool ended = false;
            while (!ended) {
                int v = int(read_bits(r, 8));
                if (r.pos > r.end_bits()) {
                    ended = true;
                } else if (v == 0) {
                    break;
                } else {
                    o[count++] = uint8_t(v);
                    ended = count >= limit;
                }
            }
            if (ended)
                break;
            continue;
        }
        int length = 3;
        for (unsigned group = 7; group == 7 && r.pos <= r.end_bits();) {
            group = read_bits(r, 3);
            length += int(group);
        }
        int offset = d + 1;
        if (r.pos > r.end_bits() || offset > count)
            break;
        length = std::min(length, capacity - 1 - count);
        uint8_t *dst = o + count;
        const uint8_t *src = dst - offset;
        if (offset >= length)
            std::memcpy(dst, src, length);
        else
            for (int i = 0; i < length; i++) // overlapping: repeats what it writes
                dst[i] = src[i];
        count += length;
    }
    o[count] = 0;
    return 0;
}

int legacy_decompress(const uint8_t *source, int source_length, char *out, int capacity)
{
    if (capacity <= 0)
        return 1;
    std::memset(out, 0, capacity);
    source_length = std::max(source_length, 0);
    int text_length = read_be16(source, source_length, 4);
    if (text_length >= capacity)
        return 1;
    int pos = LEGACY_HEADER_BYTES, count = 0;
    while (count < text_length && pos < source_length) {
        int b = source[pos];
        if (b > 0 && b < 60) {
            out[count++] = legacy_literal[b];
            pos++;
            continue;
        }
        if (pos + 1 >= source_length)
            break;
        int n = source[pos + 1];
        pos += 2;
        if (b == 0) {
            out[count++] = char(n);
            continue;
        }
        int offset = ((b - 60) << 4) + (n & 15);
        int length = std::min((n >> 4) + 2, text_length - count);
        if (offset == 0 || offset > count)
            break;
        for (int i = 0; i < length; i++, count++) // byte by byte: offset may be short
            out[count] = out[count - offset];
    }
    cut_trailing_line(out, &count, legacy_update60_line);
    cut_trailing_line(out, &count, legacy_update60_buttons_line);
    return count;
}

int find_repeatable_block(const uint8_t *text, int length, int a, const int *last_position,
                          int *offset)
{
    *offset = 0;
    int r = length - a;
    if (r <= 2 || a <= 2)
        return 0;
    int recorded = last_position[pxa_hash(text + a)];
    int window = std::max(0, a - LEGACY_WINDOW);
    if (recorded < window || recorded >= a) {
        *offset = a + 100000;
        return 0;
    }
    int longest = std::min(r, LEGACY_LONGEST), best = 0;
    for (int s = window; s <= recorded; s++) {
        if (text[s] != text[a])
            continue;
        int n = 0;
        while (n < longest && s + n < a && text[s + n] == text[a + n])
            n++;
        if (n > best) {
            best = n;
            *offset = a - s;
        }
    }
    return best;
}
