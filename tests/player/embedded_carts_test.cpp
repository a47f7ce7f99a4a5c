// The embedded-cart table: carts recorded by name and hash, mounted on the
// virtual disk, and found by name (with the ".vt" variants) or by hash.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cart/cstore.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/state.h"
#include "framework/vdisk.h"
#include "record/cart.h"
#include "tests/support/console_state.h"

namespace {

class EmbeddedCarts : public ConsoleTest {
protected:
    // One working cart is reused by each mount; only its code changes between mounts.
    VoletaCart *cart = nullptr;

    void SetUp() override
    {
        ConsoleTest::SetUp();
        // The table is cleared before and after each test so counts start at 0 and no entries
        // remain for other tests.
        clear_embedded_carts();
        cart = kesh_create_voleta_cart();
    }
    void TearDown() override
    {
        kesh_destroy_voleta_cart(cart);
        clear_embedded_carts();
        ConsoleTest::TearDown();
    }

    // Mounts the cart with the code under the name.
    int mount(const std::string &name, const char *code = "x = 1")
    {
        // The code is cut to CART_CODE_SIZE. Equal code gives the same hash, which the hash tests
        // use.
        std::snprintf(cart->code, CART_CODE_SIZE, "%s", code);
        return mount_embedded_cart(cart, name.c_str());
    }
};

TEST_F(EmbeddedCarts, LookupsWithAndWithoutVariants)
{
    // The four names cover a bare name, ".vt", ".vt.png" and ".png".
    mount("a");
    mount("b.vt");
    mount("c.vt.png");
    mount("d.png");
    // With variants, "b" finds b.vt, "c" and "c.vt" find c.vt.png, and "d" does not find d.png.
    // Without them, only exact names match.
    const struct {
        const char *name;
        int variants;
        const char *found;  // null: none
    } cases[] = {
        {"a", 0, "a"},           {"a", 1, "a"},          {"b", 0, nullptr},
        {"b", 1, "b.vt"},        {"b.vt", 0, "b.vt"},    {"c", 1, "c.vt.png"},
        {"c", 0, nullptr},       {"c.vt", 1, "c.vt.png"}, {"d", 1, nullptr},
        {"d.png", 0, "d.png"},   {"e", 1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.variants ? " with variants" : ""));
        const EmbeddedCartEntry *e = get_embedded_cart_hash_for_filename(c.name, c.variants);
        if (!c.found) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        // The entry's address equals its hash field's address, so the hash text is its first
        // member.
        EXPECT_STREQ(e->filename, c.found);
        // The hash text comes first.
        EXPECT_EQ((const void *)e, (const void *)e->hash);
    }
}

TEST_F(EmbeddedCarts, EntriesHoldTheHashAndTheDiskTheCart)
{
    // one.vt and again.vt share their code and so their hash.
    ASSERT_EQ(mount("one.vt", "one = 1"), 0);
    ASSERT_EQ(mount("two.vt", "two = 2"), 0);
    ASSERT_EQ(mount("again.vt", "one = 1"), 0);
    ASSERT_EQ(embedded_carts, 3);
    // The 40-digit hash and its terminator fit here.
    char hash[41];
    // Hashing the same code again must give entry 0's hash.
    std::snprintf(cart->code, CART_CODE_SIZE, "one = 1");
    hash_cart(cart, hash);
    EXPECT_STREQ(hash_to_filename[0].hash, hash);
    // The first entry of a hash.
    EXPECT_STREQ(get_embedded_cart_filename_for_hash(hash), "one.vt");
    // For the shared hash the first-mounted name wins, so again.vt is never returned for it.
    EXPECT_STREQ(get_embedded_cart_filename_for_hash(hash_to_filename[1].hash), "two.vt");
    // An unknown hash gives null.
    EXPECT_EQ(get_embedded_cart_filename_for_hash("0000000000000000000000000000000000000000"),
              nullptr);

    // Mounting also writes the cart to the virtual disk under its name, and reading it back
    // returns its code.
    KeshStream *s = kesh_fopen_vdisk("two.vt", "r");
    ASSERT_NE(s, nullptr);
    VoletaCart *read = kesh_load_voleta_cart_from_file(s, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->code, "two = 2");
    kesh_destroy_voleta_cart(read);

    // After clearing, even a name that was found before gives null.
    clear_embedded_carts();
    EXPECT_EQ(get_embedded_cart_hash_for_filename("one.vt", 1), nullptr);
}

TEST_F(EmbeddedCarts, SixtyFourAtMostAndNamesNeverCut)
{
    // Sixty-four mounts fill the table; the next one returns 1 and leaves the count at 64.
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(mount("cart" + std::to_string(i) + ".vt"), 0) << i;
    EXPECT_EQ(mount("cart64.vt"), 1);
    EXPECT_EQ(embedded_carts, 64);
    EXPECT_EQ(get_embedded_cart_hash_for_filename("cart64.vt", 0), nullptr);
    EXPECT_NE(get_embedded_cart_hash_for_filename("cart63.vt", 0), nullptr);

    // 255 characters fit an entry (the disk refuses so long a key); 256 are
    // refused, not cut.
    clear_embedded_carts();
    std::string fits(255, 'n'), too_long(256, 'n');
    EXPECT_EQ(mount(fits), 0);
    EXPECT_EQ(mount(too_long), 1);
    ASSERT_EQ(embedded_carts, 1);
    EXPECT_EQ(std::string(hash_to_filename[0].filename), fits);
    // Looking up the refused name's first 255 characters finds the fitting entry, and it is the
    // only one, so nothing was stored under a cut name.
    EXPECT_EQ(get_embedded_cart_hash_for_filename(too_long.substr(0, 255).c_str(), 0),
              &hash_to_filename[0]);
}

}  // namespace
