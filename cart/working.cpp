// The working cart and cart hashes.
#include "cart/working.h"

#include <cstring>
#include <vector>

#include "cart/image.h"
#include "framework/sha1.h"

void hash_cart(VoletaCart *cart, char *out)
{
    memset(out, '0', 40);
    out[40] = 0;
    if (!cart)
        return;
    // The code counts through its own digest, which always fits the image
    // however long the code is.
    char code_hash[41];
    kesh_sha1(cart->code, (int)strnlen(cart->code, CART_CODE_SIZE), code_hash);
    char *code = cart->code;
    cart->code = code_hash;
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    int failed = save_voleta_cart_32k(cart, image.data());
    cart->code = code;
    if (failed)
        memcpy(out, code_hash, 41);
    else
        kesh_sha1(image.data(), CART_IMAGE_SIZE, out);
}
