// Screen composition.
#include "console/compose.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/mem.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/gfx.h"

namespace {

// The screen palette (P) and the secondary palette (S) as output bytes.
struct Tables {
    // Each entry is indexed by a pixel's low nibble.
    uint8_t p[16], s[16];
};

Tables palette_tables()
{
    Tables t;
    for (int i = 0; i < 16; i++) {
        // Masking with 0x8F keeps bits 0-3 and bit 7 of each palette byte.
        t.p[i] = (uint8_t)(pstate.screen_pal[i] & 0x8F);
        t.s[i] = (uint8_t)(pstate.second_pal[i] & 0x8F);
    }
    return t;
}

// Bit (y AND 7) of the selection byte 0x5F70 + g.
bool selected(int g, int y)
{
    // g is the 8-row band (y >> 3), so each of the 16 bands has its own byte, and each bit of it
    // selects one row in the band.
    return pstate.ram[REG_ROW_SELECT + g] >> (y & 7) & 1;
}

void map_row(const uint8_t *src, uint8_t *dst, int n, const uint8_t *table)
{
    for (int x = 0; x < n; x++)
        dst[x] = table[src[x] & 15];
}

KeshBitmap *source_of(int index)
{
    if (!voleta_cart_runs())
        return pstate.displays[0];
    if (pstate.ram[REG_DRAW_TARGET] == 0 && pstate.ram_cart)
        return pstate.ram_cart->sprite_sheet;
    // The clamp turns an out-of-range index into display 0 or display 3.
    return pstate.displays[std::clamp(index, 0, 3)];
}

}  // namespace

void voleta_compose_display(int index, KeshBitmap *dst)
{
    KeshBitmap *src = source_of(index);
    // Both bitmaps must be at least 128x128, and only their top-left 128x128 is read or written.
    if (!src || !dst || src->width < 128 || src->height < 128 || dst->width < 128 ||
        dst->height < 128)
        return;
    Tables t = palette_tables();
    int m = pstate.ram[REG_SCREEN_PAL_MODE];
    bool extended = true;
    // Mode 16 picks a table per row: selected rows use the secondary palette.
    if (m == 16) {
        for (int y = 0; y < 128; y++)
            map_row(src->rows[y], dst->rows[y], 128, selected(y >> 3, y) ? t.s : t.p);
    } else if (m == 32 && pstate.screen_mode == 1 && pstate.machine_mode == MACHINE_RUNNING) {
        // The right half picks the table of the left half's pixels; screen
        // mode 1 then stretches the left half over the right.
        for (int y = 0; y < 128; y++) {
            const uint8_t *s = src->rows[y];
            uint8_t *d = dst->rows[y];
            // Only x 0..63 are written. Mode 1 later doubles each of them across the row, so the
            // source's right half only chooses tables.
            for (int x = 0; x < 64; x++)
                d[x] = (s[x + 64] ? t.s : t.p)[s[x] & 15];
        }
    } else if (m >= 48 && m <= 63) {
        // Only pixels of colour m - 48 take a secondary entry chosen by band. For example, with m
        // 56 in band 3, a selected row gives s[4] and an unselected one gives s[3].
        int colour = m - 48;
        for (int y = 0; y < 128; y++) {
            int g = y >> 3;
            uint8_t swapped = t.s[selected(g, y) ? (g + 1) & 15 : g];
            const uint8_t *s = src->rows[y];
            uint8_t *d = dst->rows[y];
            for (int x = 0; x < 128; x++)
                d[x] = (s[x] & 15) == colour ? swapped : t.p[s[x] & 15];
        }
    } else {
        for (int y = 0; y < 128; y++)
            map_row(src->rows[y], dst->rows[y], 128, t.p);
        extended = false;
    }
    // The glitch marks the first use of the extended palette.
    if (extended)
        activate_extpal_glitch();
    if (voleta_cart_runs())
        apply_draw_mode(dst, pstate.screen_mode);
}

void blit_voleta_back_page_to_voleta_screen(int index)
{
    voleta_compose_display(index, pstate.composed_screen);
}

KeshBitmap *voleta_compose_screen()
{
    blit_voleta_back_page_to_voleta_screen(0);
    return pstate.composed_screen;
}

void apply_draw_mode(KeshBitmap *b, int mode)
{
    if (!b || b->bits != 8)
        return;
    int w = b->width, h = b->height;
    // Bit 0x40 is dropped. hm also drops bit 1, so modes 1 and 3 share the horizontal stretch, 5
    // and 7 the mirror, and 129 and 131 the flip.
    int m = mode & ~0x40, hm = m & ~0x02;
    if (hm == 1) {
        // Runs right to left so that x/2 is read before it is overwritten; for example, x 127
        // takes x 63.
        for (int y = 0; y < h; y++)
            for (int x = w - 1; x >= 0; x--)
                b->rows[y][x] = b->rows[y][x / 2];
    }
    if (m == 2 || m == 3) {
        // Runs bottom-up for the same reason: row y/2 is not yet overwritten.
        for (int y = h - 1; y >= 0; y--)
            std::memmove(b->rows[y], b->rows[y / 2], w);
    }
    if (hm == 5) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w / 2; x++)
                b->rows[y][w - 1 - x] = b->rows[y][x];
    }
    if (m == 6 || m == 7) {
        for (int y = 0; y < h / 2; y++)
            std::memcpy(b->rows[h - 1 - y], b->rows[y], w);
    }
    // Rows swap in pairs; mode 134 adds the horizontal reverse below, making a half turn.
    if (m == 130 || m == 131 || m == 134) {
        for (int y = 0; y < h / 2; y++)
            std::swap_ranges(b->rows[y], b->rows[y] + w, b->rows[h - 1 - y]);
    }
    if (hm == 129 || m == 134) {
        for (int y = 0; y < h; y++)
            std::reverse(b->rows[y], b->rows[y] + w);
    }
    if ((m == 133 || m == 135) && w == h) {
        // A turn needs the old picture whole.
        std::vector<uint8_t> old(b->pixels, b->pixels + (size_t)w * h);
        int n = w - 1;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                b->rows[y][x] = m == 133 ? old[(size_t)(n - x) * w + y] : old[(size_t)x * w + n - y];
    }
}
