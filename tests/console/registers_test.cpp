// Registers 0x5F00-0x5F7F: the field a write sets, what a read returns and
// the side effect, as one script of writes on one console.
#include <functional>

#include "audio/mixer.h"
#include "console/buttons.h"
#include "console/mem.h"
#include "console/registers.h"
#include "tests/support/console_state.h"
#include "vm/math.h"

namespace {

using Registers = ConsoleTest;

// Packs one player's eight button states into a byte, button b at bit b; the table's 0x33 means
// buttons 0, 1, 4 and 5 are set.
int buttons_of(int player)
{
    int bits = 0;
    for (int b = 0; b < 8; b++)
        bits |= pstate.button_state[player][b] << b;
    return bits;
}

// The cart's sprite sheet bitmap, which the draw-target and sprite-source rows compare against by
// pointer.
KeshBitmap *sheet()
{
    return pstate.ram_cart->sprite_sheet;
}

// One write of the script: poke value at address, then effect() must give expected and a peek of
// the address must give read.
struct RegisterCase {
    const char *name;
    int address, value;
    std::function<int()> effect;  // the field or side effect the write reaches
    int expected;
    int read;  // what a read returns afterwards
};

// The rows run in order on one console, so later rows build on earlier ones. Camera x low 0xFE
// plus high 0xFF gives 0xFFFE, or -2 as signed 16 bits; writing low 0x00 then keeps the high byte,
// giving 0xFF00, or -256. Line end x 0x8080 is -32640. The glitch count reaches 2 after two
// screen-palette writes with bit 7 set, 0x8C and 0x8F. Clip y1 0xFF is bounded to the target's
// 128, while clip_rect keeps 255. Writing 0x34 to the bitplanes register gives write mask 4 from
// the low nibble and read mask 3 from the high nibble.
const RegisterCase register_cases[] = {
    {"draw palette 0", REG_DRAW_PAL, 0x10, [] { return pstate.draw_pal[0]; }, 0x10, 0x10},
    {"draw palette 15", REG_DRAW_PAL + 15, 0xF3, [] { return pstate.draw_pal[15]; }, 0xF3, 0xF3},
    {"screen palette", REG_SCREEN_PAL, 0x0C, [] { return pstate.screen_pal[0]; }, 12, 0x0C},
    {"no glitch without bit 7", REG_SCREEN_PAL, 0x0C, [] { return extpal_glitch_calls; }, 0, 0x0C},
    {"extended colour", REG_SCREEN_PAL, 0x8C, [] { return pstate.screen_pal[0]; }, 140, 0x8C},
    {"extended colour starts the glitch", REG_SCREEN_PAL + 15, 0x8F, [] { return extpal_glitch_calls; }, 2, 0x8F},
    {"clip x0", REG_CLIP, 0x10, [] { return pstate.draw_target->clip_x0; }, 16, 0x10},
    {"clip y0", REG_CLIP + 1, 0x08, [] { return pstate.draw_target->clip_y0; }, 8, 0x08},
    {"clip x1 closes columns 64 up", REG_CLIP + 2, 0x40, [] { return pstate.draw_target->clip_x1; }, 64, 0x40},
    {"clip y1 bounded by the target", REG_CLIP + 3, 0xFF, [] { return pstate.draw_target->clip_y1; }, 128, 0xFF},
    {"clip y1 field keeps the byte", REG_CLIP + 3, 0xFF, [] { return pstate.clip_rect[3]; }, 255, 0xFF},
    {"clip x1 opens them again", REG_CLIP + 2, 0x80, [] { return pstate.draw_target->clip_x1; }, 128, 0x80},
    {"print home x", REG_PRINT_HOME_X, 0x0C, [] { return pstate.print_home_x; }, 12, 0x0C},
    {"pen", REG_PEN, 0x07, [] { return pstate.pen; }, 7, 0x07},
    {"cursor x", REG_CURSOR_X, 0x40, [] { return pstate.cursor_x; }, 64, 0x40},
    {"cursor y", REG_CURSOR_Y, 0x7A, [] { return pstate.cursor_y; }, 0x7A, 0x7A},
    {"camera x low", REG_CAMERA_X, 0xFE, [] { return pstate.camera_x; }, 0xFE, 0xFE},
    {"camera x high, signed", REG_CAMERA_X + 1, 0xFF, [] { return pstate.camera_x; }, -2, 0xFF},
    {"camera x low keeps the high byte", REG_CAMERA_X, 0x00, [] { return pstate.camera_x; }, -256, 0x00},
    {"camera y low", REG_CAMERA_Y, 0x34, [] { return pstate.camera_y; }, 0x34, 0x34},
    {"camera y high", REG_CAMERA_Y + 1, 0x12, [] { return pstate.camera_y; }, 0x1234, 0x12},
    {"screen mode", REG_SCREEN_MODE, 0x81, [] { return pstate.screen_mode; }, 0x81, 0x81},
    {"developer input bits: raw", REG_DEVKIT, 0x07, [] { return (int)pstate.ram[REG_DEVKIT]; }, 7, 0x07},
    {"fill pattern low", REG_FILL_PATTERN, 0x5A, [] { return pstate.fill_pattern; }, 0x5A, 0x5A},
    {"fill pattern high", REG_FILL_PATTERN + 1, 0xA5, [] { return pstate.fill_pattern; }, 0xA55A, 0xA5},
    {"fill pattern flags", REG_FILL_PATTERN + 2, 0x07, [] { return pstate.fill_pattern; }, 0x07A55A, 0x07},
    {"colour argument mode", REG_COLOUR_ARG_MODE, 0x03, [] { return pstate.colour_arg_mode; }, 3, 0x03},
    {"line pending", REG_LINE_PENDING, 0x01, [] { return pstate.line_pending; }, 1, 0x01},
    {"option bits: raw", REG_FEATURES, 0x18, [] { return (int)pstate.ram[REG_FEATURES]; }, 0x18, 0x18},
    {"textured line offsets: raw", REG_TLINE_OFFSET_Y, 0x44, [] { return (int)pstate.ram[REG_TLINE_OFFSET_Y]; }, 0x44, 0x44},
    {"line end x low", REG_LINE_END_X, 0x80, [] { return pstate.line_end_x; }, 0x80, 0x80},
    {"line end x high, signed", REG_LINE_END_X + 1, 0x80, [] { return pstate.line_end_x; }, -32640, 0x80},
    {"line end y low", REG_LINE_END_Y, 0x05, [] { return pstate.line_end_y; }, 5, 0x05},
    {"line end y high", REG_LINE_END_Y + 1, 0x7F, [] { return pstate.line_end_y; }, 0x7F05, 0x7F},
    {"audio register 0", REG_AUDIO_EFFECTS, 0x55, [] { return audio_regs[0]; }, 0x55, 0x55},
    {"audio register 3", REG_AUDIO_EFFECTS + 3, 0xAA, [] { return audio_regs[3]; }, 0xAA, 0xAA},
    {"generator high word byte 0", REG_RAND_SEED, 0x78, [] { return (int)vt_m_high; }, 0x78, 0x78},
    {"generator high word byte 3", REG_RAND_SEED + 3, 0x12, [] { return (int)vt_m_high; }, 0x12000078, 0x12},
    {"generator low word byte 1", REG_RAND_SEED + 5, 0x9B, [] { return (int)vt_m_low; }, 0x9B00, 0x9B},
    {"generator low word byte 2", REG_RAND_SEED + 6, 0x01, [] { return (int)vt_m_low; }, 0x019B00, 0x01},
    {"player 0 buttons", REG_BUTTONS, 0x33, [] { return buttons_of(0); }, 0x33, 0x33},
    {"player 0 buttons 2, 3 cleared", REG_BUTTONS, 0x03, [] { return buttons_of(0); }, 0x03, 0x03},
    {"buttons 6, 7 stay raw", REG_BUTTONS + 7, 0xC1, [] { return buttons_of(7); }, 0x01, 0xC1},
    {"sprite source: display", REG_SPRITE_SOURCE, 0x60, [] { return pstate.ram_cart->sprite_source == pstate.displays[0]; }, 1, 0x60},
    {"draw target: sheet", REG_DRAW_TARGET, 0x00, [] { return pstate.draw_target == sheet(); }, 1, 0x00},
    {"draw target: clip follows", REG_DRAW_TARGET, 0x00, [] { return sheet()->clip_x0; }, 16, 0x00},
    {"draw target: 0x42 is a display", REG_DRAW_TARGET, 0x42, [] { return pstate.draw_target == pstate.displays[0]; }, 1, 0x42},
    {"sprite source: sheet", REG_SPRITE_SOURCE, 0x00, [] { return pstate.ram_cart->sprite_source == sheet(); }, 1, 0x00},
    {"map placement: shared half", REG_MAP_PAGE, 0x10, [] { return pstate.map_addr; }, 0x3000, 0x10},
    {"map width", REG_MAP_WIDTH, 0x40, [] { return pstate.map_w * 1000 + pstate.map_h; }, 64064, 0x40},
    {"print attributes: raw", REG_PRINT_ATTRS, 0x81, [] { return (int)pstate.ram[REG_PRINT_ATTRS]; }, 0x81, 0x81},
    {"button repeat: raw", REG_BUTTON_REPEAT, 0x02, [] { return (int)pstate.ram[REG_BUTTON_REPEAT]; }, 2, 0x02},
    {"bitplane write mask", REG_BITPLANES, 0x34, [] { return pstate.bitplane_write_mask; }, 4, 0x34},
    {"bitplane read mask", REG_BITPLANES, 0x34, [] { return pstate.bitplane_read_mask; }, 3, 0x34},
    {"secondary palette mode: raw", REG_SCREEN_PAL_MODE, 0x10, [] { return (int)pstate.ram[REG_SCREEN_PAL_MODE]; }, 0x10, 0x10},
    {"secondary palette", REG_SECOND_PAL, 0xD6, [] { return pstate.second_pal[0]; }, 0xD6, 0xD6},
    {"secondary palette 15", REG_SECOND_PAL + 15, 0xEF, [] { return pstate.second_pal[15]; }, 0xEF, 0xEF},
    {"row bits: raw", REG_ROW_SELECT + 15, 0x80, [] { return (int)pstate.ram[REG_ROW_SELECT + 15]; }, 0x80, 0x80},
};

// Each row checks three things after its write: the field or side effect, the value a read
// returns, and the raw RAM byte.
TEST_F(Registers, EachWriteSetsItsFieldAndSideEffect)
{
    for (const RegisterCase &k : register_cases) {
        // Names the failing row, because all rows share one loop.
        SCOPED_TRACE(k.name);
        poke(k.address, k.value);
        EXPECT_EQ(k.effect(), k.expected);
        EXPECT_EQ(peek(k.address), k.read);
        // The raw byte is stored even where the field clamps or reshapes the value, as with clip
        // y1.
        EXPECT_EQ(pstate.ram[k.address], k.value) << "every write stores its raw byte";
    }
}

// A read answers from the field, so what other code put there is what a cart
// reads; values beyond a byte read as their low 8 bits.
TEST_F(Registers, ReadsComeFromTheFields)
{
    // The fields are set directly, without poke, so each read below can only get its value from
    // the field.
    pstate.cursor_x = 300;
    pstate.camera_y = -2;
    pstate.button_state[2][BUTTON_PAUSE] = 1;
    pstate.button_state[2][BUTTON_LEFT] = 1;
    vt_m_low = 0xCAFEBABE;
    // A field value of 300 is 0x12C, which reads as its low byte, 0x2C.
    EXPECT_EQ(peek(REG_CURSOR_X), 300 & 0xFF);
    // camera_y -2 is 0xFFFE as 16 bits: the low register byte reads 0xFE and the high byte 0xFF.
    EXPECT_EQ(peek(REG_CAMERA_Y), 0xFE);
    EXPECT_EQ(peek(REG_CAMERA_Y + 1), 0xFF);
    // With the bit-per-button layout, the expected 0x41 sets bit 0 for BUTTON_LEFT and bit 6 for
    // BUTTON_PAUSE.
    EXPECT_EQ(peek(REG_BUTTONS + 2), 0x41);
    // vt_m_low occupies seed bytes 4 to 7, low byte first: byte 7 is the top byte 0xCA and byte 4
    // the bottom byte 0xBE.
    EXPECT_EQ(peek(REG_RAND_SEED + 7), 0xCA);
    EXPECT_EQ(peek(REG_RAND_SEED + 4), 0xBE);
}

// Resets the 128 registers from the initial_state image, then checks that each byte reads back and
// that the fields match.
TEST_F(Registers, ResetImageGivesTheResetState)
{
    reset_draw_registers();
    for (int i = 0; i < 128; i++)
        EXPECT_EQ(peek(REG_DRAW_PAL + i), initial_state[i]) << std::hex << REG_DRAW_PAL + i;
    EXPECT_EQ(pstate.draw_pal[0], 0x10);
    EXPECT_EQ(pstate.draw_pal[15], 15);
    EXPECT_EQ(pstate.screen_pal[7], 7);
    EXPECT_EQ(pstate.pen, 6);
    EXPECT_EQ(pstate.bitplane_write_mask, 15);
    EXPECT_EQ(pstate.bitplane_read_mask, 15);
    EXPECT_EQ(pstate.second_pal[6], 0xD6);
    // Each seed word is built from four 0x21 bytes of the image.
    EXPECT_EQ(vt_m_high, 0x21212121u);
    EXPECT_EQ(vt_m_low, 0x21212121u);
    // After the reset, sprites are read from the sheet while drawing goes to the first display.
    EXPECT_EQ(pstate.ram_cart->sprite_source, sheet());
    EXPECT_EQ(pstate.draw_target, pstate.displays[0]);
    const KeshBitmap *t = pstate.draw_target;
    // The clip spans the full 128 by 128 target in both directions.
    EXPECT_EQ(t->clip_x1 - t->clip_x0, 128);
    EXPECT_EQ(t->clip_y1 - t->clip_y0, 128);
    // The map sits at 0x2000 with 128 by 64 cells, which differs from the 0x3000 placement and
    // 64-wide map the script sets.
    EXPECT_EQ(pstate.map_addr, 0x2000);
    EXPECT_EQ(pstate.map_w, 128);
    EXPECT_EQ(pstate.map_h, 64);
    // The reset leaves the extended-palette glitch counter at zero.
    EXPECT_EQ(extpal_glitch_calls, 0);
}

}  // namespace
