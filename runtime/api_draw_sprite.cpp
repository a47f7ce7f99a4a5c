// Drawing API: sprites, stretched sprites, the map, textured lines and the
// sprite-sheet, map and flag accessors.
#include "console/mem.h"
#include "console/registers.h"
#include "runtime/api_bindings.h"

#include <algorithm>
#include <cstring>

#include "console/gfx_sprite.h"
#include "console/map.h"
#include "console/run.h"
#include "runtime/api_args.h"
#include "runtime/api_draw.h"

namespace {

// The scratch bitmaps of spr and sspr, kept for the run and made again only
// when the size changes.
KeshBitmap *tmp_spr_bmp, *tmp_sspr_bmp;

// The scratch of w x h filled with 16, or null when it cannot be made.
KeshBitmap *scratch(KeshBitmap *&keep, int w, int h)
{
    // The bitmap is replaced only when it is missing or has another size, so repeated calls of one
    // size reuse it. A failed creation leaves keep null, and the next call tries again.
    if (!keep || keep->width != w || keep->height != h) {
        kesh_destroy_bitmap(keep);
        keep = kesh_create_bitmap(w, h, 8);
        if (!keep)
            return nullptr;
    }
    // Every call refills the whole w x h area, so nothing from the last draw shows through.
    std::memset(keep->pixels, 16, (size_t)w * h);
    return keep;
}

// Whether a raw argument's integer part lies in 0..limit - 1 (unsigned
// compare: negative values fail), or in lo..lo + limit - 1.
inline bool in_range(Fix16 v, int limit, int lo = 0)
{
    // Both sides are 16.16 values. Subtracting lo shifted left 16 turns lo..lo + limit - 1 into
    // 0..limit - 1. For lo 1 and limit 128, 128.5 gives 0x7F8000 and passes, while 129.0 gives
    // 0x800000 and fails.
    return (uint32_t)v - ((uint32_t)lo << 16) < (uint32_t)limit << 16;
}

// The map size map() draws by default, from 0x5F56 and 0x5F57.
void default_map_size(int &w, int &h)
{
    // With a page byte of 0x80 or more, the height is what fits below 0x10000: page 0x80 with
    // width byte 0 gives 256 by (0x10000 - 0x8000) / 256 = 128. Otherwise a width byte w gives
    // 8192 / w rows, and both bytes 0 give 256 by 32.
    int b = pstate.ram[REG_MAP_PAGE], mw = pstate.ram[REG_MAP_WIDTH];
    if (b >= 0x80) {
        w = mw ? mw : 256;
        h = (0x10000 - b * 256) / w;
    } else if (mw) {
        w = mw;
        h = 8192 / mw;
    } else {
        w = 256;
        h = 32;
    }
}

}  // namespace

// Sprite numbers need an integer part of 0..255; a fraction is dropped. Width and height are
// counted in sprites. Shifting the 16.16 value right 13 multiplies it by 8, so 2.0 gives 16 pixels
// and 1.5 gives 12. Each is capped at 128.
int vt_spr(LuaState *L)
{
    int n = api_count(L);
    Fix16 sprite = api_number(L, 1);
    if (!in_range(sprite, 256))
        return 0;
    int w = 8, h = 8;
    if (n >= 4) {
        w = std::min(api_number(L, 4) >> 13, 128);
        h = std::min(api_number(L, 5) >> 13, 128);
    }
    if (w < 1 || h < 1)
        return 0;
    bool fx = n >= 6 && api_flag(L, 6), fy = n >= 6 && api_flag(L, 7);
    KeshBitmap *tmp = scratch(tmp_spr_bmp, w, h);
    if (!tmp)
        return 0;
    // Sprites lie 16 to a row of the sheet, so sprite 17 starts at pixel (8, 8). The part is
    // copied into the scratch with its flips and the draw palette, then drawn from there. The CPU
    // charge is its pixel count inside the clip.
    int s = sprite >> 16;
    int x = screen_x(api_int(L, 2)), y = screen_y(api_int(L, 3));
    voleta_blit(pstate.ram_cart->sprite_source, tmp, (s & 15) * 8, (s >> 4) * 8, 0, 0, w, h, fx, fy,
                pstate.draw_pal);
    voleta_draw_sprite(tmp, pstate.draw_target, 0, 0, x, y, w, h);
    spend_cpu(count_pixels(x, y, w, h));
    return 0;
}

int vt_sspr(LuaState *L)
{
    int n = api_count(L);
    Fix16 rsw = api_number(L, 3), rsh = api_number(L, 4);
    // Source width and height need integer parts of 1..128; the source x and y are passed on as
    // given.
    if (!in_range(rsw, 128, 1) || !in_range(rsh, 128, 1))
        return 0;
    int sw = rsw >> 16, sh = rsh >> 16;
    int dw = n >= 7 ? api_int(L, 7) : sw, dh = n >= 7 ? api_int(L, 8) : sh;
    if (dw == 0 || dh == 0)
        return 0;
    int dx = screen_x(api_int(L, 5)), dy = screen_y(api_int(L, 6));
    bool fx = n >= 9 && api_flag(L, 9), fy = n >= 10 && api_flag(L, 10);
    // A negative size mirrors the image. dx 40 with dw -16 becomes dx 24 with dw 16, and the
    // horizontal flip is toggled.
    if (dw < 0) {
        dx += dw;
        dw = -dw;
        fx = !fx;
    }
    if (dh < 0) {
        dy += dh;
        dh = -dh;
        fy = !fy;
    }
    KeshBitmap *tmp = scratch(tmp_sspr_bmp, sw, sh);
    if (!tmp)
        return 0;
    voleta_blit(pstate.ram_cart->sprite_source, tmp, api_int(L, 1), api_int(L, 2), 0, 0, sw, sh,
                fx, fy, pstate.draw_pal);
    voleta_stretch_blit(tmp, pstate.draw_target, dx, dy, dw, dh);
    spend_cpu(count_pixels(dx, dy, dw, dh));
    return 0;
}

int vt_map(LuaState *L)
{
    int n = api_count(L);
    int cw, ch;
    default_map_size(cw, ch);
    // A nil fifth or sixth argument keeps the default size rather than reading 0.
    if (n >= 5 && !lua_isnil(L, 5))
        cw = api_int(L, 5);
    if (n >= 6 && !lua_isnil(L, 6))
        ch = api_int(L, 6);
    if (cw < 1 || ch < 1)
        return 0;
    int cx = api_int(L, 1), cy = api_int(L, 2), layers = api_int(L, 7);
    int sx = screen_x(api_int(L, 3)), sy = screen_y(api_int(L, 4));
    KeshBitmap *t = pstate.draw_target, *src = pstate.ram_cart->sprite_source;
    // Columns and rows wholly left of or above the clip are skipped, and no
    // more are drawn than can reach it.
    if (sx < t->clip_x0 - 7) {
        // Whole cells left of the clip are dropped. sx -20 with clip_x0 0 gives r 2, so drawing
        // starts at sx -4 from map column cx + 2 with two fewer columns. If cw falls to 0 or
        // below, nothing is drawn.
        int r = (t->clip_x0 - sx) / 8;
        sx += 8 * r;
        cw -= r;
        cx += r;
    }
    if (sy < t->clip_y0 - 7) {
        int r = (t->clip_y0 - sy) / 8;
        sy += 8 * r;
        ch -= r;
        cy += r;
    }
    // At most one cell more than the clip spans is kept, for a partly hidden first cell: a clip
    // 128 wide allows (128 + 7) / 8 + 1 = 17.
    cw = std::min(cw, (t->clip_x1 - t->clip_x0 + 7) / 8 + 1);
    ch = std::min(ch, (t->clip_y1 - t->clip_y0 + 7) / 8 + 1);
    const bool draw_zero = pstate.ram[REG_FEATURES] & FEATURE_MAP_CELL_0;
    const int32_t *flags = pstate.ram_cart->sprite_flags;
    int total = 0;
    for (int j = 0; j < ch; j++) {
        int y = sy + 8 * j;
        int rows = std::min(y + 8, t->clip_y1) - std::max(y, t->clip_y0);
        for (int i = 0; i < cw; i++) {
            int v = map_getpixel(cx + i, cy + j);
            // Cell 0 is skipped unless the feature bit is set. With a nonzero layers mask, a cell
            // whose sprite flags share no bit with the mask is skipped too.
            if ((v == 0 && !draw_zero) || (layers && !(flags[v] & layers)))
                continue;
            int x = sx + 8 * i;
            voleta_draw_sprite_pal(src, t, (v & 15) * 8, (v >> 4) * 8, x, y, 8, 8, pstate.draw_pal);
            // Only the visible part of each drawn cell is charged; rows or cols of zero or less
            // add nothing.
            int cols = std::min(x + 8, t->clip_x1) - std::max(x, t->clip_x0);
            if (rows > 0 && cols > 0)
                total += rows * cols;
        }
    }
    spend_cpu(total);
    return 0;
}

int vt_tline(LuaState *L)
{
    int n = api_count(L);
    if (n <= 1) {
        // With no coordinates, tline reads the precision, and with one argument it also sets it.
        // It returns the previous value, where a stored 0 reads as 13.
        int old = pstate.tline_precision ? pstate.tline_precision : 13;
        if (n == 1)
            pstate.tline_precision = api_int(L, 1);
        api_push_int(L, old);
        return 1;
    }
    // 16.16 screen coordinates: the camera shifted left 16, with 32-bit wrap.
    auto screen = [L](int i, int32_t camera) {
        // Unsigned arithmetic keeps the wrap defined: x 10.5 with camera 4 gives 6.5.
        return (int32_t)((uint32_t)api_number(L, i) - ((uint32_t)camera << 16));
    };
    int32_t x0 = screen(1, pstate.camera_x), y0 = screen(2, pstate.camera_y);
    int32_t x1 = screen(3, pstate.camera_x), y1 = screen(4, pstate.camera_y);
    // The default step per pixel is 0x2000, which is 1/8 in 16.16.
    Fix16 mdx = api_given(L, 7) ? api_number(L, 7) : 0x2000;
    int precision = pstate.tline_precision ? pstate.tline_precision : 13;
    int count = draw_tline(pstate.draw_target, x0, y0, x1, y1, api_number(L, 5), api_number(L, 6),
                           mdx, api_number(L, 8), api_int(L, 9), precision);
    // A negative count charges nothing.
    spend_cpu(2 * std::max(count, 0));
    return 0;
}

int vt_sget(LuaState *L)
{
    int x = api_int(L, 1), y = api_int(L, 2);
    // With the out-of-range feature set, coordinates outside 0..127 read the byte at
    // REG_SGET_DEFAULT; the unsigned compare catches negatives. Without the feature, they read 0
    // outside the sheet bitmap.
    if ((pstate.ram[REG_FEATURES] & FEATURE_OUT_OF_RANGE) &&
        ((unsigned)x > 127 || (unsigned)y > 127)) {
        api_push_int(L, pstate.ram[REG_SGET_DEFAULT]);
        return 1;
    }
    const KeshBitmap *s = pstate.ram_cart->sprite_source;
    int v = s && x >= 0 && y >= 0 && x < s->width && y < s->height ? s->rows[y][x] & 15 : 0;
    api_push_int(L, v);
    return 1;
}

int vt_sset(LuaState *L)
{
    int x = api_int(L, 1), y = api_int(L, 2);
    int c = api_given(L, 3) ? api_int(L, 3) : pstate.pen;
    if ((unsigned)x > 127 || (unsigned)y > 127)
        return 0;
    // The sheet holds two pixels per byte and 64 bytes per row, with even x in the low half. For
    // example, x 5, y 2 gives byte 2 + 128 = 130, high half.
    int a = (x >> 1) + 64 * y;
    // Reading before writing keeps the other pixel of the byte.
    int b = voleta_peek(&pstate, pstate.ram_cart, a);
    b = x & 1 ? (b & 0x0F) | (c & 15) << 4 : (b & 0xF0) | (c & 15);
    voleta_poke(&pstate, pstate.ram_cart, a, b);
    return 0;
}

int vt_mget(LuaState *L)
{
    api_push_int(L, map_getpixel(api_int(L, 1), api_int(L, 2)));
    return 1;
}

int vt_mset(LuaState *L)
{
    // The tile is cut to its low byte, so 257 is stored as 1.
    map_putpixel(api_int(L, 1), api_int(L, 2), api_int(L, 3) & 255);
    return 0;
}

int vt_fget(LuaState *L)
{
    int n = api_count(L);
    if (n == 0)
        return 0;
    Fix16 s = api_number(L, 1);
    int flags =
        in_range(s, 256) ? voleta_peek(&pstate, pstate.ram_cart, ADDR_SPRITE_FLAGS + (s >> 16)) : 0;
    if (n == 1) {
        // One argument returns the whole flag byte, and two return whether bit f (0..7) is set.
        // With no arguments, fget returns nothing.
        api_push_int(L, in_range(s, 256) ? flags : 0);
        return 1;
    }
    Fix16 f = api_number(L, 2);
    lua_pushboolean(L, in_range(s, 256) && in_range(f, 8) && (flags >> (f >> 16) & 1));
    return 1;
}

int vt_fset(LuaState *L)
{
    int n = api_count(L);
    Fix16 s = api_number(L, 1);
    if (n < 2 || !in_range(s, 256))
        return 0;
    int a = ADDR_SPRITE_FLAGS + (s >> 16);
    if (n == 2) {
        // Two arguments store the second as the whole flag byte.
        voleta_poke(&pstate, pstate.ram_cart, a, api_int(L, 2) & 255);
        return 0;
    }
    Fix16 f = api_number(L, 2);
    if (!in_range(f, 8))
        return 0;
    // Three arguments set the bit when the third is true and clear it otherwise, keeping the other
    // bits.
    int bit = 1 << (f >> 16), flags = voleta_peek(&pstate, pstate.ram_cart, a);
    voleta_poke(&pstate, pstate.ram_cart, a, api_flag(L, 3) ? flags | bit : flags & ~bit);
    return 0;
}
