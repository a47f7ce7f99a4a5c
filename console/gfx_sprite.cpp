// Sprites, stretched sprites, map cells and textured lines.
#include "console/gfx_sprite.h"

#include <algorithm>
#include <cstdlib>

#include "console/gfx_line.h"
#include "console/gfx_pixel.h"
#include "console/map.h"
#include "console/mem.h"
#include "console/registers.h"
#include "framework/blit.h"

namespace {

bool drawable(const KeshBitmap *src, const KeshBitmap *dst)
{
    return src && dst && src->bits == 8 && dst->bits == 8;
}

// A sprite pixel of colour c (0-15) at target (x, y) in sprite-pattern
// mode: the secondary palette's entry, by the pixel's pattern bit.
inline void write_patterned_sprite(const VoletaInk &ink, uint8_t *d, int x, int y, int c)
{
    int b = voleta_pattern_bit(ink.pattern, x, y);
    if (!(b && (ink.pattern & PATTERN_TRANSPARENT)))
        voleta_write(ink, d, pstate.second_pal[c] >> 4 * b);
}

// One row of sprite pixels: colour(j) is pixel j's colour, or -1 when it
// is transparent.
template <class Colour>
void sprite_row(const VoletaInk &ink, uint8_t *d, int x, int y, int w, Colour colour)
{
    if (!(ink.pattern & PATTERN_SPRITES)) {
        for (int j = 0; j < w; j++) {
            int c = colour(j);
            d[j] = c >= 0 ? (uint8_t)((c & ink.rw) | (d[j] & ink.keep)) : d[j];
        }
        return;
    }
    for (int j = 0; j < w; j++) {
        int c = colour(j);
        if (c >= 0)
            write_patterned_sprite(ink, d + j, x + j, y, c);
    }
}

// A sprite pixel as it is: any of bits 4-7 makes it transparent.
inline int plain_colour(int p)
{
    return p < 16 ? p : -1;
}

// The rectangle, clipped by kesh_clip, as sprite pixels: colour(p) for
// each source pixel p.
template <class Colour>
void draw_clipped_rect(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                       int h, Colour colour)
{
    if (!drawable(src, dst))
        return;
    kesh_clip(src, dst, &sx, &sy, &dx, &dy, &w, &h);
    if (w < 1 || h < 1)
        return;
    voleta_note_drawn(dst);
    const VoletaInk ink = voleta_ink();
    for (int i = 0; i < h; i++) {
        const uint8_t *s = src->rows[sy + i] + sx;
        sprite_row(ink, dst->rows[dy + i] + dx, dx, dy + i, w, [s, colour](int j) { return colour(s[j]); });
    }
}

}  // namespace

void voleta_blit(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w, int h,
                 int flip_x, int flip_y, const int32_t palette[16])
{
    if (!drawable(src, dst))
        return;
    // The rectangle is first cut to the source: that part is what the flips
    // mirror. The target's clip then only cuts what is drawn.
    int64_t x = dx, y = dy, x0 = sx, y0 = sy, cols = w, rows = h;
    if (x0 < 0) {
        cols += x0;
        x -= x0;
        x0 = 0;
    }
    if (y0 < 0) {
        rows += y0;
        y -= y0;
        y0 = 0;
    }
    cols = std::min<int64_t>(cols, src->width - x0);
    rows = std::min<int64_t>(rows, src->height - y0);
    int64_t j0 = std::max<int64_t>(0, dst->clip_x0 - x), j1 = std::min<int64_t>(cols, dst->clip_x1 - x);
    int64_t i0 = std::max<int64_t>(0, dst->clip_y0 - y), i1 = std::min<int64_t>(rows, dst->clip_y1 - y);
    if (j0 >= j1 || i0 >= i1)
        return;
    voleta_note_drawn(dst);
    uint8_t lut[16];
    for (int i = 0; i < 16; i++)
        lut[i] = (uint8_t)palette[i];
    for (int64_t i = i0; i < i1; i++) {
        const uint8_t *s = src->rows[y0 + (flip_y ? rows - 1 - i : i)] + x0;
        uint8_t *d = dst->rows[y + i] + x;
        if (flip_x) {
            for (int64_t j = j0; j < j1; j++)
                d[j] = lut[s[cols - 1 - j] & 15];
        } else {
            for (int64_t j = j0; j < j1; j++)
                d[j] = lut[s[j] & 15];
        }
    }
}

void voleta_draw_sprite(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                        int h)
{
    draw_clipped_rect(src, dst, sx, sy, dx, dy, w, h, plain_colour);
}

void voleta_stretch_blit(KeshBitmap *src, KeshBitmap *dst, int dx, int dy, int dw, int dh)
{
    if (!drawable(src, dst) || dw <= 0 || dh <= 0)
        return;
    if (dw == src->width && dh == src->height) {
        voleta_draw_sprite(src, dst, 0, 0, dx, dy, dw, dh);
        return;
    }
    const int64_t xstep = (int64_t)src->width * 65536 / dw, ystep = (int64_t)src->height * 65536 / dh;
    int64_t sx = xstep / 2, sy = ystep / 2;
    int64_t x = dx, y = dy, w = dw, h = dh;
    // Rows and columns left of or above the clip are dropped, and the
    // samples move on with them; nothing is left when they were all.
    if (y < dst->clip_y0) {
        h -= dst->clip_y0 - y;
        if (h <= 0)
            return;
        sy += (dst->clip_y0 - y) * ystep;
        y = dst->clip_y0;
    }
    if (x < dst->clip_x0) {
        w -= dst->clip_x0 - x;
        if (w <= 0)
            return;
        sx += (dst->clip_x0 - x) * xstep;
        x = dst->clip_x0;
    }
    w = std::min<int64_t>(w, dst->clip_x1 - x);
    h = std::min<int64_t>(h, dst->clip_y1 - y);
    if (w <= 0 || h <= 0)
        return;
    voleta_note_drawn(dst);
    const VoletaInk ink = voleta_ink();
    for (int i = 0; i < h; i++, sy += ystep) {
        const uint8_t *s = src->rows[sy >> 16];
        sprite_row(ink, dst->rows[y + i] + x, (int)x, (int)(y + i), (int)w,
                   [s, sx, xstep](int j) { return plain_colour(s[(sx + j * xstep) >> 16]); });
    }
}

void voleta_draw_sprite_pal(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy,
                            int w, int h, const int32_t palette[16])
{
    int8_t lut[16];
    for (int i = 0; i < 16; i++)
        lut[i] = (int8_t)(palette[i] & 0xF0 ? -1 : palette[i] & 15);
    draw_clipped_rect(src, dst, sx, sy, dx, dy, w, h, [&lut](int p) { return (int)lut[p & 15]; });
}

int draw_tline(KeshBitmap *t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mx,
               int32_t my, int32_t mdx, int32_t mdy, int layers, int precision)
{
    int ax = x0 >> 16, ay = y0 >> 16, bx = x1 >> 16, by = y1 >> 16;
    // Map positions wrap at 32 bits, as the cart's numbers do.
    uint32_t ux = (uint32_t)mx, uy = (uint32_t)my, udx = (uint32_t)mdx, udy = (uint32_t)mdy;
    if (ay > by) {
        // Drawn from the other end, the texture from its far end backwards.
        uint32_t n = (uint32_t)std::max(std::abs(bx - ax), ay - by);
        ux += udx * n;
        uy += udy * n;
        udx = 0u - udx;
        udy = 0u - udy;
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    VoletaLineSteps s = voleta_line_steps(t, ax, ay, bx, by);
    if (s.count <= 0)
        return s.count;
    ux += udx * (uint32_t)s.first;
    uy += udy * (uint32_t)s.first;

    VoletaCart *cart = pstate.ram_cart;
    auto peek = [cart](int a) { return voleta_peek(&pstate, cart, a); };
    const int draws_cell_0 = peek(REG_FEATURES) & FEATURE_MAP_CELL_0;
    const int wx = (peek(REG_TLINE_MASK_X) - 1) & 255, wy = (peek(REG_TLINE_MASK_Y) - 1) & 255;
    const int ox = peek(REG_TLINE_OFFSET_X), oy = peek(REG_TLINE_OFFSET_Y);
    // A position m has pixel (m >> p) & 7 of cell m >> (p + 3). Shifted in
    // 64 bits and capped at 63 (a larger shift would be undefined, and gives
    // every position the same cell and pixel anyway).
    const int shift = std::min(precision < 0 ? 13 : precision, 63);
    const KeshBitmap *src = cart->sprite_source;
    const VoletaInk ink = voleta_ink();
    const bool sprite_mode = ink.pattern & PATTERN_SPRITES;
    // Each sprite colour through the draw palette as the bits it writes and
    // the bits of the old pixel it keeps: a transparent one (bit 4) writes
    // none and keeps the whole byte.
    uint8_t put[16], kept[16];
    for (int c = 0; c < 16; c++) {
        bool transparent = pstate.draw_pal[c] & 0x10;
        put[c] = transparent ? 0 : (uint8_t)(pstate.draw_pal[c] & ink.rw);
        kept[c] = transparent ? 0xFF : ink.keep;
    }
    // The source is read within its bounds, whatever its clip: a source of
    // 128x128 or more holds every sprite. Rows lie back to back.
    const bool holds_sprites = src && src->width >= 128 && src->height >= 128;
    const uint8_t *const texels = src ? src->pixels : nullptr;
    const int src_w = src ? src->width : 0, src_h = src ? src->height : 0;
    uint8_t *const pixels = t->pixels;
    const int width = t->width;

    // The map does not change while the line is drawn: a cell read stays
    // good for the steps that stay in it.
    auto steps = [&](auto shifted) {
        int32_t x = s.x, y = s.y;
        auto u = shifted(ux), v = shifted(uy);
        auto last_u = ~(u >> 3), last_v = v >> 3;
        int cell_x = 0, cell_y = 0;
        const uint8_t *cell = nullptr;  // the cell's sprite, when the source holds it
        bool drawn = false;
        for (int i = 0; i < s.count; i++, x += s.xstep, y += s.ystep, ux += udx, uy += udy) {
            u = shifted(ux);
            v = shifted(uy);
            if (u >> 3 != last_u || v >> 3 != last_v) {
                last_u = u >> 3;
                last_v = v >> 3;
                int n = map_getpixel(ox + (int)(last_u & wx), oy + (int)(last_v & wy));
                drawn = (n != 0 || draws_cell_0) && (!layers || (layers & cart->sprite_flags[n]));
                cell_x = n % 16 * 8;
                cell_y = n / 16 * 8;
                cell = holds_sprites ? texels + cell_y * src_w + cell_x : nullptr;
            }
            if (!drawn)
                continue;
            int tx = (int)(u & 7), ty = (int)(v & 7), c = 0;
            if (cell)
                c = cell[ty * src_w + tx] & 15;
            else if (cell_x + tx < src_w && cell_y + ty < src_h)
                c = texels[(cell_y + ty) * src_w + cell_x + tx] & 15;
            int px = x >> 16, py = y >> 16;
            uint8_t *d = pixels + py * width + px;
            if (!sprite_mode)
                *d = (uint8_t)(put[c] | (*d & kept[c]));
            else if (!(pstate.draw_pal[c] & 0x10))
                write_patterned_sprite(ink, d, px, py, c);
        }
    };
    // The usual precision gets shifts by a constant.
    if (shift == 13)
        steps([](uint32_t m) { return (int32_t)m >> 13; });
    else
        steps([shift](uint32_t m) { return (int64_t)(int32_t)m >> shift; });
    voleta_note_drawn(t);
    return s.count;
}
