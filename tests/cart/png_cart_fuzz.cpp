// libFuzzer target of the PNG cart reader. The first byte of an input picks
// the step: even, the rest is a PNG file read from a memory stream; odd,
// the rest (cut or padded with zeros to 32800 bytes) is the hidden data
// handed to the steps after decoding, so that the fuzzer reaches the
// trailer and the image reader without PNG checksums. The status must be
// 0-5, with a record exactly when it is 0; a record builds an image.
#include "cart/image.h"
#include "cart/png.h"
#include "console/state.h"
#include "framework/disk.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 0x1000000)
        return 0;
    VoletaCart *cart;
    PngCartLoad load{PngCartStatus(-1), -1, -1, -1};
    if (data[0] % 2 == 0) {
        KeshStream *s = kesh_fopen_memory((void *)(data + 1), (int)(size - 1));
        cart = load_voleta_cart_png_from_file(s, &load);
        kesh_fclose(s);
    } else {
        std::vector<uint8_t> hidden(PNG_CART_DATA_SIZE);
        std::memcpy(hidden.data(), data + 1, std::min(size - 1, hidden.size()));
        cart = load_voleta_cart_png_data(hidden.data(), &load);
        if (load.status != 0 && load.status != 3 && load.status != 4)
            std::abort();
    }
    if (load.status < 0 || load.status > 5 || (cart != nullptr) != (load.status == 0))
        std::abort();
    // A newer version is named, and a wrong size is the picture's.
    if (load.status == PNG_CART_FUTURE && load.version <= 42)
        std::abort();
    if (load.status == PNG_CART_WRONG_SIZE &&
        (load.width == PNG_CART_WIDTH && load.height == PNG_CART_HEIGHT))
        std::abort();
    if (cart) {
        std::vector<uint8_t> image(CART_IMAGE_SIZE);
        save_voleta_cart_32k(cart, image.data());
        if (std::strlen(cart->code) > 65536)
            std::abort();
    }
    kesh_destroy_voleta_cart(cart);
    return 0;
}
