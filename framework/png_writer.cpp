// The streamed PNG writer: each row filtered as it comes (the filter that
// leaves the smallest sum of differences, as lodepng chooses), deflated by
// zlib, and written out as IDAT chunks whenever zlib's output fills one.
#include "framework/png_writer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "framework/disk.h"
#include "framework/gfx.h"

namespace {

constexpr size_t CHUNK_BYTES = 65536;
constexpr int FILTERS = 5;  // none, sub, up, average, Paeth

}  // namespace

struct KeshPngWriter {
    KeshStream *file = nullptr;
    z_stream zs{};
    bool deflating = false;
    int width = 0, height = 0, rows = 0;
    size_t stride = 0;                        // bytes of a row, without its filter byte
    std::vector<uint8_t> prev;                // the row before (zeros before the first)
    std::vector<uint8_t> lines[FILTERS];      // the row under each filter, filter byte first
    std::vector<uint8_t> out;                 // zlib's output, an IDAT chunk's data
    bool failed = false;
};

namespace {

void put_u32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// One chunk: length, type, data and the CRC of type and data.
bool put_chunk(KeshStream *s, const char *type, const uint8_t *data, size_t n)
{
    uint8_t head[8], tail[4];
    put_u32(head, (uint32_t)n);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (n)
        crc = crc32(crc, data, (uInt)n);
    put_u32(tail, (uint32_t)crc);
    return kesh_fwrite(head, 1, 8, s) == 8 && (n == 0 || kesh_fwrite(data, 1, (int)n, s) == (int)n) &&
           kesh_fwrite(tail, 1, 4, s) == 4;
}

// Deflates what zlib holds in (flush as zlib takes it), writing every
// filled output buffer as an IDAT chunk; at Z_FINISH the last one too.
bool deflate_out(KeshPngWriter *w, int flush)
{
    for (;;) {
        int result = deflate(&w->zs, flush);
        if (result == Z_STREAM_ERROR)
            return false;
        size_t filled = w->out.size() - w->zs.avail_out;
        bool full = w->zs.avail_out == 0;
        if (full || (flush == Z_FINISH && filled > 0)) {
            if (!put_chunk(w->file, "IDAT", w->out.data(), filled))
                return false;
            w->zs.next_out = w->out.data();
            w->zs.avail_out = (uInt)w->out.size();
        }
        if (flush == Z_FINISH ? result == Z_STREAM_END : !full && w->zs.avail_in == 0)
            return true;
    }
}

int paeth(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The row under each filter; the index of the one whose bytes, read as
// signed, sum smallest in size. A row equal to the one before is all zeros
// under "up" and takes it at once.
int filter_row(KeshPngWriter *w, const uint8_t *row)
{
    const uint8_t *up = w->prev.data();
    size_t n = w->stride;
    if (w->rows > 0 && std::memcmp(row, up, n) == 0) {
        std::memset(w->lines[2].data() + 1, 0, n);
        return 2;
    }
    uint8_t *f[FILTERS];
    for (int k = 0; k < FILTERS; k++)
        f[k] = w->lines[k].data() + 1;
    for (size_t i = 0; i < n; i++) {
        int a = i >= 4 ? row[i - 4] : 0, b = up[i], c = i >= 4 ? up[i - 4] : 0;
        f[0][i] = row[i];
        f[1][i] = (uint8_t)(row[i] - a);
        f[2][i] = (uint8_t)(row[i] - b);
        f[3][i] = (uint8_t)(row[i] - (a + b) / 2);
        f[4][i] = (uint8_t)(row[i] - paeth(a, b, c));
    }
    int best = 0;
    uint64_t best_sum = UINT64_MAX;
    for (int k = 0; k < FILTERS; k++) {
        uint64_t sum = 0;
        for (size_t i = 0; i < n; i++)
            sum += (uint64_t)std::abs((int)(int8_t)f[k][i]);
        if (sum < best_sum)
            best = k, best_sum = sum;
    }
    return best;
}

void free_writer(KeshPngWriter *w)
{
    if (w->deflating)
        deflateEnd(&w->zs);
    delete w;
}

// Whether a PNG of that size can be written: a row's bytes and its filter
// byte fit in 32 bits.
bool legal_size(int width, int height)
{
    return width >= 1 && height >= 1 && width <= (INT32_MAX - 1) / 4;
}

}  // namespace

KeshPngWriter *kesh_png_begin(const char *path, int width, int height)
{
    // Checked first, so that no file is made for an illegal size.
    if (!legal_size(width, height))
        return nullptr;
    return kesh_png_begin_stream(kesh_fopen_atomic(path), width, height);
}

KeshPngWriter *kesh_png_begin_stream(KeshStream *file, int width, int height)
{
    KeshPngWriter *w = nullptr;
    if (file && legal_size(width, height))
        w = new (std::nothrow) KeshPngWriter;
    if (!w) {
        kesh_fclose(file);
        return nullptr;
    }
    w->file = file;
    w->width = width;
    w->height = height;
    w->stride = (size_t)width * 4;
    try {
        w->prev.assign(w->stride, 0);
        for (int k = 0; k < FILTERS; k++) {
            w->lines[k].assign(w->stride + 1, 0);
            w->lines[k][0] = (uint8_t)k;
        }
        w->out.resize(CHUNK_BYTES);
    } catch (const std::bad_alloc &) {
        kesh_png_abandon(w);
        return nullptr;
    }
    if (deflateInit(&w->zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
        kesh_png_abandon(w);
        return nullptr;
    }
    w->deflating = true;
    w->zs.next_out = w->out.data();
    w->zs.avail_out = (uInt)w->out.size();
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t header[13] = {};
    put_u32(header, (uint32_t)width);
    put_u32(header + 4, (uint32_t)height);
    header[8] = 8;  // bits a channel
    header[9] = 6;  // RGBA
    if (kesh_fwrite(signature, 1, 8, w->file) != 8 ||
        !put_chunk(w->file, "IHDR", header, sizeof header)) {
        kesh_png_abandon(w);
        return nullptr;
    }
    return w;
}

int kesh_png_put_row(KeshPngWriter *w, const uint8_t *rgba)
{
    if (!w || w->failed || w->rows >= w->height)
        return 1;
    int k = filter_row(w, rgba);
    w->zs.next_in = w->lines[k].data();
    w->zs.avail_in = (uInt)(w->stride + 1);
    if (!deflate_out(w, Z_NO_FLUSH)) {
        w->failed = true;
        return 1;
    }
    std::memcpy(w->prev.data(), rgba, w->stride);
    w->rows++;
    return 0;
}

KeshStream *kesh_png_finish(KeshPngWriter *w)
{
    if (!w)
        return nullptr;
    bool ok = !w->failed && w->rows == w->height && deflate_out(w, Z_FINISH) &&
              put_chunk(w->file, "IEND", nullptr, 0);
    if (!ok) {
        kesh_png_abandon(w);
        return nullptr;
    }
    KeshStream *file = w->file;
    w->file = nullptr;
    free_writer(w);
    return file;
}

int kesh_png_end(KeshPngWriter *w)
{
    return kesh_fclose_atomic(kesh_png_finish(w)) ? 1 : 0;
}

void kesh_png_abandon(KeshPngWriter *w)
{
    if (!w)
        return;
    kesh_fclose(w->file);  // an atomic file closed without its commit: removed
    free_writer(w);
}

void kesh_png_palette_rgba(const KeshPalette *palette, uint8_t rgba[256][4])
{
    for (int i = 0; i < 256; i++) {
        for (int c = 0; c < 3; c++)
            rgba[i][c] = palette ? palette->rgb[i][c] : 0;
        rgba[i][3] = palette && i ? 255 : 0;
    }
}
