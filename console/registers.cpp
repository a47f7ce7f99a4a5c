// Registers 0x5F00-0x5F7F.
#include "console/registers.h"

#include "audio/mixer.h"
#include "console/display.h"
#include "console/map.h"
#include "console/mem.h"
#include "framework/platform/p_common.h"
#include "vm/math.h"

// The reset image of the register block, one byte per register, indexed by address minus 0x5F00.
const uint8_t initial_state[128] = {
    // 0x5F00 draw palette, 0x5F10 screen palette
    0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    // 0x5F20 clip, print home x, pen, cursor, camera, screen mode, raw, fill pattern...
    0, 0, 128, 128, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x5F30 ... line end
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x5F40 audio effects, random generator, buttons 0-3
    0, 0, 0, 0, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0, 0, 0, 0,
    // 0x5F50 buttons 4-7, sprite source, draw target, map placement, print
    // attributes, button repeat, bitplanes, screen palette mode
    0, 0, 0, 0, 0x00, 0x60, 0x20, 0x80, 0, 0, 0, 0, 0, 0, 0xFF, 0,
    // 0x5F60 secondary palette
    0x00, 0x01, 0x12, 0x13, 0x24, 0x15, 0xD6, 0x67, 0x48, 0x49, 0x9A, 0x3B, 0xDC, 0x5D, 0x8E, 0xEF,
    // 0x5F70 row bits
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

namespace {

// Camera and line end: a low byte, then a signed high byte.
void set_low_byte(int32_t &field, int v)
{
    // Replaces only bits 0-7 and keeps the rest, sign included; v is a byte. Example: field -256
    // (0xFFFFFF00) with v 5 becomes -251.
    field = (int32_t)(((uint32_t)field & ~0xFFu) | (uint32_t)v);
}

void set_high_byte(int32_t &field, int v)
{
    // The byte is sign-extended through int8_t and becomes bits 8 and up, and the old low byte is
    // kept. Example: field 0x34 with v 0xFF gives -256 + 0x34 = -204.
    field = (int8_t)v * 256 + (field & 0xFF);
}

// Byte i of a random-generator word (0 high, 1 low), little-endian.
void set_seed_byte(int word, int i, int v)
{
    // Reads the whole word, replaces byte i and writes it back, so the other three bytes of the
    // word are kept.
    uint32_t seed = get_rand_seed(word);
    seed = (seed & ~(0xFFu << 8 * i)) | (uint32_t)v << 8 * i;
    set_rand_seed(word, seed);
}

}  // namespace

// When set, it is called on every activation, even while a glitch is already timed.
void (*extpal_glitch_observer)();

void activate_extpal_glitch()
{
    if (extpal_glitch_observer)
        extpal_glitch_observer();
    // Zero means no glitch is timed. A pending deadline is not pushed back, so repeated writes do
    // not extend it.
    if (pstate.extpal_glitch_ms == 0)
        pstate.extpal_glitch_ms = kesh_get_time() + 150;
}

void voleta_poke_register(VoletaState *s, int a, int v)
{
    // r is 0-0x7F. The ranges are checked first; the remaining single registers are matched by
    // absolute address in the switch.
    int r = a - ADDR_REGISTERS;
    if (r < 0x10) {
        s->draw_pal[r] = v;
    } else if (r < 0x20) {
        s->screen_pal[r - 0x10] = v;
        // Bit 7 of any screen-palette entry starts the glitch; the value is stored either way.
        if (v & 0x80)
            activate_extpal_glitch();
    } else if (r < 0x24) {
        s->clip_rect[r - 0x20] = v;
        // Each clip byte recomputes the clipping at once, so the clip in force matches every
        // partial write.
        update_gfx_clipping();
    } else if (r >= 0x40 && r < 0x44) {
        // Stored through shared_store because the mixer reads these values outside this call.
        shared_store(audio_regs[r - 0x40], v);   // the mixer reads them
    } else if (r >= 0x44 && r < 0x4C) {
        // r % 4 is the byte within the word: 0x44-0x47 are word 0, 0x48-0x4B word 1.
        set_seed_byte(r < 0x48 ? 0 : 1, r % 4, v);
    } else if (r >= 0x4C && r < 0x54) {
        // Only bits 0-5 become button states. Bits 6-7 stay only in the raw byte, which the peek
        // side reads back.
        for (int b = 0; b < 6; b++)
            s->button_state[r - 0x4C][b] = v >> b & 1;
    } else if (r >= 0x60 && r < 0x70) {
        s->second_pal[r - 0x60] = v;
    } else {
        switch (a) {
        case REG_PRINT_HOME_X: s->print_home_x = v; break;
        case REG_PEN: s->pen = v; break;
        case REG_CURSOR_X: s->cursor_x = v; break;
        case REG_CURSOR_Y: s->cursor_y = v; break;
        case REG_CAMERA_X: set_low_byte(s->camera_x, v); break;
        case REG_CAMERA_X + 1: set_high_byte(s->camera_x, v); break;
        case REG_CAMERA_Y: set_low_byte(s->camera_y, v); break;
        case REG_CAMERA_Y + 1: set_high_byte(s->camera_y, v); break;
        case REG_SCREEN_MODE: s->screen_mode = v; break;
        // Each byte replaces its own 8 bits of fill_pattern, so the three bytes can be written in
        // any order.
        case REG_FILL_PATTERN: s->fill_pattern = (s->fill_pattern & ~0xFF) | v; break;
        case REG_FILL_PATTERN + 1: s->fill_pattern = (s->fill_pattern & ~0xFF00) | v << 8; break;
        case REG_FILL_PATTERN + 2: s->fill_pattern = (s->fill_pattern & ~0xFF0000) | v << 16; break;
        case REG_COLOUR_ARG_MODE: s->colour_arg_mode = v; break;
        case REG_LINE_PENDING: s->line_pending = v; break;
        case REG_LINE_END_X: set_low_byte(s->line_end_x, v); break;
        case REG_LINE_END_X + 1: set_high_byte(s->line_end_x, v); break;
        case REG_LINE_END_Y: set_low_byte(s->line_end_y, v); break;
        case REG_LINE_END_Y + 1: set_high_byte(s->line_end_y, v); break;
        case REG_SPRITE_SOURCE:
        // Both registers call set_draw_display with the current display; the value written is held
        // only in the raw byte.
        case REG_DRAW_TARGET: set_draw_display(s->cur_display); break;
        case REG_MAP_PAGE:
        case REG_MAP_WIDTH: update_map_mapping(); break;
        case REG_BITPLANES:
            // Example: v 0x3A gives write mask 0xA and read mask 3; bitplane_raw keeps the whole
            // byte for reads.
            s->bitplane_raw = v;
            s->bitplane_write_mask = v & 15;
            s->bitplane_read_mask = v >> 4;
            break;
        // No field: the raw byte the caller stored is the whole effect.
        default: break;  // raw
        }
    }
}

int voleta_peek_register(const VoletaState *s, int a)
{
    int r = a - ADDR_REGISTERS;
    // Each field is masked to a byte, so wider values read back as their low 8 bits.
    if (r < 0x10)
        return s->draw_pal[r] & 0xFF;
    if (r < 0x20)
        return s->screen_pal[r - 0x10] & 0xFF;
    if (r < 0x24)
        return s->clip_rect[r - 0x20] & 0xFF;
    if (r >= 0x40 && r < 0x44)
        return audio_regs[r - 0x40] & 0xFF;
    if (r >= 0x44 && r < 0x4C)
        return get_rand_seed(r < 0x48 ? 0 : 1) >> 8 * (r % 4) & 0xFF;
    if (r >= 0x4C && r < 0x54) {
        // Bits 6-7 come from the raw byte; bits 0-7 are then ORed in from button_state.
        int bits = s->ram[a] & 0xC0;
        for (int b = 0; b < 8; b++)
            bits |= (s->button_state[r - 0x4C][b] != 0) << b;
        return bits;
    }
    if (r >= 0x60 && r < 0x70)
        return s->second_pal[r - 0x60] & 0xFF;
    switch (a) {
    case REG_PRINT_HOME_X: return s->print_home_x & 0xFF;
    case REG_PEN: return s->pen & 0xFF;
    case REG_CURSOR_X: return s->cursor_x & 0xFF;
    case REG_CURSOR_Y: return s->cursor_y & 0xFF;
    case REG_CAMERA_X: return s->camera_x & 0xFF;
    // The shift keeps the two's-complement pattern: a camera x of -204 reads 0x34 and 0xFF, which
    // set_low_byte and set_high_byte turn back into -204.
    case REG_CAMERA_X + 1: return s->camera_x >> 8 & 0xFF;
    case REG_CAMERA_Y: return s->camera_y & 0xFF;
    case REG_CAMERA_Y + 1: return s->camera_y >> 8 & 0xFF;
    case REG_SCREEN_MODE: return s->screen_mode & 0xFF;
    case REG_FILL_PATTERN: return s->fill_pattern & 0xFF;
    case REG_FILL_PATTERN + 1: return s->fill_pattern >> 8 & 0xFF;
    case REG_FILL_PATTERN + 2: return s->fill_pattern >> 16 & 0xFF;
    case REG_LINE_PENDING: return s->line_pending & 0xFF;
    case REG_LINE_END_X: return s->line_end_x & 0xFF;
    case REG_LINE_END_X + 1: return s->line_end_x >> 8 & 0xFF;
    case REG_LINE_END_Y: return s->line_end_y & 0xFF;
    case REG_LINE_END_Y + 1: return s->line_end_y >> 8 & 0xFF;
    case REG_BITPLANES: return s->bitplane_raw & 0xFF;
    // REG_COLOUR_ARG_MODE has a field on the poke side but is read back from the raw byte.
    default: return s->ram[a];  // raw, 0x5F34 included
    }
}
