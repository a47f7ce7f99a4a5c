// The cart record: the decoded form of one cartridge, the code text and the
// fields that cart memory 0x0000-0x42FF maps onto (console/mem.h), with the
// label, version, change mask and the text format's meta sections.
//
// Console memory keeps one record of its own (pstate.ram_cart); the loaded
// cart lives in the cart slot (record/disk.h). The audio thread reads the sfx,
// music and pattern flags of the records it plays without a lock.
#pragma once

#include <cstdint>

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/undo.h"

// The code buffer: at most 65536 characters and their terminating zero,
// with one byte to spare.
constexpr int CART_CODE_SIZE = 65538;
// Bytes of cart memory, and of the change mask that has a bit for each.
constexpr int CART_MEMORY_SIZE = 0x4300;
constexpr int CART_CHANGE_MASK_SIZE = CART_MEMORY_SIZE / 8;

// One sound effect: the mode byte split in two, timing, and 32 notes.
struct VoletaSfx {
    int32_t filter_bits;   // bits 1-7 of the mode byte (bit 0 always 0)
    int32_t editor_mode;   // bit 0 of the mode byte
    int32_t speed;         // 0-255
    int32_t loop_start;    // 0-255
    int32_t loop_end;      // 0-255
    int32_t notes[32][5];  // pitch 0-63, waveform 0-7, volume 0-7, effect 0-7, custom 0/0x80
};

// Fields of a note, the second index of VoletaSfx::notes.
enum { NOTE_PITCH, NOTE_WAVEFORM, NOTE_VOLUME, NOTE_EFFECT, NOTE_CUSTOM };

struct VoletaCart {
    char *code;                 // CART_CODE_SIZE bytes, NUL-terminated text, owned
    KeshBitmap *sprite_sheet;   // 128x128, one byte per pixel (0-15), owned
    KeshBitmap *sprite_source;  // what 0x0000-0x1FFF address: the sheet unless redirected
    KeshBitmap *map;            // 128x64 cells; rows 32-63 share 0x1000-0x1FFF, owned
    VoletaSfx sfx[64];
    int32_t music[64][4];       // channel words: bits 0-5 sfx, 0x40 channel off
    int32_t pattern_flags[64];  // bit c: the top bit of channel c's music byte
    int32_t sprite_flags[256];  // the flag bits in the low byte
    KeshBitmap *label;          // 128x128, colours 0-15 and 128-143, or null; owned
    int32_t version;            // format version of the file it came from
    int32_t legacy_applied;     // 1 once the legacy upgrade has run on it
    KeshUndoStack *undo[4];     // undo[0]: sprite sheet states; owned
    uint8_t change_mask[CART_CHANGE_MASK_SIZE];  // cart byte i: bit i & 7 of byte i >> 3
    int32_t meta_count;
    KeshStream **meta;          // meta_count memory buffers: header line, NUL, body; owned
};

// A new record: empty code, blank sheet and map, sfx 0 at speed 1 and the
// others at 16, every music channel off (0x41-0x44), four empty undo stacks,
// every change-mask bit set, no label, version 0, no meta sections. Null
// when memory runs out.
VoletaCart *kesh_create_voleta_cart();
// Frees the record and all it owns (sheet, map, label, code, meta sections,
// undo stacks). Only for a record the mixer cannot be reading: one that may
// have played goes through kesh_destroy_voleta_cart (console/state.h). Null
// is ignored.
void kesh_free_voleta_cart(VoletaCart *cart);
