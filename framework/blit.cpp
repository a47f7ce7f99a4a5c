// Blits, scaled copies and the pre-blit scale of presentation.
#include "framework/blit.h"

#include "framework/disk.h"
#include "framework/platform/video.h"

#include <algorithm>
#include <cstring>

KeshBitmap *fattened_back_page;

// Computed in 64 bits, so that no sum of large positions and sizes
// overflows; the results are brought back into int range.
void kesh_clip(KeshBitmap *src, KeshBitmap *dst, int *sx_, int *sy_, int *dx_, int *dy_, int *w_,
               int *h_)
{
    if (*sx_ >= src->width || *sy_ >= src->height || *dx_ >= dst->clip_x1 ||
        *dy_ >= dst->clip_y1) {
        *h_ = 0;
        return;
    }
    int64_t sx = *sx_, sy = *sy_, dx = *dx_, dy = *dy_, w = *w_, h = *h_;
    if (sx < 0) {
        w += sx;
        dx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        dy -= sy;
        sy = 0;
    }
    w = std::min(w, src->width - sx);
    h = std::min(h, src->height - sy);
    if (dx < dst->clip_x0) {
        w -= dst->clip_x0 - dx;
        sx += dst->clip_x0 - dx;
        dx = dst->clip_x0;
    }
    if (dy < dst->clip_y0) {
        h -= dst->clip_y0 - dy;
        sy += dst->clip_y0 - dy;
        dy = dst->clip_y0;
    }
    w = std::min(w, dst->clip_x1 - dx);
    h = std::min(h, dst->clip_y1 - dy);
    auto to_int = [](int64_t v) { return (int)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); };
    *sx_ = to_int(sx);
    *sy_ = to_int(sy);
    *dx_ = to_int(dx);
    *dy_ = to_int(dy);
    *w_ = to_int(w);
    *h_ = to_int(h);
}

namespace {

// Presents a page: as it is, or stretched into the cached fattened copy,
// which is rebuilt only when the size or depth it needs changes.
void present(KeshBitmap *src, int sx, int sy, int dx, int dy, int w, int h)
{
    int s = kesh_get_preblit_scale();
    int64_t fw = (int64_t)s * src->width, fh = (int64_t)s * src->height;
    if (s >= 2 && fw <= INT32_MAX && fh <= INT32_MAX) {
        KeshBitmap *f = fattened_back_page;
        if (!f || f->width != fw || f->height != fh || f->bits != src->bits) {
            kesh_destroy_bitmap(f);
            f = fattened_back_page = kesh_create_bitmap((int)fw, (int)fh, src->bits);
        }
        if (f) {
            kesh_stretch_blit(src, f, 0, 0, f->width, f->height, 0);
            kesh_blit_to_video_plat(f, kesh_screen, 0, 0, 0, 0, f->width, f->height, 0);
            return;
        }
    }
    kesh_blit_to_video_plat(src, kesh_screen, sx, sy, dx, dy, w, h, 0);
}

void expand_rows(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w, int h)
{
    uint32_t colour[256];
    for (int i = 0; i < 256; i++) {
        const uint8_t *c = kesh_palette->rgb[i];
        colour[i] = 0xFF000000u | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
    }
    for (int i = 0; i < h; i++) {
        const uint8_t *s = src->rows[sy + i] + sx;
        uint32_t *d = (uint32_t *)dst->rows[dy + i] + dx;
        for (int k = 0; k < w; k++)
            d[k] = colour[s[k]];
    }
}

}  // namespace

void kesh_blit(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w, int h)
{
    if (!src || !dst || dst->bits < src->bits || src == &kesh_screen_actual)
        return;
    kesh_clip(src, dst, &sx, &sy, &dx, &dy, &w, &h);
    if (w <= 0 || h <= 0)
        return;
    if (dst == &kesh_screen_actual) {
        present(src, sx, sy, dx, dy, w, h);
    } else if (dst->bits == src->bits) {
        size_t bytes = (size_t)w * (size_t)(src->bits / 8);
        size_t from = (size_t)sx * (size_t)(src->bits / 8), to = (size_t)dx * (size_t)(dst->bits / 8);
        // Whole rows of two bitmaps lie back to back: one block. Within one
        // bitmap the rows go one by one, top first, as the row rule has it.
        if (src != dst && w == src->width && w == dst->width) {
            std::memmove(dst->rows[dy], src->rows[sy], bytes * (size_t)h);
            return;
        }
        for (int i = 0; i < h; i++)
            std::memmove(dst->rows[dy + i] + to, src->rows[sy + i] + from, bytes);
    } else if (src->bits == 8 && dst->bits == 32) {
        expand_rows(src, dst, sx, sy, dx, dy, w, h);
    }
}

namespace {

// The scaled path: one 16.16 sample per target pixel, additions only. Steps
// and positions are 64-bit, so sizes of 32768 and more do not overflow.
// With copy_rows (an opaque copy between two bitmaps), a target row that
// samples the same source row as the one above is a copy of that row: the
// same pixels, one block copy instead of a sample per pixel.
template <class Pixel, class Put>
void stretch_rows(KeshBitmap *src, KeshBitmap *dst, int x0, int y0, int cols, int rows,
                  int64_t first_x, int64_t first_y, int64_t step_x, int64_t step_y, bool copy_rows,
                  Put put)
{
    int64_t y = first_y;
    for (int i = 0; i < rows; i++, y += step_y) {
        Pixel *d = (Pixel *)dst->rows[y0 + i] + x0;
        if (copy_rows && i > 0 && (y >> 16) == ((y - step_y) >> 16)) {
            std::memcpy(d, (Pixel *)dst->rows[y0 + i - 1] + x0, (size_t)cols * sizeof(Pixel));
            continue;
        }
        const Pixel *s = (const Pixel *)src->rows[y >> 16];
        int64_t x = first_x;
        for (int k = 0; k < cols; k++, x += step_x)
            put(d[k], s[x >> 16]);
    }
}

void stretch(KeshBitmap *src, KeshBitmap *dst, int dx, int dy, int tw, int th, int transparent)
{
    if (tw < 0 || th < 0 || src->bits != dst->bits || src == &kesh_screen_actual ||
        dst == &kesh_screen_actual)
        return;
    int64_t step_x = ((int64_t)src->width << 16) / tw, step_y = ((int64_t)src->height << 16) / th;
    int64_t first_x = step_x / 2, first_y = step_y / 2;
    int x0 = std::max(dx, dst->clip_x0), y0 = std::max(dy, dst->clip_y0);
    int64_t over_x = (int64_t)x0 - dx, over_y = (int64_t)y0 - dy;  // overhangs
    int cols = (int)std::min<int64_t>(tw - over_x, (int64_t)dst->clip_x1 - x0);
    int rows = (int)std::min<int64_t>(th - over_y, (int64_t)dst->clip_y1 - y0);
    if (cols <= 0 || rows <= 0)
        return;
    first_x += over_x * step_x;  // below the source's size: over_x < tw
    first_y += over_y * step_y;
    // A transparent copy keeps what the target held; a copy within one
    // bitmap may have overwritten the source row: both sample every row.
    bool copy_rows = !transparent && src != dst;
    if (src->bits == 8) {
        if (transparent)
            stretch_rows<uint8_t>(src, dst, x0, y0, cols, rows, first_x, first_y, step_x, step_y,
                                  false, [](uint8_t &d, uint8_t s) { if (s) d = s; });
        else
            stretch_rows<uint8_t>(src, dst, x0, y0, cols, rows, first_x, first_y, step_x, step_y,
                                  copy_rows, [](uint8_t &d, uint8_t s) { d = s; });
    } else if (src->bits == 32) {
        if (transparent)
            stretch_rows<uint32_t>(src, dst, x0, y0, cols, rows, first_x, first_y, step_x, step_y,
                                   false, [](uint32_t &d, uint32_t s) {
                                       d = (d & 0xFF000000u) | kesh_blend32(d, s, (int)(s >> 24));
                                   });
        else
            stretch_rows<uint32_t>(src, dst, x0, y0, cols, rows, first_x, first_y, step_x, step_y,
                                   copy_rows, [](uint32_t &d, uint32_t s) { d = s; });
    }
}

// The same size with the transparent flag: a sprite of the whole source,
// which only the target's clip can cut (kesh_clip's source bounds hold it
// whole).
void stretch_same_size(KeshBitmap *src, KeshBitmap *dst, int dx, int dy)
{
    if (src->bits != dst->bits || src == &kesh_screen_actual)
        return;
    int sx = 0, sy = 0, w = src->width, h = src->height;
    kesh_clip(src, dst, &sx, &sy, &dx, &dy, &w, &h);
    kesh_draw_clipped_sprite(src, dst, sx, sy, dx, dy, w, h);
}

}  // namespace

void kesh_draw_clipped_sprite(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy,
                              int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    if (dst == &kesh_screen_actual)
        kesh_blit_to_video_plat(src, dst, sx, sy, dx, dy, w, h, 1);
    else if (dst->bits == 8)
        kesh_draw_sprite8(src, dst, sx, sy, dx, dy, w, h);
    else if (dst->bits == 32)
        kesh_draw_sprite32(src, dst, sx, sy, dx, dy, w, h);
}

void kesh_stretch_blit(KeshBitmap *src, KeshBitmap *dst, int dx, int dy, int tw, int th,
                       int flags)
{
    if (!src || !dst || tw == 0 || th == 0)
        return;
    if (tw == src->width && th == src->height) {
        if (flags & 1)
            stretch_same_size(src, dst, dx, dy);
        else
            kesh_blit(src, dst, 0, 0, dx, dy, src->width, src->height);
        return;
    }
    stretch(src, dst, dx, dy, tw, th, flags & 1);
}

int kesh_get_preblit_scale()
{
    if (cconfig.software_blit || cconfig.framebuffer)
        return 1;
    if (kesh_get_pixel_perfect_plat())
        return 1;
    if (cconfig.preblit_scale > 0)
        return std::min(cconfig.preblit_scale, 8);
    if (!kesh_back_page)
        return 1;
    int W = kesh_screen->width, H = kesh_screen->height;
    int w = kesh_back_page->width, h = kesh_back_page->height;
    for (int s = 4; s >= 2; s--)
        if (w < W / s || h < H / s)
            return s;
    return 1;
}

int kesh_get_pixel_perfect()
{
    if (cconfig.software_blit || cconfig.framebuffer)
        return 1;
    return kesh_get_pixel_perfect_plat();
}
