// A PNG written a row at a time: an 8-bit RGBA picture (colour type 6, as
// kesh_save_png writes) streamed through zlib into an atomic file, so that
// memory stays a few rows whatever the size, and the writer can stop
// between any two rows (kesh_png_abandon) leaving no file behind.
#pragma once

#include <cstdint>

struct KeshPalette;
struct KeshPngWriter;
struct KeshStream;

// Starts a width x height PNG at path, written
// beside the old file and renamed over it at the end. Null for an illegal
// name or size, a file that cannot be made, or refused memory.
KeshPngWriter *kesh_png_begin(const char *path, int width, int height);
// Starts a width x height PNG written to file, an atomic write the writer
// takes (kesh_png_finish hands it back; abandoning it removes it). Null for
// a null file, an illegal size or refused memory: the write is then
// abandoned.
KeshPngWriter *kesh_png_begin_stream(KeshStream *file, int width, int height);
// Appends the next row: width pixels of 4 bytes, red, green, blue, alpha.
// 0, or 1 when it cannot be written or every row is in (the writer stays
// open: end or abandon it).
int kesh_png_put_row(KeshPngWriter *w, const uint8_t *rgba);
// Finishes the file and puts it in place: 0, or 1 (rows missing, a failed
// write; no file is left, an older one stays as it was). Frees the writer.
int kesh_png_end(KeshPngWriter *w);
// Finishes the file and hands back its stream, every byte written, for the
// caller to commit; null as kesh_png_end fails (the stream abandoned).
// Frees the writer.
KeshStream *kesh_png_finish(KeshPngWriter *w);
// Gives the file up: its temporary file is removed. Frees the writer.
void kesh_png_abandon(KeshPngWriter *w);

// The RGBA of each index of an 8-bit bitmap as kesh_save_png writes it
// through palette: index 0 transparent, every other index opaque; all zero
// with no palette.
void kesh_png_palette_rgba(const KeshPalette *palette, uint8_t rgba[256][4]);
