// The mirrored transparent copy loops: source column sx + k goes to target
// column dx + w - 1 - k.
#include "framework/blit.h"

void kesh_draw_sprite8_h(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                         int h)
{
    for (int i = 0; i < h; i++) {
        const uint8_t *s = src->rows[sy + i] + sx;
        // d points at the last target column of the span, and d[-k] walks left while s[k] walks
        // right: with dx 10 and w 4, source column sx lands on 13 and sx + 3 lands on 10.
        uint8_t *d = dst->rows[dy + i] + dx + w - 1;
        for (int k = 0; k < w; k++)
            if (s[k])
                d[-k] = s[k];
    }
}

void kesh_draw_sprite32_h(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                          int h)
{
    for (int i = 0; i < h; i++) {
        const uint32_t *s = (const uint32_t *)src->rows[sy + i] + sx;
        uint32_t *d = (uint32_t *)dst->rows[dy + i] + dx + w - 1;
        for (int k = 0; k < w; k++)
            d[-k] = (d[-k] & 0xFF000000u) | kesh_blend32(d[-k], s[k], (int)(s[k] >> 24));
    }
}
