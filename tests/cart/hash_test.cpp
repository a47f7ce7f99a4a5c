// Cart hashes: what counts and what does not.
#include "cart/image.h"
#include "cart/working.h"
#include "console/state.h"
#include "framework/mem.h"
#include "framework/sha1.h"
#include "tests/cart/cart_fixture.h"
#include "tests/support/console_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using CartHash = ConsoleTest;
using Change = std::function<void(VoletaCart *)>;

struct ChangeCase {
    const char *name;
    Change change;
};

// Fills the buffer with '?' before hashing and cuts the result at the first NUL or at 41
// characters, so an unterminated output still yields a bounded string, with '?' where hash_cart
// wrote nothing.
std::string hash_of(VoletaCart *cart)
{
    char out[41];
    memset(out, '?', sizeof out);
    hash_cart(cart, out);
    return std::string(out, strnlen(out, sizeof out));
}

// Each call starts from a fresh fixture cart and destroys it afterwards, so a hash after one
// change is comparable with the base hash taken after an empty change.
std::string hash_after(const Change &change)
{
    VoletaCart *cart = fixture_cart();
    change(cart);
    std::string hash = hash_of(cart);
    kesh_destroy_voleta_cart(cart);
    return hash;
}

// The expected hash is the SHA-1 of a new image whose code area holds the 40 hex characters of the
// code's digest instead of the code.
TEST_F(CartHash, IsTheDigestOfTheImageWithTheCodesDigestAsCode)
{
    VoletaCart *cart = kesh_create_voleta_cart();
    // The digest of "" stands in the code area as plain text.
    std::vector<uint8_t> image = new_cart_image();
    const char empty_digest[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    memcpy(&image[CART_IMAGE_CODE], empty_digest, 40);
    char expected[41];
    kesh_sha1(image.data(), int(image.size()), expected);
    EXPECT_EQ(hash_of(cart), expected);
    kesh_destroy_voleta_cart(cart);

    // A null cart gives forty '0' characters rather than a digest.
    EXPECT_EQ(hash_of(nullptr), std::string(40, '0'));
}

TEST_F(CartHash, LabelVersionMaskAndMetaSectionsDoNotCount)
{
    const std::string base = hash_after([](VoletaCart *) {});
    const ChangeCase cases[] = {
        {"label", [](VoletaCart *c) {
             c->label = kesh_create_bitmap(128, 128, 8);
             c->label->pixels[5] = 9;
         }},
        {"version", [](VoletaCart *c) { c->version = 42; }},
        {"legacy flag", [](VoletaCart *c) { c->legacy_applied = 1; }},
        {"change mask", [](VoletaCart *c) { c->change_mask[7] = 0x12; }},
        {"meta sections", [](VoletaCart *c) {
             // Writes 11 bytes: the 10 characters of the string and its terminating NUL.
             c->meta_count = 1;
             c->meta = (KeshStream **)kesh_calloc(sizeof(KeshStream *));
             c->meta[0] = kesh_create_buffer(16);
             kesh_fwrite("__meta:x__", 1, 11, c->meta[0]);
         }},
        // Rows 32-63 of the map share the sheet's bytes: the sheet's count.
        {"map rows 32-63", [](VoletaCart *c) { c->map->pixels[128 * 40] ^= 1; }},
        {"code bytes after its end", [](VoletaCart *c) { c->code[CART_CODE_SIZE - 1] = 'q'; }},
    };
    // Every case is an edit outside what the hash reads, so each must reproduce the base exactly.
    for (const auto &k : cases)
        EXPECT_EQ(hash_after(k.change), base) << k.name;
}

TEST_F(CartHash, EachCountedRegionChangesIt)
{
    const std::string base = hash_after([](VoletaCart *) {});
    // Most edits hit the last element of their region (the sheet's last pixel, map row 31, music
    // pattern 63, sfx 63), so a hash range that stops one short of the end would fail here.
    const ChangeCase cases[] = {
        {"sheet", [](VoletaCart *c) { c->sprite_sheet->pixels[128 * 127 + 127] ^= 1; }},
        {"map rows 0-31", [](VoletaCart *c) { c->map->pixels[128 * 31] ^= 0x80; }},
        {"sprite flags", [](VoletaCart *c) { c->sprite_flags[200] ^= 4; }},
        {"music", [](VoletaCart *c) { c->music[63][3] ^= 0x40; }},
        {"pattern flags", [](VoletaCart *c) { c->pattern_flags[0] ^= 8; }},
        {"sfx", [](VoletaCart *c) { c->sfx[63].notes[31][NOTE_CUSTOM] ^= 0x80; }},
        {"code", [](VoletaCart *c) { c->code[3] ^= 0x20; }},
    };
    for (const auto &k : cases) {
        std::string hash = hash_after(k.change);
        EXPECT_NE(hash, base) << k.name;
        // A changed hash must still be a full 40-character digest, not a truncated or empty
        // string.
        EXPECT_EQ(hash.size(), 40u) << k.name;
    }
}

TEST_F(CartHash, SurvivesTheImage)
{
    VoletaCart *cart = fixture_cart();
    std::vector<uint8_t> image = image_of(cart);
    // The fresh cart is filled only from the 32 KiB image, so anything the hash reads must travel
    // through that image.
    VoletaCart *read = kesh_create_voleta_cart();
    load_voleta_cart_32k(read, image.data());
    // The fixture's map rows 32-63 are not the sheet's; the image carries
    // the sheet's, and the hash never saw the map's.
    EXPECT_EQ(hash_of(read), hash_of(cart));
    EXPECT_STREQ(read->code, cart->code) << "hashing puts the code back";
    kesh_destroy_voleta_cart(read);
    kesh_destroy_voleta_cart(cart);
}

}  // namespace
