// The text cart: reader, writer and the version guess for code files.
#include "cart/text.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "audio/audio.h"
#include "console/state.h"
#include "framework/escape.h"
#include "framework/mem.h"

const char VOLETA_CART_HEADER[] = "voleta cartridge // https://voleta.example";

namespace {

constexpr int CODE_LIMIT = 0x10000;  // characters of code
constexpr int META_LIMIT = 0x40000;  // a meta section stops growing here
// A line holds at most LINE_SIZE - 1 characters, and one of exactly that
// many continues as the next line: room for the longest line the writer
// makes, a whole code of glyphs that escape to 7 bytes each, so that every
// saved cart reads back.
constexpr int LINE_SIZE = 7 * CODE_LIMIT + 2;

enum Section { NONE, LUA, GFX, GFF, MAP, SFX, MUSIC, LABEL, CHANGE_MASK, META };

// Section lines, tested in this order by prefix.
const struct {
    const char *name;
    Section section;
} section_lines[] = {
    {"__lua__", LUA},     {"__gfx__", GFX},     {"__gff__", GFF},     {"__map__", MAP},
    {"__sfx__", SFX},     {"__music__", MUSIC}, {"__label__", LABEL}, {"__change_mask__", CHANGE_MASK},
};

// ---- reading lines ----

// read_line on a memory stream: the same lines, found without a call a byte.
int read_memory_line(KeshStream *s, char *line, bool *by_end)
{
    if (s->pos < 0 || s->pos >= s->size)
        return -1;
    const uint8_t *p = s->data + s->pos, *end = s->data + s->size;
    int length = 0;
    *by_end = false;
    if (*p == 255) {
        s->pos++;
        line[0] = 0;
        return 0;
    }
    if (*p != '\n' && *p != '\r') {
        const uint8_t *limit = end - p > LINE_SIZE - 1 ? p + LINE_SIZE - 1 : end;
        const uint8_t *q = p;
        while (q < limit && *q != '\n' && *q != '\r')
            q++;
        length = (int)(q - p);
        std::memcpy(line, p, (size_t)length);
        p = q;
        if (length == LINE_SIZE - 1) {  // the rest comes as the next line
            line[length] = 0;
            s->pos = (int32_t)(p - s->data);
            return length;
        }
    }
    line[length] = 0;
    if (p == end) {
        *by_end = true;
    } else if (*p++ == '\r' && p < end && *p == '\n') {
        p++;
    }
    s->pos = (int32_t)(p - s->data);
    return length;
}

// One line into line (LINE_SIZE bytes), as kesh_fgets_sensitive splits
// them: "\n", "\r" and "\r\n" end a line, a longer line comes in pieces, a
// first byte 255 gives an empty line. The length, or -1 when no byte was
// left: every kind of stream ends the same way, after its last line, so a
// code or meta section keeps a final line end whatever holds the text.
// *by_end is set when the end of the data ended the line.
int read_line(KeshStream *s, char *line, bool *by_end)
{
    if (s->kind == KESH_STREAM_MEMORY)
        return read_memory_line(s, line, by_end);
    int c = std::fgetc(s->file);
    if (c < 0)
        return -1;
    int length = 0;
    if (c != '\n' && c != '\r' && c != 255) {
        line[length++] = (char)c;
        while (length < LINE_SIZE - 1) {
            c = std::fgetc(s->file);
            if (c < 0 || c == '\n' || c == '\r')
                break;
            line[length++] = (char)c;
        }
    }
    line[length] = 0;
    if (c == '\r') {
        int d = std::fgetc(s->file);
        if (d != '\n' && d >= 0)
            std::ungetc(d, s->file);
    }
    *by_end = c < 0;
    return length;
}

// ---- fields of a line ----

int hexchar2int(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

int base32char2int(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'g' && c <= 'v')
        return 128 + c - 'g';
    if (c >= 'G' && c <= 'V')
        return 128 + c - 'G';
    return 0;
}

char int2base32char(int v)
{
    return (v & 0x80) ? (char)('g' + (v & 15)) : "0123456789abcdef"[v & 15];
}

int any_hex_value(int c)
{
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return hexchar2int(c);
}

bool is_any_hex(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text line and its length: characters past the end read as 0.
struct Line {
    const char *text;
    int length;
    int at(int i) const { return i < length ? (uint8_t)text[i] : 0; }
};

// Reads hex fields of the given widths (2 or 1) from character `from` as C
// sscanf reads "%02x%1x..." there; fields it does not supply stay 0. Plain
// digits, the common case, are decoded directly.
void scan_hex_fields(const Line &line, int from, const int *widths, int count, unsigned *out)
{
    for (int i = 0; i < count; i++)
        out[i] = 0;
    if (from >= line.length)
        return;
    int span = 0;
    for (int i = 0; i < count; i++)
        span += widths[i];
    bool plain = from + span <= line.length;
    for (int k = 0; plain && k < span; k++)
        plain = is_any_hex(line.at(from + k));
    if (plain) {
        for (int i = 0, at = from; i < count; at += widths[i], i++)
            for (int k = 0; k < widths[i]; k++)
                out[i] = out[i] * 16 + any_hex_value(line.at(at + k));
        return;
    }
    char format[32] = "";
    for (int i = 0; i < count; i++)
        std::strcat(format, widths[i] == 2 ? "%02x" : "%1x");
    const char *p = line.text + from;
    switch (count) {
    case 1: std::sscanf(p, format, &out[0]); break;
    case 4: std::sscanf(p, format, &out[0], &out[1], &out[2], &out[3]); break;
    }
}

// "version %d" as sscanf reads it; 0 when the line does not match. A number
// too large for int32 counts as the largest.
int parse_version(const char *line)
{
    if (std::strncmp(line, "version", 7) != 0)
        return 0;
    const char *p = line + 7;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    int sign = 1;
    if (*p == '-' || *p == '+')
        sign = *p++ == '-' ? -1 : 1;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        v = v > INT_MAX ? v : v * 10 + (*p - '0');
    v *= sign;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

// ---- the reader's sections ----

struct Reader {
    VoletaCart *cart;
    Section section = NONE;
    int code_length = 0;
    int gfx_row = 0, gff_row = 0, map_row = 0, sfx_index = 0, music_index = 0, label_row = 0;
    KeshStream *meta = nullptr;
    char *converted;  // LINE_SIZE bytes
};

// 0, or 2 when the code would pass its limit.
int add_code_line(Reader &r, const Line &line)
{
    convert_escaped_to_glyphs(line.text, r.converted);
    int n = (int)std::strlen(r.converted);
    if (r.code_length + n > CODE_LIMIT)
        return 2;
    std::memcpy(r.cart->code + r.code_length, r.converted, (size_t)n);
    r.code_length += n;
    r.cart->code[r.code_length++] = '\n';
    r.cart->code[r.code_length] = 0;
    return 0;
}

void read_sfx_line(Reader &r, const Line &line)
{
    if (r.sfx_index >= 64)
        return;
    VoletaSfx &sfx = r.cart->sfx[r.sfx_index++];
    static const int head_widths[4] = {2, 2, 2, 2};
    static const int note_widths[4] = {2, 1, 1, 1};
    unsigned head[4];
    scan_hex_fields(line, 0, head_widths, 4, head);
    // Each field is a byte of cart memory.
    sfx.editor_mode = head[0] & 1;
    sfx.filter_bits = head[0] & 0xFE;
    sfx.speed = head[1] & 0xFF;
    sfx.loop_start = head[2] & 0xFF;
    sfx.loop_end = head[3] & 0xFF;
    for (int n = 0; n < 32; n++) {
        unsigned f[4];
        scan_hex_fields(line, 8 + 5 * n, note_widths, 4, f);
        int32_t *note = sfx.notes[n];
        note[NOTE_CUSTOM] = ((f[1] | f[3]) & 8) ? 0x80 : 0;
        note[NOTE_PITCH] = f[0] & 63;
        note[NOTE_WAVEFORM] = f[1] & 7;
        note[NOTE_VOLUME] = f[2] & 7;
        note[NOTE_EFFECT] = f[3] & 7;
    }
}

void read_music_line(Reader &r, const Line &line)
{
    // The writer ends the section with an empty line; it takes no pattern.
    if (line.length == 0 || r.music_index >= 64)
        return;
    int p = r.music_index++;
    static const int flag_width[1] = {2};
    static const int channel_widths[4] = {2, 2, 2, 2};
    unsigned flags = 0, channels[4];
    int from = 0;
    if (r.cart->version >= 3) {
        scan_hex_fields(line, 0, flag_width, 1, &flags);
        from = 3;
    }
    scan_hex_fields(line, from, channel_widths, 4, channels);
    r.cart->pattern_flags[p] = flags & 0xFF;
    for (int c = 0; c < 4; c++) {
        int word = channels[c] & 0xFF;
        if (r.cart->version <= 3 && word == 0)
            word = 0x41;
        r.cart->music[p][c] = word;
    }
}

void read_meta_line(Reader &r, const Line &line, bool by_end)
{
    if (!r.meta || r.meta->size + line.length >= META_LIMIT)
        return;
    kesh_fwrite(line.text, 1, line.length, r.meta);
    if (!by_end)
        kesh_fwrite("\n", 1, 1, r.meta);
}

// A "__meta:" line: a new section holding the line and its NUL. 0, or 1
// when memory runs out.
int add_meta_section(Reader &r, const Line &line)
{
    VoletaCart *cart = r.cart;
    KeshStream **grown =
        (KeshStream **)kesh_realloc(cart->meta, sizeof(KeshStream *) * (cart->meta_count + 1));
    if (!grown)
        return 1;
    cart->meta = grown;
    KeshStream *meta = kesh_create_buffer(256);
    if (!meta)
        return 1;
    // The header is text up to its first NUL, which ends it in the buffer.
    kesh_fwrite(line.text, 1, (int)std::strlen(line.text) + 1, meta);
    cart->meta[cart->meta_count++] = meta;
    r.meta = meta;
    return 0;
}

// One content line of the current section. 0, or 2 when the code is too
// long, or 3 when memory ran out.
int read_content_line(Reader &r, const Line &line, bool by_end)
{
    VoletaCart *cart = r.cart;
    switch (r.section) {
    case LUA:
        return add_code_line(r, line);
    case GFX:
        if (r.gfx_row < 128) {
            uint8_t *row = cart->sprite_sheet->rows[r.gfx_row++];
            for (int x = 0; x < 128; x++)
                row[x] = (uint8_t)hexchar2int(line.at(x));
        }
        break;
    case GFF:
        if (r.gff_row < 2) {
            int32_t *flags = cart->sprite_flags + 128 * r.gff_row++;
            for (int x = 0; x < 128; x++)
                flags[x] = cart->version <= 2
                               ? hexchar2int(line.at(x))
                               : hexchar2int(line.at(2 * x)) * 16 + hexchar2int(line.at(2 * x + 1));
        }
        break;
    case MAP:
        if (r.map_row < 64) {
            uint8_t *row = cart->map->rows[r.map_row++];
            for (int x = 0; x < 128; x++)
                row[x] = (uint8_t)(hexchar2int(line.at(2 * x)) * 16 + hexchar2int(line.at(2 * x + 1)));
        }
        break;
    case SFX:
        read_sfx_line(r, line);
        break;
    case MUSIC:
        read_music_line(r, line);
        break;
    case LABEL:
        if (r.label_row < 128) {
            if (!cart->label && !(cart->label = kesh_create_bitmap(128, 128, 8)))
                return 3;
            uint8_t *row = cart->label->rows[r.label_row++];
            for (int x = 0; x < 128; x++)
                row[x] = (uint8_t)base32char2int(line.at(x));
        }
        break;
    case CHANGE_MASK:
        for (int i = 0; i < CART_CHANGE_MASK_SIZE; i++)
            cart->change_mask[i] = (uint8_t)(hexchar2int(line.at(2 * i)) * 16 + hexchar2int(line.at(2 * i + 1)));
        r.section = NONE;
        break;
    case META:
        read_meta_line(r, line, by_end);
        break;
    case NONE:
        break;
    }
    return 0;
}

// Every line after the header: 0, or the reader's failure (2 code too long,
// 3 out of memory).
int read_sections(Reader &r, KeshStream *s, char *text, int length, bool by_end)
{
    for (;;) {
        Line line{text, length};
        if (length < 0 || (text[0] == '#' && std::strncmp(text, "##end_vt", 8) == 0))
            return 0;
        bool named = false;
        for (const auto &sl : section_lines) {
            if (text[0] != '_')
                break;
            if (std::strncmp(text, sl.name, std::strlen(sl.name)) == 0) {
                r.section = sl.section;
                named = true;
                break;
            }
        }
        if (!named && text[0] == '_' && std::strncmp(text, "__meta:", 7) == 0) {
            if (add_meta_section(r, line))
                return 3;
            r.section = META;
        } else if (!named) {
            if (int failed = read_content_line(r, line, by_end))
                return failed;
        }
        length = read_line(s, text, &by_end);
    }
}

} // namespace

VoletaCart *kesh_load_voleta_cart_from_file(KeshStream *s, int header_optional,
                                            TextCartLoad *load)
{
    TextCartLoad unused{};
    if (!load)
        load = &unused;
    *load = TextCartLoad{TEXT_CART_NO_ERROR, 0};
    if (!s || (s->kind != KESH_STREAM_MEMORY && !(s->kind == KESH_STREAM_FILE && s->file)))
        return nullptr;
    // The line buffers stay for the next read (main thread only).
    static std::unique_ptr<char[]> text(new char[LINE_SIZE]);
    static std::unique_ptr<char[]> converted(new char[LINE_SIZE]);
    bool by_end = false;
    int length = read_line(s, text.get(), &by_end);
    if (length < 0)
        return nullptr;
    int version = VOLETA_CART_VERSION;
    if (!header_optional || std::strstr(text.get(), "voleta cartridge")) {
        const char *v = std::strchr(text.get(), VOLETA_CART_HEADER[0]);
        if (!v || std::strncmp(v, VOLETA_CART_HEADER, 16) != 0) {
            load->status = TEXT_CART_NO_HEADER;
            return nullptr;
        }
        length = read_line(s, text.get(), &by_end);
        version = length < 0 ? 0 : parse_version(text.get());
        if (version > VOLETA_CART_VERSION && !cconfig.accept_future) {
            *load = TextCartLoad{TEXT_CART_FUTURE, version};
            return nullptr;
        }
        length = read_line(s, text.get(), &by_end);
    }
    VoletaCart *cart = kesh_create_voleta_cart();
    if (!cart)
        return nullptr;
    cart->version = version;
    // The record's sound starts at zero: only the speeds keep their defaults.
    std::memset(cart->sfx, 0, sizeof cart->sfx);
    for (int i = 0; i < 64; i++)
        cart->sfx[i].speed = i == 0 ? 1 : 16;
    std::memset(cart->sprite_flags, 0, sizeof cart->sprite_flags);
    Reader r;
    r.cart = cart;
    r.converted = converted.get();
    int failed = read_sections(r, s, text.get(), length, by_end);
    if (failed) {
        if (failed == 2)
            load->status = TEXT_CART_CODE_TOO_LONG;
        kesh_destroy_voleta_cart(cart);
        return nullptr;
    }
    // Drop the line end the reader appended to the last code line.
    if (r.code_length > 0)
        cart->code[r.code_length - 1] = 0;
    return cart;
}

VoletaCart *kesh_load_voleta_cart(const char *path, TextCartLoad *load)
{
    if (load)
        *load = TextCartLoad{TEXT_CART_NO_ERROR, 0};
    KeshStream *s = kesh_fopen(path, "r");
    if (!s)
        return nullptr;
    VoletaCart *cart = kesh_load_voleta_cart_from_file(s, 0, load);
    kesh_fclose(s);
    return cart;
}

// ---- writing ----

namespace {

const char hex_digits[] = "0123456789abcdef";

void put_hex2(std::string &out, int v)
{
    out += hex_digits[(v >> 4) & 15];
    out += hex_digits[v & 15];
}

int clamp(int v, int low, int high)
{
    return v < low ? low : v > high ? high : v;
}

bool sfx_is_default(const VoletaSfx &sfx, int index)
{
    if (sfx.editor_mode || sfx.filter_bits || sfx.speed != (index == 0 ? 1 : 16) || sfx.loop_start ||
        sfx.loop_end)
        return false;
    for (const auto &note : sfx.notes)
        for (int f : note)
            if (f)
                return false;
    return true;
}

bool pattern_is_default(const VoletaCart *cart, int p)
{
    for (int c = 0; c < 4; c++)
        if (cart->music[p][c] != 0x41 + c)
            return false;
    return cart->pattern_flags[p] == 0;
}

void put_sfx(std::string &out, const VoletaSfx &sfx)
{
    put_hex2(out, clamp(sfx.filter_bits | sfx.editor_mode, 0, 255));
    put_hex2(out, clamp(sfx.speed, 0, 255));
    put_hex2(out, clamp(sfx.loop_start, 0, 255));
    put_hex2(out, clamp(sfx.loop_end, 0, 255));
    for (const auto &note : sfx.notes) {
        put_hex2(out, clamp(note[NOTE_PITCH], 0, 63));
        out += hex_digits[clamp(note[NOTE_WAVEFORM], 0, 7) + (note[NOTE_CUSTOM] ? 8 : 0)];
        out += hex_digits[clamp(note[NOTE_VOLUME], 0, 7)];
        out += hex_digits[clamp(note[NOTE_EFFECT], 0, 7)];
    }
    out += '\n';
}

void put_sound(std::string &out, const VoletaCart *cart)
{
    int last_sfx = -1, last_pattern = -1;
    for (int i = 0; i < 64; i++) {
        if (!sfx_is_default(cart->sfx[i], i))
            last_sfx = i;
        if (!pattern_is_default(cart, i))
            last_pattern = i;
    }
    if (last_sfx >= 0) {
        out += "__sfx__\n";
        for (int i = 0; i <= last_sfx; i++)
            put_sfx(out, cart->sfx[i]);
    }
    if (last_pattern >= 0) {
        out += "__music__\n";
        for (int p = 0; p <= last_pattern; p++) {
            put_hex2(out, cart->pattern_flags[p]);
            out += ' ';
            for (int c = 0; c < 4; c++)
                put_hex2(out, cart->music[p][c]);
            out += '\n';
        }
        out += '\n';
    }
}

// The last row of rows [0, count) holding a nonzero byte in its first
// width bytes, or -1.
int last_used_row(const KeshBitmap *b, int count, int width)
{
    for (int y = count - 1; y >= 0; y--)
        for (int x = 0; x < width; x++)
            if (b->rows[y][x])
                return y;
    return -1;
}

void put_graphics(std::string &out, const VoletaCart *cart)
{
    int last = last_used_row(cart->sprite_sheet, 128, 128);
    if (last >= 0) {
        out += "__gfx__\n";
        for (int y = 0; y <= last; y++) {
            for (int x = 0; x < 128; x++)
                out += hex_digits[cart->sprite_sheet->rows[y][x] > 15 ? 15 : cart->sprite_sheet->rows[y][x]];
            out += '\n';
        }
    }
    const KeshBitmap *label = cart->label;
    if (label && label->width == 128 && label->height == 128 && label->bits == 8 &&
        last_used_row(label, 128, 128) >= 0) {
        out += "__label__\n";
        for (int y = 0; y < 128; y++) {
            for (int x = 0; x < 128; x++)
                out += int2base32char(label->rows[y][x]);
            out += '\n';
        }
        out += '\n';
    }
    bool flags = false;
    for (int f : cart->sprite_flags)
        flags = flags || (f & 0xFF);
    if (flags) {
        out += "__gff__\n";
        for (int y = 0; y < 2; y++) {
            for (int x = 0; x < 128; x++)
                put_hex2(out, cart->sprite_flags[128 * y + x]);
            out += '\n';
        }
    }
    last = last_used_row(cart->map, 32, 128);
    if (last >= 0) {
        out += "__map__\n";
        for (int y = 0; y <= last; y++) {
            for (int x = 0; x < 128; x++)
                put_hex2(out, cart->map->rows[y][x]);
            out += '\n';
        }
    }
}

void put_tail(std::string &out, const VoletaCart *cart)
{
    bool partial = false;
    for (uint8_t b : cart->change_mask)
        partial = partial || b != 0xFF;
    if (partial) {
        out += "__change_mask__\n";
        for (uint8_t b : cart->change_mask)
            put_hex2(out, b);
        out += '\n';
    }
    for (int i = 0; i < cart->meta_count; i++) {
        const KeshStream *m = cart->meta[i];
        const char *data = (const char *)m->data;
        int size = m->data ? m->size : 0;
        const char *nul = size > 0 ? (const char *)std::memchr(data, 0, (size_t)size) : nullptr;
        int header = nul ? (int)(nul - data) : size;
        out.append(data, (size_t)header);
        out += '\n';
        if (nul)
            out.append(nul + 1, (size_t)(size - header - 1));
    }
}

} // namespace

int kesh_save_voleta_cart_to_file(VoletaCart *cart, KeshStream *s, int no_header)
{
    if (!cart)
        return 1;
    std::string out;
    out.reserve(0x30000);
    if (!no_header) {
        out += VOLETA_CART_HEADER;
        out += "\nversion 42\n";
    }
    if (cart->code[0]) {
        char *escaped = convert_glyphs_to_escaped(cart->code, nullptr);
        if (!escaped)
            return 1;
        out += "__lua__\n";
        out += escaped;
        out += '\n';
        kesh_free(escaped);
    }
    put_graphics(out, cart);
    // The mixer reads sfx and music.
    kesh_lock_audio();
    put_sound(out, cart);
    kesh_unlock_audio();
    put_tail(out, cart);
    int n = (int)out.size();
    return kesh_fwrite(out.data(), 1, n, s) == n ? 0 : 1;
}

int kesh_save_voleta_cart(VoletaCart *cart, const char *path)
{
    if (!cart)
        return 1;
    KeshStream *s = kesh_fopen_atomic(path);
    if (!s)
        return 1;
    if (kesh_save_voleta_cart_to_file(cart, s, 0)) {
        kesh_fclose(s);
        return 1;
    }
    return kesh_fclose_atomic(s);
}

// ---- the version guess ----

int kesh_determine_cart_version(const char *code)
{
    if (!code || !code[0])
        return 8;
    for (const char *p = std::strstr(code, "[["); p; p = std::strstr(p + 1, "[["))
        if (p == code || p[-1] != '-')
            return 9;
    for (const char *p = std::strstr(code, "printh"); p; p = std::strstr(p + 1, "printh")) {
        const char *q = p + 6;
        while (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n')
            q++;
        if (*q != '(')
            return 10;
        int depth = 0;
        for (; *q; q++) {
            if (*q == '(') {
                depth++;
            } else if (*q == ')') {
                if (--depth == 0)
                    break;
            } else if (*q == ',' && depth == 1) {
                return 10;
            }
        }
    }
    return 8;
}
