// The 32-bit transparent copy loop and the colour blend under it.
#include "framework/blit.h"

uint32_t kesh_blend32(uint32_t a, uint32_t b, int alpha)
{
    if (alpha <= 0)
        return a & 0xFFFFFF;
    if (alpha >= 255)
        return b & 0xFFFFFF;
    uint32_t keep = (uint32_t)(255 - alpha), take = (uint32_t)alpha;
    uint32_t r = (((a >> 16) & 255) * keep + ((b >> 16) & 255) * take) / 255;
    uint32_t g = (((a >> 8) & 255) * keep + ((b >> 8) & 255) * take) / 255;
    uint32_t bl = ((a & 255) * keep + (b & 255) * take) / 255;
    return r << 16 | g << 8 | bl;
}

// The target keeps its own alpha byte; alpha 0 leaves its colour, 255
// replaces it.
void kesh_draw_sprite32(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                        int h)
{
    for (int i = 0; i < h; i++) {
        const uint32_t *s = (const uint32_t *)src->rows[sy + i] + sx;
        uint32_t *d = (uint32_t *)dst->rows[dy + i] + dx;
        for (int k = 0; k < w; k++)
            d[k] = (d[k] & 0xFF000000u) | kesh_blend32(d[k], s[k], (int)(s[k] >> 24));
    }
}
