// The cartridge browser's data.
#include "player/vantry_data.h"

#include "cart/cart.h"
#include "cart/png.h"
#include "cart/text.h"
#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/string.h"

KeshBitmap *create_label_from_file(const char *path)
{
    if (!path || !path[0])
        return nullptr;
    if (kesh_strcasestr(path, ".png")) {
        KeshBitmap *picture = load_png_cart_picture(path);
        KeshBitmap *label = make_png_cart_label(picture);
        kesh_destroy_bitmap(picture);
        return label;
    }
    VoletaCart *cart = kesh_load_voleta_cart(path);
    KeshBitmap *label = nullptr;
    if (cart && cart->label && (label = kesh_create_bitmap(128, 128, 8)))
        kesh_blit(cart->label, label, 0, 0, 0, 0, 128, 128);
    kesh_destroy_voleta_cart(cart);
    return label;
}
