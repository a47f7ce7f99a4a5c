// Sprite source, draw target, banks and the map's placement, as registers
// 0x5F54-0x5F57 select them.
#include <random>
#include <string>

#include "console/display.h"
#include "console/map.h"
#include "console/mem.h"
#include "console/registers.h"
#include "tests/support/console_state.h"

namespace {

using Selection = ConsoleTest;

// Names a resolved bitmap: "sheet", "display N" or "bank N".
std::string name_of(const KeshBitmap *b)
{
    // The bitmap is compared by pointer against the sheet, the four displays and the four banks in
    // turn; any other pointer names as "?".
    if (b == pstate.ram_cart->sprite_sheet)
        return "sheet";
    for (int i = 0; i < 4; i++) {
        if (b == pstate.displays[i])
            return "display " + std::to_string(i);
        if (b == pstate.vbank_bitmap[i])
            return "bank " + std::to_string(i);
    }
    return "?";
}

// Gives one digit per bank 0-3, '1' where the bank's mode is nonzero, so "1000" means only bank 0
// is a bitmap.
std::string modes()
{
    std::string m;
    for (int k = 0; k < 4; k++)
        m += pstate.vbank_mode[k] ? '1' : '0';
    return m;
}

// One row of the register table: the values poked, the bank modes before, and what the sprite
// source, draw target and bank modes must be afterwards.
struct SelectionCase {
    int source, target;   // 0x5F54, 0x5F55
    const char *start;    // bank modes before
    int map_page;         // 0x5F56
    const char *sprite_source, *draw_target, *end;  // resolved, and bank modes after
    int switches;         // bank conversions charged
};

// Source 0x80 selects bank 0, and it must first be turned into a bitmap, so the modes become
// "1000" at the cost of one switch. 0x42 is not among the selecting values, so it leaves the sheet
// as source and display 0 as target. A map page in high memory makes every bank at or above its
// page unusable: with page 0xA0, source 0xE0 falls back to the sheet.
const SelectionCase selection_cases[] = {
    {0x00, 0x60, "0000", 0x20, "sheet", "display 0", "0000", 0},
    {0x00, 0x00, "0000", 0x20, "sheet", "sheet", "0000", 0},
    {0x60, 0x60, "0000", 0x20, "display 0", "display 0", "0000", 0},
    {0x42, 0x42, "0000", 0x20, "sheet", "display 0", "0000", 0},
    {0x80, 0x60, "0000", 0x20, "bank 0", "display 0", "1000", 1},
    {0x60, 0xA0, "0000", 0x20, "display 0", "bank 1", "0100", 1},
    {0x80, 0x80, "0000", 0x20, "bank 0", "bank 0", "1000", 1},
    {0xC0, 0xE0, "0000", 0x20, "bank 2", "bank 3", "0011", 2},
    {0xC0, 0x60, "0010", 0x20, "bank 2", "display 0", "0010", 0},  // already a bitmap
    {0x00, 0x60, "0101", 0x20, "sheet", "display 0", "0101", 0},   // modes stay
    // The map in high memory keeps its banks raw.
    {0x80, 0x60, "0000", 0x80, "sheet", "display 0", "0000", 0},
    {0x60, 0x80, "0000", 0x80, "display 0", "display 0", "0000", 0},
    {0xE0, 0xE0, "0000", 0xA0, "sheet", "display 0", "0000", 0},
    {0x80, 0x80, "0000", 0xA0, "bank 0", "bank 0", "1000", 1},
    {0x00, 0x60, "1111", 0xC0, "sheet", "display 0", "1100", 2},  // banks 2, 3 packed back
    {0x00, 0x60, "1111", 0xFF, "sheet", "display 0", "1110", 1},
};

TEST_F(Selection, RegistersResolveSourceTargetAndBanks)
{
    // Each case rebuilds the console state, so bank modes and cycle counts from the previous case
    // don't carry over.
    for (const SelectionCase &k : selection_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.source << " " << k.target << " "
                                        << k.start << " map " << k.map_page);
        voleta_destroy_console_state();
        ASSERT_EQ(voleta_create_console_state(), 0);
        for (int b = 0; b < 4; b++)
            set_high_vidmem_mode(b, k.start[b] - '0');
        pstate.api_cycles = 0;
        // The map page is poked before the source and target, so their selection already sees
        // where the map lies.
        poke(REG_MAP_PAGE, k.map_page);
        poke(REG_SPRITE_SOURCE, k.source);
        poke(REG_DRAW_TARGET, k.target);
        EXPECT_EQ(name_of(pstate.ram_cart->sprite_source), k.sprite_source);
        EXPECT_EQ(name_of(pstate.draw_target), k.draw_target);
        EXPECT_EQ(modes(), k.end);
        // Each bank conversion charges 2 * 1024 cycles, so case "0011" from "0000" expects 4096.
        EXPECT_EQ(pstate.api_cycles, 2 * 1024 * k.switches);
        // Memory pages 0x80-0xFF split into four banks of 0x20 pages. A bank in bitmap mode is
        // section 4 plus its index, and otherwise section 10; for example, page 0xC5 gives
        // (0x45)/0x20 = 2, so it belongs to bank 2.
        for (int p = 0x80; p < 0x100; p++)
            ASSERT_EQ(pstate.mem_section[p], modes()[(p - 0x80) / 0x20] == '1' ? 4 + (p - 0x80) / 0x20 : 10);
    }
}

// Display numbers are clamped to 0-3 (7 gives 3, -1 gives 0), and the target and source both
// follow because both selected a display with 0x60.
TEST_F(Selection, DisplayIsClampedAndTheTargetFollows)
{
    poke(REG_DRAW_TARGET, 0x60);
    poke(REG_SPRITE_SOURCE, 0x60);
    for (auto [n, shown] : {std::pair{7, 3}, {-1, 0}, {2, 2}}) {
        set_draw_display(n);
        EXPECT_EQ(pstate.cur_display, shown);
        EXPECT_EQ(pstate.draw_target, pstate.displays[shown]);
        EXPECT_EQ(pstate.ram_cart->sprite_source, pstate.displays[shown]);
    }
}

// The clip register acts on the current draw target. Moving the target from the sheet to display 0
// carries clip 10 across, and the sheet's own clip goes back to 0.
TEST_F(Selection, ClipAppliesToTheNewTargetAndSheetClipIsReset)
{
    poke(REG_DRAW_TARGET, 0x00);
    poke(REG_CLIP, 10);
    EXPECT_EQ(pstate.ram_cart->sprite_sheet->clip_x0, 10);
    poke(REG_DRAW_TARGET, 0x60);
    EXPECT_EQ(pstate.displays[0]->clip_x0, 10);
    EXPECT_EQ(pstate.ram_cart->sprite_sheet->clip_x0, 0);
}

TEST_F(Selection, BankToBitmapAndBackKeepsItsBytes)
{
    // A fixed seed makes the bank contents the same on every run.
    std::mt19937 random(2);
    uint8_t *bank = pstate.ram + 0xC000;
    for (int i = 0; i < 0x2000; i++)
        bank[i] = (uint8_t)random();
    std::basic_string<uint8_t> before(bank, 0x2000);
    // Bank 2 lives at 0xC000. The call returns the new mode, and each byte unpacks into two pixels
    // with the low nibble first; setting the same mode again costs nothing, and bank 4 doesn't
    // exist, so it returns 0.
    EXPECT_EQ(set_high_vidmem_mode(2, 1), 1);
    EXPECT_EQ(pstate.vbank_bitmap[2]->pixels[0], before[0] & 15);
    EXPECT_EQ(pstate.vbank_bitmap[2]->pixels[1], before[0] >> 4);
    EXPECT_EQ(set_high_vidmem_mode(2, 1), 1);
    EXPECT_EQ(set_high_vidmem_mode(2, 0), 0);
    EXPECT_EQ(std::basic_string<uint8_t>(bank, 0x2000), before);
    EXPECT_EQ(pstate.api_cycles, 2 * 2048) << "two conversions, the repeat free";
    EXPECT_EQ(set_high_vidmem_mode(4, 1), 0);
}

// Pixels above 15 in a bank's bitmap pack as their low nibble.
TEST_F(Selection, BankPacksMaskedPixels)
{
    // Packing keeps only each pixel's low nibble: pixel 0 gives 0xB as the low half and pixel 1
    // gives 0x5 as the high half, making 0x5B.
    set_high_vidmem_mode(0, 1);
    pstate.vbank_bitmap[0]->pixels[0] = 0x1B;
    pstate.vbank_bitmap[0]->pixels[1] = 0x25;
    set_high_vidmem_mode(0, 0);
    EXPECT_EQ(pstate.ram[0x8000], 0x5B);
}

using MapPlacement = ConsoleTest;

// Width 0 stands for 256. The height is the bytes left in the map's region divided by the width,
// truncated: page 0xFF with width 3 has 256 bytes to the end of memory, so 256/3 = 85 rows, and
// the fallback 0x2000 region of 8192 bytes with width 3 gives 2730. Pages 0x0F, 0x40 and 0x5F fall
// back to 0x2000.
TEST_F(MapPlacement, PageAndWidthGivePlacement)
{
    struct {
        int page, width;
        int addr, w, h;
    } cases[] = {
        {0x20, 0x80, 0x2000, 128, 64}, {0x20, 0x00, 0x2000, 256, 32},
        {0x10, 0x80, 0x3000, 128, 32}, {0x1F, 0x80, 0x3F00, 128, 2},
        {0x30, 0x00, 0x3000, 256, 16}, {0x3F, 0x01, 0x3F00, 1, 256},
        {0x40, 0x80, 0x2000, 128, 64}, {0x40, 0x03, 0x2000, 3, 2730},
        {0x0F, 0x80, 0x2000, 128, 64}, {0x5F, 0x80, 0x2000, 128, 64},
        {0x80, 0x00, 0x8000, 256, 128}, {0xFF, 0x03, 0xFF00, 3, 85},
    };
    for (auto k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.page << " " << k.width);
        poke(REG_MAP_WIDTH, k.width);
        poke(REG_MAP_PAGE, k.page);
        EXPECT_EQ(pstate.map_addr, k.addr);
        EXPECT_EQ(pstate.map_w, k.w);
        EXPECT_EQ(pstate.map_h, k.h);
    }
}

// At page 0x20 with width 128, map row 32 starts at 0x1000 rather than following row 31. At page
// 0x10, cell (0, 0) reads that same byte at 0x1000.
TEST_F(MapPlacement, CellsComeFromThePlacedMap)
{
    poke(REG_MAP_WIDTH, 0x80);
    poke(REG_MAP_PAGE, 0x20);
    poke(0x2005, 0x11);
    poke(0x1000, 0x21);  // map row 32
    EXPECT_EQ(map_getpixel(5, 0), 0x11);
    EXPECT_EQ(map_getpixel(0, 32), 0x21);
    poke(REG_MAP_PAGE, 0x10);  // the shared half
    EXPECT_EQ(map_getpixel(0, 0), 0x21);
    poke(REG_MAP_WIDTH, 0x00);
    poke(REG_MAP_PAGE, 0x80);  // 256 x 128 cells of high memory
    poke(0x8000 + 5 + 2 * 256, 0x77);
    EXPECT_EQ(map_getpixel(5, 2), 0x77);
    // Cell (255, 127) is the byte at 0xFFFF, which was never written.
    EXPECT_EQ(map_getpixel(255, 127), 0);
}

TEST_F(MapPlacement, OutsideTheMapReadsZeroOr0x5F5A)
{
    poke(REG_MAP_WIDTH, 0x80);
    poke(REG_MAP_PAGE, 0x20);
    poke(REG_PRINT_WIDE, 0x99);
    // Each point lies just past one edge of the 128 x 64 map. Outside the map, cells read 0, or
    // the byte poked at REG_PRINT_WIDE once FEATURE_OUT_OF_RANGE is set.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {128, 0}, {0, 64}}) {
        poke(REG_FEATURES, 0x00);
        EXPECT_EQ(map_getpixel(x, y), 0);
        poke(REG_FEATURES, FEATURE_OUT_OF_RANGE);
        EXPECT_EQ(map_getpixel(x, y), 0x99);
    }
}

// While the sheet is both draw target and sprite source, writes that reach it
// through 0x6000-0x7FFF or drawing still reach map rows 32-63.
TEST_F(MapPlacement, DrawingIntoTheSheetReachesTheSharedHalf)
{
    // Making the sheet both the sprite source and the draw target is what routes writes at
    // 0x7000-0x7FFF into the map's shared half.
    poke(REG_MAP_WIDTH, 0x80);
    poke(REG_MAP_PAGE, 0x20);
    poke(REG_SPRITE_SOURCE, 0x00);
    poke(REG_DRAW_TARGET, 0x00);
    // Each byte is a * 7 truncated to 8 bits. Cell (x, y) for y 32-63 then reads the byte at
    // 0x7000 + (y - 32) * 128 + x; for example, (1, 33) reads 0x7081 * 7 & 0xFF = 0x87.
    for (int a = 0x7000; a < 0x8000; a++)
        poke(a, a * 7);
    for (int y = 32; y < 64; y++)
        for (int x = 0; x < 128; x++)
            ASSERT_EQ(map_getpixel(x, y), (0x7000 + (y - 32) * 128 + x) * 7 & 0xFF) << x << "," << y;
    // Drawing (a pixel written into the target, then noted).
    pstate.draw_target->pixels[64 * 128] = 0x0E;
    // Sheet pixel row 64 holds two pixels per byte of map row 32, so pixel 0 becomes the low
    // nibble of cell (0, 32) once it is noted as drawn.
    voleta_note_drawn(pstate.draw_target);
    EXPECT_EQ(map_getpixel(0, 32) & 15, 0x0E);
    // Ending the selection syncs too.
    pstate.draw_target->pixels[64 * 128 + 2] = 0x03;
    voleta_note_drawn(pstate.draw_target);
    // Pixel 2 is the low nibble of cell (1, 32); it is checked in the map bitmap itself after the
    // target moves away.
    poke(REG_DRAW_TARGET, 0x60);
    EXPECT_EQ(pstate.ram_cart->map->pixels[32 * 128 + 1] & 15, 0x03);
}

// Another redirection keeps the plain rule: the map follows 0x1000-0x1FFF
// only, here the display that is the sprite source.
TEST_F(MapPlacement, SheetAsTargetOnlyLeavesTheMapAlone)
{
    // Here display 0 is the sprite source and the sheet is the target. A write at 0x7000 leaves
    // the map alone, while one at 0x1000 reaches both cell (0, 32) and display 0's row 64, whose
    // pixel shows the low nibble 3.
    poke(REG_MAP_WIDTH, 0x80);
    poke(REG_MAP_PAGE, 0x20);
    poke(REG_SPRITE_SOURCE, 0x60);
    poke(REG_DRAW_TARGET, 0x00);
    poke(0x7000, 0x21);
    EXPECT_EQ(map_getpixel(0, 32), 0);
    poke(0x1000, 0x43);
    EXPECT_EQ(map_getpixel(0, 32), 0x43);
    EXPECT_EQ(pstate.displays[0]->pixels[64 * 128], 3);
}

}  // namespace
