// Console memory: the address map, poke and peek.
#include "console/mem.h"

#include "console/map.h"
#include "console/registers.h"

namespace {

// Console byte i of an 8 KiB bitmap region is pixels 2i (low nibble) and
// 2i + 1. Bitmaps may hold values above 15: each pixel is masked.
inline void put_pixel_pair(KeshBitmap *b, int i, int v)
{
    // The low nibble is the left pixel. The high nibble needs no mask because voleta_poke has
    // already cut the value to 8 bits: 0xA3 gives pixel 2i = 3 and pixel 2i + 1 = 10.
    b->pixels[2 * i] = (uint8_t)(v & 15);
    b->pixels[2 * i + 1] = (uint8_t)(v >> 4);
}

inline int get_pixel_pair(const KeshBitmap *b, int i)
{
    // Both pixels are masked to 4 bits, so a bitmap pixel holding 17 reads back as 1 in its
    // nibble.
    return (b->pixels[2 * i] & 15) | (b->pixels[2 * i + 1] & 15) << 4;
}

// Byte i (0-67) of a sound effect.
void poke_sfx(VoletaSfx &sfx, int i, int v)
{
    // Bytes 0-63 are 32 notes of two bytes each. The waveform's three bits straddle the pair: bits
    // 0-1 sit in the top of the even byte, and bit 2 sits in bit 0 of the odd byte.
    if (i < 64) {
        int32_t *note = sfx.notes[i / 2];
        if (i % 2 == 0) {
            note[NOTE_PITCH] = v & 63;
            // Keeps waveform bit 2, which the odd byte owns, and replaces bits 0-1.
            note[NOTE_WAVEFORM] = (note[NOTE_WAVEFORM] & 4) | v >> 6;
        } else {
            note[NOTE_WAVEFORM] = (note[NOTE_WAVEFORM] & 3) | (v & 1) << 2;
            note[NOTE_VOLUME] = v >> 1 & 7;
            note[NOTE_EFFECT] = v >> 4 & 7;
            // Kept as 0 or 0x80 rather than 0 or 1, so peek_sfx can add it back unshifted.
            note[NOTE_CUSTOM] = v & 0x80;
        }
        return;
    }
    // Bytes 64-67: byte 64 holds the editor mode in bit 0 and the filter bits in bits 1-7,
    // followed by speed, loop start and loop end (the default case is byte 67).
    switch (i) {
    case 64:
        sfx.editor_mode = v & 1;
        sfx.filter_bits = v & 0xFE;
        break;
    case 65: sfx.speed = v; break;
    case 66: sfx.loop_start = v; break;
    default: sfx.loop_end = v; break;
    }
}

int peek_sfx(const VoletaSfx &sfx, int i)
{
    if (i < 64) {
        const int32_t *note = sfx.notes[i / 2];
        if (i % 2 == 0)
            return ((note[NOTE_WAVEFORM] * 64) & 0xFF) + note[NOTE_PITCH];
        // Rebuilds the odd byte: waveform bit 2 goes to bit 0, volume to bits 1-3, effect to bits
        // 4-6, and the custom flag to bit 7.
        return (note[NOTE_WAVEFORM] / 4 & 1) + (note[NOTE_VOLUME] * 2 & 0x0E) +
               (note[NOTE_EFFECT] * 16 & 0x70) + (note[NOTE_CUSTOM] & 0x80);
    }
    switch (i) {
    case 64: return (sfx.editor_mode & 1) + (sfx.filter_bits & 0xFE);
    case 65: return sfx.speed & 0xFF;
    case 66: return sfx.loop_start & 0xFF;
    default: return sfx.loop_end & 0xFF;
    }
}

// 0x0000-0x42FF, in the cart record.
void poke_cart(VoletaCart *cart, int a, int v)
{
    // The cart record keeps each area decoded (sheet pixels, map cells, music and sfx fields), so
    // each branch converts the console byte into that form.
    if (a < ADDR_MAP) {
        put_pixel_pair(cart->sprite_source, a, v);
        // Map rows 0-31 fill map indices 0-0x0FFF and rows 32-63 follow them, so the address a
        // itself is the map index of the shared byte.
        if (a >= ADDR_SHARED)
            cart->map->pixels[a] = (uint8_t)v;  // map rows 32-63 share these bytes
    } else if (a < ADDR_SPRITE_FLAGS) {
        cart->map->pixels[a - ADDR_MAP] = (uint8_t)v;
    } else if (a < ADDR_MUSIC) {
        cart->sprite_flags[a - ADDR_SPRITE_FLAGS] = v;
    } else if (a < ADDR_SFX) {
        // Four channel bytes per pattern. Because 0x3100 is a multiple of 4, a % 4 is the channel:
        // 0x3105 is pattern 1, channel 1. Bit 7 of each byte is one of the pattern's four flags,
        // which are kept apart in pattern_flags.
        int p = (a - ADDR_MUSIC) / 4, c = a % 4;
        cart->music[p][c] = v & 0x7F;
        cart->pattern_flags[p] = (cart->pattern_flags[p] & ~(1 << c)) | (v >> 7) << c;
    } else {
        // 68-byte records: 0x3244 is sfx 1, byte 0.
        poke_sfx(cart->sfx[(a - ADDR_SFX) / 68], (a - ADDR_SFX) % 68, v);
    }
}

int peek_cart(const VoletaCart *cart, int a)
{
    if (a < ADDR_MAP)
        return get_pixel_pair(cart->sprite_source, a);
    if (a < ADDR_SPRITE_FLAGS)
        return cart->map->pixels[a - ADDR_MAP];
    if (a < ADDR_MUSIC)
        return cart->sprite_flags[a - ADDR_SPRITE_FLAGS] & 0xFF;
    if (a < ADDR_SFX) {
        int p = (a - ADDR_MUSIC) / 4, c = a % 4;
        return (cart->music[p][c] & 0x7F) | (cart->pattern_flags[p] >> c & 1) << 7;
    }
    return peek_sfx(cart->sfx[(a - ADDR_SFX) / 68], (a - ADDR_SFX) % 68);
}

void poke_cart_data(VoletaState *state, int a, int v)
{
    // Words are little-endian: 0x5E05 is bits 8-15 of word 1.
    int shift = 8 * (a % 4);
    uint32_t &word = (uint32_t &)state->cart_data[(a - ADDR_CART_DATA) / 4];
    uint32_t changed = (word & ~(0xFFu << shift)) | (uint32_t)v << shift;
    // Only a real change sets cart_data_dirty, so writing an equal byte leaves the flag as it was.
    if (changed != word) {
        word = changed;
        state->cart_data_dirty = 1;
    }
}

}  // namespace

void voleta_poke(VoletaState *state, VoletaCart *cart, int address, int value)
{
    // This is where addresses keep their low 16 bits and values their low 8, so 0x12345 pokes
    // 0x2345.
    int a = address & 0xFFFF, v = value & 0xFF;
    // Cart bytes go to ram, when there is a state, and always to the decoded record. Reads come
    // from the record alone.
    if (a < ADDR_GENERAL) {
        if (state)
            state->ram[a] = (uint8_t)v;
        poke_cart(cart, a, v);
        return;
    }
    // The cart-record form stops here. During a reset glitch, writes to general memory and cart
    // data are dropped, while registers and higher addresses still take them.
    if (!state || (state->reset_glitch > 0 && a <= 0x5EFF))
        return;
    // ram records each byte, including decoded ones, so raw general memory and raw banks read back
    // from it.
    state->ram[a] = (uint8_t)v;
    if (a < ADDR_CART_DATA) {
        // general-purpose memory: raw
    } else if (a < ADDR_REGISTERS) {
        poke_cart_data(state, a, v);
    } else if (a < ADDR_GPIO) {
        voleta_poke_register(state, a, v);
    } else if (a < ADDR_SCREEN) {
        gpio_write(a - ADDR_GPIO, v);
    } else if (a < ADDR_HIGH) {
        put_pixel_pair(state->draw_target, a - ADDR_SCREEN, v);
        // The screen is whatever bitmap is the draw target. Noting the write lets map rows 32-63
        // be re-synced when that target is the shared sheet.
        voleta_note_drawn(state->draw_target);
    } else {
        // The offset's top bits give the bank: 0xA000 is bank 1, and a & 0x1FFF is the byte within
        // it. In raw mode only ram holds the byte.
        int bank = (a - ADDR_HIGH) >> 13;
        if (state->vbank_mode[bank])
            put_pixel_pair(state->vbank_bitmap[bank], a & 0x1FFF, v);
    }
}

int voleta_peek(VoletaState *state, VoletaCart *cart, int address)
{
    int a = address & 0xFFFF;
    if (a < ADDR_GENERAL)
        return peek_cart(cart, a);
    if (!state)
        return 0;
    if (a < ADDR_CART_DATA)
        return state->ram[a];
    if (a < ADDR_REGISTERS)
        return (uint32_t)state->cart_data[(a - ADDR_CART_DATA) / 4] >> 8 * (a % 4) & 0xFF;
    if (a < ADDR_GPIO)
        return voleta_peek_register(state, a);
    if (a < ADDR_SCREEN)
        return gpio_read(a - ADDR_GPIO);
    if (a < ADDR_HIGH)
        return get_pixel_pair(state->draw_target, a - ADDR_SCREEN);
    int bank = (a - ADDR_HIGH) >> 13;
    if (state->vbank_mode[bank])
        return get_pixel_pair(state->vbank_bitmap[bank], a & 0x1FFF);
    return state->ram[a];
}

// The address is the integer part of x; bytes follow each other modulo 64 KiB.
static inline uint32_t peek_byte(Fix16 x, int i)
{
    // x >> 16 drops the fraction, and voleta_peek's mask wraps the sum, so 0xFFFF + 1 reads
    // 0x0000.
    return (uint32_t)voleta_peek(&pstate, pstate.ram_cart, (x >> 16) + i);
}

Fix16 voleta_peek_1(Fix16 x)
{
    // One byte becomes the integer part: 7 reads as 7.0.
    return (Fix16)(peek_byte(x, 0) << 16);
}

Fix16 voleta_peek_2(Fix16 x)
{
    // Two little-endian bytes form the integer part, so byte 1's top bit gives the sign.
    return (Fix16)(peek_byte(x, 0) << 16 | peek_byte(x, 1) << 24);
}

Fix16 voleta_peek_4(Fix16 x)
{
    // Four bytes form the raw 16.16 value: bytes 0-1 are the fraction and bytes 2-3 the integer
    // part.
    return (Fix16)(peek_byte(x, 0) | peek_byte(x, 1) << 8 | peek_byte(x, 2) << 16 |
                   peek_byte(x, 3) << 24);
}

void gpio_write(int pin, int value)
{
    // Pins 128-255 land at 0x6000-0x607F in ram.
    pstate.ram[ADDR_GPIO + (pin & 255)] = (uint8_t)value;
}

int gpio_read(int pin)
{
    return pstate.ram[ADDR_GPIO + (pin & 127)];
}

void gpio_open()
{
}

void gpio_close()
{
}

