// The cart record.
#include "cart/cart.h"

#include "framework/mem.h"

VoletaCart *kesh_create_voleta_cart()
{
    // Zeroed storage leaves every sfx, music and flag field at 0 and both bitmap pointers null
    // until the calls below set them.
    VoletaCart *cart = (VoletaCart *)kesh_calloc(sizeof(VoletaCart));
    if (!cart)
        return nullptr;
    cart->sprite_sheet = kesh_create_bitmap(128, 128, 8);
    cart->map = kesh_create_bitmap(128, 64, 8);
    if (!cart->sprite_sheet || !cart->map) {
        kesh_destroy_voleta_cart(cart);
        return nullptr;
    }
    // The redirectable view starts at the sheet and is not owned, so destroying the cart frees
    // only the sheet and the map.
    cart->sprite_source = cart->sprite_sheet;
    for (int i = 0; i < 64; i++) {
        cart->sfx[i].speed = i == 0 ? 1 : 16;
        // Channel c gets 0x41 + c: the 0x40 bit marks it off, and the low bits name sfx 1 to 4.
        for (int c = 0; c < 4; c++)
            cart->music[i][c] = 0x41 + c;
    }
    return cart;
}

void kesh_destroy_voleta_cart(VoletaCart *cart)
{
    if (!cart)
        return;
    kesh_destroy_bitmap(cart->sprite_sheet);
    kesh_destroy_bitmap(cart->map);
    kesh_free(cart);
}

// Filled by the text cart writer.
int kesh_save_voleta_cart(VoletaCart *, const char *)
{
    return 1;
}
