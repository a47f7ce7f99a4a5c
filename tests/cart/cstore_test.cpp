// cstore and reload on files in a temporary per-user folder: sandbox
// patches and their change masks, PNG targets, damaged and failing targets,
// the rate limit, reload's heat and pause, embedded carts and their hashes.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <string>

#include "cart/code_tabs.h"
#include "cart/cstore.h"
#include "cart/files.h"
#include "cart/png.h"
#include "cart/state.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/mem.h"
#include "console/state.h"
#include "framework/vdisk.h"
#include "record/disk.h"
#include "tests/support/child.h"
#include "tests/support/console_state.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string header = "voleta cartridge // https://voleta.example\nversion 42\n";

class Cstore : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", home.path().c_str());
        fs::create_directory(home / "cstore");
        kesh_destroy_voleta_cart(pitem[0].cart);
        pitem[0].cart = kesh_create_voleta_cart();
        for (int a = 0; a < 0x4300; a++)
            poke(a, (a * 7 + 3) & 0xFF);
        clear_cstore_rate_limit();
        clear_embedded_carts();
        pstate.last_reload_file[0] = 0;
        pstate.reload_heat = 0;
    }
    void TearDown() override
    {
        kesh_destroy_voleta_cart(pitem[0].cart);
        pitem[0].cart = nullptr;
        clear_embedded_carts();
        cconfig.home_path[0] = 0;
        ConsoleTest::TearDown();
    }
    static int mask_bits(VoletaCart *cart)
    {
        int n = 0;
        for (uint8_t b : cart->change_mask)
            n += std::popcount(b);
        return n;
    }
    static bool masked(VoletaCart *cart, int a) { return cart->change_mask[a >> 3] >> (a & 7) & 1; }
    TempFolder home;
};

TEST_F(Cstore, StoresIntoFiles)
{
    struct Case {
        const char *name;
        const char *file;      // under cstore/
        std::string existing;  // "": no file
        int dest, source, count, mirror, sandbox;
        int bits;  // change-mask bits in the written text cart; -1 for a PNG cart
    } cases[] = {
        {"sandboxed 4 bytes", "__p1.vt", "", 0x100, 0x2000, 4, 0, 1, 4},
        {"above 0x42ff", "__p2.vt", "", 0x42FE, 0x10, 4, 0, 1, 2},
        {"existing cart", "keep.vt", header + "__gfx__\n12345678\n", 0x1000, 0x20, 8, 0, 0, -2},
        {"mirrored", "__p3.vt", "", 0x3000, 0x3000, 16, 1, 1, 16},
        {"png", "a.png", "", 0x10, 0x10, 32, 0, 0, -1},
        {"rom", "b.rom", "", 0x10, 0x10, 32, 0, 0, -1},
        {"vt rom", "c.vt.rom", "", 0x10, 0x10, 32, 0, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = home / (std::string("cstore/") + c.file);
        if (!c.existing.empty()) {
            ASSERT_TRUE(write_file(path, c.existing));
        }
        VoletaCart *before = kesh_create_voleta_cart();
        for (int a = 0; a < 0x4300; a++)
            voleta_poke(nullptr, before, a, voleta_peek(nullptr, pitem[0].cart, a));
        EXPECT_EQ(cstore_cart_partial(path.c_str(), c.dest, c.source, c.count, c.mirror, c.sandbox),
                  0);
        EXPECT_EQ(std::string(pstate.last_reload_file), path);
        EXPECT_EQ(pstate.load_pause_frames, 30);
        if (c.bits == -1) {
            VoletaCart *png = load_voleta_cart_png(path.c_str());
            ASSERT_NE(png, nullptr);
            kesh_destroy_voleta_cart(png);
        }
        VoletaCart *written = load_voleta_cart_any_format(path.c_str());
        ASSERT_NE(written, nullptr);
        for (int i = 0; i < c.count && c.dest + i < 0x4300; i++)
            EXPECT_EQ(voleta_peek(nullptr, written, c.dest + i), peek(c.source + i));
        if (c.bits >= 0) {
            EXPECT_EQ(mask_bits(written), c.bits);
            for (int i = 0; i < c.bits; i++)
                EXPECT_TRUE(masked(written, c.dest + i));
        }
        if (c.bits == -2) {  // the other bytes of the existing cart stay
            EXPECT_EQ(voleta_peek(nullptr, written, 0), 0x21);
            EXPECT_EQ(voleta_peek(nullptr, written, 3), 0x87);
            EXPECT_EQ(voleta_peek(nullptr, written, 0x1008), 0);
        }
        // The working cart changes only when mirrored.
        for (int i = 0; i < c.count && c.dest + i < 0x4300; i++)
            EXPECT_EQ(voleta_peek(nullptr, pitem[0].cart, c.dest + i),
                      c.mirror ? peek(c.source + i) : voleta_peek(nullptr, before, c.dest + i));
        // Installing a patch copies exactly the stored bytes.
        if (c.sandbox) {
            VoletaCart *fresh = kesh_create_voleta_cart();
            EXPECT_EQ(apply_sandbox_patch(fresh, path.c_str()), 0);
            VoletaCart *blank = kesh_create_voleta_cart();
            for (int a = 0; a < 0x4300; a++) {
                bool stored = a >= c.dest && a < c.dest + c.count;
                EXPECT_EQ(voleta_peek(nullptr, fresh, a),
                          stored ? peek(c.source + a - c.dest) : voleta_peek(nullptr, blank, a))
                    << a;
            }
            kesh_destroy_voleta_cart(blank);
            kesh_destroy_voleta_cart(fresh);
        }
        kesh_destroy_voleta_cart(written);
        kesh_destroy_voleta_cart(before);
    }
}

// A target that exists but does not load, or whose write fails, is never
// replaced; a failed write leaves no temporary file behind.
TEST_F(Cstore, NeverLosesAnOldFile)
{
    struct Case {
        const char *name, *file;
        std::string content;
        long file_size;  // a limit on written files in a child
    } cases[] = {
        {"damaged", "d.vt", "not a cart at all\n", 0},
        {"newer version", "n.vt", "voleta cartridge // x\nversion 99\n__lua__\n", 0},
        {"damaged png", "d.png", "\x89PNG\r\n\x1a\nrest", 0},
        {"failing write", "w.vt", header + "__lua__\nx=1\n", 200},
        {"failing png write", "w.png", "", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = home / (std::string("cstore/") + c.file);
        if (!c.content.empty()) {
            ASSERT_TRUE(write_file(path, c.content));
        }
        auto store = [&] { return cstore_cart_partial(path.c_str(), 0, 0, 0x4300, 0, 1); };
        int result = c.file_size ? run_in_child(store, {.file_size = c.file_size}) : store();
        EXPECT_EQ(result, 2);
        if (c.content.empty())
            EXPECT_FALSE(fs::exists(path));
        else
            EXPECT_EQ(read_file(path), c.content);
        int files = 0;
        for (const auto &e : fs::directory_iterator(home / "cstore"))
            files += e.path().filename().string().rfind(c.file, 0) == 0;
        EXPECT_EQ(files, c.content.empty() ? 0 : 1);
    }
    EXPECT_STREQ(pstate.message_text, "cstore: damaged file kept");
}

TEST_F(Cstore, RateLimitByExactName)
{
    std::string base = home / "cstore/";
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(cstore_cart_partial((base + "f" + std::to_string(i) + "x.vt").c_str(), 0, 0, 1, 0, 0), 0);
    // Files already written pass again; a new one, even a prefix of an
    // earlier name, is refused and not written.
    EXPECT_EQ(cstore_cart_partial((base + "f3x.vt").c_str(), 0, 0, 1, 0, 0), 0);
    EXPECT_EQ(cstore_cart_partial((base + "f3x.v").c_str(), 0, 0, 1, 0, 0), 3);
    EXPECT_EQ(cstore_cart_partial((base + "f64x.vt").c_str(), 0, 0, 1, 0, 0), 3);
    EXPECT_FALSE(fs::exists(base + "f3x.v"));
    EXPECT_FALSE(fs::exists(base + "f64x.vt"));
    clear_cstore_rate_limit();
    EXPECT_EQ(cstore_cart_partial((base + "f3x.v").c_str(), 0, 0, 1, 0, 0), 0);
    EXPECT_EQ(cstore_cart_partial((base + "f64x.vt").c_str(), 0, 0, 1, 0, 0), 0);
}

TEST_F(Cstore, ReloadHeatPauseAndMissingSources)
{
    std::string a = home / "cstore/a.vt", b = home / "cstore/b.vt";
    ASSERT_TRUE(write_file(a, header + "__gfx__\n0123456789abcdef\n"));
    ASSERT_TRUE(write_file(b, header + "__gfx__\nfedcba9876543210\n"));
    EXPECT_EQ(reload_cart_partial(a.c_str(), 0x6000, 0, 8), 0);
    EXPECT_EQ(pstate.load_pause_frames, 30);  // heat 0
    EXPECT_EQ(pstate.reload_heat, 150);
    EXPECT_EQ(peek(0x6000), 0x10);
    EXPECT_EQ(peek(0x6007), 0xFE);
    pstate.load_pause_frames = 7;
    pstate.reload_heat = 99;
    EXPECT_EQ(reload_cart_partial(a.c_str(), 0x6000, 0, 8), 0);  // the same file
    EXPECT_EQ(pstate.load_pause_frames, 7);
    EXPECT_EQ(pstate.reload_heat, 99);
    pstate.reload_heat = 150;
    EXPECT_EQ(reload_cart_partial(b.c_str(), 0x6000, 0, 8), 0);
    EXPECT_EQ(pstate.load_pause_frames, 2);
    EXPECT_EQ(peek(0x6000), 0xEF);
    pstate.reload_heat = 20;
    EXPECT_EQ(reload_cart_partial(a.c_str(), 0x6000, 0, 8), 0);
    EXPECT_EQ(pstate.load_pause_frames, 10);

    std::vector<int> memory;
    for (int i = 0; i < 0x8000; i++)
        memory.push_back(peek(i));
    EXPECT_EQ(reload_cart_partial((home / "cstore/none.vt").c_str(), 0, 0, 0x4300), 1);
    EXPECT_EQ(reload_cart_partial("", 0, 0, 0x4300), 1);
    for (int i = 0; i < 0x8000; i++)
        ASSERT_EQ(peek(i), memory[i]) << i;
}

// An embedded cart is read from the virtual disk only, with its patch
// applied: stored bytes where it stored, its own bytes everywhere else.
TEST_F(Cstore, EmbeddedCartsReadPatchedFromTheVirtualDisk)
{
    VoletaCart *level = kesh_create_voleta_cart();
    for (int a = 0; a < 0x2000; a++)
        voleta_poke(nullptr, level, a, 0x5A);
    ASSERT_EQ(mount_embedded_cart(level, "level.vt"), 0);
    kesh_destroy_voleta_cart(level);
    const EmbeddedCartEntry *e = get_embedded_cart_hash_for_filename("level", 1);
    ASSERT_NE(e, nullptr);
    // A host file of that name in the current folder is never read.
    ASSERT_TRUE(write_file("level.vt", header + "__gfx__\n11111111\n"));

    poke(0x40, 0x9C);
    poke(0x41, 0x9D);
    EXPECT_EQ(cstore_embedded_cart_partial(e, 0x10, 0x40, 2), 0);
    std::string patch = get_sandboxed_cstore_filename(e->hash);
    VoletaCart *written = kesh_load_voleta_cart(patch.c_str());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(mask_bits(written), 2);
    kesh_destroy_voleta_cart(written);

    for (int i = 0; i < 0x20; i++)
        poke(0x8000 + i, 0);
    EXPECT_EQ(reload_embedded_cart_partial(e, 0x8000, 0, 0x20), 0);
    fs::remove("level.vt");
    for (int i = 0; i < 0x20; i++)
        EXPECT_EQ(peek(0x8000 + i), i == 0x10 ? 0x9C : i == 0x11 ? 0x9D : 0x5A) << i;
    EXPECT_EQ(std::string(pstate.last_reload_file), "level.vt");
}

// The hash of an embedded cart read back by name from the virtual disk is
// its table entry's hash, so its patch is the one install looks for.
TEST_F(Cstore, HashesAgreeThroughTheVirtualDisk)
{
    const char *codes[] = {
        "x=1\n",
        "x=1",
        "print(\"\x8b\x91\x97\")\n",
        "a=1\n-->8\nb=2\n-->8\nc=3",
        "",
    };
    ASSERT_EQ(create_code_tabs(1), 0);
    int n = 0;
    for (const char *code : codes) {
        SCOPED_TRACE(n);
        VoletaCart *cart = kesh_create_voleta_cart();
        std::snprintf(cart->code, CART_CODE_SIZE, "%s", code);
        std::string name = "item" + std::to_string(n++) + ".vt";
        ASSERT_EQ(mount_embedded_cart(cart, name.c_str()), 0);
        kesh_destroy_voleta_cart(cart);
        const EmbeddedCartEntry *e = get_embedded_cart_hash_for_filename(name.c_str(), 0);
        ASSERT_NE(e, nullptr);
        KeshStream *s = kesh_fopen_vdisk(name.c_str(), "r");
        ASSERT_NE(s, nullptr);
        VoletaCart *back = kesh_load_voleta_cart_from_file(s, 0);
        kesh_fclose(s);
        ASSERT_NE(back, nullptr);
        char hash[41];
        hash_cart(back, hash);
        EXPECT_STREQ(hash, e->hash);
        // Installed as the head cart, its own patch (cstore() with no name)
        // is the one cstore by its item name writes.
        prepare_loaded_cart(back, name.c_str());
        EXPECT_STREQ(pcart.saved_hash, e->hash);
        EXPECT_STREQ(get_sandboxed_cstore_filename(pcart.saved_hash),
                     get_sandboxed_cstore_filename(e->hash));
    }
    destroy_code_tabs();
}

using LoadedCartStore = ConsoleTest;

// cstore copies into the record whatever happens to the save; it saves the
// loaded cart to its file, as a PNG cart when the name holds ".png" in any
// letter case, and reports n only when the file was written.
TEST_F(LoadedCartStore, CopiesAndSavesTheLoadedCart)
{
    TempFolder folder;
    struct {
        std::string file;
        int result;
        bool png;  // how the written file reads back
    } cases[] = {
        {"", 0, false},
        {"/nonexistent-folder/game.vt", 0, false},
        {"/nonexistent-folder/game.VT.PNG", 0, true},
        {folder / "game.vt", 1, false},
        {folder / "game.VT.PNG", 1, true},
        {folder / "game.png.vt", 1, true},
    };
    VoletaCart *target = pitem[0].cart;
    int stored = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        strcpy(pcart.cart_file, c.file.c_str());
        strcpy(pstate.last_reload_file, "other.vt");
        pstate.load_pause_frames = 25;
        stored++;
        poke(0x2000, 0x50 + stored);
        poke(0x4300, 0x10 + stored);
        EXPECT_EQ(voleta_cstore(nullptr, target, 0x2010, 0x2000, 1), c.result);
        EXPECT_EQ(voleta_peek(nullptr, target, 0x2010), 0x50 + stored);
        EXPECT_EQ(voleta_cstore(nullptr, target, 0x0000, 0x4300, 1), c.result);
        EXPECT_EQ(voleta_peek(nullptr, target, 0x0000), 0x10 + stored);
        EXPECT_EQ(pstate.last_reload_file[0], 0);
        EXPECT_EQ(pstate.load_pause_frames, 40);
        if (!c.result)
            continue;
        VoletaCart *saved = c.png ? load_voleta_cart_png(c.file.c_str())
                                  : kesh_load_voleta_cart(c.file.c_str());
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(voleta_peek(nullptr, saved, 0x2010), 0x50 + stored);
        EXPECT_EQ(voleta_peek(nullptr, saved, 0x0000), 0x10 + stored);
        kesh_destroy_voleta_cart(saved);
    }
}

} // namespace
