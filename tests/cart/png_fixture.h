// What PNG carts are drawn with in the tests: a patterned cart template as
// item 145 of an interface pod, the player's palette, and a font whose
// glyphs all differ; and the PNG helpers the tests read files with.
#pragma once

#include <lodepng.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cart/png.h"
#include "cart/state.h"
#include "console/print.h"
#include "console/state.h"
#include "framework/palette_source.h"
#include "framework/platform/video.h"
#include "framework/pod.h"
#include "tests/cart/cart_fixture.h"
#include "tests/support/console_state.h"

class PngCartTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        pstate.headless_run = 1;  // console lines go to standard output
        cconfig.accept_future = 0;
        int line = 0;
        ASSERT_EQ(kesh_read_palette_source(VOLETA_PALETTE_SOURCE, kesh_palette, &line), 0);
        pcart.gui_pod = kesh_create_pod(PNG_CART_TEMPLATE_ITEM + 1);
        for (int i = 0; i <= PNG_CART_TEMPLATE_ITEM; i++) {
            KeshBitmap *b = kesh_create_bitmap(i == PNG_CART_TEMPLATE_ITEM ? PNG_CART_WIDTH : 1,
                                               i == PNG_CART_TEMPLATE_ITEM ? PNG_CART_HEIGHT : 1,
                                               32);
            uint32_t *p = (uint32_t *)b->pixels;
            for (int k = 0; k < b->width * b->height; k++)
                p[k] = 0xFF000000u | (uint32_t)(k * 2654435761u >> 8);
            cpod_add_item(pcart.gui_pod, KESH_ITEM_BITMAP, b);
        }
        font_pod = kesh_create_pod(256);
        for (int c = 0; c < 256; c++) {
            KeshBitmap *g = kesh_create_bitmap(4, 6, 8);
            for (int k = 0; k < 24; k++)
                g->pixels[k] = ((c * 2654435761u >> 7) >> k) & 1 ? 255 : 0;
            cpod_add_item(font_pod, KESH_ITEM_BITMAP, g);
        }
    }
    void TearDown() override
    {
        kesh_destroy_pod(pcart.gui_pod);
        pcart.gui_pod = nullptr;
        kesh_destroy_pod(font_pod);
        font_pod = nullptr;
        ConsoleTest::TearDown();
    }
};

// A PNG file's pixels as RGBA bytes; empty when it does not decode.
inline std::vector<uint8_t> decode_rgba(const std::string &file, unsigned *w = nullptr,
                                        unsigned *h = nullptr)
{
    unsigned char *out = nullptr;
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgba;
    if (!lodepng_decode32(&out, &width, &height, (const unsigned char *)file.data(), file.size()))
        rgba.assign(out, out + (size_t)width * height * 4);
    std::free(out);
    if (w)
        *w = width;
    if (h)
        *h = height;
    return rgba;
}

inline std::string encode_rgba(const std::vector<uint8_t> &rgba, unsigned w, unsigned h)
{
    unsigned char *out = nullptr;
    size_t size = 0;
    lodepng_encode32(&out, &size, rgba.data(), w, h);
    std::string file((const char *)out, size);
    std::free(out);
    return file;
}

// The bytes hidden in a PNG cart's pixels.
inline std::vector<uint8_t> hidden_bytes(const std::vector<uint8_t> &rgba)
{
    std::vector<uint8_t> data(PNG_CART_DATA_SIZE);
    for (int i = 0; i < PNG_CART_DATA_SIZE && (size_t)i * 4 + 3 < rgba.size(); i++) {
        const uint8_t *p = &rgba[(size_t)i * 4];
        data[i] = (uint8_t)((p[2] & 3) | (p[1] & 3) << 2 | (p[0] & 3) << 4 | (p[3] & 3) << 6);
    }
    return data;
}

// Hides data in the pixels again.
inline void hide_bytes(std::vector<uint8_t> &rgba, const std::vector<uint8_t> &data)
{
    for (int i = 0; i < PNG_CART_DATA_SIZE; i++) {
        uint8_t *p = &rgba[(size_t)i * 4];
        p[2] = (uint8_t)((p[2] & ~3) | (data[i] & 3));
        p[1] = (uint8_t)((p[1] & ~3) | (data[i] >> 2 & 3));
        p[0] = (uint8_t)((p[0] & ~3) | (data[i] >> 4 & 3));
        p[3] = (uint8_t)((p[3] & ~3) | (data[i] >> 6 & 3));
    }
}

// Printable code of n characters that no stream shortens enough to fit an
// image's code area.
inline std::string incompressible_code(int n)
{
    std::string code;
    uint32_t r = 1;
    for (int i = 0; i < n; i++) {
        r = r * 1103515245u + 12345u;
        code += (char)(33 + (r >> 16) % 90);
    }
    return code;
}

// The fixture cart with a label of both colour sets.
inline VoletaCart *labelled_cart()
{
    VoletaCart *cart = fixture_cart();
    cart->label = kesh_create_bitmap(128, 128, 8);
    for (int i = 0; i < 128 * 128; i++) {
        int c = (i / 128 + i % 128 / 8) % 32;
        cart->label->pixels[i] = (uint8_t)(c < 16 ? c : 128 + c - 16);
    }
    return cart;
}
