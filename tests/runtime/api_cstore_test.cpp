// cstore and reload by name through the cart API: an embedded cart is
// reached by its name and variants (its patch written, the patched cart
// read from the virtual disk), any other name under the per-user cstore
// folder; names that would leave it store and read nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cart/cstore.h"
#include "console/mem.h"
#include "console/state.h"
#include "record/cart.h"
#include "record/disk.h"
#include "tests/runtime/api_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class ApiCstore : public ApiTest {
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", home.path().c_str());
        fs::create_directory(home / "cstore");  // the player makes it at start
        clear_cstore_rate_limit();
        clear_embedded_carts();
        VoletaCart *level = kesh_create_voleta_cart();
        for (int a = 0; a < 0x100; a++)
            voleta_poke(nullptr, level, a, 0x5A);
        ASSERT_EQ(mount_embedded_cart(level, "level.vt"), 0);
        kesh_destroy_voleta_cart(level);
    }
    void TearDown() override
    {
        clear_embedded_carts();
        cconfig.home_path[0] = 0;
        ApiTest::TearDown();
    }
    TempFolder home;
};

TEST_F(ApiCstore, EmbeddedCartsByNameAndVariants)
{
    EXPECT_EQ(exec("poke(0x40, 0x9c, 0x9d) return cstore(0x10, 0x40, 2, 'level')"), "2");
    const EmbeddedCartEntry *e = get_embedded_cart_hash_for_filename("level.vt", 0);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(fs::exists(get_sandboxed_cstore_filename(e->hash)));
    EXPECT_EQ(exec("memset(0x8000, 0, 0x20) return reload(0x8000, 0, 0x20, 'level.vt')"), "32");
    EXPECT_EQ(exec("return peek(0x800f), peek(0x8010), peek(0x8011), peek(0x8012)"),
              "90,156,157,90");
}

TEST_F(ApiCstore, NamesInTheCstoreFolderOnly)
{
    EXPECT_EQ(exec("poke(0x40, 7) return cstore(0, 0x40, 1, 'saves/a.vt')"), "0");  // no folder
    fs::create_directory(home / "cstore/saves");
    EXPECT_EQ(exec("return cstore(0, 0x40, 1, 'saves/a.vt')"), "1");
    EXPECT_EQ(exec("poke(0x8000, 0) return reload(0x8000, 0, 1, '/saves/a.vt'), peek(0x8000)"),
              "1,7");
    std::string long_name(600, 'y');
    for (const std::string name : {"../x.vt", "//x.vt", "a/../../x.vt", long_name.c_str()}) {
        SCOPED_TRACE(name.substr(0, 20));
        std::string code = "local a = cstore(0, 0, 4, '" + name + "') local b = reload(0x8000, 0, 4, '" +
                           name + "') return (a or 0) + (b or 0)";
        EXPECT_EQ(exec(code.c_str()), "0");
    }
    for (const auto &e : fs::recursive_directory_iterator(home.path()))
        if (e.is_regular_file()) {
            EXPECT_EQ(e.path().parent_path(), fs::path(home / "cstore/saves")) << e.path();
        }
}

} // namespace
