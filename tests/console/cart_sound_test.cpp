// A cart record that goes while its song and sfx play: the console's
// destroy silences them first, so that the mixer reads nothing freed.
#include "audio/control.h"
#include "audio/mixer.h"
#include "console/state.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/cart_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using CartSound = AudioTest;

TEST_F(CartSound, DestroyingACartSilencesItsSfxAndSong)
{
    VoletaCart *cart = load_test_cart("song.vt").release();
    fresh_mixer();
    kesh_play_voleta_song(cart, 0, 0);
    kesh_play_sfx(&cart->sfx[0], cart);
    kesh_play_sfx_ex(&cart->sfx[2], 0, 0, cart, 9);
    render_ticks(5);
    kesh_destroy_voleta_cart(cart);
    EXPECT_EQ(kesh_any_sound_is_playing(), 0);
    EXPECT_EQ(kesh_music_is_playing(), 0);
    // Under ASan: nothing reads the freed record any more.
    std::vector<int16_t> out = render(183 * 10);
    for (size_t i = 183; i < out.size(); i++)
        ASSERT_EQ(out[i], 0) << i;
}

}  // namespace
