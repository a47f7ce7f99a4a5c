// The boot sequence: its table frame by frame on a started player, the
// golden screens, the cases of the command-line cart and the head cart, the
// embedded carts mounted from data.pod, reboot, and the boot script.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/control.h"
#include "cart/cstore.h"
#include "cart/state.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/display.h"
#include "console/mem.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "framework/pod.h"
#include "framework/vdisk.h"
#include "player/boot.h"
#include "player/state.h"
#include "player/vantry.h"
#include "runtime/state.h"
#include "tests/player/boot_fixture.h"
#include "tests/support/grid.h"
#include "tests/support/temp_folder.h"

namespace {

std::vector<uint8_t> pixels_of(const KeshBitmap *b)
{
    return std::vector<uint8_t>(b->pixels, b->pixels + b->width * b->height);
}

KeshBitmap *gui_item(int slot)
{
    return (KeshBitmap *)cpod_get_item(pcart.gui_pod, slot, KESH_ITEM_BITMAP);
}

// Whether display 0 shows the bitmap at (x, y).
bool shows(const KeshBitmap *d, const KeshBitmap *b, int x, int y)
{
    for (int j = 0; j < b->height; j++)
        for (int i = 0; i < b->width; i++)
            if (d->rows[y + j][x + i] != b->rows[j][i])
                return false;
    return true;
}

bool boot_sound_plays()
{
    for (int c = 0; c < 4; c++)
        if (kesh_get_voleta_channel_sfx(c) == &pcart.system_cart->sfx[0])
            return true;
    return false;
}

// What each frame of the table does to display 0, given its copy from
// before the frame; false at the first pixel that breaks the row.
bool row_holds(int f, const std::vector<uint8_t> &before, const KeshBitmap *d)
{
    for (int y = 0; y < 128; y++) {
        for (int x = 0; x < 128; x++) {
            int was = before[y * 128 + x], now = d->rows[y][x];
            bool ok = now == was;
            switch (f) {
            case -3:
                if (x % 8 == 2 && x <= 122)
                    ok = now >= (y >> 5) && now <= (y >> 5) + 3;
                break;
            case 0:
                if (y % 2 == 0 && x % 4 == 0)
                    ok = now == (((x + y) >> 3) & 7) + 6;
                break;
            case 3:
                if (y % 3 == 0 && x % 4 == 2)
                    ok = now >= 10 && now <= 13;
                break;
            case 5:
                if (x % 2 == 1 && x <= 125)
                    ok = now == before[y * 128 + x + 1];
                break;
            case 8:
                if (y % 4 != 0)
                    ok = now == 0;
                break;
            case 11: ok = now == 0; break;
            default: break;
            }
            if (!ok) {
                ADD_FAILURE() << "frame " << f << " pixel (" << x << ", " << y << ") " << was
                              << " -> " << now;
                return false;
            }
        }
    }
    return true;
}

// Display 0 as a PNG through the palette, left in the build tree to be
// looked at.
void save_screen_png(const std::string &path)
{
    const KeshBitmap *d = pstate.displays[0];
    const KeshPalette *p = (const KeshPalette *)cpod_get_item(pcart.gui_pod, 1, KESH_ITEM_PALETTE);
    std::vector<unsigned char> rgba;
    for (int i = 0; i < 128 * 128; i++) {
        const uint8_t *c = p->rgb[d->pixels[i] & 15];
        rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
    }
    lodepng_encode32_file(path.c_str(), rgba.data(), 128, 128);
}

// Display 0 against its golden grid; VOLETA_WRITE_GOLDEN=1 writes the grid.
void expect_golden_screen(int frame)
{
    std::string name = "boot_frame_" + std::to_string(frame);
    save_screen_png(std::string(BOOT_PICTURES) + "/" + name + ".png");
    std::string path = std::string(PLAYER_FIXTURES) + "/" + name + ".txt";
    std::string grid = grid_of(pstate.displays[0]) + "\n";
    if (std::getenv("VOLETA_WRITE_GOLDEN"))
        write_file(path, grid);
    std::string golden = read_file(path);
    if (grid == golden)
        return;
    size_t row = 0, at = 0;
    while (at < grid.size() && at < golden.size() && grid[at] == golden[at])
        row += grid[at++] == '\n';
    ADD_FAILURE() << name << " differs from row " << row << ":\n"
                  << grid.substr(grid.rfind('\n', at) + 1, 129) << "golden:\n"
                  << golden.substr(std::min(golden.size(), golden.rfind('\n', at) + 1), 129);
}

TEST(Boot, EveryFrameOfTheTable)
{
    Booted b;
    EXPECT_EQ(pstate.machine_mode, MACHINE_BOOT);
    EXPECT_EQ(app.boot_frame, -15);
    for (int c = 0; c < 16; c++)
        EXPECT_EQ(kesh_get_voleta_channel_sfx(c), nullptr) << c;

    KeshBitmap *d = pstate.displays[0];
    const int rows[] = {-3, 0, 3, 5, 8, 11, 26, 31, 32, 36, 76};
    for (int f = -15; f <= 90; f++) {
        std::vector<uint8_t> before = pixels_of(d);
        b.frame();
        ASSERT_EQ(app.boot_frame, f + 1);
        bool has_row = std::find(std::begin(rows), std::end(rows), f) != std::end(rows);
        if (!has_row || f <= 11) {
            ASSERT_TRUE(row_holds(f, before, d));
        }
        if (f == 26) {
            std::vector<uint8_t> cleared(128 * 128, 0);
            KeshBitmap *logo = gui_item(2);
            for (int y = 0; y < logo->height; y++)
                for (int x = 0; x < logo->width; x++)
                    cleared[(1 + y) * 128 + 1 + x] = logo->rows[y][x];
            EXPECT_EQ(pixels_of(d), cleared);
        }
        if (f == 31) {
            EXPECT_TRUE(shows(d, gui_item(2), 1, 1));
        }
        if (f == 31 || f == 36 || f == 76)
            expect_golden_screen(f);
        if (f <= 30) {
            EXPECT_EQ(boot_sound_plays(), f >= 26) << f;
        }
    }
    EXPECT_EQ(pstate.machine_mode, MACHINE_BOOT);

    const std::vector<std::pair<std::string, int>> lines = {
        {"", 6},
        {"", 6},
        {"", 6},
        {VOLETA_VERSION_LINE, 6},
        {VOLETA_BOOT_NOTICE, 6},
        {"", 6},
        {"booting cartridge..", 6},
        {"head cart not found\n", 6},
    };
    EXPECT_EQ(boot_printed, lines);
    EXPECT_STREQ(VOLETA_VERSION_LINE, "voleta 0.2.6b");
    EXPECT_LE(std::strlen(VOLETA_BOOT_NOTICE), 32u);
}

// Carts that keep running.
const char *const HEAD_CODE = "printh(\"head\") function _update() end";

// With the sound off the animation holds frame 33 for 20 logical frames,
// and the head cart runs that much later.
TEST(Boot, SoundOffHoldsFrame33ForTwentyFrames)
{
    int runs_at[2];
    for (int volume : {256, 0}) {
        SCOPED_TRACE(volume);
        Booted b;
        b.add_item("head.vt", cart_image_of(HEAD_CODE));
        cconfig.sound_volume = volume;
        if (volume == 0) {
            // The first step: the sprite at column 2 under the empty line.
            b.run_to(32);
            b.frame();
            EXPECT_EQ(app.boot_frame, 33);
            EXPECT_TRUE(shows(pstate.displays[0], gui_item(267), 2, pstate.cursor_y));
        }
        ASSERT_TRUE(b.run_until_cart_runs());
        EXPECT_STREQ(pcart.cart_file, "head.vt");
        runs_at[volume == 0] = b.updates;
        if (volume == 0) {
            EXPECT_EQ(boot_logo_step, 20);
            // The animation's empty line after the notice.
            EXPECT_EQ(boot_printed[5].first, "");
            EXPECT_EQ(boot_printed[4].first, VOLETA_BOOT_NOTICE);
        }
    }
    EXPECT_EQ(runs_at[1] - runs_at[0], 20);
    // The head cart runs in the update after frame 76.
    EXPECT_EQ(runs_at[0], 76 + 15 + 2);
}

TEST(Boot, CartNamesAreTakenFromTheCurrentFolderUnlessRooted)
{
    const char *names[] = {"/abs/none.vt", "\\none.vt", "C:none.vt", "none.vt"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        Booted b;
        std::snprintf(app.cart_name, sizeof app.cart_name, "%s", name);
        b.run_to(36);
        char given[1024], expect[1024];
        bool rooted = name[0] == '/' || name[0] == '\\' || name[1] == ':';
        if (rooted)
            std::snprintf(given, sizeof given, "%s", name);
        else
            kesh_prefix_with_current_path(name, given);
        kesh_resolve_filename(given, expect);
        EXPECT_NE(b.run.log().find(std::string("loading ") + expect + "\n"), std::string::npos)
            << b.run.log();
        if (!rooted) {
            EXPECT_EQ(std::string(expect), std::filesystem::current_path().string() + "/none.vt");
        }
        EXPECT_TRUE(b.printed(std::string("could not load ") + name));
    }
}

// The cases of the command-line cart and of data.pod's carts.
TEST(Boot, CommandLineCartAndHeadCart)
{
    const std::string other = text_cart_of("printh(\"other\") function _update() end");
    const struct {
        const char *name;
        const char *cart;  // the named cart: "" none, else a file of the temporary folder
        bool run_flag, url_data, item3;
        const char *runs;     // the cart file that runs, "" none
        int runs_after;       // the boot frame after which it runs
        int mounted;          // embedded carts at the end
        const char *file;     // the working cart's file at the end
        const char *line;     // a console line that must be printed
        int colour = 6;       // its colour
    } cases[] = {
        {"loaded without -run stops at 56", "other.vt", false, false, true, "", 0, 0,
         "@/other.vt", "loading @/other.vt"},
        {"-run with a head cart", "other.vt", true, false, true, "@/other.vt", 86, 1,
         "@/other.vt", "booting cartridge.."},
        {"-run without a head cart", "other.vt", true, false, false, "@/other.vt", 86, 0,
         "@/other.vt", "head cart not found\n"},
        {"URL data with a head cart", "", false, true, true, "untitled", 76, 1, "untitled", ""},
        {"a missing cart", "missing.vt", false, false, true, "head.vt", 76, 1, "head.vt",
         "could not load @/missing.vt"},
        // The reason of a cart that does not load shows in red.
        {"a missing cart with -run", "missing.vt", true, false, true, "head.vt", 76, 1,
         "head.vt", "no such file", 8},
        {"a folder with -run", ".", true, false, true, "head.vt", 76, 1, "head.vt", "is a folder", 8},
        {"no cart", "", false, false, true, "head.vt", 76, 1, "head.vt", ""},
        {"no head cart", "", false, false, false, "", 0, 0, "untitled", "head cart not found\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        auto at = [&](std::string text) {
            size_t p = text.find('@');
            return p == std::string::npos ? text : text.replace(p, 1, tmp.path());
        };
        ASSERT_TRUE(write_file(tmp / "other.vt", other));
        std::vector<std::string> options = {"-windowed", "1"};
        if (c.run_flag)
            options.push_back("-run");
        if (c.cart[0])
            options.push_back(tmp / c.cart);
        Booted b(options);
        clear_embedded_carts();
        if (c.item3)
            b.add_item("head.vt", cart_image_of(HEAD_CODE));
        app.url_data_loaded = c.url_data;
        b.run_to(c.runs[0] ? c.runs_after : 120);
        if (c.runs[0]) {
            EXPECT_EQ(pstate.machine_mode,
                      c.runs_after == 76 && !c.url_data ? MACHINE_CONSOLE : MACHINE_BOOT);
            b.frame();
            EXPECT_NE(b.run.log().find("run_cart current_filename: "), std::string::npos);
            // The URL data's cart (here the empty cart) ends at once.
            EXPECT_EQ(pstate.machine_mode, c.url_data ? MACHINE_CONSOLE : MACHINE_RUNNING);
        } else {
            EXPECT_EQ(pstate.machine_mode, c.item3 ? MACHINE_CONSOLE : MACHINE_BOOT);
            EXPECT_EQ(b.run.log().find("run_cart"), std::string::npos);
        }
        std::string file = pcart.cart_file;
        if (std::string(c.file) == "untitled") {
            EXPECT_NE(file.find("/untitled.vt"), std::string::npos) << file;
        } else {
            EXPECT_EQ(file, at(c.file));
        }
        EXPECT_EQ(embedded_carts, c.mounted);
        if (c.line[0]) {
            EXPECT_TRUE(b.printed(at(c.line), c.colour));
        }
    }
}

// A cart named on the command line that does not load holds the boot
// screen, its reason on it, for 120 frames more before the head cart runs.
TEST(Boot, ACartThatDoesNotLoadHoldsTheScreen)
{
    int frames[2] = {0, 0};
    for (int failed = 0; failed < 2; failed++) {
        SCOPED_TRACE(failed ? "a missing cart" : "no cart");
        TempFolder tmp;
        std::vector<std::string> options = {"-windowed", "1", "-run"};
        if (failed)
            options.push_back(tmp / "missing.vt");
        Booted b(options);
        clear_embedded_carts();
        b.add_item("head.vt", cart_image_of(HEAD_CODE));
        ASSERT_TRUE(b.run_until_cart_runs(400));
        frames[failed] = b.updates;
    }
    EXPECT_EQ(frames[1] - frames[0], 120);
}

// Items 3 and up: only file items of exactly 32768 bytes are carts, and a
// name is mounted once.
TEST(Boot, DataPodCartsAreCheckedAndMountedInItemOrder)
{
    const std::string head = cart_image_of(HEAD_CODE), b_cart = cart_image_of("b = 2"),
                      c_cart = cart_image_of("c = 3");
    const struct {
        const char *name;
        std::vector<std::pair<std::string, std::string>> items;  // from item 3
        std::vector<std::string> mounted;
        std::vector<int> skipped;
        bool head_runs;
    } cases[] = {
        {"no item 3", {}, {}, {}, false},
        {"a short item 3", {{"head.vt", head.substr(1)}, {"b.vt", b_cart}}, {}, {}, false},
        {"items 3, 4 and 5", {{"head.vt", head}, {"b.vt", b_cart}, {"c.vt", c_cart}},
         {"head.vt", "b.vt", "c.vt"}, {}, true},
        {"a short item and a name twice",
         {{"head.vt", head}, {"b.vt", b_cart + "x"}, {"head.vt", c_cart}, {"c.vt", c_cart}},
         {"head.vt", "c.vt"}, {4, 5}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Booted b;
        for (const auto &item : c.items)
            b.add_item(item.first, item.second);
        b.run_to(76);
        EXPECT_EQ(b.printed("head cart not found\n"), !c.head_runs);
        EXPECT_EQ(prun.pending_action, c.head_runs ? ACTION_RUN : ACTION_NONE);
        ASSERT_EQ(embedded_carts, (int)c.mounted.size());
        std::string log = b.run.log();
        for (size_t i = 0; i < c.mounted.size(); i++) {
            SCOPED_TRACE(c.mounted[i]);
            const EmbeddedCartEntry &e = hash_to_filename[i];
            EXPECT_EQ(std::string(e.filename), c.mounted[i]);
            // On the virtual disk as a text cart of that hash.
            KeshStream *s = kesh_fopen_vdisk(c.mounted[i].c_str(), "r");
            ASSERT_NE(s, nullptr);
            VoletaCart *mounted = kesh_load_voleta_cart_from_file(s, 0);
            ASSERT_NE(mounted, nullptr);
            char hash[41];
            hash_cart(mounted, hash);
            kesh_destroy_voleta_cart(mounted);
            EXPECT_STREQ(hash, e.hash);
            EXPECT_NE(log.find("mount_embedded_cart: " + c.mounted[i] + " ("), std::string::npos);
        }
        for (int item : c.skipped)
            EXPECT_NE(log.find("** mount_embedded_cart: skipping item " + std::to_string(item) + "\n"),
                      std::string::npos)
                << log;
        b.frame();
        EXPECT_EQ(pstate.machine_mode, c.head_runs ? MACHINE_RUNNING : MACHINE_BOOT);
        if (c.head_runs) {
            EXPECT_NE(b.run.log().find("run_cart current_filename: head.vt"), std::string::npos);
        }
    }
}

// A kiosk run stops at 56 and enters the browser, which the player neither
// draws nor operates; the head cart never boots.
TEST(Boot, AKioskRunEndsStoppedAt56)
{
    Booted b({"-windowed", "1", "-kiosk"});
    clear_embedded_carts();
    b.add_item("head.vt", cart_image_of(HEAD_CODE));
    b.run_to(55);
    EXPECT_EQ(pstate.machine_mode, MACHINE_BOOT);
    b.run_to(56);
    EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
    EXPECT_EQ(prun.sub_mode, SUB_MODE_BROWSER);
    EXPECT_EQ(pstate.pen, 6);
    b.run_to(100);
    EXPECT_TRUE(b.printed("booting vantry.."));
    EXPECT_EQ(vantry_lists, 8);  // the browser entered, its lists built
    EXPECT_EQ(list_index, VANTRY_FAVOURITES);  // kiosk icons: the favourites
    EXPECT_NE(b.run.log().find("vantry_init"), std::string::npos);
    EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
    EXPECT_EQ(embedded_carts, 0);
    EXPECT_EQ(b.run.log().find("run_cart"), std::string::npos);
}

TEST(Boot, AUserFolderWithoutRoomWarns)
{
    // Root may write anywhere: the folder lies below a regular file.
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "file", "x"));
    Booted b({"-windowed", "1"}, tmp / "file/home");
    b.run_to(36);
    EXPECT_TRUE(b.printed("** warning: no permanent storage", 8));
    EXPECT_EQ(pstate.machine_mode, MACHINE_BOOT);
}

TEST(Boot, RebootTwiceThenTheBanksStillDraw)
{
    Booted b;
    b.add_item("head.vt", cart_image_of(HEAD_CODE));
    ASSERT_TRUE(b.run_until_cart_runs());
    prun.pending_action = ACTION_REBOOT;
    b.frame();
    EXPECT_EQ(pstate.machine_mode, MACHINE_BOOT);
    EXPECT_EQ(app.boot_frame, -14);
    reboot_machine();
    EXPECT_EQ(pstate.machine_mode, MACHINE_BOOT);
    EXPECT_EQ(app.boot_frame, -15);
    EXPECT_EQ(prun.pending_action, ACTION_NONE);
    EXPECT_NE(std::string(pcart.cart_file).find("/untitled.vt"), std::string::npos);
    EXPECT_STRNE(pcart.saved_hash, "");
    ASSERT_NE(pcart.code_tabs[0], nullptr);
    EXPECT_EQ(pcart.code_tabs[16], pcart.code_tabs[0]);

    // The banks come back cleared and work as bitmaps.
    for (int k = 0; k < 4; k++) {
        ASSERT_NE(pstate.vbank_bitmap[k], nullptr);
        EXPECT_EQ(set_high_vidmem_mode(k, 1), 1);
    }
    voleta_poke(&pstate, pstate.ram_cart, REG_DRAW_TARGET, 0x80);
    EXPECT_EQ(pstate.draw_target, pstate.vbank_bitmap[0]);
    voleta_poke(&pstate, pstate.ram_cart, 0x8000, 0x37);
    EXPECT_EQ(pstate.vbank_bitmap[0]->rows[0][0], 7);
    EXPECT_EQ(pstate.vbank_bitmap[0]->rows[0][1], 3);

    // And the head cart boots again.
    voleta_poke(&pstate, pstate.ram_cart, REG_DRAW_TARGET, 0x60);
    ASSERT_TRUE(b.run_until_cart_runs());
    EXPECT_STREQ(pcart.cart_file, "head.vt");
}

TEST(Boot, TheBootScriptRunsToItsEnd)
{
    Booted b;
    std::snprintf(bios_program, sizeof bios_program, "aC8bD2\ncZd");
    bios_program_pos = 0;
    pstate.machine_mode = MACHINE_BOOT;
    std::strcpy(pcart.current_dir, "games");
    int y = pstate.cursor_y;
    pstate.cursor_x = 0;
    KeshBitmap *d = pstate.draw_target;
    kesh_clear_bitmap(d);
    auto lit = [&](int x0, int y0, int colour) {
        int n = 0;
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 3; i++)
                n += d->rows[y0 + j][x0 + i] == colour;
        return n;
    };
    // The delay: one call up to it, then one a count.
    int calls = 0;
    while (pstate.machine_mode == MACHINE_BOOT && calls < 10) {
        update_bios_program();
        calls++;
    }
    EXPECT_EQ(calls, 3);
    EXPECT_STREQ(bios_program, "aC8bD0\ncZd");
    EXPECT_GT(lit(0, y, 7), 0);   // a in the pen colour of the boot
    EXPECT_GT(lit(4, y, 8), 0);   // b after the colour
    EXPECT_EQ(lit(8, y, 8), 0);   // the delay digit is not drawn
    EXPECT_GT(lit(0, y + 6, 8), 0);  // c after the line feed
    EXPECT_GT(lit(4, y + 6, 8), 0);  // d where the skipped capital was not drawn
    EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
    EXPECT_EQ(pstate.pen, 6);
    EXPECT_TRUE(b.printed("directory: /games", 12));
    EXPECT_EQ(pstate.cursor_x, 0);
}

TEST(Boot, HexDigits)
{
    const std::pair<int, int> cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15},
                                         {'g', 0},  {'A', 0}, {' ', 0},  {0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(boot_read_hex(c.first), c.second) << c.first;
}

}  // namespace
