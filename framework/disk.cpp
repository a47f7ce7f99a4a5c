// Streams, typed binary I/O and the framework settings.
#include "framework/disk.h"

#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/vdisk.h"

#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#ifndef VOLETA_RPI
#define VOLETA_RPI 0
#endif

KeshConfig cconfig;
KeshConfig cconfig0;

constexpr size_t LOAD_CHUNK = 65536;  // whole files move in blocks of this size
constexpr int LZ4_HC_LEVEL = 9;

namespace {

bool is_file(const KeshStream *s)
{
    return s && s->kind == KESH_STREAM_FILE && s->file;
}

bool is_memory(const KeshStream *s)
{
    return s && s->kind == KESH_STREAM_MEMORY;
}

// Bytes a memory stream holds from its position on.
int32_t bytes_left(const KeshStream *s)
{
    return s->pos >= 0 && s->pos < s->size ? s->size - s->pos : 0;
}

// Bytes from a stream's position to its end; a file that cannot tell
// counts as endless.
int64_t stream_rest(KeshStream *s)
{
    if (is_memory(s))
        return bytes_left(s);
    if (!is_file(s))
        return 0;
    long here = std::ftell(s->file);
    if (here < 0 || std::fseek(s->file, 0, SEEK_END) != 0)
        return INT64_MAX;
    long end = std::ftell(s->file);
    std::fseek(s->file, here, SEEK_SET);
    return end < here ? 0 : end - here;
}

// Copies up to n bytes from a memory stream; the count.
int32_t memory_read(KeshStream *s, void *buffer, int64_t n)
{
    int32_t take = (int32_t)std::clamp<int64_t>(n, 0, bytes_left(s));
    if (take > 0) {
        std::memcpy(buffer, s->data + s->pos, (size_t)take);
        s->pos += take;
    }
    return take;
}

// Writes n bytes (zeros for a null source) at a memory stream's position;
// the count. An owned buffer grows up to 1 GiB; a borrowed block takes only
// what fits before its size.
int32_t memory_write(KeshStream *s, const void *source, int64_t n)
{
    if (n <= 0 || s->pos < 0)
        return 0;
    if (s->capacity > 0) {
        if (s->pos + n > (int64_t)KESH_MAX_ALLOC || kesh_allocate_buffer_size(s, (int)(s->pos + n)))
            return 0;
    } else {
        if (!source)
            return 0;
        n = std::min<int64_t>(n, bytes_left(s));
        if (n == 0)
            return 0;
    }
    uint8_t *at = s->data + s->pos;
    if (source)
        std::memcpy(at, source, (size_t)n);
    else
        std::memset(at, 0, (size_t)n);
    s->pos += (int32_t)n;
    if (s->size < s->pos)
        s->size = s->pos;
    return (int32_t)n;
}

// The next byte of a file or memory stream, -1 at its end.
int next_byte(KeshStream *s)
{
    if (s->kind == KESH_STREAM_FILE)
        return std::fgetc(s->file);
    return bytes_left(s) ? s->data[s->pos++] : -1;
}

// Gives back the byte that next_byte just read.
void put_back(KeshStream *s, int c)
{
    if (s->kind == KESH_STREAM_FILE)
        std::ungetc(c, s->file);
    else
        s->pos--;
}

template <typename T>
T read_value(KeshStream *s)
{
    T value{};
    if (is_file(s)) {
        if (std::fread(&value, 1, sizeof value, s->file) != sizeof value)
            return T{};
    } else if (is_memory(s)) {
        memory_read(s, &value, sizeof value);
    }
    return value;
}

template <typename T>
void write_value(T value, KeshStream *s)
{
    if (is_file(s))
        std::fwrite(&value, sizeof value, 1, s->file);
    else if (is_memory(s))
        memory_write(s, &value, sizeof value);
}

// Formats the arguments and writes the text without its zero byte.
__attribute__((format(printf, 2, 3))) void stream_printf(KeshStream *s, const char *format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    char text[1024];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n >= (int)sizeof text) {
        std::vector<char> long_text((size_t)n + 1);
        std::vsnprintf(long_text.data(), long_text.size(), format, again);
        kesh_fwrite(long_text.data(), 1, n, s);
    } else if (n > 0) {
        kesh_fwrite(text, 1, n, s);
    }
    va_end(again);
    va_end(args);
}

}  // namespace

KeshStream *kesh_fopen(const char *path, const char *mode)
{
    if (!mode || !kesh_is_legal_filename(path))
        return nullptr;
    if (FILE *f = std::fopen(path, mode)) {
        KeshStream *s = (KeshStream *)kesh_calloc(sizeof(KeshStream));
        if (!s) {
            std::fclose(f);
            return nullptr;
        }
        s->kind = KESH_STREAM_FILE;
        s->file = f;
        return s;
    }
    return mode[0] == 'r' ? kesh_fopen_vdisk(path, mode) : nullptr;
}

KeshStream *kesh_fopen_memory(void *data, int size)
{
    KeshStream *s = (KeshStream *)kesh_calloc(sizeof(KeshStream));
    if (!s)
        return nullptr;
    s->kind = KESH_STREAM_MEMORY;
    s->data = (uint8_t *)data;
    s->size = size > 0 ? size : 0;
    return s;
}

void kesh_fclose(KeshStream *s)
{
    if (!s || s->vdisk)
        return;
    if (s->kind == KESH_STREAM_FILE && s->file)
        std::fclose(s->file);
    if (s->kind == KESH_STREAM_MEMORY && s->capacity > 0)
        kesh_free(s->data);
    kesh_free(s);
}

KeshStream *kesh_load_file(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    KeshStream *s = kesh_create_buffer(1024);
    std::vector<uint8_t> chunk(LOAD_CHUNK);
    bool ok = s != nullptr;
    while (ok) {
        int n = (int)std::fread(chunk.data(), 1, chunk.size(), f);
        if (n == 0)
            break;
        ok = kesh_fwrite(chunk.data(), 1, n, s) == n;
    }
    std::fclose(f);
    if (ok)
        return s;
    kesh_fclose(s);
    return nullptr;
}

int kesh_copy_file(const char *source, const char *target)
{
    FILE *in = std::fopen(source, "rb");
    if (!in)
        return 1;
    FILE *out = std::fopen(target, "wb");
    if (!out) {
        std::fclose(in);
        return 2;
    }
    std::vector<uint8_t> block(LOAD_CHUNK);
    bool ok = true;
    for (size_t n; ok && (n = std::fread(block.data(), 1, block.size(), in)) > 0;)
        ok = std::fwrite(block.data(), 1, n, out) == n;
    std::fclose(in);
    if (std::fclose(out) != 0)
        ok = false;
    return ok ? 0 : 2;
}

int kesh_fread(void *buffer, int size, int count, KeshStream *s)
{
    if (is_file(s))
        return size > 0 && count > 0 ? (int)std::fread(buffer, (size_t)size, (size_t)count, s->file)
                                     : 0;
    if (is_memory(s))
        return memory_read(s, buffer, (int64_t)size * count);
    return 0;
}

int kesh_fwrite(const void *source, int size, int count, KeshStream *s)
{
    if (is_file(s))
        return source && size > 0 && count > 0
                   ? (int)std::fwrite(source, (size_t)size, (size_t)count, s->file)
                   : 0;
    if (is_memory(s))
        return memory_write(s, source, (int64_t)size * count);
    return 0;
}

int kesh_feof(KeshStream *s)
{
    if (is_file(s))
        return std::feof(s->file) ? 1 : 0;
    if (is_memory(s))
        return s->pos >= s->size;
    return 0;
}

int kesh_fseek(KeshStream *s, int offset, int whence)
{
    if (whence != SEEK_CUR)
        return 0;
    if (is_file(s))
        return std::fseek(s->file, offset, SEEK_CUR);
    if (!is_memory(s))
        return 0;
    int64_t pos = (int64_t)s->pos + offset;
    int64_t clamped = std::clamp<int64_t>(pos, 0, s->size);
    s->pos = (int32_t)clamped;
    return clamped == pos ? 0 : -1;
}

int kesh_fgetc(KeshStream *s)
{
    if (is_file(s))
        return std::fgetc(s->file);
    if (is_memory(s) && bytes_left(s))
        return s->data[s->pos++];
    return 0;
}

uint8_t kesh_fread_uint8(KeshStream *s) { return read_value<uint8_t>(s); }
int8_t kesh_fread_int8(KeshStream *s) { return read_value<int8_t>(s); }
uint16_t kesh_fread_uint16(KeshStream *s) { return read_value<uint16_t>(s); }
int16_t kesh_fread_int16(KeshStream *s) { return read_value<int16_t>(s); }
uint32_t kesh_fread_uint32(KeshStream *s) { return read_value<uint32_t>(s); }
int32_t kesh_fread_int32(KeshStream *s) { return read_value<int32_t>(s); }
float kesh_fread_float(KeshStream *s) { return read_value<float>(s); }
void kesh_fwrite_uint8(uint8_t value, KeshStream *s) { write_value(value, s); }
void kesh_fwrite_int8(int8_t value, KeshStream *s) { write_value(value, s); }
void kesh_fwrite_uint16(uint16_t value, KeshStream *s) { write_value(value, s); }
void kesh_fwrite_int16(int16_t value, KeshStream *s) { write_value(value, s); }
void kesh_fwrite_uint32(uint32_t value, KeshStream *s) { write_value(value, s); }
void kesh_fwrite_int32(int32_t value, KeshStream *s) { write_value(value, s); }
void kesh_fwrite_float(float value, KeshStream *s) { write_value(value, s); }

int kesh_fread_int32s(int32_t *values, int count, KeshStream *s)
{
    return kesh_fread(values, 4, count, s);
}

int kesh_fwrite_int32s(const int32_t *values, int count, KeshStream *s)
{
    return kesh_fwrite(values, 4, count, s);
}

int kesh_fread_int16s(int16_t *values, int count, KeshStream *s)
{
    return kesh_fread(values, 2, count, s);
}

int kesh_fwrite_int16s(const int16_t *values, int count, KeshStream *s)
{
    return kesh_fwrite(values, 2, count, s);
}

char *kesh_fgets_sensitive(char *buffer, int n, KeshStream *s)
{
    if (n <= 0)
        return nullptr;
    buffer[0] = 0;
    if (!is_file(s) && !is_memory(s))
        return nullptr;
    if (kesh_feof(s))
        return nullptr;
    if (n == 1)
        return buffer;
    // A file's end before the first byte reads as byte 255: an empty line.
    int c = next_byte(s);
    int length = 0;
    if (c != '\n' && c != '\r' && c != 255 && c != -1) {
        buffer[length++] = (char)c;
        while (length < n - 1) {
            c = next_byte(s);
            if (c == -1 || c == '\n' || c == '\r')
                break;
            buffer[length++] = (char)c;
        }
    }
    buffer[length] = 0;
    if (c == '\r') {
        int d = next_byte(s);
        if (d != '\n' && d != -1)
            put_back(s, d);
    }
    return buffer;
}

char *kesh_fgets(char *buffer, int n, KeshStream *s)
{
    if (is_file(s))
        return n > 0 ? std::fgets(buffer, n, s->file) : nullptr;
    if (is_memory(s))
        return kesh_fgets_sensitive(buffer, n, s);
    return nullptr;
}

int kesh_fprintf_1d(KeshStream *s, const char *format, int value)
{
    stream_printf(s, format, value);
    return 0;
}

int kesh_fprintf_4x(KeshStream *s, const char *format, int a, int b, int c, int d)
{
    stream_printf(s, format, a, b, c, d);
    return 0;
}

int kesh_fprintf_1s(KeshStream *s, const char *format, const char *text)
{
    stream_printf(s, format, text);
    return 0;
}

int kesh_fwrite_lz4(const void *data, int length, KeshStream *s)
{
    // LZ4's bound is 0 for lengths it cannot take: nothing is compressed.
    int bound = length >= 0 && (data || length == 0) ? LZ4_compressBound(length) : 0;
    char *packed = bound > 0 ? (char *)kesh_malloc((size_t)bound) : nullptr;
    const char *source = data ? (const char *)data : "";
    int c = packed ? LZ4_compress_HC(source, packed, length, bound, LZ4_HC_LEVEL) : 0;
    kesh_fwrite_int32(c, s);
    kesh_fwrite(packed, 1, c, s);
    kesh_free(packed);
    return c;
}

int kesh_fread_lz4(void *destination, int size, KeshStream *s)
{
    int32_t c = kesh_fread_int32(s);
    // No block of size bytes compresses to more than LZ4's bound for it.
    int64_t bound = size < 0 ? 0 : (int64_t)size + size / 255 + 16;
    if (c < 0 || c > bound || c > stream_rest(s))
        return -1;
    char *packed = (char *)kesh_malloc((size_t)c);
    if (!packed)
        return -1;
    int n = -1;
    if (kesh_fread(packed, 1, c, s) == c)
        n = LZ4_decompress_safe(packed, (char *)destination, c, size);
    kesh_free(packed);
    return n < 0 ? -1 : n;
}

void kesh_config_default()
{
    kesh_config_default_for(VOLETA_RPI, "/boot/config.txt.picade-preinstall");
}

void kesh_config_default_for(int rpi, const char *picade_marker)
{
    KeshConfig &c = cconfig;
    std::memset(&c, 0, sizeof c);
    c.sound_volume = 256;
    c.foreground_sleep_ms = 2;
    if (rpi) {
        struct stat st;
        if (stat(picade_marker, &st) == 0) {
            kesh_debug("detected picade\n");
            c.cabinet = 1;
            c.sound_volume = 64;
            c.foreground_sleep_ms = 5;
        } else {
            c.foreground_sleep_ms = 1;
        }
    }
    c.depth = 32;
    c.music_volume = 256;
    c.background_sleep_ms = 10;
    c.window_x = -1;
    c.window_y = -1;
    c.display = -1;
    c.mix_buffer_size = 1024;
    c.windib = -1;
    c.fullscreen_method = 1;
    c.pixel_perfect = -1;
    c.keep_aspect = 1;
    c.timeout = 30;
}

void kesh_config_load()
{
}

void kesh_config_save()
{
}
