// Images: PNG through lodepng, TGA and BMP read and written here.
#include "framework/image.h"

#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/video.h"

#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// Filled by read_colour_map during kesh_load_tga, so each TGA load whose colour map has 24-bit
// entries overwrites its first entries; get_tga_palette hands out this same object.
KeshPalette tga_palette_0;

namespace {

// ---- PNG ----

// Decodes a PNG held in memory, refusing a header size outside 1..16384
// before any pixel is decoded. A palette output takes the file's palette, so
// that indices come out as they are stored; a file without one has none to
// give (lodepng would make some up).
unsigned decode_memory(unsigned char **out, unsigned *w, unsigned *h, const unsigned char *in,
                       size_t n, int colour_type, int bit_depth)
{
    *out = nullptr;
    *w = *h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned iw = 0, ih = 0;
    // lodepng_inspect reads only the header, filling the width, height and state.info_png.color
    // that the checks below test, so no pixel memory is spent on a file that is then refused.
    unsigned e = lodepng_inspect(&iw, &ih, &state, in, n);
    // For example, a header of 20000 by 10 fails here with KESH_PNG_BAD_SIZE, as does a side of 0.
    if (!e && (iw < 1 || iw > KESH_PNG_MAX_SIDE || ih < 1 || ih > KESH_PNG_MAX_SIDE))
        e = KESH_PNG_BAD_SIZE;
    if (!e) {
        state.info_raw.colortype = (LodePNGColorType)colour_type;
        state.info_raw.bitdepth = (unsigned)bit_depth;
        const LodePNGColorMode &file = state.info_png.color;
        if (colour_type == LCT_PALETTE && file.colortype != LCT_PALETTE)
            e = KESH_PNG_NOT_INDEXED;
        // Each palette entry is four bytes (R, G, B, A) in file.palette; the loop stops at the
        // first error lodepng_palette_add reports, and that error is returned.
        if (colour_type == LCT_PALETTE)
            for (size_t i = 0; i < file.palettesize && !e; i++)
                e = lodepng_palette_add(&state.info_raw, file.palette[4 * i], file.palette[4 * i + 1],
                                        file.palette[4 * i + 2], file.palette[4 * i + 3]);
    }
    // Decoding runs only when every check above passed; on success *out holds lodepng's allocation
    // of w * h pixels in the requested form.
    if (!e)
        e = lodepng_decode(out, w, h, &state, in, n);
    // Reached on every path, since the state was initialised at the start whatever happened after.
    lodepng_state_cleanup(&state);
    return e;
}

// RGBA bytes to 0xAARRGGBB words and back: the first and third byte of every
// pixel change places.
void swap_red_blue(uint8_t *p, size_t pixels)
{
    // p steps four bytes per pixel; green and alpha stay put. Example: bytes 11 22 33 FF become 33
    // 22 11 FF, which as a little-endian word reads 0xFF112233.
    for (size_t i = 0; i < pixels; i++, p += 4) {
        uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

}  // namespace

// The outputs are cleared first, so any early return leaves *out null and the size 0.
unsigned LodePNG_decode_kesh_file(unsigned char **out, unsigned *w, unsigned *h, KeshStream *s,
                                  int colour_type, int bit_depth)
{
    *out = nullptr;
    *w = *h = 0;
    if (!s)
        return KESH_PNG_NO_STREAM;
    // A memory stream is decoded from its first byte whatever its position was; pos is set back to
    // 0.
    if (s->kind == KESH_STREAM_MEMORY) {
        s->pos = 0;
        return decode_memory(out, w, h, s->data, (size_t)s->size, colour_type, bit_depth);
    }
    if (s->kind != KESH_STREAM_FILE)
        return 0;
    // The size comes from seeking to the end; a failed seek or a negative ftell gives 78.
    if (std::fseek(s->file, 0, SEEK_END) != 0)
        return 78;  // lodepng's "cannot read the file"
    long size = std::ftell(s->file);
    if (size < 0)
        return 78;
    // The limit is tested before any buffer is taken, so a file over 256 MiB costs no allocation.
    if (size > KESH_PNG_MAX_FILE)
        return KESH_PNG_FILE_TOO_LARGE;
    // Back to the start: the whole file is decoded, not the part after the stream's position, and
    // the position ends past the bytes read.
    std::rewind(s->file);
    unsigned char *in = (unsigned char *)kesh_malloc_((size_t)size);
    // e starts at 78, so an empty file, a refused allocation or a short read all report it.
    unsigned e = 78;
    if (size > 0 && in && std::fread(in, 1, (size_t)size, s->file) == (size_t)size)
        e = decode_memory(out, w, h, in, (size_t)size, colour_type, bit_depth);
    kesh_free(in);
    return e;
}

unsigned LodePNG_decode32_kesh_file(unsigned char **out, unsigned *w, unsigned *h, KeshStream *s)
{
    return LodePNG_decode_kesh_file(out, w, h, s, LCT_RGBA, 8);
}

unsigned LodePNG_decode_file_wrap(unsigned char **out, unsigned *w, unsigned *h, const char *path,
                                  int colour_type, int bit_depth)
{
    // This function owns the FILE: the stack KeshStream only wraps it, and it is closed here once
    // decoding ends.
    FILE *f = kesh_fopen_regular(path, "rb");
    if (!f) {
        *out = nullptr;
        *w = *h = 0;
        return 78;
    }
    KeshStream file{};
    file.kind = KESH_STREAM_FILE;
    file.file = f;
    unsigned e = LodePNG_decode_kesh_file(out, w, h, &file, colour_type, bit_depth);
    std::fclose(f);
    return e;
}

KeshBitmap *kesh_load_png_from_file(KeshStream *s)
{
    unsigned char *rgba = nullptr;
    unsigned w = 0, h = 0;
    unsigned e = LodePNG_decode32_kesh_file(&rgba, &w, &h, s);
    KeshBitmap *b = nullptr;
    // The size is tested again before a bitmap is made from the decoded pixels; any failure leaves
    // b null.
    if (!e && w >= 1 && w <= KESH_PNG_MAX_SIDE && h >= 1 && h <= KESH_PNG_MAX_SIDE)
        b = kesh_create_bitmap((int)w, (int)h, 32);
    if (b) {
        std::memcpy(b->pixels, rgba, (size_t)w * h * 4);
        // lodepng gives R, G, B, A bytes; the swap turns them into the bitmap's 0xAARRGGBB words.
        swap_red_blue(b->pixels, (size_t)w * h);
    }
    // Freed with std::free because lodepng allocated it; it is null when decoding failed.
    std::free(rgba);
    return b;
}

KeshBitmap *kesh_load_png(const char *path)
{
    KeshStream *s = kesh_fopen(path, "rb");
    if (!s)
        return nullptr;
    KeshBitmap *b = kesh_load_png_from_file(s);
    // kesh_load_png_from_file leaves its stream open, so this caller, which opened it, closes it.
    kesh_fclose(s);
    return b;
}

int kesh_save_png(const char *path, KeshBitmap *b)
{
    return kesh_save_png_with_palette(path, b, kesh_palette);
}

unsigned kesh_encode_png(KeshBitmap *b, const KeshPalette *palette, unsigned char **png,
                         size_t *size)
{
    *png = nullptr;
    *size = 0;
    // Encoding always works on a 32-bit copy, so the caller's bitmap is never changed; a null
    // bitmap or a failed copy gives 1.
    KeshBitmap *copy = b ? kesh_create_bitmap(b->width, b->height, 32) : nullptr;
    if (!copy)
        return 1;
    if (b->bits == 32)
        kesh_blit(b, copy, 0, 0, 0, 0, b->width, b->height);
    else if (b->bits == 8)
        kesh_convert_bitmap(b, copy, palette);
    // The copy's 0xAARRGGBB words go back to R, G, B, A bytes, the order lodepng reads.
    swap_red_blue(copy->pixels, (size_t)b->width * (size_t)b->height);
    // Colour type 6 at 8 bits, whatever the colours: lodepng's conversion
    // to the smallest form is off.
    LodePNGState state;
    lodepng_state_init(&state);
    state.encoder.auto_convert = 0;
    unsigned e = lodepng_encode(png, size, copy->pixels, (unsigned)b->width, (unsigned)b->height,
                                &state);
    lodepng_state_cleanup(&state);
    // The copy is freed here; the PNG buffer goes to the caller, who releases it with std::free.
    kesh_destroy_bitmap(copy);
    return e;
}

int kesh_save_png_with_palette(const char *path, KeshBitmap *b, const KeshPalette *palette)
{
    // A null bitmap or an illegal name returns 1 before any encoding.
    if (!b || !kesh_is_legal_filename(path))
        return 1;
    unsigned char *png = nullptr;
    size_t size = 0;
    unsigned e = kesh_encode_png(b, palette, &png, &size);
    int result = (int)e;
    if (!e) {
        KeshStream *s = kesh_fopen_atomic(path);
        bool written = s && kesh_fwrite(png, 1, (int)size, s) == (int)size;
        if (kesh_fclose_atomic(s))
            written = false;
        result = written ? 0 : 79;  // lodepng's "cannot write the file"
    }
    std::free(png);
    kesh_debugf("kesh_save_png result: %d  file: %s\n", result, path);
    return result;
}

// ---- TGA and BMP ----

namespace {

// Opens an image for reading, logging "not found" when it cannot.
KeshStream *open_image(const char *path)
{
    KeshStream *s = kesh_fopen(path, "rb");
    if (!s)
        kesh_debug("not found\n");
    return s;
}

// Shared failure exit: logs, destroys the bitmap if one was made, closes the stream and returns
// null, so a loader can end with return failed(s).
KeshBitmap *failed(KeshStream *s, KeshBitmap *b = nullptr)
{
    kesh_debug("failed\n");
    kesh_destroy_bitmap(b);
    kesh_fclose(s);
    return nullptr;
}

// Shared success exit: closes the stream and hands the bitmap to the caller.
KeshBitmap *loaded(KeshStream *s, KeshBitmap *b)
{
    kesh_fclose(s);
    kesh_debug("ok\n");
    return b;
}

// The colour map: the first 256 of 24-bit entries go to tga_palette_0; maps
// of other entry sizes, and entries past 256, are skipped by their size.
void read_colour_map(KeshStream *s, int length, int entry_bits)
{
    // Entry bytes round up: 15 or 16 bits take 2, 24 take 3, 32 take 4.
    int entry_bytes = (entry_bits + 7) / 8;
    // Example: 300 entries of 24 bits keep 256 and skip 44 * 3 = 132 bytes; 16 entries of 16 bits
    // keep none and skip 32 bytes.
    int stored = entry_bits == 24 ? std::min(length, 256) : 0;
    for (int i = 0; i < stored; i++) {
        uint8_t bgr[3];
        // The file stores each entry as blue, green, red; the palette keeps red, green, blue.
        kesh_fread(bgr, 1, 3, s);
        tga_palette_0.rgb[i][0] = bgr[2];
        tga_palette_0.rgb[i][1] = bgr[1];
        tga_palette_0.rgb[i][2] = bgr[0];
    }
    kesh_fseek(s, (length - stored) * entry_bytes, 1);
}

}  // namespace

KeshBitmap *kesh_load_tga(const char *path)
{
    kesh_debugf("kesh_load_tga %s ", path);
    KeshStream *s = open_image(path);
    if (!s)
        return nullptr;
    int id_length = kesh_fread_uint8(s);
    int map_type = kesh_fread_uint8(s);
    int image_type = kesh_fread_uint8(s);
    kesh_debugf("[%d %d]", image_type, map_type);
    // Only image types 1 and 2 are accepted; every other type fails here.
    if (image_type != 1 && image_type != 2)
        return failed(s);
    kesh_fread_uint16(s);  // first colour map entry
    int map_length = kesh_fread_uint16(s);
    int entry_bits = kesh_fread_uint8(s);
    kesh_fread_uint32(s);  // origin
    int width = kesh_fread_uint16(s), height = kesh_fread_uint16(s);
    int bits = kesh_fread_uint8(s);
    int descriptor = kesh_fread_uint8(s);
    // The image id comes right after the 18-byte header and before the colour map, so it is
    // skipped before the map is read.
    kesh_fseek(s, id_length, 1);
    // Only 8 and 32 bits are read; a 24-bit or 16-bit TGA fails, as does a zero side.
    if ((bits != 8 && bits != 32) || width == 0 || height == 0)
        return failed(s);
    KeshBitmap *b = kesh_create_bitmap(width, height, bits);
    if (!b)
        return failed(s);
    // The map lies between the id and the pixels, so it is consumed before any row, for either
    // depth.
    if (map_length)
        read_colour_map(s, map_length, entry_bits);
    for (int i = 0; i < height; i++) {
        // Descriptor bit 0x20 marks rows stored top first; otherwise the first row read is the
        // bottom one, e.g. with height 100, i 0 lands on y 99.
        int y = descriptor & 0x20 ? i : height - 1 - i;
        if (bits == 8) {
            kesh_fread(b->rows[y], 1, width, s);
        } else {
            for (int x = 0; x < width; x++)
                kesh_putpixel(b, x, y, kesh_fread_uint32(s));
        }
    }
    return loaded(s, b);
}

namespace {

// 14 bytes of file header plus a 40-byte info header: the fields read below add up to exactly this
// many bytes.
constexpr int BMP_HEADER = 54;

// Bytes of a 24-bit BMP row: 3 a pixel, padded to a multiple of 4.
int64_t bmp_pitch(int64_t width)
{
    // Example: width 5 gives 15 bytes, rounded up to 16; width 4 gives 12 exactly.
    return (width * 3 + 3) / 4 * 4;
}

}  // namespace

// Rows are padded to 4 bytes and the pixels begin at the header's pixel
// offset, as every other BMP reader and writer has them.
KeshBitmap *kesh_load_bmp(const char *path)
{
    kesh_debugf("kesh_load_bmp %s ", path);
    KeshStream *s = open_image(path);
    if (!s)
        return nullptr;
    // Zeroed so that a file too short to hold the magic fails the 'B' 'M' test.
    char magic[2] = {};
    kesh_fread(magic, 1, 2, s);
    kesh_fread_int32(s);  // file size
    kesh_fread_int32(s);  // reserved words
    int32_t offset = kesh_fread_int32(s);
    kesh_fread_int32(s);  // header size
    int32_t width = kesh_fread_int32(s), height = kesh_fread_int32(s);
    kesh_fread_int16(s);  // planes
    int bits = kesh_fread_int16(s);
    int32_t compression = kesh_fread_int32(s);
    kesh_fread_int32(s);  // image size
    kesh_fread_int32(s);  // resolutions
    kesh_fread_int32(s);
    int32_t colours = kesh_fread_int32(s);
    kesh_fread_int32(s);  // important colours
    // Non-positive width or height fails here, so a height stored as negative is refused; a pixel
    // offset below 54 would point inside the header.
    if (magic[0] != 'B' || magic[1] != 'M' || bits != 24 || compression != 0 || colours != 0 ||
        width <= 0 || height <= 0 || offset < BMP_HEADER)
        return failed(s);
    KeshBitmap *b = kesh_create_bitmap(width, height, 32);
    if (!b)
        return failed(s);
    // After the header fields the stream stands at byte 54, so this skips only the gap up to the
    // pixel offset.
    kesh_fseek(s, offset - BMP_HEADER, 1);
    std::vector<uint8_t> row((size_t)bmp_pitch(width));
    for (int y = height - 1; y >= 0; y--) {
        int got = kesh_fread(row.data(), 1, (int)row.size(), s);
        // A short or failed read (got below 0 counts as 0) leaves the rest of the row zero, so
        // missing pixels come out black.
        std::fill(row.begin() + std::max(got, 0), row.end(), 0);  // a short file reads as 0
        uint32_t *p = (uint32_t *)b->rows[y];
        for (int x = 0; x < width; x++)
            p[x] = (uint32_t)row[3 * x + 2] << 16 | (uint32_t)row[3 * x + 1] << 8 | row[3 * x];
    }
    return loaded(s, b);
}

KeshBitmap *kesh_load_image(const char *path)
{
    KeshBitmap *b = kesh_load_bmp(path);
    // BMP is tried first because it checks a magic; the TGA loader has none to test.
    return b ? b : kesh_load_tga(path);
}

int kesh_save_tga(const char *path, KeshBitmap *b)
{
    kesh_debugf("kesh_save_tga %s\n", path);
    // The header stores width and height in 16 bits, hence the limit of 65535.
    if (!b || (b->bits != 8 && b->bits != 32) || b->width > 65535 || b->height > 65535)
        return 1;
    KeshStream *s = kesh_fopen(path, "wb");
    if (!s)
        return 1;
    bool mapped = b->bits == 8;
    // Mapped: map type 1, image type 1, bytes 5 and 6 are 0 and 1, a map length of 256, with
    // 24-bit entries; unmapped: no map, type 2. The last byte, descriptor 0, marks rows stored
    // bottom first, as the loop below writes them.
    const uint8_t header[18] = {0, (uint8_t)mapped, (uint8_t)(mapped ? 1 : 2), 0, 0,
                                0, (uint8_t)(mapped ? 1 : 0), (uint8_t)(mapped ? 24 : 0),
                                0, 0, 0, 0,
                                (uint8_t)b->width, (uint8_t)(b->width >> 8),
                                (uint8_t)b->height, (uint8_t)(b->height >> 8),
                                (uint8_t)b->bits, 0};
    kesh_fwrite(header, 1, 18, s);
    if (mapped) {
        // The colour map written is kesh_palette, not any palette of the bitmap, as blue, green,
        // red per entry.
        for (int i = 0; i < 256; i++) {
            const uint8_t *c = kesh_palette->rgb[i];
            const uint8_t bgr[3] = {c[2], c[1], c[0]};
            kesh_fwrite(bgr, 1, 3, s);
        }
    }
    for (int y = b->height - 1; y >= 0; y--)
        kesh_fwrite(b->rows[y], 1, b->width * (b->bits / 8), s);
    if (kesh_fclose_written(s))
        return 1;
    kesh_debugf("saved %s\n", path);
    return 0;
}

int kesh_save_bmp(const char *path, KeshBitmap *b)
{
    kesh_debugf("kesh_save_bmp %s\n", path);
    if (!b || b->bits != 32)
        return 1;
    // Computed in 64 bits: width 1000 gives a pitch of 3000, so height 1000 gives 3,000,000 bytes.
    int64_t image = bmp_pitch(b->width) * b->height;
    // The file size field is a 32-bit int, so a larger image is refused before the file opens.
    if (image + BMP_HEADER > INT32_MAX)
        return 1;
    KeshStream *s = kesh_fopen(path, "wb");
    if (!s)
        return 1;
    kesh_fwrite("BM", 1, 2, s);
    // File size, reserved, pixel offset 54, info header size 40, width and height, in the order
    // the loader reads them.
    const int32_t words[] = {(int32_t)image + BMP_HEADER, 0, BMP_HEADER, 40, b->width, b->height};
    kesh_fwrite(words, 4, 6, s);
    kesh_fwrite_int16(1, s);   // planes
    kesh_fwrite_int16(24, s);  // bits
    const int32_t more[] = {0, (int32_t)image, 2834, 2834, 0, 0};
    kesh_fwrite(more, 4, 6, s);
    // Zero-filled once and reused: only the first width * 3 bytes are written each row, so the
    // padding stays 0.
    std::vector<uint8_t> row((size_t)bmp_pitch(b->width));
    for (int y = b->height - 1; y >= 0; y--) {
        const uint32_t *p = (const uint32_t *)b->rows[y];
        for (int x = 0; x < b->width; x++) {
            // The low three bytes of each word go out as blue, green, red; alpha is dropped.
            row[3 * x] = (uint8_t)p[x];
            row[3 * x + 1] = (uint8_t)(p[x] >> 8);
            row[3 * x + 2] = (uint8_t)(p[x] >> 16);
        }
        kesh_fwrite(row.data(), 1, (int)row.size(), s);
    }
    return kesh_fclose_written(s);
}

KeshPalette *get_tga_palette()
{
    return &tga_palette_0;
}
