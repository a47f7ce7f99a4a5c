// The TV frame and the extended-palette glitch.
#include "player/tv_frame.h"

#include <cstring>

#include "cart/state.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "framework/pod.h"

KeshBitmap *draw_tv_frame_bmp;

namespace {

// A palette entry's channels and their sum, read once per frame.
struct Colour {
    int32_t r, g, b, sum;
};

// The weighted average colour of one half of two rows into entry e: pixel k
// from the outer edge weighs 80 - k, and brighter pixels count more. The
// sums stay under 2^25.
void edge_colour(const Colour *colours, const uint8_t *row0, const uint8_t *row1, bool right,
                 uint8_t *e)
{
    int32_t r = 0, g = 0, b = 0, total = 0;
    for (int k = 0; k < 64; k++) {
        int x = right ? 127 - k : k;
        const Colour &c0 = colours[row0[x]], &c1 = colours[row1[x]];
        int32_t f0 = c0.sum + 80 - k, f1 = c1.sum + 80 - k;
        r += c0.r * f0 + c1.r * f1;
        g += c0.g * f0 + c1.g * f1;
        b += c0.b * f0 + c1.b * f1;
        total += f0 + f1;
    }
    e[0] = (uint8_t)(r / total);
    e[1] = (uint8_t)(g / total);
    e[2] = (uint8_t)(b / total);
}

// 128 smoothing passes over each side's 64 entries in place, the ends
// repeated: e[j] := (e[j - 1] + 6 e[j] + e[j + 1]) >> 3. The two sides and
// three channels are independent, so one pass runs all six side by side.
void smooth(uint8_t (*left)[3], uint8_t (*right)[3])
{
    int e[2][64][3];
    for (int j = 0; j < 64; j++)
        for (int i = 0; i < 3; i++) {
            e[0][j][i] = left[j][i];
            e[1][j][i] = right[j][i];
        }
    for (int pass = 0; pass < 128; pass++) {
        int prev[2][3];
        for (int side = 0; side < 2; side++)
            for (int i = 0; i < 3; i++)
                prev[side][i] = e[side][0][i];
        for (int j = 0; j < 64; j++) {
            int n = j < 63 ? j + 1 : 63;
            for (int side = 0; side < 2; side++)
                for (int i = 0; i < 3; i++) {
                    int v = (prev[side][i] + 6 * e[side][j][i] + e[side][n][i]) >> 3;
                    e[side][j][i] = prev[side][i] = v;
                }
        }
    }
    for (int j = 0; j < 64; j++)
        for (int i = 0; i < 3; i++) {
            left[j][i] = (uint8_t)e[0][j][i];
            right[j][i] = (uint8_t)e[1][j][i];
        }
}

// The texture's column x, row j of 64, added to a fifth of each entry.
void blend_texture(const KeshBitmap *tex, int x, uint8_t (*e)[3])
{
    for (int j = 0; j < 64; j++) {
        uint32_t p = ((const uint32_t *)tex->rows[j * tex->height / 64])[x];
        e[j][0] = (uint8_t)((p >> 16 & 0xFF) + e[j][0] / 5);
        e[j][1] = (uint8_t)((p >> 8 & 0xFF) + e[j][1] / 5);
        e[j][2] = (uint8_t)((p & 0xFF) + e[j][2] / 5);
    }
}

void frame_colours(const KeshBitmap *image)
{
    if (!pcart.gui_pod)
        return;
    auto *pal = (KeshPalette *)cpod_get_item(pcart.gui_pod, 1, KESH_ITEM_PALETTE);
    if (!pal)
        return;
    pal->rgb[255][0] = 73;
    pal->rgb[255][1] = 51;
    pal->rgb[255][2] = 59;
    // The palette's channels, kept in step with each entry written, so that
    // a pixel of an edge entry reads it as the palette holds it then.
    Colour colours[256];
    auto take = [&](int i) {
        const uint8_t *c = pal->rgb[i];
        colours[i] = {c[0], c[1], c[2], c[0] + c[1] + c[2]};
    };
    for (int i = 0; i < 256; i++)
        take(i);
    for (int pair = 0; pair < 64; pair++) {
        const uint8_t *r0 = image->rows[2 * pair], *r1 = image->rows[2 * pair + 1];
        edge_colour(colours, r0, r1, false, pal->rgb[16 + pair]);
        take(16 + pair);
        edge_colour(colours, r0, r1, true, pal->rgb[144 + pair]);
        take(144 + pair);
    }
    // 256 passes alternate between the sides: 128 each.
    smooth(pal->rgb + 16, pal->rgb + 144);
    auto *tex = (KeshBitmap *)cpod_get_item(pcart.gui_pod, 249, KESH_ITEM_BITMAP);
    if (tex && tex->bits == 32 && tex->width >= 3 && tex->height >= 1) {
        blend_texture(tex, 1, pal->rgb + 16);
        blend_texture(tex, tex->width - 2, pal->rgb + 144);
    }
    kesh_set_palette(pal);
}

}  // namespace

void draw_tv_frame(KeshBitmap *page)
{
    if (!page || page->bits != 8 || page->width < 128 || page->height < 128)
        return;
    if (!draw_tv_frame_bmp)
        draw_tv_frame_bmp = kesh_create_bitmap(128, 128, 8);
    KeshBitmap *image = draw_tv_frame_bmp;
    if (!image)
        return;
    for (int y = 0; y < 128; y++)
        std::memcpy(image->rows[y], page->rows[y], 128);
    kesh_clear_bitmap(page);
    int ox = (page->width - 128) / 2, oy = (page->height - 128) / 2;
    for (int y = 0; y < 128; y++)
        std::memcpy(page->rows[oy + y] + ox, image->rows[y], 128);
    frame_colours(image);
    int w = page->width, h = page->height;
    for (int y = 0; y < h; y++) {
        int c = y * 64 / h;
        std::memset(page->rows[y], 16 + c, 3);
        std::memset(page->rows[y] + w - 3, 144 + c, 3);
    }
    page->rows[0][0] = page->rows[0][w - 1] = 255;
    page->rows[h - 1][0] = page->rows[h - 1][w - 1] = 255;
}

void draw_extpal_glitch(KeshBitmap *page)
{
    if (!page || page->bits != 8 || page->width < 128 || page->height < 128)
        return;
    // Wrap-around arithmetic, as the distortion was made with.
    uint32_t a = (uint32_t)kesh_get_time() / 4000 + 101;
    uint32_t step = a * 101101u, seed = a * 111514403u;
    for (int y = 0; y < 128; y += 2) {
        uint8_t *row = page->rows[y];
        uint8_t first = y == 0 ? row[0] : page->width > 128 ? row[128] : page->rows[y + 1][0];
        if (y % 4 == 0) {
            uint32_t s = seed;
            for (int x = 0; x < 128; x++, s += step) {
                int v = x < 127 ? row[x + 1] : first;
                if (x != 127 && (int32_t)s % 19 != 0 && (x & 6) == 0) {
                    v = (v + 128) & 255;
                    if ((v & 15) == 0)
                        v = 1;
                }
                row[x] = (uint8_t)v;
            }
        } else {
            std::memmove(row, row + 1, 127);
            row[127] = first;
        }
        step += a * 202u;
        seed += a * 222806u;
    }
}
