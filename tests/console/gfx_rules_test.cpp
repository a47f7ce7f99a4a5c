// Rules every drawing primitive keeps: the clip only cuts, and drawing into
// the sprite sheet keeps the map's shared half in step.
#include <random>

#include "console/gfx_line.h"
#include "console/gfx_oval.h"
#include "console/gfx_pixel.h"
#include "console/gfx_sprite.h"
#include "console/map.h"
#include "console/registers.h"
#include "console/state.h"
#include "tests/support/picture.h"

namespace {

// Background colour filled in before each draw; wherever the clip cut drawing away, the expected
// picture keeps this value.
constexpr int BG = 16;

// The arguments of one drawing call, drawn at random.
struct Args {
    int x0, y0, x1, y1;  // target coordinates
    int sx, sy, w, h;    // source rectangle, sizes
    int colour, flip_x, flip_y;
    int32_t mx, my, mdx, mdy;  // textured-line map position and steps
    // Passed only to draw_tline.
    int layers, precision;
};

// A global rather than a fixture member because the table's lambdas capture nothing; SetUp creates
// it and TearDown destroys it for each test.
KeshBitmap *small_source;  // a 13x9 source of colours 0-20

// Converts an integer to 16.16 fixed point. The shift goes through uint32_t so negative values
// shift without signed overflow: 3 becomes 0x30000, -1 becomes 0xFFFF0000, and -32768 becomes
// INT32_MIN.
int32_t fix(int v)
{
    return (int32_t)((uint32_t)v << 16);
}

// One entry per drawing call, each taking the same Args, so a test can run any of them by index.
struct Primitive {
    const char *name;
    void (*draw)(KeshBitmap *t, const Args &a);
};

// Editor variants receive only the low nibble of the colour. Sprite calls read the cart's sprite
// source and the draw palette at call time, so the register state set by random_call reaches them
// too.
const Primitive primitives[] = {
    {"putpixel", [](KeshBitmap *t, const Args &a) { putpixel(t, a.x0, a.y0, a.colour, pstate.fill_pattern); }},
    {"draw_hline", [](KeshBitmap *t, const Args &a) { draw_hline(t, a.x0, a.x1, a.y0, a.colour); }},
    {"draw_hline_inv", [](KeshBitmap *t, const Args &a) { draw_hline_inv(t, a.x0, a.x1, a.y0, a.colour); }},
    {"draw_vline", [](KeshBitmap *t, const Args &a) { draw_vline(t, a.x0, a.y0, a.y1, a.colour); }},
    {"draw_rectfill", [](KeshBitmap *t, const Args &a) { draw_rectfill(t, a.x0, a.y0, a.x1, a.y1, a.colour); }},
    {"draw_line", [](KeshBitmap *t, const Args &a) { draw_line(t, a.x0, a.y0, a.x1, a.y1, a.colour); }},
    {"draw_oval", [](KeshBitmap *t, const Args &a) { draw_oval(t, a.x0, a.y0, a.x1, a.y1, a.colour); }},
    {"draw_filloval", [](KeshBitmap *t, const Args &a) { draw_filloval(t, a.x0, a.y0, a.x1, a.y1, a.colour); }},
    {"draw_ellipse_1", [](KeshBitmap *t, const Args &a) { draw_ellipse_1(t, a.x0, a.y0, a.w, a.h, a.flip_x, a.flip_y, a.colour); }},
    {"fill_ellipse_1_32bit", [](KeshBitmap *t, const Args &a) { fill_ellipse_1_32bit(t, a.x0, a.y0, a.w, a.h, a.flip_x, a.flip_y, a.colour); }},
    {"fill_ellipse_1_64bit", [](KeshBitmap *t, const Args &a) { fill_ellipse_1_64bit(t, a.x0, a.y0, a.w, a.h, a.flip_x, a.flip_y, a.colour); }},
    {"draw_circle", [](KeshBitmap *t, const Args &a) { draw_circle(t, a.x0, a.y0, a.w, a.colour); }},
    {"draw_circle_even", [](KeshBitmap *t, const Args &a) { draw_circle_even(t, a.x0, a.y0, a.w, a.colour); }},
    {"draw_fillcircle", [](KeshBitmap *t, const Args &a) { draw_fillcircle(t, a.x0, a.y0, a.w, a.colour); }},
    {"draw_fillcircle_even", [](KeshBitmap *t, const Args &a) { draw_fillcircle_even(t, a.x0, a.y0, a.w, a.colour); }},
    {"draw_oval_editor", [](KeshBitmap *t, const Args &a) { draw_oval_editor(t, a.x0, a.y0, a.x1, a.y1, a.colour & 15); }},
    {"draw_filloval_editor", [](KeshBitmap *t, const Args &a) { draw_filloval_editor(t, a.x0, a.y0, a.x1, a.y1, a.colour & 15); }},
    {"draw_fillcircle_editor", [](KeshBitmap *t, const Args &a) { draw_fillcircle_editor(t, a.x0, a.y0, a.w, a.colour & 15); }},
    {"draw_line_editor", [](KeshBitmap *t, const Args &a) { draw_line_editor(t, a.x0, a.y0, a.x1, a.y1, a.colour & 15); }},
    {"voleta_blit", [](KeshBitmap *t, const Args &a) { voleta_blit(pstate.ram_cart->sprite_source, t, a.sx, a.sy, a.x0, a.y0, a.w, a.h, a.flip_x, a.flip_y, pstate.draw_pal); }},
    {"voleta_draw_sprite", [](KeshBitmap *t, const Args &a) { voleta_draw_sprite(pstate.ram_cart->sprite_source, t, a.sx, a.sy, a.x0, a.y0, a.w, a.h); }},
    {"voleta_stretch_blit", [](KeshBitmap *t, const Args &a) { voleta_stretch_blit(small_source, t, a.x0, a.y0, a.w, a.h); }},
    {"voleta_draw_sprite_pal", [](KeshBitmap *t, const Args &a) { voleta_draw_sprite_pal(pstate.ram_cart->sprite_source, t, a.sx, a.sy, a.x0, a.y0, a.w, a.h, pstate.draw_pal); }},
    {"draw_tline", [](KeshBitmap *t, const Args &a) { draw_tline(t, fix(a.x0), fix(a.y0), fix(a.x1), fix(a.y1), a.mx, a.my, a.mdx, a.mdy, a.layers, a.precision); }},
};

class Rules : public DrawTest {
protected:
    std::mt19937 rng{124};
    int any(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    // Nine times in ten a coordinate lands near the 128-pixel target (-40 to 170); otherwise it
    // ranges over the whole 16-bit span.
    int coordinate() { return any(0, 9) ? any(-40, 170) : any(-32768, 32767); }

    void SetUp() override
    {
        DrawTest::SetUp();
        VoletaCart *cart = pstate.ram_cart;
        for (int i = 0; i < 128 * 128; i++)
            cart->sprite_sheet->pixels[i] = (uint8_t)any(0, 15);
        for (int i = 0; i < 128 * 32; i++)
            cart->map->pixels[i] = (uint8_t)(any(0, 2) ? any(0, 255) : 0);
        // Run after both fills so the map's shared half and sheet rows 64-127 agree before any
        // draw; the shared-map test checks every cell after each draw, including cells no draw
        // touched.
        sync_shared_gfx_to_map(cart);
        for (int i = 0; i < 256; i++)
            cart->sprite_flags[i] = any(0, 255);
        small_source = kesh_create_bitmap(13, 9, 8);
        for (int i = 0; i < 13 * 9; i++)
            small_source->pixels[i] = (uint8_t)any(0, 20);
    }
    void TearDown() override
    {
        kesh_destroy_bitmap(small_source);
        DrawTest::TearDown();
    }

    // A random draw state and call.
    Args random_call()
    {
        // Patterns reach bit 17, beyond the 16 pattern bits, so the flag bits above them vary too.
        set_fill_pattern(any(0, 0x3FFFF));
        poke(REG_BITPLANES, any(0, 2) ? 0xFF : any(0, 255));
        // Palette entry 3 is either plain 3 or 0x13, which the sprite tests treat as transparent.
        poke(REG_DRAW_PAL + 3, any(0, 1) ? 3 : 0x13);
        poke(REG_FEATURES, any(0, 1) ? FEATURE_MAP_CELL_0 : 0);
        poke(REG_TLINE_MASK_X, any(0, 3));
        poke(REG_TLINE_OFFSET_X, any(0, 3));
        pstate.inverse_fill = any(0, 1);
        Args a;
        a.x0 = coordinate();
        a.y0 = coordinate();
        a.x1 = coordinate();
        a.y1 = coordinate();
        a.sx = any(-20, 130);
        a.sy = any(-20, 130);
        a.w = any(0, 40);
        a.h = any(0, 40);
        a.colour = any(0, 255);
        a.flip_x = any(0, 1);
        a.flip_y = any(0, 1);
        // Full 32-bit range, including negative map positions.
        a.mx = (int32_t)rng();
        a.my = any(0, 0x3FFFFF);
        a.mdx = any(-0x8000, 0x8000);
        a.mdy = any(-0x8000, 0x8000);
        a.layers = any(0, 1) ? 0 : any(0, 255);
        // -1 takes the negative-precision path; 14-16 reach past the default of 13.
        a.precision = any(-1, 16);
        return a;
    }
};

// Under any clip a primitive draws the pixels it draws under the full clip
// that lie inside that clip, and nothing else.
TEST_F(Rules, TheClipOnlyCuts)
{
    KeshBitmap *want = kesh_create_bitmap(128, 128, 8);
    // 40 rounds for each of the 24 primitives, taken in turn.
    for (int round = 0; round < 40 * (int)std::size(primitives); round++) {
        const Primitive &p = primitives[round % std::size(primitives)];
        Args a = random_call();
        // The first draw uses the full clip; its result, cut to the random clip below, is the
        // expected picture.
        set_clip_registers(0, 0, 128, 128);
        fill_picture(target, BG);
        p.draw(target, a);
        // cx1 and cy1 may equal cx0 and cy0, giving an empty clip whose expected picture is all
        // background.
        int cx0 = any(0, 127), cy0 = any(0, 127), cx1 = any(cx0, 128), cy1 = any(cy0, 128);
        for (int y = 0; y < 128; y++) {
            for (int x = 0; x < 128; x++) {
                bool inside = x >= cx0 && x < cx1 && y >= cy0 && y < cy1;
                want->rows[y][x] = inside ? target->rows[y][x] : BG;
            }
        }
        set_clip_registers(cx0, cy0, cx1, cy1);
        fill_picture(target, BG);
        // Same arguments and draw state as the full-clip draw; only the clip differs.
        p.draw(target, a);
        ASSERT_EQ(0, memcmp(target->pixels, want->pixels, 128 * 128))
            << p.name << " round " << round << " at " << a.x0 << "," << a.y0 << " " << a.x1 << ","
            << a.y1 << " clip " << cx0 << "," << cy0 << " " << cx1 << "," << cy1;
    }
    kesh_destroy_bitmap(want);
}

// A textured line returns the count of the line it follows, which counts
// its visible steps.
TEST_F(Rules, TexturedLineCountsItsLine)
{
    for (int round = 0; round < 500; round++) {
        Args a = random_call();
        int cx0 = any(0, 127), cy0 = any(0, 127);
        set_clip_registers(cx0, cy0, any(cx0, 128), any(cy0, 128));
        // Random fractions are added below the integer part of x0 and y1; the count must still
        // match draw_line on the integer ends.
        int32_t x0 = fix(a.x0) | any(0, 0xFFFF), y1 = fix(a.y1) | any(0, 0xFFFF);
        EXPECT_EQ(draw_tline(target, x0, fix(a.y0), fix(a.x1), y1, a.mx, a.my, a.mdx, a.mdy, a.layers, a.precision),
                  draw_line(target, a.x0, a.y0, a.x1, a.y1, 7));
    }
}

// While the sheet is both draw target and sprite source, what a primitive
// draws into sheet rows 64-127 is what the map reads in rows 32-63.
TEST_F(Rules, DrawingIntoTheSheetReachesTheSharedMap)
{
    // Draw target 0 selects the sprite sheet, which the assertion checks.
    poke(REG_DRAW_TARGET, 0x00);
    KeshBitmap *sheet = pstate.ram_cart->sprite_sheet;
    ASSERT_EQ(pstate.draw_target, sheet);
    for (int round = 0; round < 10 * (int)std::size(primitives); round++) {
        const Primitive &p = primitives[round % std::size(primitives)];
        Args a = random_call();
        // Rows 60-130 make shapes straddle the start of the shared half at row 64 and the sheet's
        // bottom edge.
        a.y0 = any(60, 130);
        a.y1 = any(60, 130);
        p.draw(sheet, a);
        for (int cy = 0; cy < 32; cy++) {
            for (int cx = 0; cx < 128; cx++) {
                // Each 128-pixel sheet row holds 64 map cells, so one map row spans two sheet
                // rows, with the first pixel in the cell's low nibble. Cell (70, 33): cy 1 gives
                // sheet row 64 + 2 + 1 = 67, and 70 % 64 * 2 = 12 gives pixels (12, 67) and (13,
                // 67).
                const uint8_t *row = sheet->rows[64 + 2 * cy + cx / 64] + cx % 64 * 2;
                ASSERT_EQ(map_getpixel(cx, 32 + cy), (row[0] & 15) | (row[1] & 15) << 4)
                    << p.name << " round " << round << " cell " << cx << "," << 32 + cy;
            }
        }
    }
}

}  // namespace
