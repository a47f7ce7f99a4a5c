// Bitmaps, palettes and the drawing primitives on them.
#include "framework/gfx.h"

#include "framework/blit.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/video.h"

#include <algorithm>
#include <cstring>

KeshClipRect kesh_clipdat;

namespace {

// Pixel writers leave alone null bitmaps, the host screen record (no pixels)
// and depths other than 8 and 32.
bool drawable(const KeshBitmap *b)
{
    return b && b != &kesh_screen_actual && (b->bits == 8 || b->bits == 32);
}

// Columns x0..x1 of row y, already inside the clip and ordered.
void fill_span(KeshBitmap *b, int x0, int x1, int y, uint32_t colour)
{
    if (b->bits == 8) {
        std::memset(b->rows[y] + x0, (uint8_t)colour, (size_t)(x1 - x0 + 1));
    } else {
        uint32_t *p = (uint32_t *)b->rows[y];
        std::fill(p + x0, p + x1 + 1, colour);
    }
}

inline void plot(KeshBitmap *b, int x, int y, uint32_t colour)
{
    if (b->bits == 8)
        b->rows[y][x] = (uint8_t)colour;
    else
        ((uint32_t *)b->rows[y])[x] = colour;
}

// Orders a, b and bounds them by lo..hi - 1; false when nothing is left.
bool clip_range(int &a, int &b, int lo, int hi)
{
    if (a > b)
        std::swap(a, b);
    a = std::max(a, lo);
    b = (int)std::min<int64_t>(b, (int64_t)hi - 1);  // an emptied clip may end at INT_MIN
    return a <= b;
}

inline bool inside_clip(const KeshBitmap *b, int64_t x, int64_t y)
{
    return x >= b->clip_x0 && x < b->clip_x1 && y >= b->clip_y0 && y < b->clip_y1;
}

// The outcode of a point; 64-bit, for the points of the line clipping loop.
int code_of(const KeshBitmap *b, int64_t x, int64_t y)
{
    return (x < b->clip_x0 ? 1 : 0) | (y < b->clip_y0 ? 2 : 0) | (x >= b->clip_x1 ? 4 : 0) |
           (y >= b->clip_y1 ? 8 : 0);
}

}  // namespace

KeshBitmap *kesh_create_bitmap(int width, int height, int bits)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    uint64_t bytes = (uint64_t)width * (uint64_t)height * (uint64_t)(bits / 8);
    uint64_t record = sizeof(KeshBitmap) + (uint64_t)height * sizeof(uint8_t *);
    if (bytes > KESH_MAX_ALLOC || record > KESH_MAX_ALLOC)
        return nullptr;
    KeshBitmap *b = (KeshBitmap *)kesh_calloc((size_t)record);
    if (!b)
        return nullptr;
    b->pixels = (uint8_t *)kesh_calloc((size_t)bytes);
    if (!b->pixels) {
        kesh_free(b);
        return nullptr;
    }
    b->width = width;
    b->height = height;
    b->bits = bits;
    b->rows = (uint8_t **)(b + 1);
    size_t pitch = (size_t)width * (size_t)(bits / 8);
    for (int y = 0; y < height; y++)
        b->rows[y] = b->pixels + (size_t)y * pitch;
    kesh_reset_clip(b);
    kesh_items_created++;
    return b;
}

void kesh_destroy_bitmap(KeshBitmap *b)
{
    if (!b)
        return;
    kesh_free(b->pixels);
    kesh_free(b);
    kesh_items_created--;
}

void kesh_clear_bitmap(KeshBitmap *b)
{
    if (!b || b == &kesh_screen_actual)
        return;
    size_t pitch = (size_t)b->width * (size_t)(b->bits / 8);
    for (int y = 0; y < b->height; y++)
        std::memset(b->rows[y], 0, pitch);
}

KeshPalette *kesh_create_palette()
{
    KeshPalette *p = (KeshPalette *)kesh_calloc(sizeof(KeshPalette));
    if (p)
        kesh_items_created++;
    return p;
}

void kesh_destroy_palette(KeshPalette *p)
{
    if (!p)
        return;
    kesh_free(p);
    kesh_items_created--;
}

int kesh_set_clip(KeshBitmap *b, int x0, int y0, int x1, int y1)
{
    if (!b)
        return 0;
    b->clip_x0 = std::max(x0, 0);
    b->clip_y0 = std::max(y0, 0);
    b->clip_x1 = std::min(x1, b->width);
    b->clip_y1 = std::min(y1, b->height);
    return 0;
}

void kesh_reset_clip(KeshBitmap *b)
{
    if (b)
        kesh_set_clip(b, 0, 0, b->width, b->height);
}

void kesh_save_clip(KeshBitmap *b)
{
    if (b)
        kesh_clipdat = {b->clip_x0, b->clip_x1, b->clip_y0, b->clip_y1};
}

// The saved rectangle may come from a larger bitmap: bound it by this one.
void kesh_restore_clip(KeshBitmap *b)
{
    kesh_set_clip(b, kesh_clipdat.x0, kesh_clipdat.y0, kesh_clipdat.x1, kesh_clipdat.y1);
}

void kesh_putpixel(KeshBitmap *b, int x, int y, uint32_t colour)
{
    if (b != &kesh_screen_actual && (b->bits == 8 || b->bits == 32) && inside_clip(b, x, y))
        plot(b, x, y, colour);
}

void kesh_put_pixel(KeshBitmap *b, int x, int y, uint32_t colour)
{
    if (b)
        kesh_putpixel(b, x, y, colour);
}

uint32_t kesh_getpixel(KeshBitmap *b, int x, int y)
{
    if (!drawable(b) || !inside_clip(b, x, y))
        return 0;
    return b->bits == 8 ? b->rows[y][x] : ((uint32_t *)b->rows[y])[x];
}

int code_point(KeshBitmap *b, int x, int y)
{
    return code_of(b, x, y);
}

void kesh_hline(KeshBitmap *b, int x0, int x1, int y, uint32_t colour)
{
    if (drawable(b) && y >= b->clip_y0 && y < b->clip_y1 &&
        clip_range(x0, x1, b->clip_x0, b->clip_x1))
        fill_span(b, x0, x1, y, colour);
}

void kesh_vline(KeshBitmap *b, int x, int y0, int y1, uint32_t colour)
{
    if (!drawable(b) || x < b->clip_x0 || x >= b->clip_x1 ||
        !clip_range(y0, y1, b->clip_y0, b->clip_y1))
        return;
    for (int y = y0; y <= y1; y++)
        plot(b, x, y, colour);
}

// Positions are 16.16 in 64 bits: a span of 32768 pixels or more would
// overflow 32.
void kesh_line_noclip(KeshBitmap *b, int x0, int y0, int x1, int y1, uint32_t colour)
{
    if (!drawable(b))
        return;
    int64_t dx = (int64_t)x1 - x0, dy = (int64_t)y1 - y0;
    int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    if (n == 0)
        n = 1;
    int64_t step_x = dx * 65536 / n, step_y = dy * 65536 / n;
    int64_t x = (int64_t)x0 * 65536 + 0x8000, y = (int64_t)y0 * 65536 + 0x8000;
    for (int64_t i = 0; i <= n; i++, x += step_x, y += step_y) {
        int64_t px = x >> 16, py = y >> 16;
        if (inside_clip(b, px, py))
            plot(b, (int)px, (int)py, colour);
    }
}

namespace {

// a + (b - a) * t for t in 16.16: the same as (a * (0x10000 - t) + b * t) >> 16.
// t lies far outside 0..1 only on the way back to an edge already passed;
// the product then saturates and the result stays within +-2^32, which keeps
// every later step of the loop inside 64 bits.
int64_t lerp16(int64_t a, int64_t b, int64_t t)
{
    constexpr int64_t limit = int64_t(1) << 32;
    int64_t d;
    if (__builtin_mul_overflow(b - a, t, &d))
        d = ((b - a < 0) != (t < 0)) ? INT64_MIN : INT64_MAX;
    return std::clamp<int64_t>(a + (d >> 16), -limit, limit);
}

int clamp_int(int64_t v)
{
    return (int)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

}  // namespace

// Cuts the line at the clip edges, moving one end at a time onto the
// boundary and swapping the ends, until both lie inside (then it is
// stepped), the line lies outside, or it became a span. The arithmetic is
// 64-bit: shifting differences of 32768 or more by 16 overflows 32 bits.
void kesh_line(KeshBitmap *b, int x0, int y0, int x1, int y1, uint32_t colour)
{
    if (x0 == x1) {
        kesh_vline(b, x0, y0, y1, colour);
        return;
    }
    if (y0 == y1) {
        kesh_hline(b, x0, x1, y0, colour);
        return;
    }
    if (!drawable(b) || b->clip_x0 >= b->clip_x1 || b->clip_y0 >= b->clip_y1)
        return;
    int64_t xa = x0, ya = y0, xb = x1, yb = y1;
    const int64_t left = b->clip_x0, right = b->clip_x1 - 1;
    const int64_t top = b->clip_y0, bottom = b->clip_y1 - 1;
    // Moves A by t (16.16) of the way toward B.
    auto move_a = [&](int64_t t) {
        int64_t x = lerp16(xa, xb, t);
        ya = lerp16(ya, yb, t);
        xa = x;
    };
    for (;;) {
        int code_a = code_of(b, xa, ya), code_b = code_of(b, xb, yb);
        if (code_a == 0 && code_b == 0) {
            kesh_line_noclip(b, (int)xa, (int)ya, (int)xb, (int)yb, colour);
            return;
        }
        if (code_a & code_b)
            return;
        if (code_a & 1) {
            move_a(((left - xa) * 65536) / (xb - xa));
            xa = std::max(xa, left);
        } else if (code_a & 4) {
            move_a(((xa - right) * 65536) / (xa - xb));
            xa = std::min(xa, right);
        }
        if (code_a & 2) {
            if (ya == yb)
                return;
            move_a(((top - ya) * 65536) / (yb - ya));
            ya = std::max(ya, top);
        } else if (code_a & 8) {
            if (ya == yb)
                return;
            move_a(((ya - bottom) * 65536) / (ya - yb));
            ya = std::min(ya, bottom);
        }
        if (xa == xb) {
            kesh_vline(b, clamp_int(xa), clamp_int(ya), clamp_int(yb), colour);
            return;
        }
        if (ya == yb) {
            kesh_hline(b, clamp_int(xa), clamp_int(xb), clamp_int(ya), colour);
            return;
        }
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
}

void kesh_rect(KeshBitmap *b, int x0, int y0, int x1, int y1, uint32_t colour)
{
    kesh_vline(b, x0, y0, y1, colour);
    kesh_vline(b, x1, y0, y1, colour);
    kesh_hline(b, x0, x1, y0, colour);
    kesh_hline(b, x0, x1, y1, colour);
}

void kesh_rectfill(KeshBitmap *b, int x0, int y0, int x1, int y1, uint32_t colour)
{
    if (!drawable(b) || !clip_range(x0, x1, b->clip_x0, b->clip_x1) ||
        !clip_range(y0, y1, b->clip_y0, b->clip_y1))
        return;
    for (int y = y0; y <= y1; y++)
        fill_span(b, x0, x1, y, colour);
}

void kesh_rect_lit(KeshBitmap *b, int x0, int y0, int x1, int y1, uint32_t edge_a,
                   uint32_t fill, uint32_t edge_b)
{
    kesh_rectfill(b, x0, y0, x1, y1, fill);
    kesh_hline(b, x0 + 1, x1, y0, edge_b);
    kesh_vline(b, x1, y0, y1 - 1, edge_b);
    kesh_hline(b, x0, x1 - 1, y1, edge_a);
    kesh_vline(b, x0, y0 + 1, y1, edge_a);
}

void kesh_draw_texture()
{
}

// Sprites.

void kesh_draw_sprite(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                      int h)
{
    if (!src || !dst || src->bits != dst->bits || src == &kesh_screen_actual)
        return;
    kesh_clip(src, dst, &sx, &sy, &dx, &dy, &w, &h);
    kesh_draw_clipped_sprite(src, dst, sx, sy, dx, dy, w, h);
}

namespace {

// The byte-mask sprites clip alike: false when nothing is left to draw.
bool clip_mask(KeshBitmap *src, KeshBitmap *dst, int &sx, int &sy, int &dx, int &dy, int &w,
               int &h)
{
    if (!src || !drawable(dst) || src == &kesh_screen_actual)
        return false;
    kesh_clip(src, dst, &sx, &sy, &dx, &dy, &w, &h);
    return w > 0 && h > 0;
}

// Every non-zero byte of the mask writes the colour; mirrored, source byte
// k goes to target column w - 1 - k.
template <class Pixel>
void mask_rows(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w, int h,
               Pixel colour, bool mirror)
{
    for (int i = 0; i < h; i++) {
        const uint8_t *s = src->rows[sy + i] + sx;
        Pixel *d = (Pixel *)dst->rows[dy + i] + dx;
        if (mirror) {
            d += w - 1;
            for (int k = 0; k < w; k++)
                if (s[k])
                    d[-k] = colour;
        } else {
            for (int k = 0; k < w; k++)
                if (s[k])
                    d[k] = colour;
        }
    }
}

}  // namespace

// Glyphs: mirrored, the source rectangle is taken from the other side and
// its bytes are written right to left.
void kesh_draw_sprite_col(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                          int h, uint32_t colour, int flags)
{
    if (!clip_mask(src, dst, sx, sy, dx, dy, w, h))
        return;
    bool mirror = flags & 1;
    if (mirror) {
        sx = src->width - sx - w;
        if (!clip_mask(src, dst, sx, sy, dx, dy, w, h))
            return;
    }
    if (dst->bits == 8)
        mask_rows<uint8_t>(src, dst, sx, sy, dx, dy, w, h, (uint8_t)colour, mirror);
    else
        mask_rows<uint32_t>(src, dst, sx, sy, dx, dy, w, h, colour, mirror);
}

namespace {

// The table sprites: each non-zero source byte writes table[source byte],
// or with under set table[target pixel].
void table_sprite(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w, int h,
                  const uint8_t *table, bool under)
{
    if (!table || !dst || dst->bits != 8 || !clip_mask(src, dst, sx, sy, dx, dy, w, h))
        return;
    for (int i = 0; i < h; i++) {
        const uint8_t *s = src->rows[sy + i] + sx;
        uint8_t *d = dst->rows[dy + i] + dx;
        for (int k = 0; k < w; k++)
            if (s[k])
                d[k] = table[under ? d[k] : s[k]];
    }
}

}  // namespace

void kesh_draw_sprite_pal(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                          int h, const uint8_t *table)
{
    table_sprite(src, dst, sx, sy, dx, dy, w, h, table, false);
}

void kesh_draw_sprite_shadow(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy,
                             int w, int h, const uint8_t *table)
{
    table_sprite(src, dst, sx, sy, dx, dy, w, h, table, true);
}

// (sx, sy, w, h) lie in the mirrored image, which has the source's size, so
// they are clipped as they are and then turned into source columns.
void kesh_draw_sprite_h(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                        int h)
{
    if (!src || !dst || src->bits != dst->bits || !clip_mask(src, dst, sx, sy, dx, dy, w, h))
        return;
    if (src->bits == 8)
        kesh_draw_sprite8_h(src, dst, src->width - sx - w, sy, dx, dy, w, h);
    else
        kesh_draw_sprite32_h(src, dst, src->width - sx - w, sy, dx, dy, w, h);
}

// Colour conversion.

namespace {

// The first entry nearer than good_enough (squared distance), else the first
// nearest one.
int nearest_colour(int r, int g, int b, const KeshPalette *palette, int good_enough)
{
    int best = 0, best_distance = INT32_MAX;
    for (int i = 0; i < 256; i++) {
        const uint8_t *c = palette->rgb[i];
        int d = (r - c[0]) * (r - c[0]) + (g - c[1]) * (g - c[1]) + (b - c[2]) * (b - c[2]);
        if (d < good_enough)
            return i;
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace

int kesh_find_colour(int r, int g, int b, const KeshPalette *palette)
{
    return nearest_colour(r, g, b, palette, 1);
}

void kesh_convert_bitmap(KeshBitmap *src, KeshBitmap *dst, const KeshPalette *palette)
{
    if (!src || !dst || !palette || src->width != dst->width || src->height != dst->height)
        return;
    if (src->bits == dst->bits) {
        kesh_blit(src, dst, 0, 0, 0, 0, src->width, src->height);
    } else if (src->bits == 8 && dst->bits == 32 && drawable(dst) && src != &kesh_screen_actual) {
        uint32_t colour[256];
        for (int i = 0; i < 256; i++) {
            const uint8_t *c = palette->rgb[i];
            colour[i] = (i ? 0xFF000000u : 0) | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
        }
        for (int y = 0; y < src->height; y++) {
            const uint8_t *s = src->rows[y];
            uint32_t *d = (uint32_t *)dst->rows[y];
            for (int x = 0; x < src->width; x++)
                d[x] = colour[s[x]];
        }
    } else if (src->bits == 32 && dst->bits == 8) {
        for (int y = 0; y < src->height; y++) {
            for (int x = 0; x < src->width; x++) {
                uint32_t p = kesh_getpixel(src, x, y);  // 0 outside the source's clip
                int i = nearest_colour((p >> 16) & 255, (p >> 8) & 255, p & 255, palette, 27);
                kesh_putpixel(dst, x, y, (uint32_t)i);
            }
        }
    }
}

void kesh_fade_palette_moment(const KeshPalette *a, const KeshPalette *b, int t)
{
    if (!a || !b)
        return;
    t = std::clamp(t, 0, 256);
    const uint8_t *pa = &a->rgb[0][0], *pb = &b->rgb[0][0];
    uint8_t *out = &kesh_palette->rgb[0][0];
    for (int i = 0; i < 768; i++)
        out[i] = (uint8_t)((pa[i] * (256 - t) >> 8) + (pb[i] * t >> 8));
    kesh_set_palette(kesh_palette);
}
