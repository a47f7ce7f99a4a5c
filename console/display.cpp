// Displays, the draw target, the sprite source and the high-memory video
// banks.
#include "console/display.h"

#include <algorithm>

#include "console/block.h"
#include "console/map.h"
#include "console/mem.h"
#include "console/registers.h"
#include "console/run.h"

namespace {

constexpr int BANK_BYTES = 0x2000;

uint8_t *bank_bytes(int k)
{
    return pstate.ram + ADDR_HIGH + BANK_BYTES * k;
}

// The mode is stored before update_mem_section_formats runs, so the formats are rebuilt from the
// new mode; every switch then costs 1024 CPU.
void set_bank_mode(int k, int mode)
{
    pstate.vbank_mode[k] = mode;
    update_mem_section_formats();
    spend_cpu(1024);
}

}  // namespace

void update_gfx_clipping()
{
    // The sheet's clip is reset first, so a clip left from a time the sheet was the target does
    // not outlast that, while a sheet that is still the target gets the clip again on the next
    // line.
    kesh_reset_clip(pstate.ram_cart->sprite_sheet);
    const int32_t *c = pstate.clip_rect;
    kesh_set_clip(pstate.draw_target, c[0], c[1], c[2], c[3]);
}

void set_draw_display(int n)
{
    // A selection that made the sheet both target and source ends here.
    voleta_sync_stale_map();
    // cur_display is set before either lookup because value 0x60 resolves to
    // displays[cur_display]; n = 5 gives 3, n = -1 gives 0.
    pstate.cur_display = std::clamp(n, 0, 3);
    VoletaCart *cart = pstate.ram_cart;
    KeshBitmap *sheet = cart->sprite_sheet;
    cart->sprite_source = select_video_memory(pstate.ram[REG_SPRITE_SOURCE], sheet);
    pstate.draw_target =
        select_video_memory(pstate.ram[REG_DRAW_TARGET], pstate.displays[pstate.cur_display]);
    bool shared = pstate.draw_target == sheet && cart->sprite_source == sheet;
    pstate.shared_sheet = shared ? sheet : nullptr;
    update_gfx_clipping();
}

int set_high_vidmem_mode(int k, int mode)
{
    if (k < 0 || k > 3)
        return 0;
    int map_page = pstate.ram[REG_MAP_PAGE];
    // The map starts at map_page * 256, and bank k is forced raw when its last byte is at or past
    // that start: map page 0xA0 leaves bank 0 (last 0x9FFF) free and forces banks 1-3.
    bool holds_map = map_page >= 0x80 && 0x9FFF + BANK_BYTES * k >= map_page * 256;
    if (holds_map || mode == 0) {
        // Leaving bitmap form packs the pixels back into RAM first, so the bytes hold what was
        // drawn.
        if (pstate.vbank_mode[k]) {
            voleta_pack_pixels(bank_bytes(k), pstate.vbank_bitmap[k]->pixels, BANK_BYTES);
            set_bank_mode(k, 0);
        }
        return 0;
    }
    if (pstate.vbank_mode[k] != mode) {
        // Pixels are unpacked only when coming from raw bytes; a change between two bitmap modes
        // keeps the bitmap as it is.
        if (!pstate.vbank_mode[k])
            voleta_unpack_pixels(pstate.vbank_bitmap[k]->pixels, bank_bytes(k), BANK_BYTES);
        set_bank_mode(k, mode);
    }
    return mode;
}

KeshBitmap *select_video_memory(int value, KeshBitmap *fallback)
{
    switch (value) {
    case 0x00: return pstate.ram_cart->sprite_sheet;
    case 0x60: return pstate.displays[pstate.cur_display];
    case 0x80:
    case 0xA0:
    case 0xC0:
    case 0xE0: {
        // 0x80 gives bank 0, 0xA0 bank 1, 0xE0 bank 3.
        int k = (value - 0x80) / 0x20;
        // Asking for mode 1 may convert the bank and charge CPU; a bank forced raw yields 0 and so
        // the fallback.
        return set_high_vidmem_mode(k, 1) ? pstate.vbank_bitmap[k] : fallback;
    }
    default: return fallback;
    }
}
