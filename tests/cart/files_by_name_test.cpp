// Carts by name in every form: the names load_working_cart tries and when it
// stops, loading any format, saving the working cart by extension with its
// refusals and warnings, backups and the external change test.
#include "cart/code_tabs.h"
#include "cart/files.h"
#include "cart/png.h"
#include "cart/state.h"
#include "cart/text.h"
#include "cart/working.h"
#include "framework/vdisk.h"
#include "record/disk.h"
#include "tests/cart/cart_fixture.h"
#include "tests/cart/png_fixture.h"
#include "tests/support/printed.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string header = "voleta cartridge // https://voleta.example\nversion 42\n";

std::vector<std::string> tried;

void record_name(const char *name)
{
    tried.push_back(name);
}

class ByName : public PngCartTest {
protected:
    void SetUp() override
    {
        PngCartTest::SetUp();
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", home.path().c_str());
        fs::create_directory(home / "backup");
        fs::create_directory(home / "cstore");
        ASSERT_EQ(create_code_tabs(1), 0);
        tried.clear();
        load_working_cart_observer = record_name;
    }
    void TearDown() override
    {
        load_working_cart_observer = nullptr;
        destroy_code_tabs();
        cconfig.home_path[0] = 0;
        PngCartTest::TearDown();
    }

    // A PNG cart of the code at path.
    void png_cart(const std::string &path, const std::string &code)
    {
        VoletaCart *cart = kesh_create_voleta_cart();
        std::memcpy(cart->code, code.data(), code.size());
        ASSERT_EQ(save_voleta_cart_png(cart, path.c_str()), 0);
        kesh_destroy_voleta_cart(cart);
    }

    std::vector<std::string> backups()
    {
        std::vector<std::string> names;
        for (const fs::directory_entry &e : fs::directory_iterator(home / "backup"))
            names.push_back(e.path().filename().string());
        return names;
    }

    TempFolder home;
};

TEST_F(ByName, TriesTheNamesInOrderUntilOneLoads)
{
    struct Case {
        std::string asked;
        std::vector<std::string> names;
    } cases[] = {
        {"game", {"game", "game.vt", "game.vt.png", "game.png"}},
        {"game.png", {"game.png", "game.vt.png", "game.vt.png.png", "game.png.png"}},
    };
    for (const Case &c : cases) {
        // None exists: every name tried, in order.
        tried.clear();
        EXPECT_EQ(load_working_cart((home / c.asked).c_str()), 1);
        std::vector<std::string> expected;
        for (const std::string &n : c.names)
            expected.push_back(home / n);
        EXPECT_EQ(tried, expected) << c.asked;
        // Only the nth exists: it loads, the later ones are not tried.
        for (size_t n = 0; n < c.names.size(); n++) {
            std::string file = home / c.names[n];
            png_cart(file, "-- cart " + std::to_string(n));
            tried.clear();
            ASSERT_EQ(load_working_cart((home / c.asked).c_str()), 0) << file;
            EXPECT_EQ(std::string(pcart.cart_file), file);
            EXPECT_EQ(std::string(pitem[0].cart->code), "-- cart " + std::to_string(n));
            EXPECT_EQ(tried, std::vector<std::string>(expected.begin(), expected.begin() + n + 1));
            fs::remove(file);
        }
    }
}

// A path that could not be built, empty or in the folder nowhere, names no
// file: no name is tried, neither the empty path's ".vt" in the current
// folder nor a virtual-disk file of the stand-in's name, and the reason is
// the length.
TEST_F(ByName, APathThatCouldNotBeBuiltTriesNoName)
{
    // What each would find if it were tried.
    const std::string cart = header + "__lua__\n-- found\n";
    ASSERT_TRUE(write_file(home / ".vt", cart));
    KeshStream *s = kesh_fopen_vdisk("unbuilt_name.vt", "w");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(kesh_fwrite(cart.data(), 1, (int)cart.size(), s), (int)cart.size());
    kesh_fclose(s);
    char *cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(home.path().c_str()), 0);
    for (const char *path : {"", "/dev/null/unbuilt_name", "/dev/null/unbuilt_name.vt"}) {
        SCOPED_TRACE(path);
        tried.clear();
        EXPECT_EQ(load_working_cart(path), 1);
        EXPECT_EQ(tried, std::vector<std::string>{});
        EXPECT_STREQ(load_working_cart_failure(), "path too long");
    }
    // The same names from a usable place do load.
    EXPECT_EQ(load_working_cart("unbuilt_name.vt"), 0);
    EXPECT_EQ(load_working_cart(".vt"), 0);
    ASSERT_EQ(chdir(cwd), 0);
    std::free(cwd);
}

TEST_F(ByName, ANewerVersionStopsTheSearch)
{
    // A text cart of a newer version under the second name.
    write_file(home / "game.vt", "voleta cartridge\nversion 43\n");
    png_cart(home / "game.vt.png", "-- never reached");
    EXPECT_EQ(load_working_cart((home / "game").c_str()), 1);
    EXPECT_EQ(tried, (std::vector<std::string>{home / "game", home / "game.vt"}));
    // A PNG cart of a newer version stops it too.
    fs::remove(home / "game.vt");
    std::vector<uint8_t> rgba = decode_rgba(read_file(home / "game.vt.png"));
    std::vector<uint8_t> data = hidden_bytes(rgba);
    data[0x8000] = 43;
    hide_bytes(rgba, data);
    write_file(home / "game.vt.png", encode_rgba(rgba, 160, 205));
    write_file(home / "game.png", header + "__lua__\nnever\n");
    tried.clear();
    CartLoadResult result;
    printed_by([&] { EXPECT_EQ(load_working_cart((home / "game").c_str(), &result), 1); });
    EXPECT_EQ(result.png.status, PNG_CART_FUTURE);
    EXPECT_EQ(result.png.version, 43);
    EXPECT_STREQ(load_working_cart_failure(), "made by a newer version (43)");
    EXPECT_EQ(tried.size(), 3u);
}

TEST_F(ByName, TooLongCodeStopsTheSearchWithItsReason)
{
    // A text cart of code too long to load under the second name: the
    // later names are not tried, so the reason stays for the caller to say.
    write_file(home / "game.vt", header + "__lua__\n" + std::string(70000, '-') + "\n");
    png_cart(home / "game.vt.png", "-- never reached");
    CartLoadResult result;
    EXPECT_EQ(load_working_cart((home / "game").c_str(), &result), 1);
    EXPECT_EQ(tried, (std::vector<std::string>{home / "game", home / "game.vt"}));
    ASSERT_NE(cart_code_size_error(result), nullptr);
    EXPECT_STREQ(cart_code_size_error(result), "code size > 64k");
    // A load that fails for another reason has none.
    fs::remove(home / "game.vt");
    fs::remove(home / "game.vt.png");
    EXPECT_EQ(load_working_cart((home / "game").c_str(), &result), 1);
    EXPECT_EQ(cart_code_size_error(result), nullptr);
}

TEST_F(ByName, AFileThatIsThereFailsForWhatItsReadersFound)
{
    // A file with content: the reason is the readers', the PNG one's first.
    write_file(home / "cart.bin", "some bytes\n");
    const PngCartLoad not_png{PNG_CART_NOT_PNG, 0, 0, 0};
    const struct {
        CartLoadResult result;
        const char *reason;
    } cases[] = {
        {{{PNG_CART_WRONG_SIZE, 0, 7, 9}, {}}, "not a PNG cart (picture is 7x9, not 160x205)"},
        {{{PNG_CART_FUTURE, 44, 0, 0}, {TEXT_CART_NO_HEADER, 0}}, "made by a newer version (44)"},
        {{not_png, {TEXT_CART_FUTURE, 50}}, "made by a newer version (50)"},
        {{{PNG_CART_CORRUPTED, 0, 0, 0}, {TEXT_CART_NO_HEADER, 0}}, "damaged (digest differs)"},
        {{not_png, {TEXT_CART_CODE_TOO_LONG, 0}}, "code size > 64k"},
        {{not_png, {TEXT_CART_NO_HEADER, 0}}, "not a cart (no header)"},
        {{not_png, {}}, "can not be read"},
    };
    for (const auto &c : cases) {
        char out[128];
        describe_cart_load_failure((home / "cart.bin").c_str(), c.result, out);
        EXPECT_STREQ(out, c.reason);
    }
    // What the loader gives is what it found.
    CartLoadResult found;
    EXPECT_EQ(load_voleta_cart_any_format((home / "cart.bin").c_str(), &found), nullptr);
    EXPECT_EQ(found.png.status, PNG_CART_NOT_PNG);
    EXPECT_EQ(found.text.status, TEXT_CART_NO_HEADER);
    write_file(home / "cart.bin", "voleta cartridge\nversion 45\n");
    EXPECT_EQ(load_voleta_cart_any_format((home / "cart.bin").c_str(), &found), nullptr);
    EXPECT_EQ(found.text.status, TEXT_CART_FUTURE);
    EXPECT_EQ(found.text.version, 45);
    EXPECT_TRUE(cart_load_found_newer(found));
}

TEST_F(ByName, AnyFormatByContentAndName)
{
    VoletaCart *cart = fixture_cart();
    std::string png = home / "a.vt.png", rom = home / "a.vt.rom", text = home / "a.vt";
    ASSERT_EQ(save_voleta_cart_png(cart, png.c_str()), 0);
    printed_by([&] { ASSERT_EQ(save_voleta_cart_rom_ex(cart, rom.c_str(), 0), 0); });
    ASSERT_EQ(kesh_save_voleta_cart(cart, text.c_str()), 0);
    for (const std::string &path : {png, rom, text}) {
        VoletaCart *back = load_voleta_cart_any_format(path.c_str());
        ASSERT_NE(back, nullptr) << path;
        EXPECT_EQ(image_of(back), image_of(cart)) << path;
        kesh_destroy_voleta_cart(back);
    }
    // A ROM is read only under a name holding ".rom", a code file only
    // under one holding ".lua".
    fs::copy_file(rom, home / "a.bin");
    EXPECT_EQ(load_voleta_cart_any_format((home / "a.bin").c_str()), nullptr);
    fs::copy_file(rom, home / "b.ROM");
    VoletaCart *back = load_voleta_cart_any_format((home / "b.ROM").c_str());
    ASSERT_NE(back, nullptr);
    kesh_destroy_voleta_cart(back);
    write_file(home / "c.txt", "x=1\n");
    EXPECT_EQ(load_voleta_cart_any_format((home / "c.txt").c_str()), nullptr);
    write_file(home / "c.LUA", "x=1\n");
    back = load_voleta_cart_any_format((home / "c.LUA").c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->code, "x=1\n\n\n");
    kesh_destroy_voleta_cart(back);
    kesh_destroy_voleta_cart(cart);
}

TEST_F(ByName, SavingByExtension)
{
    write_file(home / "game.vt", header + "__lua__\n-- my game\nx=1\n");
    ASSERT_EQ(load_working_cart((home / "game.vt").c_str()), 0);
    // A PNG name writes the ".vt.png" variant; a blank label warns.
    std::string out = printed_by([&] { EXPECT_EQ(save_working_cart((home / "game.png").c_str()), 0); });
    EXPECT_NE(out.find("warning: label is blank\nrun cart and ctrl-7 to capture\n"),
              std::string::npos) << out;
    EXPECT_EQ(std::string(pcart.cart_file), home / "game.vt.png");
    VoletaCart *png = load_voleta_cart_png((home / "game.vt.png").c_str());
    ASSERT_NE(png, nullptr);
    EXPECT_STREQ(png->code, "-- my game\nx=1");
    kesh_destroy_voleta_cart(png);
    EXPECT_EQ(detect_external_changes(), 0);
    // A ROM name: the full image.
    out = printed_by([&] { EXPECT_EQ(save_working_cart((home / "game.rom").c_str()), 0); });
    EXPECT_NE(out.find("writing 32768 bytes"), std::string::npos) << out;
    EXPECT_EQ(fs::file_size(home / "game.vt.rom"), 32768u);
    EXPECT_EQ(detect_external_changes(), 0);
    // Replaced by another cart, the file is an external change.
    VoletaCart *other = kesh_create_voleta_cart();
    std::strcpy(other->code, "y=2");
    printed_by([&] { ASSERT_EQ(save_voleta_cart_rom_ex(other, (home / "game.vt.rom").c_str(), 0), 0); });
    kesh_destroy_voleta_cart(other);
    EXPECT_EQ(detect_external_changes(), 1);

    // Backups of a PNG target are PNG carts.
    ASSERT_EQ(save_backup_ex((home / "game.vt.png").c_str(), 0, 1), 0);
    std::vector<std::string> names = backups();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0].find("_game.vt.png"), std::string::npos);
    png = load_voleta_cart_png((home / ("backup/" + names[0])).c_str());
    ASSERT_NE(png, nullptr);
    kesh_destroy_voleta_cart(png);
}

TEST_F(ByName, CodeTooLargeForAnImageIsRefused)
{
    std::string code = incompressible_code(0xF000);
    write_file(home / "big.vt", header + "__lua__\n" + code + "\n");
    ASSERT_EQ(load_working_cart((home / "big.vt").c_str()), 0);
    for (const char *name : {"big.png", "big.rom"}) {
        std::string out = printed_by([&] { EXPECT_EQ(save_working_cart((home / name).c_str()), 1); });
        EXPECT_EQ(out.find("compressed code size too large\n\n"), 0u) << out;
        EXPECT_NE(out.find(" / 15616 bytes\n"), std::string::npos) << out;
        EXPECT_EQ(std::string(pcart.cart_file), home / "big.vt");
    }
    EXPECT_FALSE(fs::exists(home / "big.vt.png"));
    EXPECT_FALSE(fs::exists(home / "big.vt.rom"));
}

} // namespace
