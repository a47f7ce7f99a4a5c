// The online lists' pages: PNG pictures of 4 rows of 8 cells of 128x136,
// each a cart's label over text rows (row 128 "id post catsub", then title,
// author, lid and mid), one character per pixel in its green byte.
#pragma once

#include <cstdint>

struct KeshStream;

constexpr int VANTRY_PAGE_WIDTH = 1024;
constexpr int VANTRY_PAGE_HEIGHT = 544;

// Decodes a page into the list, as a fresh load or appended (append 1):
// 0 decoded, 1 missing or unreadable, 2 not 1024x544 (decided from the
// header, before any pixel is decoded).
int populate_vantry_list_from_png_file(int list, const char *path, int append);
// The same over a stream's whole content (null: no picture); the stream
// stays open.
int populate_vantry_list_from_png_stream(int list, KeshStream *s, int append);
// The text of 128 32-bit pixels, one character from the first byte of each
// (a zero ends it), in a static zero-filled 1024-byte buffer. The player itself never calls it.
const char *get_string_from_rgb(const uint32_t *pixels);
// The width and height in a PNG stream's header (signature and IHDR); 1
// when read, else 0. The stream is back at its start afterwards.
int vantry_png_header_size(KeshStream *s, uint32_t *w, uint32_t *h);
