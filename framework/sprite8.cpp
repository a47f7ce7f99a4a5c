// The 8-bit transparent copy loop: index 0 leaves the target as it was.
#include "framework/blit.h"

void kesh_draw_sprite8(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                       int h)
{
    for (int i = 0; i < h; i++) {
        const uint8_t *s = src->rows[sy + i] + sx;
        uint8_t *d = dst->rows[dy + i] + dx;
        for (int k = 0; k < w; k++)
            if (s[k])
                d[k] = s[k];
    }
}
