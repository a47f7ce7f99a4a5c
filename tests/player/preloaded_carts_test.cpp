// The preloaded carts through the player program: install_games() writes
// the seven PNG carts of data.pod's item 6 where the tables name them, each
// holds its source cart from assets/games, nothing is written under an
// unwritable root folder, and each cart plays a minute of console time
// under random buttons without an error report.
#include "cart/image.h"
#include "cart/png.h"
#include "cart/text.h"
#include "console/state.h"
#include "framework/pod.h"
#include "framework/platform/video.h"
#include "framework/pod_file.h"
#include "player/install.h"
#include "record/cart.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int GAMES = 7;

// A headless run of the player on a cart with home as its per-user folder;
// standard error dropped.
CommandRun run_player(const std::string &cart, const std::string &home,
                      const std::string &more = "")
{
    return run_command("ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                       program_words(VOLETA_PROGRAM) + " -x " + shell_arg(cart) + " -home " +
                       shell_arg(home) + " -desktop " + shell_arg(home) + more + " 2>/dev/null");
}

// install_games() run headless with tmp/home as the per-user folder.
CommandRun install(const TempFolder &tmp, const std::string &more = "")
{
    write_file(tmp / "install.lua", "install_games()\n");
    return run_player(tmp / "install.lua", tmp / "home", more);
}

VoletaCart *source_cart(int i)
{
    std::string name = game_fn[i];
    name.erase(name.size() - 4);  // "x.vt.png" is made from "x.vt"
    return kesh_load_voleta_cart((std::string(GAME_SOURCES "/") + name).c_str());
}

// The pod a file item of the built data.pod holds; null when none.
KeshPod *data_pod_item(int slot)
{
    KeshPod *data = kesh_load_pod(DATA_POD);
    KeshStream *item = data ? (KeshStream *)cpod_get_item(data, slot, KESH_ITEM_FILE) : nullptr;
    KeshPod *held = nullptr;
    if (item) {
        item->pos = 0;
        held = kesh_load_pod_file("", item);
    }
    kesh_destroy_pod(data);
    return held;
}

// The 32 KiB image of a cart: code, sheet, map, flags, sound and music.
std::vector<uint8_t> image_of(VoletaCart *cart)
{
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    EXPECT_EQ(save_voleta_cart_32k(cart, image.data()), 0);
    return image;
}

TEST(PreloadedCarts, TheTablesNameTheGamesPodsCarts)
{
    // Seven forum ids of five characters and an empty ninth; each title and
    // file name is its item's in the built data.pod.
    KeshPod *games = data_pod_item(6);
    ASSERT_NE(games, nullptr);
    std::set<std::string> ids, files;
    for (int i = 1; i <= GAMES; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::strlen(bbsc_lid[i]), 5u);
        EXPECT_GT(std::strlen(game_name[i]), 0u);
        ids.insert(bbsc_lid[i]);
        files.insert(game_fn[i]);
        KeshStream *cart = (KeshStream *)cpod_get_item(games, i, KESH_ITEM_FILE);
        ASSERT_NE(cart, nullptr);
        EXPECT_STREQ(cart->name, game_fn[i]);
    }
    EXPECT_STREQ(bbsc_lid[GAMES + 1], "");
    EXPECT_EQ(ids.size(), (size_t)GAMES);
    EXPECT_EQ(files.size(), (size_t)GAMES);
    EXPECT_EQ(cpod_get_item(games, GAMES + 1, 0), nullptr);
    kesh_destroy_pod(games);
}

TEST(PreloadedCarts, InstallWritesEachCartToTheCacheAndGames)
{
    TempFolder tmp;
    CommandRun run = install(tmp);
    EXPECT_EQ(run.status, 0);
    std::string titles = "installing games to /games/\n";
    std::set<std::string> tree = {"games"};
    for (int i = 1; i <= GAMES; i++) {
        titles += std::string(game_name[i]) + "\n";
        tree.insert("games/" + std::string(game_fn[i]));
    }
    EXPECT_NE(run.output.find(titles), std::string::npos) << run.output;
    EXPECT_EQ(folder_tree(tmp / "home/carts"), tree);
    // Labels are read back in the console palette of data.pod.
    KeshPod *gui = data_pod_item(1);
    ASSERT_NE(gui, nullptr);
    kesh_set_palette((KeshPalette *)cpod_get_item(gui, 1, KESH_ITEM_PALETTE));
    kesh_destroy_pod(gui);
    for (int i = 1; i <= GAMES; i++) {
        SCOPED_TRACE(game_fn[i]);
        std::string games_copy = tmp / ("home/carts/games/" + std::string(game_fn[i]));
        std::string cached = tmp / ("home/bbs/carts/" + std::string(bbsc_lid[i]) + ".vt.png");
        EXPECT_EQ(read_file(games_copy), read_file(cached));
        // A PNG cart holding its source cart and label.
        PngCartLoad load{};
        VoletaCart *png = load_voleta_cart_png(games_copy.c_str(), &load);
        VoletaCart *source = source_cart(i);
        ASSERT_NE(png, nullptr) << load.status;
        ASSERT_NE(source, nullptr);
        EXPECT_STREQ(png->code, source->code);
        EXPECT_EQ(image_of(png), image_of(source));
        ASSERT_NE(png->label, nullptr);
        ASSERT_NE(source->label, nullptr);
        for (int y = 0; y < 128; y++)
            EXPECT_EQ(std::memcmp(png->label->rows[y], source->label->rows[y], 128), 0) << y;
        kesh_destroy_voleta_cart(png);
        kesh_destroy_voleta_cart(source);
    }
}

TEST(PreloadedCarts, AnUnwritableRootFolderGetsNothing)
{
    // A root folder that cannot be written even by root, who writes past
    // permissions (the tests may run as root), and one whose games/ is a
    // file. A root folder that cannot be listed is replaced at start-up.
    const struct {
        const char *name;
        const char *root;  // -root_path, or null: the default
    } cases[] = {{"/proc", "/proc/"}, {"games/ a file", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        std::string more;
        if (c.root) {
            more = " -root_path " + shell_arg(c.root);
        } else {
            fs::create_directories(tmp / "home/carts");
            write_file(tmp / "home/carts/games", "x");
        }
        CommandRun run = install(tmp, more);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.output.find("installing games to /games/\ncould not write to disk\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find(game_name[1]), std::string::npos) << run.output;
        // Nothing in the forum cache either.
        for (const std::string &entry : folder_tree(tmp / "home"))
            EXPECT_EQ(entry.find(".png"), std::string::npos) << entry;
        if (!c.root) {
            EXPECT_EQ(read_file(tmp / "home/carts/games"), "x");
        }
    }
}

// Each installed cart, with the random-buttons tab appended to its code,
// run headless for a minute of its console time.
class PreloadedCartPlays : public ::testing::TestWithParam<int> {};

TEST_P(PreloadedCartPlays, AMinuteUnderRandomButtons)
{
    TempFolder tmp;
    int i = GetParam();
    ASSERT_EQ(install(tmp).status, 0);
    std::string installed = tmp / ("home/carts/games/" + std::string(game_fn[i]));
    VoletaCart *cart = load_voleta_cart_png(installed.c_str());
    ASSERT_NE(cart, nullptr);
    std::string code = std::string(cart->code) + "\n" +
                       read_file(PLAYER_FIXTURES "/random_buttons.lua");
    ASSERT_LT(code.size(), (size_t)CART_CODE_SIZE);
    std::memcpy(cart->code, code.c_str(), code.size() + 1);
    std::string played = tmp / "played.vt";
    ASSERT_EQ(kesh_save_voleta_cart(cart, played.c_str()), 0);
    kesh_destroy_voleta_cart(cart);

    CommandRun run = run_player(played, tmp / "home");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.find("error"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("played a minute: "), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(PreloadedCarts, PreloadedCartPlays, ::testing::Range(1, GAMES + 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             std::string name = game_fn[info.param];
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
