// Registers 0x5F00-0x5F7F: the field a write sets, what a read returns and
// the side effect, as one script of writes on one console.
#include <functional>

#include "audio/mixer.h"
#include "console/mem.h"
#include "console/registers.h"
#include "tests/support/console_state.h"
#include "vm/math.h"

namespace {

using Registers = ConsoleTest;

int buttons_of(int player)
{
    int bits = 0;
    for (int b = 0; b < 8; b++)
        bits |= pstate.button_state[player][b] << b;
    return bits;
}

KeshBitmap *sheet()
{
    return pstate.ram_cart->sprite_sheet;
}

struct RegisterCase {
    const char *name;
    int address, value;
    std::function<int()> effect;  // the field or side effect the write reaches
    int expected;
    int read;  // what a read returns afterwards
};

const RegisterCase register_cases[] = {
    {"draw palette 0", 0x5F00, 0x10, [] { return pstate.draw_pal[0]; }, 0x10, 0x10},
    {"draw palette 15", 0x5F0F, 0xF3, [] { return pstate.draw_pal[15]; }, 0xF3, 0xF3},
    {"screen palette", 0x5F10, 0x0C, [] { return pstate.screen_pal[0]; }, 12, 0x0C},
    {"no glitch without bit 7", 0x5F10, 0x0C, [] { return extpal_glitch_calls; }, 0, 0x0C},
    {"extended colour", 0x5F10, 0x8C, [] { return pstate.screen_pal[0]; }, 140, 0x8C},
    {"extended colour starts the glitch", 0x5F1F, 0x8F, [] { return extpal_glitch_calls; }, 2, 0x8F},
    {"clip x0", 0x5F20, 0x10, [] { return pstate.draw_target->clip_x0; }, 16, 0x10},
    {"clip y0", 0x5F21, 0x08, [] { return pstate.draw_target->clip_y0; }, 8, 0x08},
    {"clip x1 closes columns 64 up", 0x5F22, 0x40, [] { return pstate.draw_target->clip_x1; }, 64, 0x40},
    {"clip y1 bounded by the target", 0x5F23, 0xFF, [] { return pstate.draw_target->clip_y1; }, 128, 0xFF},
    {"clip y1 field keeps the byte", 0x5F23, 0xFF, [] { return pstate.clip_rect[3]; }, 255, 0xFF},
    {"clip x1 opens them again", 0x5F22, 0x80, [] { return pstate.draw_target->clip_x1; }, 128, 0x80},
    {"print home x", 0x5F24, 0x0C, [] { return pstate.print_home_x; }, 12, 0x0C},
    {"pen", 0x5F25, 0x07, [] { return pstate.pen; }, 7, 0x07},
    {"cursor x", 0x5F26, 0x40, [] { return pstate.cursor_x; }, 64, 0x40},
    {"cursor y", 0x5F27, 0x7A, [] { return pstate.cursor_y; }, 0x7A, 0x7A},
    {"camera x low", 0x5F28, 0xFE, [] { return pstate.camera_x; }, 0xFE, 0xFE},
    {"camera x high, signed", 0x5F29, 0xFF, [] { return pstate.camera_x; }, -2, 0xFF},
    {"camera x low keeps the high byte", 0x5F28, 0x00, [] { return pstate.camera_x; }, -256, 0x00},
    {"camera y low", 0x5F2A, 0x34, [] { return pstate.camera_y; }, 0x34, 0x34},
    {"camera y high", 0x5F2B, 0x12, [] { return pstate.camera_y; }, 0x1234, 0x12},
    {"screen mode", 0x5F2C, 0x81, [] { return pstate.screen_mode; }, 0x81, 0x81},
    {"developer input bits: raw", 0x5F2D, 0x07, [] { return (int)pstate.ram[0x5F2D]; }, 7, 0x07},
    {"fill pattern low", 0x5F31, 0x5A, [] { return pstate.fill_pattern; }, 0x5A, 0x5A},
    {"fill pattern high", 0x5F32, 0xA5, [] { return pstate.fill_pattern; }, 0xA55A, 0xA5},
    {"fill pattern flags", 0x5F33, 0x07, [] { return pstate.fill_pattern; }, 0x07A55A, 0x07},
    {"colour argument mode", 0x5F34, 0x03, [] { return pstate.colour_arg_mode; }, 3, 0x03},
    {"line pending", 0x5F35, 0x01, [] { return pstate.line_pending; }, 1, 0x01},
    {"option bits: raw", 0x5F36, 0x18, [] { return (int)pstate.ram[0x5F36]; }, 0x18, 0x18},
    {"textured line offsets: raw", 0x5F3B, 0x44, [] { return (int)pstate.ram[0x5F3B]; }, 0x44, 0x44},
    {"line end x low", 0x5F3C, 0x80, [] { return pstate.line_end_x; }, 0x80, 0x80},
    {"line end x high, signed", 0x5F3D, 0x80, [] { return pstate.line_end_x; }, -32640, 0x80},
    {"line end y low", 0x5F3E, 0x05, [] { return pstate.line_end_y; }, 5, 0x05},
    {"line end y high", 0x5F3F, 0x7F, [] { return pstate.line_end_y; }, 0x7F05, 0x7F},
    {"audio register 0", 0x5F40, 0x55, [] { return audio_regs[0]; }, 0x55, 0x55},
    {"audio register 3", 0x5F43, 0xAA, [] { return audio_regs[3]; }, 0xAA, 0xAA},
    {"generator high word byte 0", 0x5F44, 0x78, [] { return (int)vt_m_high; }, 0x78, 0x78},
    {"generator high word byte 3", 0x5F47, 0x12, [] { return (int)vt_m_high; }, 0x12000078, 0x12},
    {"generator low word byte 1", 0x5F49, 0x9B, [] { return (int)vt_m_low; }, 0x9B00, 0x9B},
    {"generator low word byte 2", 0x5F4A, 0x01, [] { return (int)vt_m_low; }, 0x019B00, 0x01},
    {"player 0 buttons", 0x5F4C, 0x33, [] { return buttons_of(0); }, 0x33, 0x33},
    {"player 0 buttons 2, 3 cleared", 0x5F4C, 0x03, [] { return buttons_of(0); }, 0x03, 0x03},
    {"buttons 6, 7 stay raw", 0x5F53, 0xC1, [] { return buttons_of(7); }, 0x01, 0xC1},
    {"sprite source: display", 0x5F54, 0x60, [] { return pstate.ram_cart->sprite_source == pstate.displays[0]; }, 1, 0x60},
    {"draw target: sheet", 0x5F55, 0x00, [] { return pstate.draw_target == sheet(); }, 1, 0x00},
    {"draw target: clip follows", 0x5F55, 0x00, [] { return sheet()->clip_x0; }, 16, 0x00},
    {"draw target: 0x42 is a display", 0x5F55, 0x42, [] { return pstate.draw_target == pstate.displays[0]; }, 1, 0x42},
    {"sprite source: sheet", 0x5F54, 0x00, [] { return pstate.ram_cart->sprite_source == sheet(); }, 1, 0x00},
    {"map placement: shared half", 0x5F56, 0x10, [] { return pstate.map_addr; }, 0x3000, 0x10},
    {"map width", 0x5F57, 0x40, [] { return pstate.map_w * 1000 + pstate.map_h; }, 64064, 0x40},
    {"print attributes: raw", 0x5F58, 0x81, [] { return (int)pstate.ram[0x5F58]; }, 0x81, 0x81},
    {"button repeat: raw", 0x5F5D, 0x02, [] { return (int)pstate.ram[0x5F5D]; }, 2, 0x02},
    {"bitplane write mask", 0x5F5E, 0x34, [] { return pstate.bitplane_write_mask; }, 4, 0x34},
    {"bitplane read mask", 0x5F5E, 0x34, [] { return pstate.bitplane_read_mask; }, 3, 0x34},
    {"secondary palette mode: raw", 0x5F5F, 0x10, [] { return (int)pstate.ram[0x5F5F]; }, 0x10, 0x10},
    {"secondary palette", 0x5F60, 0xD6, [] { return pstate.second_pal[0]; }, 0xD6, 0xD6},
    {"secondary palette 15", 0x5F6F, 0xEF, [] { return pstate.second_pal[15]; }, 0xEF, 0xEF},
    {"row bits: raw", 0x5F7F, 0x80, [] { return (int)pstate.ram[0x5F7F]; }, 0x80, 0x80},
};

TEST_F(Registers, EachWriteSetsItsFieldAndSideEffect)
{
    for (const RegisterCase &k : register_cases) {
        SCOPED_TRACE(k.name);
        poke(k.address, k.value);
        EXPECT_EQ(k.effect(), k.expected);
        EXPECT_EQ(peek(k.address), k.read);
        EXPECT_EQ(pstate.ram[k.address], k.value) << "every write stores its raw byte";
    }
}

// A read answers from the field, so what other code put there is what a cart
// reads; values beyond a byte read as their low 8 bits.
TEST_F(Registers, ReadsComeFromTheFields)
{
    pstate.cursor_x = 300;
    pstate.camera_y = -2;
    pstate.button_state[2][6] = 1;
    pstate.button_state[2][0] = 1;
    vt_m_low = 0xCAFEBABE;
    EXPECT_EQ(peek(0x5F26), 300 & 0xFF);
    EXPECT_EQ(peek(0x5F2A), 0xFE);
    EXPECT_EQ(peek(0x5F2B), 0xFF);
    EXPECT_EQ(peek(0x5F4E), 0x41);
    EXPECT_EQ(peek(0x5F4B), 0xCA);
    EXPECT_EQ(peek(0x5F48), 0xBE);
}

TEST_F(Registers, ResetImageGivesTheResetState)
{
    reset_draw_registers();
    for (int i = 0; i < 128; i++)
        EXPECT_EQ(peek(0x5F00 + i), initial_state[i]) << std::hex << 0x5F00 + i;
    EXPECT_EQ(pstate.draw_pal[0], 0x10);
    EXPECT_EQ(pstate.draw_pal[15], 15);
    EXPECT_EQ(pstate.screen_pal[7], 7);
    EXPECT_EQ(pstate.pen, 6);
    EXPECT_EQ(pstate.bitplane_write_mask, 15);
    EXPECT_EQ(pstate.bitplane_read_mask, 15);
    EXPECT_EQ(pstate.second_pal[6], 0xD6);
    EXPECT_EQ(vt_m_high, 0x21212121u);
    EXPECT_EQ(vt_m_low, 0x21212121u);
    EXPECT_EQ(pstate.ram_cart->sprite_source, sheet());
    EXPECT_EQ(pstate.draw_target, pstate.displays[0]);
    const KeshBitmap *t = pstate.draw_target;
    EXPECT_EQ(t->clip_x1 - t->clip_x0, 128);
    EXPECT_EQ(t->clip_y1 - t->clip_y0, 128);
    EXPECT_EQ(pstate.map_addr, 0x2000);
    EXPECT_EQ(pstate.map_w, 128);
    EXPECT_EQ(pstate.map_h, 64);
    EXPECT_EQ(extpal_glitch_calls, 0);
}

}  // namespace
