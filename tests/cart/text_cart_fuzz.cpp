// libFuzzer target of the text cart reader, with a round trip through the
// writer. The first byte of an input says whether the header is required
// (even) or optional (odd); the rest is read from a memory stream. A cart
// that loads is written, read back and written again: the two texts must
// be equal, or the target aborts; so does a status outside 0-3, one given
// with a record, or a newer version that names an older one.
#include "cart/text.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/mem.h"

#include <cstdlib>
#include <string>

namespace {

// The cart written as text; aborts when a write fails.
std::string written(VoletaCart *cart)
{
    KeshStream *s = kesh_create_buffer(0);
    if (!s || kesh_save_voleta_cart_to_file(cart, s, 0))
        std::abort();
    std::string text((const char *)s->data, (size_t)s->size);
    kesh_fclose(s);
    return text;
}

VoletaCart *read(const uint8_t *data, size_t size, int header_optional)
{
    KeshStream *s = kesh_fopen_memory((void *)data, (int)size);
    TextCartLoad load{TextCartStatus(-1), -1};
    VoletaCart *cart = kesh_load_voleta_cart_from_file(s, header_optional, &load);
    kesh_fclose(s);
    if (load.status < 0 || load.status > 3 || (cart && load.status != TEXT_CART_NO_ERROR) ||
        (load.status == TEXT_CART_FUTURE && load.version <= VOLETA_CART_VERSION))
        std::abort();
    return cart;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 0x1000000)
        return 0;
    VoletaCart *cart = read(data + 1, size - 1, data[0] & 1);
    if (!cart)
        return 0;
    std::string first = written(cart);
    kesh_destroy_voleta_cart(cart);
    VoletaCart *again = read((const uint8_t *)first.data(), first.size(), 0);
    if (!again)
        std::abort();
    std::string second = written(again);
    kesh_destroy_voleta_cart(again);
    if (second != first)
        std::abort();
    return 0;
}
