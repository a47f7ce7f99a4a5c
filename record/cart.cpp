// The cart record.
#include "record/cart.h"

#include <cstring>

#include "framework/mem.h"

VoletaCart *kesh_create_voleta_cart()
{
    // Zeroed memory leaves the label, meta and every unset pointer null, version 0 and meta_count
    // 0, so a partial failure can be freed as it stands.
    VoletaCart *cart = (VoletaCart *)kesh_calloc(sizeof(VoletaCart));
    if (!cart)
        return nullptr;
    cart->code = (char *)kesh_calloc(CART_CODE_SIZE);
    cart->sprite_sheet = kesh_create_bitmap(128, 128, 8);
    cart->map = kesh_create_bitmap(128, 64, 8);
    bool ok = cart->code && cart->sprite_sheet && cart->map;
    for (KeshUndoStack *&stack : cart->undo)
        ok = ok && (stack = kesh_create_undo_stack()) != nullptr;
    if (!ok) {
        kesh_free_voleta_cart(cart);
        return nullptr;
    }
    cart->sprite_source = cart->sprite_sheet;
    for (int i = 0; i < 64; i++) {
        cart->sfx[i].speed = i == 0 ? 1 : 16;
        for (int c = 0; c < 4; c++)
            cart->music[i][c] = 0x41 + c;
    }
    // Every cart byte starts marked as changed.
    memset(cart->change_mask, 0xFF, sizeof cart->change_mask);
    return cart;
}

void kesh_free_voleta_cart(VoletaCart *cart)
{
    if (!cart)
        return;
    kesh_destroy_bitmap(cart->sprite_sheet);
    kesh_destroy_bitmap(cart->map);
    kesh_destroy_bitmap(cart->label);
    kesh_free(cart->code);
    for (int i = 0; i < cart->meta_count; i++)
        kesh_fclose(cart->meta[i]);
    kesh_free(cart->meta);
    for (KeshUndoStack *stack : cart->undo)
        kesh_destroy_undo_stack(stack);
    memset(cart, 0, sizeof *cart);
    kesh_free(cart);
}
