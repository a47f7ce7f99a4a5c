// libFuzzer target of the player's data-file reader: any bytes are read as
// data.pod; what loads is freed again, and a file that loads must hold the
// records start-up relies on. Its cart items (32768-byte file items from
// item 3) are decoded and mounted as the boot mounts them.
#include "player/data_pod.h"

#include "cart/cstore.h"
#include "cart/image.h"
#include "record/cart.h"

#include "console/state.h"
#include "framework/pod.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A text cart of an old version may print an upgrade notice: the
    // console it prints to stands.
    static bool console = voleta_create_console_state() == 0;
    if (!console)
        std::abort();
    // Exactly sized, so that the sanitizers see any read outside it.
    std::vector<uint8_t> bytes(data, data + size);
    VoletaDataPod d;
    const char *reason = nullptr;
    int failed = voleta_read_data_pod(nullptr, bytes.data(), (int)bytes.size(), &d, &reason);
    if (!reason)
        std::abort();
    if (!failed) {
        if (!d.data || !d.gui || !d.font || !cpod_get_item(d.gui, 1, KESH_ITEM_PALETTE))
            std::abort();
        char line[256];
        voleta_pod_text_line(d.gui, 4, 2, line, sizeof line);
        voleta_flip_ampersand(d.font);
        clear_embedded_carts();
        for (int slot = 3; slot < d.data->capacity; slot++) {
            KeshStream *s = (KeshStream *)cpod_get_item(d.data, slot, KESH_ITEM_FILE);
            if (!s || s->size != CART_IMAGE_SIZE || !s->data)
                continue;
            VoletaCart *cart = kesh_create_voleta_cart();
            load_voleta_cart_32k(cart, (const uint8_t *)s->data);
            mount_embedded_cart(cart, s->name);
            kesh_destroy_voleta_cart(cart);
        }
    } else if (d.data || d.gui || d.font || d.system_cart) {
        std::abort();
    }
    voleta_free_data_pod(&d);
    return 0;
}
