// Cart records for the tests: one with every region of cart memory away from
// its defaults, and the image of a new record worked out from the layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cart/image.h"
#include "record/cart.h"

// Lua of the kind carts hold, with glyph bytes; long and repetitive enough
// to be stored as a pxa stream.
inline std::string fixture_code()
{
    std::string code = "function _update()\n";
    for (int i = 0; i < 40; i++)
        code += " if btn(\x8b) then x-=" + std::to_string(i) + " end -- \x91\xff\n";
    return code + "end\n";
}

// Sheet, map rows 0-31, flags, music with pattern flags, sfx with filters,
// loops and custom notes, all away from their defaults. Map rows 32-63 hold
// 0xEE, which is not what the sheet's rows 64-127 pack to.
inline VoletaCart *fixture_cart()
{
    VoletaCart *cart = kesh_create_voleta_cart();
    for (int i = 0; i < 128 * 128; i++)
        cart->sprite_sheet->pixels[i] = uint8_t((i * 7 + i / 128) % 16);
    for (int i = 0; i < 128 * 64; i++)
        cart->map->pixels[i] = i < 128 * 32 ? uint8_t(i * 13 + 5) : 0xEE;
    for (int i = 0; i < 256; i++)
        cart->sprite_flags[i] = (i * 37) & 0xFF;
    for (int p = 0; p < 64; p++) {
        for (int c = 0; c < 4; c++)
            cart->music[p][c] = (p + c * 17) % 0x80;
        cart->pattern_flags[p] = p % 16;
    }
    for (int n = 0; n < 64; n++) {
        VoletaSfx &s = cart->sfx[n];
        s.filter_bits = (n * 2) & 0xFE;
        s.editor_mode = n & 1;
        s.speed = 255 - n;
        s.loop_start = n;
        s.loop_end = (n * 3) & 0xFF;
        for (int k = 0; k < 32; k++) {
            int32_t *note = s.notes[k];
            note[NOTE_PITCH] = (n + k) % 64;
            note[NOTE_WAVEFORM] = k % 8;
            note[NOTE_VOLUME] = (n + k) % 8;
            note[NOTE_EFFECT] = n % 8;
            note[NOTE_CUSTOM] = k % 3 == 0 ? 0x80 : 0;
        }
    }
    std::string code = fixture_code();
    memcpy(cart->code, code.data(), code.size());
    return cart;
}

// The image of a new record: channels off (0x41-0x44) in every pattern, sfx
// 0 at speed 1 and the others at 16, the rest zero.
inline std::vector<uint8_t> new_cart_image()
{
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    for (int p = 0; p < 64; p++)
        for (int c = 0; c < 4; c++)
            image[0x3100 + 4 * p + c] = uint8_t(0x41 + c);
    for (int n = 0; n < 64; n++)
        image[0x3200 + 68 * n + 65] = n == 0 ? 1 : 16;
    return image;
}

inline std::vector<uint8_t> image_of(VoletaCart *cart, int expected_result = 0)
{
    std::vector<uint8_t> image(CART_IMAGE_SIZE, 0xCC);
    EXPECT_EQ(save_voleta_cart_32k(cart, image.data()), expected_result);
    return image;
}
