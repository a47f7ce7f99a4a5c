// The cart record: a new record, and what destroying one stops and clears.
#include "console/state.h"
#include "framework/mem.h"
#include "record/cart.h"
#include "tests/cart/cart_fixture.h"
#include "tests/support/console_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Recording stand-ins for the mixer's stop functions (audio/control.h): the
// cart tests link these, not the audio library's. Each call notes what it
// could still read of the record, which must not be freed or cleared yet.
namespace {

struct StopCall {
    uintptr_t cart;  // kesh_stop_voleta_song's argument, else 0
    uintptr_t sfx;   // kesh_stop_sfx's argument, else 0
    char code;       // the song's cart: its first code character
    int speed;       // the sfx: its speed
};
std::vector<StopCall> stop_calls;

}  // namespace

void kesh_stop_voleta_song(VoletaCart *cart)
{
    stop_calls.push_back({uintptr_t(cart), 0, cart && cart->code ? cart->code[0] : '\0', 0});
}

void kesh_stop_sfx(VoletaSfx *sfx)
{
    stop_calls.push_back({0, uintptr_t(sfx), '\0', sfx ? sfx->speed : -1});
}

// The console's music binding links against the same file as the two above;
// no cart test starts a song.
void kesh_play_voleta_song(VoletaCart *, int, int)
{
}

namespace {

using CartRecord = ConsoleTest;

TEST_F(CartRecord, NewRecordHoldsItsDefaults)
{
    VoletaCart *cart = kesh_create_voleta_cart();
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(std::vector<char>(cart->code, cart->code + CART_CODE_SIZE),
              std::vector<char>(CART_CODE_SIZE, 0));
    for (const KeshBitmap *b : {cart->sprite_sheet, cart->map}) {
        EXPECT_EQ(b->bits, 8);
        EXPECT_EQ(std::vector<uint8_t>(b->pixels, b->pixels + b->width * b->height),
                  std::vector<uint8_t>(b->width * b->height, 0));
    }
    EXPECT_EQ(cart->sprite_sheet->width, 128);
    EXPECT_EQ(cart->sprite_sheet->height, 128);
    EXPECT_EQ(cart->map->width, 128);
    EXPECT_EQ(cart->map->height, 64);
    EXPECT_EQ(cart->sprite_source, cart->sprite_sheet);
    for (KeshUndoStack *stack : cart->undo)
        EXPECT_NE(stack, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(cart->change_mask, cart->change_mask + CART_CHANGE_MASK_SIZE),
              std::vector<uint8_t>(0x4300 / 8, 0xFF));
    EXPECT_EQ(cart->label, nullptr);
    EXPECT_EQ(cart->version, 0);
    EXPECT_EQ(cart->legacy_applied, 0);
    EXPECT_EQ(cart->meta_count, 0);
    EXPECT_EQ(cart->meta, nullptr);
    // Music, sfx and flags show in the image, with the code area.
    EXPECT_EQ(image_of(cart), new_cart_image());
    kesh_destroy_voleta_cart(cart);
}

TEST_F(CartRecord, DestroyStopsSongThenEachSfxBeforeFreeing)
{
    VoletaCart *cart = kesh_create_voleta_cart();
    cart->code[0] = 'x';
    // A label and meta sections go with the record (the sanitizer build
    // reports them as leaks otherwise).
    cart->label = kesh_create_bitmap(128, 128, 8);
    cart->meta_count = 2;
    cart->meta = (KeshStream **)kesh_calloc(2 * sizeof(KeshStream *));
    cart->meta[0] = kesh_create_buffer(64);
    cart->meta[1] = kesh_create_buffer(64);
    const uintptr_t address = uintptr_t(cart);
    std::vector<uintptr_t> sfx;
    for (VoletaSfx &s : cart->sfx)
        sfx.push_back(uintptr_t(&s));

    stop_calls.clear();
    kesh_destroy_voleta_cart(cart);
    ASSERT_EQ(stop_calls.size(), 65u);
    EXPECT_EQ(stop_calls[0].cart, address);
    EXPECT_EQ(stop_calls[0].code, 'x');
    for (int n = 0; n < 64; n++) {
        EXPECT_EQ(stop_calls[1 + n].sfx, sfx[n]) << n;
        EXPECT_EQ(stop_calls[1 + n].speed, n == 0 ? 1 : 16) << n;
    }
    EXPECT_NE(pstate.ram_cart, nullptr);

    stop_calls.clear();
    kesh_destroy_voleta_cart(nullptr);
    EXPECT_TRUE(stop_calls.empty());
}

TEST_F(CartRecord, DestroyingTheConsolesRecordClearsItsPointer)
{
    kesh_destroy_voleta_cart(pstate.ram_cart);
    EXPECT_EQ(pstate.ram_cart, nullptr);
}

}  // namespace
