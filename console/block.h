// Page formats and block operations: memcpy, memset, reload and cstore.
//
// Each 256-byte page has a format (console/state.h) naming where its bytes
// live. Copies and fills work in chunks that cross no page boundary on
// either side; a chunk between two pages with storage goes straight from
// storage to storage (converting between two pixels a byte and one byte),
// any other chunk goes byte by byte through voleta_peek and voleta_poke.
// Both give the byte path's result on every decoded copy; the direct path
// leaves ram behind for pages whose storage is a bitmap.
#pragma once

#include <cstdint>

#include "console/state.h"

// Sets every page's format, the banks' from their modes.
void update_mem_section_formats();
// Where console byte a lives in a page of the given format: the first of its
// two pixels, its map cell, or its ram byte.
uint8_t *get_memcpy_byte(VoletaState *state, VoletaCart *cart, int format, int a);

// Conversions between two pixels a byte (low nibble left; each pixel masked
// to 4 bits) and one pixel a byte, for n console bytes. The two sides must
// not overlap.
void voleta_pack_pixels(uint8_t *bytes, const uint8_t *pixels, int n);
void voleta_unpack_pixels(uint8_t *pixels, const uint8_t *bytes, int n);

// Copies n bytes as the byte path does: ascending when dst < src, else
// descending, each address wrapping at 64 KiB. Nothing when n <= 0.
void voleta_memcpy(VoletaState *state, VoletaCart *cart, int dst, int src, int n);
// One chunk of voleta_memcpy; nothing when n <= 0 or n > 0x7FFF. The player itself never calls it.
void voleta_memcpy_segment(VoletaState *state, VoletaCart *cart, int dst, int src, int n);
// Fills n bytes with v; nothing when n <= 0.
void voleta_memset(VoletaState *state, VoletaCart *cart, int a, int v, int n);
// Copies n bytes of the loaded cart (entry 0 of the cart slot; from 0x4300
// up it reads 0) into console memory; nothing when n > 0x7FFF.
void voleta_reload(VoletaState *state, VoletaCart *cart, int dst, int src, int n);

// The byte paths alone, for comparison: nothing when n > 0x7FFF (copy) or
// n <= 0.
void voleta_memcpy_simple(VoletaState *state, VoletaCart *cart, int dst, int src, int n);
void voleta_memset_simple(VoletaState *state, VoletaCart *cart, int a, int v, int n);
