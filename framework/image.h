// Images: PNG through lodepng, and the uncompressed forms of TGA
// (colour-mapped 8-bit and 32-bit) and BMP (24-bit) read and written here.
//
// Loads open their file by the framework's rules: legal name, the C
// library's "rb", else the virtual disk (whose streams stay open). Results
// are 32-bit bitmaps of 0xAARRGGBB words, or 8-bit bitmaps of colour indices
// for colour-mapped TGA files.
#pragma once

#include "framework/disk.h"
#include "framework/gfx.h"

// PNG sides are 1..16384; a PNG file over 256 MiB is not decoded.
constexpr int KESH_PNG_MAX_SIDE = 16384;
constexpr int64_t KESH_PNG_MAX_FILE = 268435456;
// Decoder results of our own, beside lodepng's codes.
constexpr unsigned KESH_PNG_NO_STREAM = 100;
constexpr unsigned KESH_PNG_FILE_TOO_LARGE = 333;
constexpr unsigned KESH_PNG_BAD_SIZE = 334;     // the header's size is outside 1..16384
constexpr unsigned KESH_PNG_NOT_INDEXED = 335;  // indices asked of a file without a palette

// The colour map of the last colour-mapped TGA loaded.
extern KeshPalette tga_palette_0;

// A PNG file as a 32-bit bitmap; null when the name is illegal, nothing
// opens, the file does not decode or its size is outside 1..16384.
KeshBitmap *kesh_load_png(const char *path);
// The same for the whole content of an open stream, which stays open.
KeshBitmap *kesh_load_png_from_file(KeshStream *s);
// Writes the bitmap as an 8-bit RGBA PNG (colour type 6, never converted to
// a smaller form, so the low bits of each channel stay where a reader of
// RGBA pictures looks for them); 8-bit bitmaps go through kesh_palette,
// index 0 transparent. 0, or non-zero for an illegal name, a codec error or
// a failed write.
int kesh_save_png(const char *path, KeshBitmap *b);
// The same with 8-bit bitmaps through the palette given: a thread other
// than the frame's passes a copy of its own.
int kesh_save_png_with_palette(const char *path, KeshBitmap *b, const KeshPalette *palette);
// The PNG file that kesh_save_png_with_palette writes, in memory: *png
// (allocated by lodepng: release it with std::free) and its size. 0, or
// lodepng's error code (1 for a null bitmap or one that cannot be copied).
unsigned kesh_encode_png(KeshBitmap *b, const KeshPalette *palette, unsigned char **png,
                         size_t *size);

// PNG decoders: the pixels (allocated by lodepng: release them with
// std::free) and their size. 0, or lodepng's error code, or one of ours
// above. A header giving a size outside 1..16384 is refused before decoding.
// The stream's whole content as 8-bit RGBA.
unsigned LodePNG_decode32_kesh_file(unsigned char **out, unsigned *w, unsigned *h, KeshStream *s);
// The same with a chosen colour type and bit depth (3 and 8: palette
// indices; KESH_PNG_NOT_INDEXED for a file that has no palette).
unsigned LodePNG_decode_kesh_file(unsigned char **out, unsigned *w, unsigned *h, KeshStream *s,
                                  int colour_type, int bit_depth);
// The same for a named file, read by the C library. The player itself never calls it.
unsigned LodePNG_decode_file_wrap(unsigned char **out, unsigned *w, unsigned *h, const char *path,
                                  int colour_type, int bit_depth);

// Uncompressed TGA (image types 1 and 2, 8 or 32 bits); null on failure.
KeshBitmap *kesh_load_tga(const char *path);
// 24-bit uncompressed BMP as 0x00RRGGBB words; null on failure.
KeshBitmap *kesh_load_bmp(const char *path);
// kesh_load_bmp, else kesh_load_tga. The player itself never calls it.
KeshBitmap *kesh_load_image(const char *path);
// Writes an 8-bit (with kesh_palette as its colour map) or 32-bit bitmap as
// TGA, bottom row first. 0, or 1 for a null bitmap, another depth, a side
// over 65535, an illegal name, a failed open or a failed write.
int kesh_save_tga(const char *path, KeshBitmap *b);
// Writes a 32-bit bitmap as a 24-bit BMP, rows padded to 4 bytes. 0, or 1
// as kesh_save_tga. The player itself never calls it.
int kesh_save_bmp(const char *path, KeshBitmap *b);
// tga_palette_0. The player itself never calls it.
KeshPalette *get_tga_palette();
