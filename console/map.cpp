// The map's placement and its cells.
#include "console/map.h"

#include "console/block.h"
#include "console/display.h"
#include "console/mem.h"
#include "console/registers.h"

// A map page of 0x80 or above lies in high memory up to 0x10000. A lower page outside
// 0x2000-0x3F00, once the shared half is renumbered, falls back to 0x2000 with 0x2000 bytes. For
// example, page 0x10 with width 128 gives base 0x3000 and size 0x1000, which is 32 rows.
void update_map_mapping()
{
    int page = pstate.ram[REG_MAP_PAGE], width = pstate.ram[REG_MAP_WIDTH];
    int base = page * 256, size;
    if (page >= 0x80) {
        size = 0x10000 - base;
    } else {
        if (base >= 0x1000 && base <= 0x1FFF)
            base += 0x2000;  // the shared half, numbered as if it followed row 31
        if (base >= 0x2000 && base <= 0x3F00) {
            size = 0x4000 - base;
        } else {
            base = 0x2000;
            size = 0x2000;
        }
    }
    // A width register of 0 means 256 columns, and the height is however many full rows fit in
    // size.
    pstate.map_w = width ? width : 256;
    pstate.map_addr = base;
    pstate.map_h = size / pstate.map_w;
    for (int k = 0; k < 4; k++)
        set_high_vidmem_mode(k, pstate.vbank_mode[k]);
    set_draw_display(pstate.cur_display);
}

int map_getpixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= pstate.map_w || y >= pstate.map_h)
        return pstate.ram[REG_FEATURES] & FEATURE_OUT_OF_RANGE
                   ? voleta_peek(&pstate, pstate.ram_cart, REG_MGET_DEFAULT)
                   : 0;
    int cell = pstate.map_addr + x + y * pstate.map_w;
    // High addresses are read straight from RAM; the others come from the cart's map bitmap,
    // indexed from 0x2000.
    if (pstate.map_addr & ADDR_HIGH)
        return pstate.ram[cell];
    // The shared half is repacked from the sheet first when it has been marked stale.
    voleta_sync_stale_map();
    return pstate.ram_cart->map->pixels[cell - 0x2000];
}

void map_putpixel(int x, int y, int v)
{
    if (x < 0 || y < 0 || x >= pstate.map_w || y >= pstate.map_h)
        return;
    int cell = pstate.map_addr + x + y * pstate.map_w;
    if (pstate.map_addr & ADDR_HIGH) {
        pstate.ram[cell] = (uint8_t)v;
        return;
    }
    voleta_sync_stale_map();
    int i = cell - 0x2000;
    pstate.ram_cart->map->pixels[i] = (uint8_t)v;
    // Bitmap bytes from 4096 are the shared half: console byte i, whose poke
    // also writes the sheet's two pixels.
    if (i >= 4096)
        voleta_poke(&pstate, pstate.ram_cart, i, v);
}

void sync_shared_gfx_to_map(VoletaCart *cart)
{
    // Map rows 32-63 are console bytes 0x1000-0x1FFF: pixels 0x2000-0x3FFF.
    voleta_pack_pixels(cart->map->pixels + 0x1000, cart->sprite_sheet->pixels + 0x2000, 0x1000);
}

void sync_shared_map_to_gfx(VoletaCart *cart)
{
    // The reverse direction: each of the 0x1000 shared map bytes becomes two sheet pixels from
    // 0x2000.
    voleta_unpack_pixels(cart->sprite_sheet->pixels + 0x2000, cart->map->pixels + 0x1000, 0x1000);
}

void voleta_sync_stale_map()
{
    if (pstate.shared_map_stale) {
        sync_shared_gfx_to_map(pstate.ram_cart);
        // Clearing the flag keeps later map reads from repacking until the sheet marks it stale
        // again.
        pstate.shared_map_stale = 0;
    }
}
