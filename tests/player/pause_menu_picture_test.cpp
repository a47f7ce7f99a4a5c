// The pause menu's pages as drawn, driven by scripted keys through the frame
// update and draw over a running cart's plain screen (colour 12). A test
// font draws every letter as a solid 3x5 block, '-' as a bar, character 16
// as a middle column and 18 as a top and bottom bar; a test interface pod
// has a plain 7x7 pointer (colour 9) and plain 10x10 spinners (colour 11).
// Grids: one hex digit a pixel, worked by hand from the menu's layout.
#include "cart/state.h"
#include "console/print.h"
#include "framework/platform/audio_device.h"
#include "framework/platform/p_common.h"
#include "framework/pod.h"
#include "framework/text.h"
#include "player/pause_menu.h"
#include "player/state.h"
#include "runtime/state.h"
#include "tests/player/frame_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int P = 19, DOWN = 81, LEFT = 80, RIGHT = 79, Z = 29;

KeshBitmap *glyph(const char *rows, int w, int h)
{
    KeshBitmap *b = kesh_create_bitmap(w, h, 8);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            b->rows[y][x] = rows[y * w + x] == '#' ? 1 : 0;
    return b;
}

KeshPod *test_font()
{
    KeshPod *font = kesh_create_pod(256);
    for (int c = 0; c < 256; c++) {
        const char *shape = "...............";
        if (c == '-')
            shape = "......###......";
        else if (c == 16)
            shape = ".#..#..#..#..#.";
        else if (c == 18)
            shape = "###.........###";
        else if (c > ' ' && c < 127)
            shape = "###############";
        cpod_add_item(font, KESH_ITEM_BITMAP, glyph(shape, 3, 5));
    }
    return font;
}

KeshBitmap *plain(int w, int h, int colour)
{
    KeshBitmap *b = kesh_create_bitmap(w, h, 8);
    for (int y = 0; y < h; y++)
        std::memset(b->rows[y], colour, w);
    return b;
}

KeshPod *test_interface()
{
    KeshPod *pod = kesh_create_pod(250);
    for (int i = 0; i < 250; i++) {
        KeshBitmap *b = i == 245               ? plain(7, 7, 9)
                        : i >= 212 && i <= 221 ? plain(10, 10, 11)
                                               : plain(1, 1, 0);
        cpod_add_item(pod, KESH_ITEM_BITMAP, b);
    }
    return pod;
}

class MenuPicture : public FrameTest {
protected:
    KeshPod *saved_font = nullptr;
    KeshPod *font = nullptr;
    int saved_sound_inited = 0;

    void SetUp() override
    {
        FrameTest::SetUp();
        saved_font = font_pod;
        font = font_pod = test_font();
        pcart.gui_pod = test_interface();
        kesh_set_text_spacing(1);
        saved_sound_inited = kesh_sound_inited;
        kesh_sound_inited = 1;  // the sound volume is stored without a device
        cconfig.sound_volume = 256;
        identity_screen_palette();
        cart_runs();
        std::memset(keshkey, 0, sizeof keshkey);
        for (int y = 0; y < 128; y++)
            std::memset(pstate.displays[0]->rows[y], 12, 128);
        host.time = 1000;
        step({});
    }
    void TearDown() override
    {
        std::memset(keshkey, 0, sizeof keshkey);
        kesh_sound_inited = saved_sound_inited;
        font_pod = saved_font;
        kesh_destroy_pod(font);
        kesh_destroy_pod(pcart.gui_pod);
        pcart.gui_pod = nullptr;
        FrameTest::TearDown();
    }

    // One host frame with exactly these keys held.
    void step(const std::vector<int> &keys, int ms = 34)
    {
        std::memset(keshkey, 0, sizeof keshkey);
        for (int k : keys)
            keshkey[k] = 1;
        host.time += ms;
        skip_frame = 0;
        kesh_main_update();
        kesh_main_draw();
    }
    // A key pressed for one frame and released for the next.
    void tap(int key)
    {
        step({key});
        step({});
    }
    // The captured frame's rectangle from (x, y), one hex digit a pixel.
    static std::vector<std::string> grid(int x, int y, int w, int h)
    {
        std::vector<std::string> rows;
        for (int r = 0; r < h; r++) {
            std::string s;
            for (int c = 0; c < w; c++)
                s += "0123456789abcdef"[app.capture_frame->rows[y + r][x + c] & 15];
            rows.push_back(s);
        }
        return rows;
    }
    // Outside the grid, the box (x0..x1, y0..y1) holds only the backdrop,
    // the outline (colour 7, one pixel in) and text; beyond it the screen.
    static void check_box(int x0, int y0, int x1, int y1, int gx, int gy, int gw, int gh)
    {
        for (int y = 0; y < 120; y++)
            for (int x = 0; x < 128; x++) {
                if (x >= gx && x < gx + gw && y >= gy && y < gy + gh)
                    continue;
                int c = app.capture_frame->rows[y][x];
                bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
                bool edge = inside && x > x0 && x < x1 && y > y0 && y < y1 &&
                            (x == x0 + 1 || x == x1 - 1 || y == y0 + 1 || y == y1 - 1);
                if (!inside)
                    ASSERT_EQ(c, 12) << x << "," << y;
                else if (edge)
                    ASSERT_EQ(c, 7) << x << "," << y;
                else if (x == x0 || x == x1 || y == y0 || y == y1)
                    ASSERT_EQ(c, 0) << x << "," << y;
                else
                    ASSERT_TRUE(c == 0 || c == 7 || c == 9) << x << "," << y;
            }
    }
};

TEST_F(MenuPicture, PagesDrawnFromScriptedKeys)
{
    tap(P);
    ASSERT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    // Main page, four entries: box rows 43-84, "continue" selected at
    // (35, 50) with the pointer at (25, 49), "options" at (34, 58).
    EXPECT_EQ(grid(21, 42, 24, 22), (std::vector<std::string>{
                                        "cccccccccccccccccccccccc",
                                        "cc0000000000000000000000",
                                        "cc0777777777777777777777",
                                        "cc0700000000000000000000",
                                        "cc0700000000000000000000",
                                        "cc0700000000000000000000",
                                        "cc0700000000000000000000",
                                        "cc0799999990000000000000",
                                        "cc0799999990007770777077",
                                        "cc0799999990007770777077",
                                        "cc0799999990007770777077",
                                        "cc0799999990007770777077",
                                        "cc0799999990007770777077",
                                        "cc0799999990000000000000",
                                        "cc0700000000000000000000",
                                        "cc0700000000000000000000",
                                        "cc0700000000077707770777",
                                        "cc0700000000077707770777",
                                        "cc0700000000077707770777",
                                        "cc0700000000077707770777",
                                        "cc0700000000077707770777",
                                        "cc0700000000000000000000",
                                    }));
    check_box(23, 43, 104, 84, 21, 42, 24, 22);

    // Down to "options", O: the options page; down to the volume bar, left
    // once: seven cells of character 16 and one "-".
    tap(DOWN);
    tap(Z);
    ASSERT_EQ(pstate.pause_state, PAUSE_MENU_OPTIONS);
    tap(DOWN);
    tap(LEFT);
    EXPECT_EQ(prun.volume, 224);
    EXPECT_EQ(cconfig.sound_volume, 224);
    // Five entries: box rows 39-88; the bar selected at (35, 54).
    const std::string edge = std::string(47, '0') + "70cc";
    auto bar_row = [](bool middle) {
        std::string s = "77077700000";
        for (int i = 0; i < 7; i++)
            s += "0700";
        s += middle ? "7770" : "0000";
        return s + "000070cc";
    };
    EXPECT_EQ(grid(56, 53, 51, 7), (std::vector<std::string>{
                                       edge, bar_row(false), bar_row(false), bar_row(true),
                                       bar_row(false), bar_row(false), edge}));
    check_box(23, 39, 104, 88, 56, 53, 51, 7);

    // Back to the main page through "back".
    for (int i = 0; i < 3; i++)
        tap(DOWN);
    tap(Z);
    ASSERT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    tap(P);  // the pause button on "continue" closes the menu
    ASSERT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);

    // The cart's items: "go" (filter 0) joins the main page.
    std::strcpy(prun.cart_menu_label[0], "go");
    step({});
    tap(P);
    tap(DOWN);
    ASSERT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    // Five entries: box rows 39-88; "go" selected at (35, 54).
    EXPECT_EQ(grid(21, 53, 24, 8), (std::vector<std::string>{
                                       "cc0799999990000000000000",
                                       "cc0799999990007770777000",
                                       "cc0799999990007770777000",
                                       "cc0799999990007770777000",
                                       "cc0799999990007770777000",
                                       "cc0799999990007770777000",
                                       "cc0799999990000000000000",
                                       "cc0700000000000000000000",
                                   }));
    check_box(23, 39, 104, 88, 21, 53, 24, 8);

    // O fires the item with 0x70 and resumes the cart; left and right
    // give 1 and 2.
    tap(Z);
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
    EXPECT_EQ(prun.cart_menu_choice[0], 0x70);
    for (auto [key, choice] : {std::pair{LEFT, 1}, std::pair{RIGHT, 2}}) {
        prun.cart_menu_choice[0] = 0;
        step({});
        tap(P);
        tap(DOWN);
        tap(key);
        EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
        EXPECT_EQ(prun.cart_menu_choice[0], choice);
    }
}

TEST_F(MenuPicture, TheUpdatePage)
{
    // The spinners swing with fcos(now * 50): at 8192 ms the angle is a
    // quarter turn, both read 0 and stand at x 63 and 56 on frame 212.
    app.pause_rebuild_request = 1;
    host.time = 8192 - 34;
    step({});
    ASSERT_EQ(kesh_get_time(), 8192);
    ASSERT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    // The notice: box (10, 25)-(118, 55), "a new version of this" from
    // (22, 34).
    EXPECT_EQ(grid(8, 24, 20, 13), (std::vector<std::string>{
                                       "cccccccccccccccccccc",
                                       "cc000000000000000000",
                                       "cc077777777777777777",
                                       "cc070000000000000000",
                                       "cc070000000000000000",
                                       "cc070000000000000000",
                                       "cc070000000000000000",
                                       "cc070000000000000000",
                                       "cc070000000000000000",
                                       "cc070000000000000000",
                                       "cc070000000000777000",
                                       "cc070000000000777000",
                                       "cc070000000000777000",
                                   }));
    // The spinners, rows 59-68, x 56-65 and 63-72.
    std::vector<std::string> spin(1, std::string(21, 'c'));
    for (int i = 0; i < 10; i++)
        spin.push_back("cc" + std::string(17, 'b') + "cc");
    spin.push_back(std::string(21, 'c'));
    EXPECT_EQ(grid(54, 58, 21, 12), spin);
    // The entries: box rows 73-98, "update cart" selected at (35, 80).
    EXPECT_EQ(grid(21, 79, 24, 7), (std::vector<std::string>{
                                       "cc0799999990000000000000",
                                       "cc0799999990007770777077",
                                       "cc0799999990007770777077",
                                       "cc0799999990007770777077",
                                       "cc0799999990007770777077",
                                       "cc0799999990007770777077",
                                       "cc0799999990000000000000",
                                   }));
    // "update cart" does nothing; "skip" closes.
    tap(Z);
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    tap(DOWN);
    tap(Z);
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
}

}  // namespace
