// Drawing API: shapes, the draw state (palettes, transparency, fill pattern,
// camera, clip, cursor, pen), print and reset. Sprites, the map, tline and
// the sheet, map and flag accessors are in runtime/api_draw_sprite.cpp.
//
// Coordinates are the arguments' integer parts minus the camera in 16 bits;
// colours go through the colour-argument rule; charges divide the counts
// the primitives return. Every change to 0x5F00-0x5F7F reaches both the raw
// byte and the decoded field: through the register path, or, for the pen
// and fill pattern that the colour rule sets, by storing both.
#include "console/mem.h"
#include "runtime/api_bindings.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "console/gfx_line.h"
#include "console/gfx_oval.h"
#include "console/gfx_pixel.h"
#include "console/map.h"
#include "console/print.h"
#include "console/registers.h"
#include "console/run.h"
#include "framework/platform/p_common.h"
#include "runtime/api_args.h"
#include "runtime/api_draw.h"
#include "vm/math.h"

int draw_colour(LuaState *L, int i, int map)
{
    int c = getp_col(L, i, map);
    sync_colour_bytes();
    return c;
}

int count_pixels(int x, int y, int w, int h)
{
    int64_t x0 = x, y0 = y, x1 = (int64_t)x + w, y1 = (int64_t)y + h;
    if (w < 0)
        std::swap(x0, x1);
    if (h < 0)
        std::swap(y0, y1);
    const KeshBitmap *t = pstate.draw_target;
    x0 = std::max<int64_t>(x0, t->clip_x0);
    y0 = std::max<int64_t>(y0, t->clip_y0);
    x1 = std::min<int64_t>(x1, t->clip_x1);
    y1 = std::min<int64_t>(y1, t->clip_y1);
    if (x1 <= x0 || y1 <= y0)
        return 0;
    return (int)((x1 - x0) * (y1 - y0));
}

namespace {

// The colour rule of a fast binding for a given argument v: the pen takes
// its colour byte, and with integer bit 0x1000 the fill pattern and
// inverse-fill flag may follow (the rare path, through the shared rule).
inline int fast_colour(Fix16 v)
{
    int whole = v >> 16;
    if (whole & 0x1000) {
        int c = voleta_colour_argument(v, 1);
        sync_colour_bytes();
        return c;
    }
    pstate.pen = whole & 0xFF;
    pstate.ram[REG_PEN] = (uint8_t)whole;
    return voleta_map_colour(whole & 0xFF);
}

// The colour of a fast binding: argument k when given, else the pen.
inline int fast_colour_arg(LuaState *L, int n, int k)
{
    if (k <= n)
        return fast_colour(fast_slot(L, n, k));
    return voleta_map_colour(pstate.pen & 0xFF);
}

// A charge that is none when the count is not above 0.
inline void charge_count(int n)
{
    spend_cpu(std::max(n, 0));
}

// rectfill's brush, kept while the colour and the ink stay the same: carts
// fill many rectangles in one colour, and making a brush costs more than
// filling a small one.
struct KeptBrush {
    bool valid;
    int colour;
    VoletaBrush brush;
} kept_brush;

const VoletaBrush &rectfill_brush(const VoletaInk &ink, int colour)
{
    KeptBrush &k = kept_brush;
    if (!k.valid || k.colour != colour || k.brush.ink.pattern != ink.pattern || k.brush.ink.rw != ink.rw ||
        k.brush.ink.keep != ink.keep) {
        k.brush = voleta_brush(ink, colour);
        k.colour = colour;
        k.valid = true;
    }
    return k.brush;
}

// The rectangle (corners ordered) cut to the clip, each row one byte
// repeated: the pixel rule when no pattern bit is set and every colour bit
// is written. The count, as the spans give it.
int fill_plain(KeshBitmap *t, int x0, int y0, int x1, int y1, uint8_t byte)
{
    x0 = std::max(x0, t->clip_x0);
    x1 = std::min(x1, t->clip_x1 - 1);
    y0 = std::max(y0, t->clip_y0);
    y1 = std::min(y1, t->clip_y1 - 1);
    if (x0 > x1 || y0 > y1)
        return 0;
    for (int y = y0; y <= y1; y++)
        std::memset(t->rows[y] + x0, byte, (size_t)(x1 - x0 + 1));
    return (x1 - x0 + 1) * (y1 - y0 + 1);
}

// rectfill's rectangle (corners ordered) in the colour.
int fill_rect(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour)
{
    const VoletaInk ink = voleta_ink();
    if (!(ink.pattern & 0xFFFF) && !ink.keep)
        return fill_plain(t, x0, y0, x1, y1, (uint8_t)(colour & ink.rw));
    return voleta_brush_rows(rectfill_brush(ink, colour), t, x0, y0, x1, y1);
}

void set_line_end(int x, int y)
{
    draw_reg(REG_LINE_END_X, x & 0xFF);
    draw_reg(REG_LINE_END_X + 1, x >> 8 & 0xFF);
    draw_reg(REG_LINE_END_Y, y & 0xFF);
    draw_reg(REG_LINE_END_Y + 1, y >> 8 & 0xFF);
    draw_reg(REG_LINE_PENDING, pstate.line_pending & ~1);
}

// A line between argument points (integer parts, before the camera):
// vertical and horizontal ones are spans charged / 16, others / 2.
void draw_arg_line(int x0, int y0, int x1, int y1, int colour)
{
    KeshBitmap *t = pstate.draw_target;
    int a = screen_x(x0), b = screen_y(y0), c = screen_x(x1), d = screen_y(y1);
    if (x0 == x1)
        spend_cpu(std::max(draw_vline(t, a, b, d, colour), 0) / 16);
    else if (y0 == y1)
        spend_cpu(std::max(draw_hline(t, a, c, b, colour), 0) / 16);
    else
        spend_cpu(std::max(draw_line(t, a, b, c, d, colour), 0) / 2);
}

// The box of circ and circfill, or false when nothing is drawn.
bool circle_box(LuaState *L, int box[4])
{
    if (api_count(L) < 2)
        return false;
    Fix16 r = api_given(L, 3) ? api_number(L, 3) : 4 << 16;
    if (r < 0)
        return false;
    int x = screen_x(api_int(L, 1)), y = screen_y(api_int(L, 2)), ri = r >> 16;
    int e = (pstate.ram[REG_FEATURES] & FEATURE_CIRCLE_HALF) && (r & 0x8000) ? 1 : 0;
    box[0] = x - ri;
    box[1] = y - ri;
    box[2] = x + ri + e;
    box[3] = y + ri + e;
    return true;
}

// The sorted box of oval and ovalfill.
void oval_box(LuaState *L, int box[4])
{
    int x0 = screen_x(api_int(L, 1)), y0 = screen_y(api_int(L, 2));
    int x1 = screen_x(api_int(L, 3)), y1 = screen_y(api_int(L, 4));
    box[0] = std::min(x0, x1);
    box[1] = std::min(y0, y1);
    box[2] = std::max(x0, x1);
    box[3] = std::max(y0, y1);
}

// Palette p (0 draw, 1 screen, 2 secondary) back to its reset values.
void reset_palette(int p)
{
    int base = p == 0 ? 0x00 : p == 1 ? 0x10 : 0x60;
    for (int i = 0; i < 16; i++)
        draw_reg(REG_DRAW_PAL + base + i, initial_state[base + i]);
}

// Entry e of palette p takes value v as pal(c0, c1, p) sets it; returns the
// previous entry as pal reports it (the draw palette without transparency).
int set_palette_entry(int p, int e, int v)
{
    if (p == 0) {
        int old = pstate.draw_pal[e];
        draw_reg(REG_DRAW_PAL + e, (old & 0x10) | (v & 15));
        return old & 0xEF;
    }
    if (p == 1) {
        int old = pstate.screen_pal[e];
        draw_reg(REG_SCREEN_PAL + e, v & 0xFF);  // the register path starts the glitch for 0x80
        return old;
    }
    int old = pstate.second_pal[e];
    draw_reg(REG_SECOND_PAL + e, v & 0xFF);
    return old;
}

// The palette a palette argument names: 0, 1, 2, or -1 for none.
int palette_index(Fix16 p)
{
    if ((uint32_t)p < 0x10000)
        return 0;
    int i = p >> 16;
    return i == 1 || i == 2 ? i : -1;
}

int transparency_bits()
{
    int bits = 0;
    for (int k = 0; k < 16; k++)
        if (pstate.draw_pal[k] & 0x10)
            bits |= 0x8000 >> k;
    return bits;
}

void set_transparent(int k, bool on)
{
    int v = pstate.draw_pal[k];
    draw_reg(REG_DRAW_PAL + k, on ? v | 0x10 : v & ~0x10);
}

void set_clip(int x0, int y0, int x1, int y1)
{
    draw_reg(REG_CLIP, x0);
    draw_reg(REG_CLIP + 1, y0);
    draw_reg(REG_CLIP + 2, x1);
    draw_reg(REG_CLIP + 3, y1);
}

// Moves the print cursor and print home x to (x, y). The registers show
// the low byte; the fields keep the whole coordinate, so text can start
// off an edge of the screen.
void set_print_cursor(int x, int y)
{
    draw_reg(REG_CURSOR_X, x & 0xFF);
    draw_reg(REG_PRINT_HOME_X, x & 0xFF);
    draw_reg(REG_CURSOR_Y, y & 0xFF);
    pstate.cursor_x = pstate.print_home_x = x;
    pstate.cursor_y = y;
}

}  // namespace

int vt_cls(LuaState *L)
{
    int c = api_int(L, 1) & 0xFF;
    draw_reg(REG_CURSOR_X, 0);
    draw_reg(REG_CURSOR_Y, 0);
    draw_reg(REG_PRINT_HOME_X, 0);
    set_clip(0, 0, 128, 128);
    KeshBitmap *t = pstate.draw_target;
    std::fill(t->pixels, t->pixels + (size_t)t->width * t->height, (uint8_t)c);
    voleta_note_drawn(t);
    spend_cpu(1024);
    return 0;
}

int vtf_pset(LuaState *L)
{
    int n = fast_count(L);
    if (n < 2)
        return 0;
    int x = screen_x(fast_slot(L, n, 1) >> 16), y = screen_y(fast_slot(L, n, 2) >> 16);
    int colour = fast_colour_arg(L, n, 3);
    putpixel(pstate.draw_target, x, y, colour, pstate.fill_pattern);
    return 0;
}

int vtf_pget(LuaState *L)
{
    int n = fast_count(L);
    if (n < 2)
        return 0;
    int x = screen_x(fast_slot(L, n, 1) >> 16), y = screen_y(fast_slot(L, n, 2) >> 16);
    if ((pstate.ram[REG_FEATURES] & FEATURE_OUT_OF_RANGE) &&
        ((unsigned)x > 127 || (unsigned)y > 127))
        return pstate.ram[REG_PGET_DEFAULT] << 16;
    const KeshBitmap *t = pstate.draw_target;
    if (x < t->clip_x0 || x >= t->clip_x1 || y < t->clip_y0 || y >= t->clip_y1)
        return 0;
    return (t->rows[y][x] & 15) << 16;
}

int vt_line(LuaState *L)
{
    int n = api_count(L);
    if (n <= 1) {
        if (n == 1)
            draw_colour(L, 1, 1);
        draw_reg(REG_LINE_PENDING, pstate.line_pending | 1);
        return 0;
    }
    if (n <= 3) {
        int colour = draw_colour(L, 3, 1);  // a given third argument sets the pen first
        int x = (int16_t)api_int(L, 1), y = (int16_t)api_int(L, 2);
        bool valid = !(pstate.line_pending & 1);
        int ex = pstate.line_end_x, ey = pstate.line_end_y;
        set_line_end(x, y);
        if (valid)
            draw_arg_line(x, y, ex, ey, colour);
        return 0;
    }
    int colour = draw_colour(L, 5, 1);
    int x0 = (int16_t)api_int(L, 1), y0 = (int16_t)api_int(L, 2);
    int x1 = (int16_t)api_int(L, 3), y1 = (int16_t)api_int(L, 4);
    draw_arg_line(x0, y0, x1, y1, colour);
    set_line_end(x1, y1);
    return 0;
}

int vtf_rect(LuaState *L)
{
    int n = fast_count(L);
    int x0 = screen_x(fast_slot(L, n, 1) >> 16), y0 = screen_y(fast_slot(L, n, 2) >> 16);
    int x1 = screen_x(fast_slot(L, n, 3) >> 16), y1 = screen_y(fast_slot(L, n, 4) >> 16);
    int colour = fast_colour_arg(L, n, 5);
    KeshBitmap *t = pstate.draw_target;
    int count = std::max(draw_hline(t, x0, x1, y0, colour), 0);
    if (y1 != y0)
        count += std::max(draw_hline(t, x0, x1, y1, colour), 0);
    int top = std::min(y0, y1) + 1, bottom = std::max(y0, y1) - 1;
    if (top <= bottom) {
        count += std::max(draw_vline(t, x0, top, bottom, colour), 0);
        if (x1 != x0)
            count += std::max(draw_vline(t, x1, top, bottom, colour), 0);
    }
    spend_cpu(count / 16);
    return 0;
}

int vtf_rectfill(LuaState *L)
{
    int n = fast_count(L);
    int x0 = screen_x(fast_slot(L, n, 1) >> 16), y0 = screen_y(fast_slot(L, n, 2) >> 16);
    int x1 = screen_x(fast_slot(L, n, 3) >> 16), y1 = screen_y(fast_slot(L, n, 4) >> 16);
    pstate.inverse_fill = 0;
    int colour = fast_colour_arg(L, n, 5);
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    KeshBitmap *t = pstate.draw_target;
    int count;
    if (pstate.inverse_fill) {
        count = fill_rect(t, -1, -1, 128, y0 - 1, colour);
        count += fill_rect(t, -1, y1 + 1, 128, 128, colour);
        count += fill_rect(t, -1, y0, x0 - 1, y1, colour);
        count += fill_rect(t, x1 + 1, y0, 128, y1, colour);
    } else {
        count = fill_rect(t, x0, y0, x1, y1, colour);
    }
    if (count > 0) {
        voleta_note_drawn(t);
        spend_cpu(count / 16);
    }
    return 0;
}

int vt_circ(LuaState *L)
{
    int box[4];
    if (!circle_box(L, box))
        return 0;
    int colour = draw_colour(L, 4, 1);
    charge_count(draw_oval(pstate.draw_target, box[0], box[1], box[2], box[3], colour) / 2);
    return 0;
}

int vt_circfill(LuaState *L)
{
    int box[4];
    if (!circle_box(L, box))
        return 0;
    pstate.inverse_fill = 0;
    int colour = draw_colour(L, 4, 1);
    charge_count(draw_filloval(pstate.draw_target, box[0], box[1], box[2], box[3], colour) / 16);
    return 0;
}

int vt_oval(LuaState *L)
{
    int box[4];
    oval_box(L, box);
    int colour = draw_colour(L, 5, 1);
    charge_count(draw_oval(pstate.draw_target, box[0], box[1], box[2], box[3], colour) / 2);
    return 0;
}

int vt_ovalfill(LuaState *L)
{
    int box[4];
    oval_box(L, box);
    pstate.inverse_fill = 0;
    int colour = draw_colour(L, 5, 1);
    charge_count(draw_filloval(pstate.draw_target, box[0], box[1], box[2], box[3], colour) / 16);
    return 0;
}

int vt_pal(LuaState *L)
{
    int n = api_count(L);
    if (n >= 1 && lua_type(L, 1) == LUA_TTABLE) {
        int p = palette_index(api_number(L, 2));
        lua_pushnil(L);
        while (lua_next(L, 1)) {
            if (lua_type(L, -2) == LUA_TNUMBER && p >= 0)
                set_palette_entry(p, (lua_tonumberx(L, -2, nullptr) >> 16) & 15,
                                  lua_tonumberx(L, -1, nullptr) >> 16);
            lua_pop(L, 1);
            spend_cpu(2);
        }
        return 0;
    }
    if (n == 0 || (n == 1 && lua_type(L, 1) != LUA_TNUMBER) || (n == 1 && api_int(L, 1) == -1)) {
        for (int p = 0; p < 3; p++)
            reset_palette(p);
        return 0;
    }
    if (n == 1) {
        int p = api_int(L, 1);
        if (p >= 0 && p <= 2)
            reset_palette(p);
        return 0;
    }
    int p = palette_index(api_number(L, 3));
    if (p < 0) {
        api_push_int(L, 0);
        return 1;
    }
    api_push_int(L, set_palette_entry(p, api_int(L, 1) & 15, api_int(L, 2)));
    return 1;
}

int vt_palt(LuaState *L)
{
    int n = api_count(L);
    if (n >= 2) {
        int k = api_int(L, 1) & 15;
        lua_pushboolean(L, (pstate.draw_pal[k] & 0x10) != 0);
        set_transparent(k, api_flag(L, 2));
        return 1;
    }
    int old = transparency_bits();
    int bits = n == 1 ? api_int(L, 1) : 0x8000;
    for (int k = 0; k < 16; k++)
        set_transparent(k, bits & (0x8000 >> k));
    if (n == 1)
        spend_cpu(2);
    api_push_int(L, old);
    return 1;
}

int vt_fillp(LuaState *L)
{
    // Fraction bits of the argument and the flags of the word they stand for.
    static const int32_t flag_bits[3][2] = {{0x8000, 0x10000}, {0x4000, 0x20000}, {0x2000, 0x40000}};
    int32_t old = pstate.fill_pattern;
    Fix16 p = api_number(L, 1);
    int32_t word = (p >> 16) & 0xFFFF;
    uint32_t result = (uint32_t)(old & 0xFFFF) << 16;
    for (const auto &f : flag_bits) {
        if (p & f[0])
            word |= f[1];
        if (old & f[1])
            result |= f[0];
    }
    draw_reg(REG_FILL_PATTERN, word & 0xFF);
    draw_reg(REG_FILL_PATTERN + 1, word >> 8 & 0xFF);
    draw_reg(REG_FILL_PATTERN + 2, word >> 16 & 0xFF);
    lua_pushnumber(L, (Fix16)result);
    return 1;
}

int vt_camera(LuaState *L)
{
    auto read16 = [](int a) {
        int v = voleta_peek(&pstate, pstate.ram_cart, a) | voleta_peek(&pstate, pstate.ram_cart, a + 1) << 8;
        return (Fix16)((uint32_t)v << 16);
    };
    Fix16 old_x = read16(REG_CAMERA_X), old_y = read16(REG_CAMERA_Y);
    int x = api_int(L, 1), y = api_int(L, 2);
    draw_reg(REG_CAMERA_X, x & 0xFF);
    draw_reg(REG_CAMERA_X + 1, x >> 8 & 0xFF);
    draw_reg(REG_CAMERA_Y, y & 0xFF);
    draw_reg(REG_CAMERA_Y + 1, y >> 8 & 0xFF);
    lua_pushnumber(L, old_x);
    lua_pushnumber(L, old_y);
    return 2;
}

int vt_clip(LuaState *L)
{
    const int32_t *c = pstate.clip_rect;
    int old[4] = {c[0], c[1], c[2], c[3]};
    if (api_count(L) < 4) {
        set_clip(0, 0, 128, 128);
    } else {
        int x = api_int(L, 1), y = api_int(L, 2);
        int r[4] = {x, y, x + api_int(L, 3), y + api_int(L, 4)};
        if (api_flag(L, 5)) {
            for (int i = 0; i < 4; i++)
                r[i] = std::clamp(r[i], old[i & 1], std::max(old[i & 1], old[2 + (i & 1)]));
        }
        for (int &v : r)
            v = std::clamp(v, 0, 128);
        set_clip(r[0], r[1], r[2], r[3]);
    }
    api_push_int(L, old[0]);
    api_push_int(L, old[1]);
    api_push_int(L, old[2] - old[0]);
    api_push_int(L, old[3] - old[1]);
    return 4;
}

int vt_cursor(LuaState *L)
{
    int old_x = pstate.cursor_x, old_y = pstate.cursor_y, old_pen = pstate.pen;
    set_print_cursor(api_int(L, 1), api_int(L, 2));
    if (api_given(L, 3))
        draw_colour(L, 3, 0);
    api_push_int(L, old_x);
    api_push_int(L, old_y);
    api_push_int(L, old_pen);
    return 3;
}

int vt_color(LuaState *L)
{
    int old = pstate.pen;
    if (api_given(L, 1))
        draw_colour(L, 1, 0);
    else
        draw_reg(REG_PEN, 6);
    api_push_int(L, old);
    return 1;
}

int vt_reset(LuaState *)
{
    for (int a = ADDR_REGISTERS; a < REG_END; a++)
        if (a != REG_PRINT_HOME_X && a != REG_CURSOR_X && a != REG_CURSOR_Y)
            draw_reg(a, initial_state[a - ADDR_REGISTERS]);
    voleta_srand((uint32_t)time(nullptr) + (uint32_t)kesh_get_time());
    spend_cpu(8);  // the seeding charges the other 8 of 16
    return 0;
}

int vt_print(LuaState *L)
{
    int n = api_count(L);
    if (n == 0)
        return 0;
    size_t len = 0;
    const char *text;
    int t = lua_type(L, 1);
    if (t == LUA_TSTRING || t == LUA_TNUMBER)
        text = lua_tolstring(L, 1, &len);
    else if (t == LUA_TBOOLEAN)
        text = lua_toboolean(L, 1) ? "true" : "false";
    else
        text = lua_pushfstring(L, "[%s]", lua_typename(L, t));
    if (t != LUA_TSTRING && t != LUA_TNUMBER)
        len = strlen(text);
    bool wraps = pstate.ram[REG_FEATURES] & FEATURE_PRINT_WRAP;
    int colour, mode;
    if (n >= 3) {
        set_print_cursor(api_int(L, 2), api_int(L, 3));
        colour = n >= 4 ? draw_colour(L, 4, 0) : pstate.pen & 15;
        mode = wraps ? PRINT_WRAP : 0;
    } else {
        colour = n == 2 ? draw_colour(L, 2, 0) : pstate.pen & 15;
        mode = wraps || !voleta_cart_runs() ? PRINT_SCROLL | PRINT_WRAP : PRINT_SCROLL;
    }
    print_max_x = pstate.cursor_x;
    print_max_y = pstate.cursor_y;
    int paused = voleta_print_text(pstate.draw_target, text, (int)len, mode | PRINT_SLICED, colour);
    if (paused == PRINT_OUT_OF_SLICE)
        return 0;  // the program yields now, the print goes on first
    if (paused) {
        vt_flip(L);
        return 0;
    }
    api_push_int(L, print_max_x);
    api_push_int(L, print_max_y);
    return 2;
}
