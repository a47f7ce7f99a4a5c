// Drawing API bindings: pictures drawn through cart calls.
#include <string>
#include <vector>

#include "console/gfx_sprite.h"
#include "console/registers.h"
#include "tests/runtime/api_fixture.h"
#include "tests/support/picture.h"

namespace {

// Drawn colours are 0-15: the target's background is 16.
constexpr int BG = 16;

// Tests read the target and sprite sheet through the pointers that renew refreshes.
class ApiPicture : public ApiTest {
protected:
    KeshBitmap *target = nullptr, *sheet = nullptr;
    void SetUp() override
    {
        ApiTest::SetUp();
        // Every test starts on a target filled with BG, so untouched pixels read as '.' in
        // picture_is.
        renew();
    }
    // renew resets the console, so state set through exec before the call, such as registers or
    // the sheet, must be set again after it.
    void renew()
    {
        fresh(BG);
        // The pointers are read after fresh, so they name the objects the reset state uses.
        target = pstate.draw_target;
        sheet = pstate.ram_cart->sprite_sheet;
    }
};

// A picture of 8x8 blocks: each character of rows becomes a block of that
// colour ('.' none), the whole moved by (dx, dy) and cut to the screen.
std::string blocks(const std::vector<std::string> &rows, int dx = 0, int dy = 0)
{
    // For rows {"1.2", "34."} with dx = dy = -4: h = 2 × 8 - 4 = 12 and w = 3 × 8 - 4 = 20. Pixel
    // (0, 0) falls in block (0, 0) at its fifth column, so the first four rows and columns are cut
    // off.
    std::string out;
    int h = (int)rows.size() * 8 + dy, w = 0;
    for (const std::string &r : rows)
        w = std::max(w, (int)r.size() * 8 + dx);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // The shift by 3 divides by 8, giving the block that holds the pixel.
            int bx = (x - dx) >> 3, by = (y - dy) >> 3;
            char c = '.';
            // x >= dx and y >= dy are tested before the block is used, so with a positive shift
            // the margin stays '.'.
            if (x >= dx && y >= dy && by < (int)rows.size() && bx < (int)rows[by].size())
                c = rows[by][bx];
            out += c;
        }
        out += '\n';
    }
    return out;
}

TEST_F(ApiPicture, ShapesUnderCameraAndClip)
{
    // The camera (-2, -1) moves every shape right by 2 and down by 1, and the clip keeps columns
    // 1-11 and rows 1-7. Traced: rect(0, 0, 5, 3) lands at x 2-7, y 1-4. pset(-1, 0) lands at (1,
    // 1) as 'b', while pset(-3, 0) at x -1 is clipped. The line at y 6 keeps only x 1 as 'a'.
    exec("camera(-2,-1) clip(1,1,11,7) "
         "rect(0,0,5,3,7) rectfill(7,0,20,1,8) line(0,5,20,5,9) line(-5,6,-1,6,10) "
         "pset(-1,0,11) pset(-3,0,12) line(8,2,11,5,13)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, R"(
        ............
        .b777777.888
        ..7....7.888
        ..7....7..d.
        ..777777...d
        ............
        ..9999999999
        .a..........)"));
}

TEST_F(ApiPicture, LineContinuesFromItsEnd)
{
    // After line(), the next two-argument call only sets the start. line(4, 1) draws from (1, 1)
    // in colour 7, and line(4, 3, 9) continues from (4, 1), so (4, 1) ends as 9. line(6, 6) then
    // line(7, 6) draws two pixels in the kept colour 9.
    exec("line() line(1,1,7) line(4,1) line(4,3,9) line() line(6,6) line(7,6)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, R"(
        ........
        .7779...
        ....9...
        ....9...
        ........
        ........
        ......99)"));
}

TEST_F(ApiPicture, InverseFillsThroughColourArguments)
{
    poke(REG_COLOUR_ARG_MODE, 2);
    // With mode bit 1, 0x1808 fills everything inside the clip except the rectangle x 3-5, y 3-4,
    // in colour 8. That rectangle's pixels stay '.', apart from the single 7 drawn next at (4, 3).
    exec("clip(2,2,6,5) rectfill(5,4,3,3,0x1808) rectfill(4,3,4,3,7)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, R"(
        ........
        ........
        ..888888
        ..8.7.88
        ..8...88
        ..888888
        ..888888)"));
    // Without mode bit 1 the flag is not taken.
    renew();
    // Here the same argument is just colour 8 on the rectangle itself: (1, 1) and (2, 1).
    exec("clip(0,0,4,3) rectfill(1,1,2,1,0x1808)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, "....\n.88."));
}

// Consecutive fills change colour and pattern: each takes its own.
TEST_F(ApiPicture, PatternedFillsFollowColourAndPattern)
{
    // Where the pattern bit is set, a pixel takes colour 0 instead of the pen, giving the
    // alternating 7/0 and 8/0 cells. 0xa5a5 starts the other phase, and fillp() gives solid 9.
    exec("fillp(0x5a5a) rectfill(0,0,3,1,7) rectfill(4,0,7,1,8) fillp(0xa5a5) rectfill(8,0,11,1,8) "
         "fillp() rectfill(12,0,13,1,9)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, "70708080080899\n07070808808099"));
}

TEST_F(ApiPicture, HalfRadiusWidensWithTheFlag)
{
    // Without the flag, radius 1.5 draws the radius-1 ring at x 4-6. With it, 1.5 draws a 4 × 4
    // ring at x 14-17, while 1.25 stays a radius-1 ring at x 24-26.
    exec("circ(5,5,1.5,7)");
    poke(REG_FEATURES, FEATURE_CIRCLE_HALF);
    exec("circ(15,5,1.5,7) circ(25,5,1.25,7)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, R"(
        ..........................
        ..........................
        ..........................
        ..........................
        .....7.........77........7
        ....7.7.......7..7......7.7
        .....7........7..7.......7
        ...............77)"));
}

TEST_F(ApiPicture, SpritesEighthsFlipsAtTheEdgeAndTransparency)
{
    paint_picture(sheet, 8, 0, "01234567\n89abcdef");
    paint_picture(sheet, 120, 0, "12345670");
    // Sprite 1 at sheet x 8 drawn 0.5 × 0.25 cells is 4 × 2 pixels, with colour 0 transparent
    // ('.123'). The flipped sprite 15 shows its eight columns mirrored at x 10-17, its 0 at x 10
    // transparent, and nothing for the second cell. After palt, 0 is drawn and 3 is hidden
    // ('012.'). The last call mirrors 3 × 1 pixels and maps 1 to e ('2e0').
    exec("spr(1,0,0,0.5,0.25) spr(15,10,0,2,1,true) palt(0,false) palt(3,true) "
         "spr(1,0,4,0.5,0.25) pal(1,14) spr(1,20,4,0.375,0.125,true)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, R"(
        .123.......7654321
        89ab..............
        ..................
        ..................
        012.................2e0
        89ab)"));
}

TEST_F(ApiPicture, StretchedSpritesWithNegativeSizes)
{
    paint_picture(sheet, 8, 0, "01234567\n89abcdef");
    // The width -8 places the picture at x 12-19, mirrored and doubled: source '0123' becomes
    // '33221100', and the transparent 0s show as '.'.
    exec("sspr(8,0,4,2,20,0,-8,2)");
    EXPECT_TRUE(picture_is(target, BG, 12, 0, "332211..\nbbaa9988"));
    // The 8x8 source doubled and mirrored, its left edge at x = 4.
    renew();
    paint_picture(sheet, 0, 0, "1.......\n........\n........\n........\n........\n........\n"
                               "........\n.......2");
    // palt(0, false) and pal(0, 5) make every 0 in the sheet draw as 5. The 16 × 16 result has 1
    // at its top right and 2 at its bottom left.
    exec("palt(0,false) pal(0,5) sspr(0,0,8,8,20,20,-16,16)");
    std::string expect;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++)
            expect += x >= 14 && y < 2 ? '1' : x < 2 && y >= 14 ? '2' : '5';
        expect += '\n';
    }
    EXPECT_TRUE(picture_is(target, BG, 4, 20, expect.c_str()));
}

// Solid sprites 0-4 in colours 5, 1, 2, 3, 4; cells (0,0) = 1, (2,0) = 2,
// (0,1) = 3, (1,1) = 4; sprites 2 and 4 carry flag bit 1.
class ApiMapPicture : public ApiPicture {
protected:
    // paint needs the fresh state the base SetUp made, and runs again after every renew.
    void SetUp() override
    {
        ApiPicture::SetUp();
        paint();
    }
    void paint()
    {
        // Sprite 0 is painted solid 5 so that a drawn cell 0 shows. fset(4, 3) gives sprite 4 bit
        // 0 as well.
        exec("for s=0,4 do for y=0,7 do for x=0,7 do sset(s*8+x,y,s==0 and 5 or s) end end end "
             "mset(0,0,1) mset(2,0,2) mset(0,1,3) mset(1,1,4) fset(2,2) fset(4,3)");
    }
};

TEST_F(ApiMapPicture, CellsLayersAndCellZero)
{
    // By default cell 0 is skipped, so empty cells stay '.'.
    exec("map(0,0,0,0,3,2)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, blocks({"1.2", "34."}).c_str()));
    renew();
    paint();
    // Layer 2 keeps only the sprites whose flags have bit 1, which are 2 and 4.
    exec("map(0,0,0,0,3,2,2)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, blocks({"..2", ".4."}).c_str()));
    renew();
    paint();
    // With FEATURE_MAP_CELL_0, the empty cells draw sprite 0 in colour 5.
    poke(REG_FEATURES, FEATURE_MAP_CELL_0);
    exec("map(0,0,0,0,3,2)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, blocks({"152", "345"}).c_str()));
}

TEST_F(ApiMapPicture, OutOfRangeCellsTakeTheDefault)
{
    poke(REG_FEATURES, FEATURE_OUT_OF_RANGE);
    poke(REG_PRINT_WIDE, 3);
    // Of cells (127..128, 63..64), only (127, 63) is inside the map, and it is 0. The other three
    // take the default 3 from REG_PRINT_WIDE.
    exec("map(127,63,0,0,2,2)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, blocks({".3", "33"}).c_str()));
}

TEST_F(ApiMapPicture, NegativePositionsSkipToTheSameCells)
{
    // Cells left of and above the clip are skipped before any is read; the
    // picture is that of every cell drawn at its place.
    exec("camera(13,10) map(0,0,-1,-3,3,2) camera() clip(4,4,100,100) map(0,0,-9,-6,3,2)");
    KeshBitmap *expect = kesh_create_bitmap(128, 128, 8);
    fill_picture(expect, BG);
    for (int pass = 0; pass < 2; pass++) {
        int ox = pass ? -9 : -14, oy = pass ? -6 : -13;
        // Each pass clips the expected bitmap as the cart calls clipped the screen.
        kesh_set_clip(expect, pass ? 4 : 0, pass ? 4 : 0, pass ? 104 : 128, pass ? 104 : 128);
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 3; i++) {
                // Cells are read from the 128-wide map. Cell 0 is skipped, as the map binding does
                // without FEATURE_MAP_CELL_0.
                int v = pstate.ram_cart->map->pixels[i + j * 128];
                if (v)
                    voleta_draw_sprite_pal(sheet, expect, (v & 15) * 8, 0, ox + 8 * i, oy + 8 * j, 8, 8,
                                           pstate.draw_pal);
            }
    }
    // Whole screens are compared, so a cell shifted by one pixel anywhere fails.
    EXPECT_EQ(std::vector<uint8_t>(target->pixels, target->pixels + 128 * 128),
              std::vector<uint8_t>(expect->pixels, expect->pixels + 128 * 128));
    kesh_destroy_bitmap(expect);
    // By hand: the first map's visible part.
    renew();
    paint();
    // An offset of -4 cuts four rows and columns from the first cells, as blocks(..., -4, -4)
    // models.
    exec("map(0,0,-4,-4,3,2)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, blocks({"1.2", "34."}, -4, -4).c_str()));
}

TEST_F(ApiMapPicture, TlineDefaults)
{
    // The default step of 1/8 cell per pixel reads 8 pixels per cell. The 16-pixel line reaches
    // the empty cell (1, 0) for its last 8 pixels. An mx of 2 reads sprite 2. A step of 0.5 spends
    // 2 pixels on each of cells (0, 1) and (1, 1), giving '3344'.
    exec("tline(0,0,7,0) tline(0,2,15,2) tline(0,4,7,4,2) tline(0,6,3,6,0,1,0.5)");
    EXPECT_TRUE(picture_is(target, BG, 0, 0, R"(
        11111111
        ........
        11111111........
        ........
        22222222
        ........
        3344)"));
}

}  // namespace
