// Sprites, stretched sprites, map cells and textured lines.
#include "console/gfx_sprite.h"

#include <algorithm>
#include <cstdlib>

#include "console/gfx_line.h"
#include "console/gfx_pixel.h"
#include "console/map.h"
#include "console/mem.h"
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

// One row of sprite pixels; lut maps a source pixel to its colour, or to
// -1 when it is transparent.
template <class Sample>
void sprite_row(const VoletaInk &ink, uint8_t *d, int x, int y, int w, const int8_t lut[256],
                Sample sample)
{
    if (!(ink.pattern & PATTERN_SPRITES)) {
        for (int j = 0; j < w; j++) {
            int c = lut[sample(j)];
            if (c >= 0)
                d[j] = (uint8_t)((c & ink.rw) | (d[j] & ink.keep));
        }
        return;
    }
    for (int j = 0; j < w; j++) {
        int c = lut[sample(j)];
        if (c >= 0)
            write_patterned_sprite(ink, d + j, x + j, y, c);
    }
}

// The plain sprite's table: pixels 0-15 are their colour, the rest skipped.
struct PlainLut {
    int8_t v[256];
    PlainLut()
    {
        for (int i = 0; i < 256; i++)
            v[i] = (int8_t)(i < 16 ? i : -1);
    }
};

const PlainLut plain_lut;

// The rectangle, clipped by kesh_clip, as sprite pixels through lut.
void draw_clipped_rect(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                       int h, const int8_t lut[256])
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
        sprite_row(ink, dst->rows[dy + i] + dx, dx, dy + i, w, lut, [s](int j) { return s[j]; });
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
    draw_clipped_rect(src, dst, sx, sy, dx, dy, w, h, plain_lut.v);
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
        sprite_row(ink, dst->rows[y + i] + x, (int)x, (int)(y + i), (int)w, plain_lut.v,
                   [s, sx, xstep](int j) { return s[(sx + j * xstep) >> 16]; });
    }
}

void voleta_draw_sprite_pal(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy,
                            int w, int h, const int32_t palette[16])
{
    int8_t lut[256];
    for (int i = 0; i < 256; i++) {
        int c = palette[i & 15];
        lut[i] = (int8_t)(c & 0xF0 ? -1 : c & 15);
    }
    draw_clipped_rect(src, dst, sx, sy, dx, dy, w, h, lut);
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
    const int draws_cell_0 = peek(0x5F36) & 8;
    const int wx = (peek(0x5F38) - 1) & 255, wy = (peek(0x5F39) - 1) & 255;
    const int ox = peek(0x5F3A), oy = peek(0x5F3B);
    const int p = precision < 0 ? 13 : precision;
    // Shifts of 64-bit positions, capped where a larger one would be
    // undefined; every position then has the same cell and pixel.
    const int cell_shift = (int)std::min<int64_t>((int64_t)p + 3, 63), pixel_shift = std::min(p, 63);
    const KeshBitmap *src = cart->sprite_source;
    const VoletaInk ink = voleta_ink();
    const bool sprite_mode = ink.pattern & PATTERN_SPRITES;

    int32_t x = s.x, y = s.y;
    for (int i = 0; i < s.count; i++, x += s.xstep, y += s.ystep, ux += udx, uy += udy) {
        int64_t u = (int32_t)ux, v = (int32_t)uy;
        int cell = map_getpixel(ox + (int)(u >> cell_shift & wx), oy + (int)(v >> cell_shift & wy));
        if ((cell == 0 && !draws_cell_0) || (layers && !(layers & cart->sprite_flags[cell])))
            continue;
        // The source is read within its bounds, whatever its clip.
        int sx = cell % 16 * 8 + (int)(u >> pixel_shift & 7), sy = cell / 16 * 8 + (int)(v >> pixel_shift & 7);
        int c = src && sx < src->width && sy < src->height ? src->rows[sy][sx] & 15 : 0;
        int colour = pstate.draw_pal[c];
        if (colour & 0x10)
            continue;
        int px = x >> 16, py = y >> 16;
        if (sprite_mode)
            write_patterned_sprite(ink, t->rows[py] + px, px, py, c);
        else
            voleta_write(ink, t->rows[py] + px, colour);
    }
    voleta_note_drawn(t);
    return s.count;
}
