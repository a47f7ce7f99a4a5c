// Displays on the back page, and colour conversion.
#include "console/gfx_display.h"

#include <algorithm>
#include <cstdint>

#include "console/state.h"
#include "framework/blit.h"
#include "framework/platform/video.h"

namespace {

bool same_size(const KeshBitmap *a, const KeshBitmap *b)
{
    // A null bitmap on either side counts as a mismatch, so the conversions then write nothing.
    return a && b && a->width == b->width && a->height == b->height;
}

// The first of the candidate colours nearest to (r, g, b) by the sum of
// squared differences; returns its position in the list.
int nearest(const uint8_t (*colours)[3], int count, int r, int g, int b)
{
    // Starting at INT32_MAX makes the first candidate always taken, and the strict test below
    // keeps the earliest of equal distances; count 0 returns 0.
    int best = 0, best_d = INT32_MAX;
    for (int k = 0; k < count; k++) {
        int dr = r - colours[k][0], dg = g - colours[k][1], db = b - colours[k][2];
        int d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
            best = k;
            best_d = d;
        }
    }
    return best;
}

}  // namespace

int get_number_of_displays()
{
    if (pstate.tv_frame || !kesh_back_page)
        return 1;
    // A 256x128 page gives 2 x 1 = 2; 512x512 gives 16, clamped to 4; a page narrower than 128
    // gives 0, clamped to 1.
    return std::clamp((kesh_back_page->width / 128) * (kesh_back_page->height / 128), 1, 4);
}

void voleta_convert_bitmap_to_screen_pal(KeshBitmap *src, KeshBitmap *dst,
                                         const KeshPalette *palette)
{
    if (!same_size(src, dst))
        return;
    if (src->bits == dst->bits) {
        kesh_blit(src, dst, 0, 0, 0, 0, src->width, src->height);
        return;
    }
    if (src->bits != 32 || dst->bits != 8)
        return;
    uint8_t colours[16][3];
    // colours[k] is the framework colour that console colour k shows through the screen palette;
    // the & 255 keeps the index inside the 256 entries.
    for (int k = 0; k < 16; k++)
        std::copy_n(palette->rgb[pstate.screen_pal[k] & 255], 3, colours[k]);
    for (int y = 0; y < src->height; y++) {
        const uint32_t *s = (const uint32_t *)src->rows[y];
        // The value written is the console colour k, not its screen-palette entry; the top byte of
        // each source pixel is never read.
        for (int x = 0; x < src->width; x++)
            dst->rows[y][x] = (uint8_t)nearest(colours, 16, s[x] >> 16 & 255, s[x] >> 8 & 255, s[x] & 255);
    }
}

void voleta_convert_bitmap(KeshBitmap *src, KeshBitmap *dst, const KeshPalette *palette)
{
    if (!same_size(src, dst))
        return;
    if (src->bits == dst->bits) {
        kesh_blit(src, dst, 0, 0, 0, 0, src->width, src->height);
        return;
    }
    if (src->bits == 8 && dst->bits == 32) {
        for (int y = 0; y < src->height; y++) {
            uint32_t *d = (uint32_t *)dst->rows[y];
            for (int x = 0; x < src->width; x++) {
                int v = src->rows[y][x];
                const uint8_t *c = palette->rgb[v];
                // Index 0 gets alpha 0 and every other index alpha 0xFF; the colour bytes are
                // filled either way.
                d[x] = (v ? 0xFF000000u : 0u) | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
            }
        }
        return;
    }
    if (src->bits != 32 || dst->bits != 8)
        return;
    uint8_t colours[32][3];
    for (int k = 0; k < 16; k++) {
        // List positions 16-31 stand for colours 128-143: position 20 is later written as 128 + 20
        // - 16 = 132.
        std::copy_n(palette->rgb[k], 3, colours[k]);
        std::copy_n(palette->rgb[128 + k], 3, colours[16 + k]);
    }
    // Searched results are kept in a small table by a hash of the masked
    // value (1 marks an empty slot: masked values never have it), since
    // pictures of console colours repeat few values.
    constexpr int SLOTS = 256;
    uint32_t seen[SLOTS];
    uint8_t found[SLOTS];
    std::fill_n(seen, SLOTS, 1u);
    uint32_t last_masked = 0;
    uint8_t last = 0;
    for (int y = 0; y < src->height; y++) {
        const uint32_t *s = (const uint32_t *)src->rows[y];
        for (int x = 0; x < src->width; x++) {
            // Dropping the low two bits of each byte lets near colours share one search; the
            // masked top byte still reaches the cache key, though never the distance.
            uint32_t m = s[x] & 0xFCFCFCFCu;
            if (m != last_masked) {
                // A multiplicative hash keeps the top 8 bits as a slot 0-255; a colliding value
                // overwrites the slot, and only an exact match in seen is reused.
                int slot = (int)(((m ^ m >> 13) * 2654435761u) >> 24);
                if (seen[slot] != m) {
                    int k = nearest(colours, 32, m >> 16 & 255, m >> 8 & 255, m & 255);
                    found[slot] = (uint8_t)(k < 16 ? k : 128 + k - 16);
                    seen[slot] = m;
                }
                last = found[slot];
                last_masked = m;
            }
            dst->rows[y][x] = last;
        }
    }
}
