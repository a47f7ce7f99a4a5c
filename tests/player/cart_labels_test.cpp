// The browser's labels of cart files: any 160x205 picture, the label a PNG
// cart carries, and a text cart's label section.
#include "cart/png.h"
#include "player/vantry_data.h"
#include "tests/cart/png_fixture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using CartLabels = PngCartTest;

TEST_F(CartLabels, FromPicturesAndTextCarts)
{
    TempFolder dir;
    EXPECT_EQ(create_label_from_file(""), nullptr);
    EXPECT_EQ(create_label_from_file((dir / "missing.png").c_str()), nullptr);
    // Any 160x205 picture gives a label; other sizes none.
    std::vector<uint8_t> rgba(160 * 205 * 4, 0xFF);
    write_file(dir / "white.PNG", encode_rgba(rgba, 160, 205));
    KeshBitmap *label = create_label_from_file((dir / "white.PNG").c_str());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pixels[0], 7);  // chalk is the nearest to white
    kesh_destroy_bitmap(label);
    write_file(dir / "small.png", encode_rgba(std::vector<uint8_t>(16 * 4), 4, 4));
    EXPECT_EQ(create_label_from_file((dir / "small.png").c_str()), nullptr);
    // A PNG cart gives the label it carries.
    VoletaCart *cart = labelled_cart();
    ASSERT_EQ(save_voleta_cart_png(cart, (dir / "game.vt.png").c_str()), 0);
    label = create_label_from_file((dir / "game.vt.png").c_str());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(std::memcmp(label->pixels, cart->label->pixels, 128 * 128), 0);
    kesh_destroy_bitmap(label);
    kesh_destroy_voleta_cart(cart);
    // A text cart gives a copy of its label.
    write_file(dir / "game.vt", "voleta cartridge\nversion 42\n__label__\nh7\n");
    label = create_label_from_file((dir / "game.vt").c_str());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pixels[0], 129);
    EXPECT_EQ(label->pixels[1], 7);
    kesh_destroy_bitmap(label);
    write_file(dir / "bare.vt", "voleta cartridge\nversion 42\n__lua__\nx\n");
    EXPECT_EQ(create_label_from_file((dir / "bare.vt").c_str()), nullptr);
}

} // namespace
