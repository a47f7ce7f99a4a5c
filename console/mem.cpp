// Console memory: the address map, poke and peek.
#include "console/mem.h"

#include "console/map.h"
#include "console/registers.h"

namespace {

// Console byte i of an 8 KiB bitmap region is pixels 2i (low nibble) and
// 2i + 1. Bitmaps may hold values above 15: each pixel is masked.
inline void put_pixel_pair(KeshBitmap *b, int i, int v)
{
    b->pixels[2 * i] = (uint8_t)(v & 15);
    b->pixels[2 * i + 1] = (uint8_t)(v >> 4);
}

inline int get_pixel_pair(const KeshBitmap *b, int i)
{
    return (b->pixels[2 * i] & 15) | (b->pixels[2 * i + 1] & 15) << 4;
}

// Byte i (0-67) of a sound effect.
void poke_sfx(VoletaSfx &sfx, int i, int v)
{
    if (i < 64) {
        int32_t *note = sfx.notes[i / 2];
        if (i % 2 == 0) {
            note[NOTE_PITCH] = v & 63;
            note[NOTE_WAVEFORM] = (note[NOTE_WAVEFORM] & 4) | v >> 6;
        } else {
            note[NOTE_WAVEFORM] = (note[NOTE_WAVEFORM] & 3) | (v & 1) << 2;
            note[NOTE_VOLUME] = v >> 1 & 7;
            note[NOTE_EFFECT] = v >> 4 & 7;
            note[NOTE_CUSTOM] = v & 0x80;
        }
        return;
    }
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
    if (a < 0x2000) {
        put_pixel_pair(cart->sprite_source, a, v);
        if (a >= 0x1000)
            cart->map->pixels[a] = (uint8_t)v;  // map rows 32-63 share these bytes
    } else if (a < 0x3000) {
        cart->map->pixels[a - 0x2000] = (uint8_t)v;
    } else if (a < 0x3100) {
        cart->sprite_flags[a - 0x3000] = v;
    } else if (a < 0x3200) {
        int p = (a - 0x3100) / 4, c = a % 4;
        cart->music[p][c] = v & 0x7F;
        cart->pattern_flags[p] = (cart->pattern_flags[p] & ~(1 << c)) | (v >> 7) << c;
    } else {
        poke_sfx(cart->sfx[(a - 0x3200) / 68], (a - 0x3200) % 68, v);
    }
}

int peek_cart(const VoletaCart *cart, int a)
{
    if (a < 0x2000)
        return get_pixel_pair(cart->sprite_source, a);
    if (a < 0x3000)
        return cart->map->pixels[a - 0x2000];
    if (a < 0x3100)
        return cart->sprite_flags[a - 0x3000] & 0xFF;
    if (a < 0x3200) {
        int p = (a - 0x3100) / 4, c = a % 4;
        return (cart->music[p][c] & 0x7F) | (cart->pattern_flags[p] >> c & 1) << 7;
    }
    return peek_sfx(cart->sfx[(a - 0x3200) / 68], (a - 0x3200) % 68);
}

void poke_cart_data(VoletaState *state, int a, int v)
{
    int shift = 8 * (a % 4);
    uint32_t &word = (uint32_t &)state->cart_data[(a - 0x5E00) / 4];
    uint32_t changed = (word & ~(0xFFu << shift)) | (uint32_t)v << shift;
    if (changed != word) {
        word = changed;
        state->cart_data_dirty = 1;
    }
}

}  // namespace

void voleta_poke(VoletaState *state, VoletaCart *cart, int address, int value)
{
    int a = address & 0xFFFF, v = value & 0xFF;
    if (a < 0x4300) {
        if (state)
            state->ram[a] = (uint8_t)v;
        poke_cart(cart, a, v);
        return;
    }
    if (!state || (state->reset_glitch > 0 && a <= 0x5EFF))
        return;
    state->ram[a] = (uint8_t)v;
    if (a < 0x5E00) {
        // general-purpose memory: raw
    } else if (a < 0x5F00) {
        poke_cart_data(state, a, v);
    } else if (a < 0x5F80) {
        voleta_poke_register(state, a, v);
    } else if (a < 0x6000) {
        gpio_write(a - 0x5F80, v);
    } else if (a < 0x8000) {
        put_pixel_pair(state->draw_target, a - 0x6000, v);
        voleta_note_drawn(state->draw_target);
    } else {
        int bank = (a - 0x8000) >> 13;
        if (state->vbank_mode[bank])
            put_pixel_pair(state->vbank_bitmap[bank], a & 0x1FFF, v);
    }
}

int voleta_peek(VoletaState *state, VoletaCart *cart, int address)
{
    int a = address & 0xFFFF;
    if (a < 0x4300)
        return peek_cart(cart, a);
    if (!state)
        return 0;
    if (a < 0x5E00)
        return state->ram[a];
    if (a < 0x5F00)
        return (uint32_t)state->cart_data[(a - 0x5E00) / 4] >> 8 * (a % 4) & 0xFF;
    if (a < 0x5F80)
        return voleta_peek_register(state, a);
    if (a < 0x6000)
        return gpio_read(a - 0x5F80);
    if (a < 0x8000)
        return get_pixel_pair(state->draw_target, a - 0x6000);
    int bank = (a - 0x8000) >> 13;
    if (state->vbank_mode[bank])
        return get_pixel_pair(state->vbank_bitmap[bank], a & 0x1FFF);
    return state->ram[a];
}

// The address is the integer part of x; bytes follow each other modulo 64 KiB.
static inline uint32_t peek_byte(Fix16 x, int i)
{
    return (uint32_t)voleta_peek(&pstate, pstate.ram_cart, (x >> 16) + i);
}

Fix16 voleta_peek_1(Fix16 x)
{
    return (Fix16)(peek_byte(x, 0) << 16);
}

Fix16 voleta_peek_2(Fix16 x)
{
    return (Fix16)(peek_byte(x, 0) << 16 | peek_byte(x, 1) << 24);
}

Fix16 voleta_peek_4(Fix16 x)
{
    return (Fix16)(peek_byte(x, 0) | peek_byte(x, 1) << 8 | peek_byte(x, 2) << 16 |
                   peek_byte(x, 3) << 24);
}

void gpio_write(int pin, int value)
{
    pstate.ram[0x5F80 + (pin & 255)] = (uint8_t)value;
}

int gpio_read(int pin)
{
    return pstate.ram[0x5F80 + (pin & 127)];
}

void gpio_open()
{
}

void gpio_close()
{
}

void update_punycode_encoding()
{
}
