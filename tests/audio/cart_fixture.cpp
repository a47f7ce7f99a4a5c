// Text carts for the audio tests.
#include "tests/audio/cart_fixture.h"

#include "audio/offline.h"
#include "cart/text.h"
#include "console/state.h"

#include <gtest/gtest.h>

#include <vector>

void CartDeleter::operator()(VoletaCart *cart) const
{
    kesh_destroy_voleta_cart(cart);
}

CartPtr load_test_cart(const std::string &name)
{
    const std::string path = std::string(AUDIO_CARTS) + "/" + name;
    VoletaCart *cart = kesh_load_voleta_cart(path.c_str());
    EXPECT_NE(cart, nullptr) << path;
    return CartPtr(cart);
}

CartPtr empty_cart()
{
    return CartPtr(kesh_create_voleta_cart());
}

void fresh_mixer()
{
    kesh_offline_reset(1);
    render_ticks(1);
}

void render_ticks(int ticks)
{
    std::vector<int16_t> out((size_t)KESH_TICK_SAMPLES);
    for (int t = 0; t < ticks; t++)
        kesh_offline_render(out.data(), 1, KESH_TICK_SAMPLES);
}
