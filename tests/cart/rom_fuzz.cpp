// libFuzzer target of the ROM reader and the code file reader. The first
// byte of an input picks the reader: even, the rest is a ROM file; odd, a
// code file. A ROM's cart whose image builds again must give the same
// image when that image is read and built once more; a code file's cart
// has version 0 and code of at most 0xFFFF characters ending in a line
// break. Any difference aborts.
#include "cart/files.h"
#include "cart/image.h"
#include "console/state.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void rom(const uint8_t *data, size_t size)
{
    VoletaCart *cart = load_voleta_cart_rom_bytes(data, (int)std::min<size_t>(size, 0x100000));
    if (!cart || cart->version != 42)
        std::abort();
    std::vector<uint8_t> first(CART_IMAGE_SIZE), second(CART_IMAGE_SIZE);
    if (save_voleta_cart_32k(cart, first.data()) == 0) {
        VoletaCart *again = kesh_create_voleta_cart();
        load_voleta_cart_32k(again, first.data());
        if (save_voleta_cart_32k(again, second.data()) != 0 || first != second)
            std::abort();
        kesh_destroy_voleta_cart(again);
    }
    kesh_destroy_voleta_cart(cart);
}

void code_file(const uint8_t *data, size_t size)
{
    VoletaCart *cart = load_voleta_cart_lua_bytes(data, size);
    if (!cart || cart->version != 0)
        std::abort();
    size_t n = std::strlen(cart->code);
    if (n == 0 || n > 0xFFFF || cart->code[n - 1] != '\n')
        std::abort();
    kesh_destroy_voleta_cart(cart);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        rom(data + 1, size - 1);
    else
        code_file(data + 1, size - 1);
    return 0;
}
