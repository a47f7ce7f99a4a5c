// The cart record: the decoded form of one cartridge's memory 0x0000-0x42FF.
//
// Console memory keeps one record of its own (pstate.ram_cart); the loaded
// cart lives in the cart slot (cart/disk.h). So far the record holds what
// console memory maps onto; the code, label and file-format fields come with
// the cart formats.
#pragma once

#include <cstdint>

#include "framework/gfx.h"

// One sound effect: the mode byte split in two, timing, and 32 notes.
struct VoletaSfx {
    int32_t filter_bits;   // bits 1-7 of the mode byte (bit 0 always 0)
    int32_t editor_mode;   // bit 0 of the mode byte
    int32_t speed;
    int32_t loop_start;
    int32_t loop_end;
    int32_t notes[32][5];  // pitch 0-63, waveform 0-7, volume 0-7, effect 0-7, custom 0/0x80
};

// Fields of a note, the second index of VoletaSfx::notes.
enum { NOTE_PITCH, NOTE_WAVEFORM, NOTE_VOLUME, NOTE_EFFECT, NOTE_CUSTOM };

struct VoletaCart {
    KeshBitmap *sprite_sheet;   // 128x128, one byte per pixel, owned
    KeshBitmap *sprite_source;  // what 0x0000-0x1FFF address: the sheet unless redirected
    KeshBitmap *map;            // 128x64 cells; rows 32-63 share 0x1000-0x1FFF, owned
    VoletaSfx sfx[64];
    int32_t music[64][4];       // channel words: bits 0-5 sfx, 0x40 channel off
    int32_t pattern_flags[64];  // bit c: the top bit of channel c's music byte
    int32_t sprite_flags[256];  // the flag bits in the low byte
};

// A new record: blank sheet and map, sfx 0 at speed 1 and the others at 16,
// every music channel off (0x41-0x44); null when memory runs out.
VoletaCart *kesh_create_voleta_cart();
// Frees the record and its bitmaps; null is ignored.
void kesh_destroy_voleta_cart(VoletaCart *cart);
// Writes the cart as a text cart. 0 on success; 1 when the file cannot be
// opened, written or closed (until the text format exists: always 1).
int kesh_save_voleta_cart(VoletaCart *cart, const char *path);
