// The 32 KiB cart image: building it from a record and reading it back.
#include "cart/image.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "audio/audio.h"
#include "cart/compress.h"
#include "cart/include.h"
#include "console/mem.h"
#include "framework/mem.h"

int32_t last_save_voleta_cart_32k_ex_comp_len;

namespace {

// Scratch for the flattened code and the compressed stream, reused by
// every build (main thread only).
char flattened[FLATTEN_OUT_SIZE];
uint8_t compressed[COMPRESS_MINI_OUT_SIZE];

}  // namespace

int save_voleta_cart_32k_ex(VoletaCart *cart, uint8_t *image, int flatten)
{
    memset(image, 0, CART_IMAGE_SIZE);
    // The mixer reads sfx and music from the record.
    kesh_lock_audio();
    for (int a = 0; a < CART_MEMORY_SIZE; a++)
        image[a] = (uint8_t)voleta_peek(nullptr, cart, a);
    kesh_unlock_audio();

    const char *code = cart->code;
    int length = (int)strnlen(code, CART_CODE_SIZE);
    if (flatten) {
        if (voleta_flatten_includes(code, flattened))
            return 2;
        code = flattened;
        length = (int)strlen(flattened);
    }
    int n = compress_mini(code, compressed, length);
    last_save_voleta_cart_32k_ex_comp_len = n;
    if (n > CART_IMAGE_CODE_SIZE)
        return 1;
    memcpy(image + CART_IMAGE_CODE, compressed, n);
    return 0;
}

void load_voleta_cart_32k(VoletaCart *cart, const uint8_t *image)
{
    for (int a = 0; a < CART_MEMORY_SIZE; a++)
        voleta_poke(nullptr, cart, a, image[a]);
    if (!cart->code && !(cart->code = (char *)kesh_calloc(CART_CODE_SIZE)))
        return;
    // Nothing of an earlier code stays behind the new one's end.
    memset(cart->code, 0, CART_CODE_SIZE);
    decompress_mini(image + CART_IMAGE_CODE, CART_IMAGE_CODE_SIZE, cart->code, CART_CODE_SIZE - 1);
}

VoletaCart *load_voleta_cart_js(const char *path)
{
    KeshStream *file = kesh_load_file(path);
    if (!file)
        return nullptr;
    const char *data = (const char *)file->data;
    std::string_view text(data, strnlen(data, file->size));
    size_t p = text.find("_cartdat=[");
    if (p == std::string_view::npos) {
        kesh_fclose(file);
        return nullptr;
    }
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    for (uint8_t &byte : image) {
        while (p < text.size() && !digit(p))
            p++;
        unsigned v = 0;  // only the low 8 bits are kept, so they are all that is summed
        for (; p < text.size() && digit(p); p++)
            v = (v * 10 + (text[p] - '0')) & 0xFF;
        byte = (uint8_t)v;
    }
    kesh_fclose(file);
    VoletaCart *cart = kesh_create_voleta_cart();
    if (!cart)
        return nullptr;
    load_voleta_cart_32k(cart, image.data());
    cart->version = 42;
    return cart;
}

VoletaCart *load_voleta_cart_hex(const char *path)
{
    KeshStream *file = kesh_fopen(path, "r");
    if (!file)
        return nullptr;
    // Two characters a byte, and a zero after them for sscanf.
    std::vector<char> text(2 * CART_MEMORY_SIZE + 1);
    kesh_fread(text.data(), 1, 2 * CART_MEMORY_SIZE, file);
    kesh_fclose(file);
    VoletaCart *cart = kesh_create_voleta_cart();
    if (!cart)
        return nullptr;
    for (int a = 0; a < CART_MEMORY_SIZE; a++) {
        unsigned v = 0;
        sscanf(&text[2 * a], "%2x", &v);
        voleta_poke(nullptr, cart, a, (int)v);
    }
    return cart;
}
