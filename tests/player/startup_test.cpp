// Start-up in the test process: the page, the configured screen, the
// folders and paths, the window title and the font's ampersand.
#include "player/voleta.h"

#include "cart/state.h"
#include "cart/working.h"
#include "console/print.h"
#include "console/state.h"
#include "editors/clipboard.h"
#include "editors/state.h"
#include "framework/ctext.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/video.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "player/state.h"
#include "record/disk.h"
#include "runtime/state.h"
#include "tests/player/pod_fixtures.h"
#include "tests/player/startup_run.h"
#include "tests/support/grid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Startup, PageSizes)
{
    // -tv_frame gives a 144x136 page and overrides -displays_x. Display counts are held to 1
    // through 8, so 0 by 9 gives 128x1024 and 9 by -4 gives 1024x128.
    const struct {
        std::vector<std::string> args;
        int w, h;
    } cases[] = {
        {{}, 128, 128},
        {{"-tv_frame", "1"}, 144, 136},
        {{"-tv_frame", "1", "-displays_x", "3"}, 144, 136},
        {{"-displays_x", "2", "-displays_y", "2"}, 256, 256},
        {{"-displays_x", "0", "-displays_y", "9"}, 128, 1024},
        {{"-displays_x", "9", "-displays_y", "-4"}, 1024, 128},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        StartupRun run(c.args);
        ASSERT_NE(kesh_back_page, nullptr);
        EXPECT_EQ(kesh_back_page->width, c.w);
        EXPECT_EQ(kesh_back_page->height, c.h);
        EXPECT_EQ(kesh_back_page->bits, 8);
        // The console state stands, with the bitmaps start-up adds.
        EXPECT_EQ(pstate.draw_target, pstate.displays[0]);
        ASSERT_NE(pstate.composed_screen, nullptr);
        EXPECT_EQ(pstate.composed_screen->width, 128);
        ASSERT_NE(app.capture_frame, nullptr);
        EXPECT_EQ(app.capture_frame->bits, 8);
        EXPECT_EQ(cconfig.console_channel_mode, 1);
        ASSERT_NE(peditor.map_dbmp, nullptr);
        EXPECT_EQ(peditor.map_dbmp->sel_mask->width, 128);
        ASSERT_NE(peditor.sfx_dbmp[63], nullptr);
        EXPECT_EQ(peditor.sfx_dbmp[63]->backup->width, 8);
        EXPECT_EQ(peditor.sfx_dbmp[63]->backup->height, 32);
        EXPECT_EQ(peditor.sprite_dbmp->floating, nullptr);
        EXPECT_EQ(app.play_src, 2);
    }
}

// A width or a height below 32 replaces both with 580x540. For example, 20 by 600 gives 580x540.
TEST(Startup, ConfiguredScreenBelow32Becomes580x540)
{
    const struct {
        const char *config;
        int w, h;
    } cases[] = {
        {"", 580, 540},
        {"screen_size 20 600\n", 580, 540},
        {"screen_size 600 31\n", 580, 540},
        {"screen_size 640 480\n", 640, 480},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        TempFolder home;
        if (c.config[0]) {
            ASSERT_TRUE(write_file(home / "config.txt", c.config));
        }
        StartupRun run({}, home.path());
        EXPECT_EQ(cconfig.screen_width, c.w);
        EXPECT_EQ(cconfig.screen_height, c.h);
        // The page keeps its own size.
        EXPECT_EQ(kesh_back_page->width, 128);
    }
}

// The config's root_path points at a folder that does not exist and is not taken, while cdata_path
// names an existing one and is. Both paths end up with a trailing slash.
TEST(Startup, CreatesTheFoldersAndDefaultsThePaths)
{
    TempFolder home;
    ASSERT_TRUE(write_file(home / "config.txt",
                           "root_path " + home.path() + "/nowhere\ncdata_path " + home.path() +
                               "/mine\n"));
    std::filesystem::create_directory(home / "mine");
    StartupRun run({}, home.path());
    for (const char *folder : {"carts", "backup", "cdata", "cstore", "plates", "bbs", "bbs/carts",
                               "bbs/labels"})
        EXPECT_TRUE(std::filesystem::is_directory(home / folder)) << folder;
    EXPECT_EQ(std::string(pcart.root_path), home.path() + "/carts/");
    EXPECT_EQ(std::string(prun.cdata_path), home.path() + "/mine/");
}

TEST(Startup, OptionPathsWinOverTheFile)
{
    TempFolder home;
    std::filesystem::create_directory(home / "other");
    ASSERT_TRUE(write_file(home / "config.txt", "root_path /nowhere/at/all\n"));
    // The -root_path option beats the config file, and an empty -cdata_path falls back to
    // HOME/cdata.
    StartupRun run({"-root_path", home / "other", "-cdata_path", ""}, home.path());
    EXPECT_EQ(std::string(pcart.root_path), home.path() + "/other/");
    EXPECT_EQ(std::string(prun.cdata_path), home.path() + "/cdata/");
}

TEST(Startup, TakesTheDataFile)
{
    StartupRun run;
    ASSERT_NE(pcart.data_pod, nullptr);
    ASSERT_NE(pcart.gui_pod, nullptr);
    ASSERT_NE(font_pod, nullptr);
    EXPECT_STREQ(get_embedded_cart_title(), "voleta");
    EXPECT_STREQ(kesh_state.window_title, "voleta");
    // The framework palette is the data file's.
    KeshPalette *p = (KeshPalette *)cpod_get_item(pcart.gui_pod, 1, KESH_ITEM_PALETTE);
    EXPECT_EQ(std::memcmp(kesh_palette->rgb, p->rgb, sizeof p->rgb), 0);
    EXPECT_NE(run.log().find("kesh_set_screen 128 128 8 100"), std::string::npos);
}

TEST(Startup, WindowTitleFromTheTitleList)
{
    StartupRun run;
    KeshPod *kept =
        std::exchange(pcart.gui_pod, pod_with_text("zero\none\nMy Game\nthree\n", 4));
    set_window_title_from_data();
    EXPECT_STREQ(get_embedded_cart_title(), "My Game");
    EXPECT_STREQ(kesh_state.window_title, "My Game");
    kesh_destroy_pod(pcart.gui_pod);

    pcart.gui_pod = pod_with_text("zero\none\n\nthree\n", 4);
    set_window_title_from_data();
    EXPECT_STREQ(get_embedded_cart_title(), "");
    EXPECT_STREQ(kesh_state.window_title, "VOLETA");
    kesh_destroy_pod(pcart.gui_pod);

    pcart.gui_pod = kept;
}

TEST(Startup, FlipAmpersandMirrorsTheFontsGlyph)
{
    // The font is loaded from the data file's item 2 as a stream, rewound to 0 first. Swapping
    // columns 0 and 2 of rows 0 to 4 of glyph 38 (ASCII '&') gives the mirrored form the config
    // option should produce.
    KeshPod *built = kesh_load_pod(DATA_POD);
    KeshStream *s = (KeshStream *)cpod_get_item(built, 2, KESH_ITEM_FILE);
    ASSERT_NE(s, nullptr);
    s->pos = 0;
    KeshPod *font = kesh_load_pod_file("", s);
    KeshBitmap *glyph = (KeshBitmap *)cpod_get_item(font, 38, KESH_ITEM_BITMAP);
    ASSERT_NE(glyph, nullptr);
    std::string plain = grid_of(glyph);
    for (int y = 0; y < 5; y++)
        std::swap(glyph->rows[y][0], glyph->rows[y][2]);
    std::string flipped = grid_of(glyph);
    ASSERT_NE(plain, flipped);  // the glyph is not symmetric
    kesh_destroy_pod(font);
    kesh_destroy_pod(built);

    for (bool flip : {false, true}) {
        TempFolder home;
        ASSERT_TRUE(write_file(home / "config.txt", flip ? "flip_ampersand 1\n" : ""));
        StartupRun run({}, home.path());
        KeshBitmap *used = (KeshBitmap *)cpod_get_item(font_pod, 38, KESH_ITEM_BITMAP);
        EXPECT_EQ(grid_of(used), flip ? flipped : plain);
    }
}

// The first name not present is taken. With only untitled_1.vt present the plain name is still
// free, and numbering starts at _1.
TEST(Startup, UntitledNameIsTheFirstFreeOne)
{
    const struct {
        std::vector<std::string> present;
        const char *expect;
    } cases[] = {
        {{}, "untitled.vt"},
        {{"untitled.vt"}, "untitled_1.vt"},
        {{"untitled.vt", "untitled_1.vt"}, "untitled_2.vt"},
        {{"untitled_1.vt"}, "untitled.vt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expect);
        TempFolder home;
        std::filesystem::create_directory(home / "carts");
        for (const std::string &name : c.present)
            ASSERT_TRUE(write_file(home / "carts" + "/" + name, ""));
        StartupRun run({}, home.path());
        EXPECT_EQ(std::string(pcart.cart_file), home / "carts/" + c.expect);
    }
}

// The loaded cart start-up leaves (empty but for what the boot draws into
// it) counts as saved.
TEST(Startup, SavedHashIsTheLoadedCarts)
{
    StartupRun run;
    char hash[41];
    hash_cart(pitem[0].cart, hash);
    EXPECT_STREQ(pcart.saved_hash, hash);
    EXPECT_EQ(peditor.selected_sprite, 1);
    EXPECT_EQ(peditor.sprite_view_x, 8);
    EXPECT_EQ(peditor.current_tab, 0);
}

// Tab width in pixels is the width in characters times the 4-pixel character width. Values below 1
// give one character (4 pixels), and values above 4 are held to four (16 pixels), so 9 gives 16.
// Slot 16 is the same tab as slot 0.
TEST(Startup, CodeTabsTakeTheTabWidth)
{
    const struct {
        const char *config;
        int pixels;
    } cases[] = {
        {"", 4}, {"tab_width -2\n", 4}, {"tab_width 0\n", 4}, {"tab_width 2\n", 8},
        {"tab_width 4\n", 16}, {"tab_width 9\n", 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        TempFolder home;
        ASSERT_TRUE(write_file(home / "config.txt", c.config));
        StartupRun run({}, home.path());
        for (int i = 0; i < 16; i++) {
            ASSERT_NE(pcart.code_tabs[i], nullptr) << i;
            EXPECT_EQ(pcart.code_tabs[i]->tab_width, c.pixels) << i;
            EXPECT_EQ(pcart.code_tabs[i]->char_width, 4);
            EXPECT_EQ(pcart.code_tabs[i]->line_height, 6);
        }
        EXPECT_EQ(pcart.code_tabs[16], pcart.code_tabs[0]);
    }
}

}  // namespace
