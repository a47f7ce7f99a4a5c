// The frame draw: composition of display 0 through the palettes and their
// modes, the screen modes' transforms, the message line, the busy spinner,
// the capture frame, the TV frame, further displays and the glitch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "cart/state.h"
#include "console/registers.h"
#include "framework/pod.h"
#include "player/boot.h"
#include "console/compose.h"
#include "player/state.h"
#include "runtime/state.h"
#include "tests/player/frame_fixture.h"
#include "tests/support/picture.h"

namespace {

using Pixels = std::vector<std::tuple<int, int, int>>;  // x, y, colour

// Success when b holds exactly these pixels over colour 0.
::testing::AssertionResult holds_only(const KeshBitmap *b, const Pixels &pixels)
{
    // Each expected pixel goes into a map keyed by (x, y), so a repeated coordinate keeps its last
    // colour. Any pixel not in the map must be 0. The scan runs row by row and stops at the first
    // mismatch, which names its coordinates.
    std::map<std::pair<int, int>, int> want;
    for (auto [x, y, c] : pixels)
        want[{x, y}] = c;
    for (int y = 0; y < b->height; y++) {
        for (int x = 0; x < b->width; x++) {
            auto at = want.find({x, y});
            int expected = at == want.end() ? 0 : at->second;
            if (b->rows[y][x] != expected)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << (int)b->rows[y][x]
                       << ", expected " << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

// An interface pod whose slots hold the given items; every other slot up to
// the last one given holds a 1x1 8-bit filler. Owns the items.
KeshPod *make_gui_pod(const std::map<int, std::pair<int, void *>> &items)
{
    // The map is ordered, so its last key is the highest slot given; an empty map still yields a
    // pod of one filler slot. Slots are added from 0 upward with no gaps, so for keys 226 and 227
    // the pod gets 226 fillers and then the two bitmaps.
    int last = items.empty() ? 0 : items.rbegin()->first;
    KeshPod *pod = kesh_create_pod(last + 1);
    for (int slot = 0; slot <= last; slot++) {
        auto at = items.find(slot);
        if (at != items.end())
            cpod_add_item(pod, at->second.first, at->second.second);
        else
            cpod_add_item(pod, KESH_ITEM_BITMAP, kesh_create_bitmap(1, 1, 8));
    }
    return pod;
}

// The rectangle corners are inclusive, which is why the far corner is (w - 1, h - 1) and the whole
// w by h bitmap takes the colour.
KeshBitmap *filled(int w, int h, int bits, uint32_t colour)
{
    KeshBitmap *b = kesh_create_bitmap(w, h, bits);
    kesh_rectfill(b, 0, 0, w - 1, h - 1, colour);
    return b;
}

class DrawTest : public FrameTest {
protected:
    // Pods built by make_gui_pod live in the shared pcart, so they are freed here and the pointer
    // is cleared before the base teardown, keeping a freed pod from reaching the next test.
    void TearDown() override
    {
        kesh_destroy_pod(pcart.gui_pod);
        pcart.gui_pod = nullptr;
        FrameTest::TearDown();
    }

    // A typed command runs: no stopped bar, no cart overlays.
    static void command_runs()
    {
        // A running machine with cart_running 0 leaves the message line as the only overlay the
        // draw tests look at.
        pstate.machine_mode = MACHINE_RUNNING;
        pstate.cart_running = 0;
    }

    void show_message(const char *text, int start, int ms)
    {
        std::strcpy(pstate.message_text, text);
        pstate.message_start_ms = start;
        // The end time adds 400 ms to the given length, so start 1000 with 1000 ms ends at 2400,
        // the "ended" case of the slide test.
        pstate.message_end_ms = start + ms + 400;
        pstate.message_colour = 15;
    }

    // The first of rows 100-127 that is colour 8 all along, or -1.
    int first_message_row() const
    {
        // Rows 100 to 127 of the drawn page are searched, not display 0. A row counts only when
        // all 128 pixels are colour 8.
        for (int y = 100; y < 128; y++) {
            bool all = true;
            for (int x = 0; x < 128; x++)
                all = all && page->rows[y][x] == 8;
            if (all)
                return y;
        }
        return -1;
    }
};

// ---- composition ----

struct ComposeCase {
    const char *name;
    // Runs after reset and the identity screen palette and before display 0 is painted, so it can
    // set registers and other sources.
    std::function<void()> setup;
    const char *display;   // painted into display 0
    const char *expected;  // composed_screen over colour 0
    bool glitch;           // starts the extended-palette glitch
};

TEST_F(DrawTest, ComposedScreenFollowsTheSecondaryPaletteModes)
{
    auto secondary = [] {
        for (int i = 0; i < 16; i++)
            poke(REG_SECOND_PAL + i, (16 - i) & 15);  // S[0] 0, S[1] 15, S[2] 14, S[8] 8
    };
    const ComposeCase cases[] = {
        {"plain screen palette", [] { poke(REG_SCREEN_PAL + 1, 9); }, "123\n456", "923\n456", false},
        {"mode 16: row 0 and row 9 by the selection bits",
         [&] {
             poke(REG_SCREEN_PAL + 1, 9);
             secondary();
             poke(REG_SCREEN_PAL_MODE, 16);
             // The first byte's value 1 selects row 0 and the second byte's value 2 selects row 9.
             // Those rows map colour 1 through S[1] = 15 (f); the other rows use the screen
             // palette's 9.
             poke(REG_ROW_SELECT, 1);
             poke(REG_ROW_SELECT + 1, 2);
         },
         "1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1", "f\n9\n9\n9\n9\n9\n9\n9\n9\nf\n9", true},
        {"mode 56: colour 8 becomes S[group], or S[group + 1] where the bit is set",
         [] {
             for (int i = 0; i < 16; i++)
                 poke(REG_SECOND_PAL + i, (i + 3) & 15);  // S[0] 3, S[1] 4, S[2] 5
             poke(REG_SCREEN_PAL_MODE, 56);
             // The expected rows follow group = row / 8: row 2 has its bit and gets S[0 + 1] = 4,
             // row 8 gets S[1 + 1] = 5, row 9 lacks its bit and gets S[1] = 4, and colour 2 stays
             // 2.
             poke(REG_ROW_SELECT, 4);  // row 2
             poke(REG_ROW_SELECT + 1, 1);  // row 8
         },
         "82\n82\n82\n82\n82\n82\n82\n82\n82\n82", "32\n32\n42\n32\n32\n32\n32\n32\n52\n42",
         true},
        {"mode 32 in screen mode 1: the right half picks the table, then the stretch",
         [&] {
             cart_runs();
             poke(REG_SCREEN_PAL + 1, 9);
             secondary();
             poke(REG_SCREEN_PAL_MODE, 32);
             poke(REG_SCREEN_MODE, 1);
         },
         // Pixel 64 of row 0 (colour 3) selects S for pixel 0.
         "12", "ff22", true},
        {"mode 32 in screen mode 0 is the plain palette",
         [&] {
             cart_runs();
             poke(REG_SCREEN_PAL + 1, 9);
             secondary();
             poke(REG_SCREEN_PAL_MODE, 32);
         },
         "12", "92", false},
        {"the sprite sheet is the source while 0x5F55 holds 0",
         [&] {
             cart_runs();
             poke(REG_SCREEN_PAL + 1, 9);
             poke(REG_DRAW_TARGET, 0);
             paint_picture(pstate.ram_cart->sprite_sheet, 0, 0, "1\n2");
         },
         "7", "9\n2", false},
    };
    // Each case starts from reset with an identity palette, so registers poked by one case cannot
    // reach the next.
    for (const ComposeCase &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        identity_screen_palette();
        c.setup();
        paint_picture(pstate.displays[0], 0, 0, c.display);
        // Only the screen-mode-1 case gets colour 3 at x 64, which selects the S table for x 0, so
        // colour 1 becomes 15. Pixel 65 stays 0, so x 1 keeps the plain palette and shows 2; the
        // stretch then doubles both pixels.
        if (std::strstr(c.name, "mode 32 in screen mode 1"))
            pstate.displays[0]->rows[0][64] = 3;
        // The glitch time is cleared here so that the check afterwards shows whether this compose
        // started it.
        pstate.extpal_glitch_ms = 0;
        // The 7 marks any pixel the compose leaves unwritten, which then fails against the
        // colour-0 background of the expected picture.
        fill_picture(pstate.composed_screen, 7);
        blit_voleta_back_page_to_voleta_screen(0);
        EXPECT_TRUE(picture_is(pstate.composed_screen, 0, 0, 0, c.expected));
        EXPECT_EQ(pstate.extpal_glitch_ms != 0, c.glitch);
    }
}

TEST_F(DrawTest, ComposedPixelsAreMaskedWith0x8F)
{
    identity_screen_palette();
    poke(REG_SCREEN_PAL + 2, 130);
    // Masking with 0x8F keeps bit 7 and the low nibble: 130 is 0x82 and passes unchanged, while
    // 0xF5 becomes 0x85.
    poke(REG_SCREEN_PAL + 3, 0xF5);
    paint_picture(pstate.displays[0], 0, 0, "123");
    blit_voleta_back_page_to_voleta_screen(0);
    EXPECT_EQ(pstate.composed_screen->rows[0][0], 1);
    EXPECT_EQ(pstate.composed_screen->rows[0][1], 130);
    EXPECT_EQ(pstate.composed_screen->rows[0][2], 0x85);
}

TEST_F(DrawTest, NoCartRunningComposesDisplayZero)
{
    identity_screen_palette();
    paint_picture(pstate.displays[0], 0, 0, "4");
    paint_picture(pstate.displays[2], 0, 0, "5");
    // No cart is running here, so display 0 is composed even though 2 is passed.
    blit_voleta_back_page_to_voleta_screen(2);
    EXPECT_TRUE(picture_is(pstate.composed_screen, 0, 0, 0, "4"));
}

// ---- screen modes ----

TEST(ApplyDrawMode, TransformsBySreenMode)
{
    // 1 2
    // 3
    const Pixels start = {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}};
    // The expected pixels trace each mode: 1 and 65 double the width, 2 doubles the height, and 3
    // does both. Mode 5 mirrors the left half onto the right, 6 the top onto the bottom, and 7
    // does both. Mode 129 flips left to right, 130 flips top to bottom, and 131 does both. Mode
    // 133 sends (x, y) to (127 - y, x), 134 gives the same as 131, and 135 sends (x, y) to (y, 127
    // - x).
    const struct {
        int mode;
        Pixels expected;
    } cases[] = {
        {1, {{0, 0, 1}, {1, 0, 1}, {2, 0, 2}, {3, 0, 2}, {0, 1, 3}, {1, 1, 3}}},
        {65, {{0, 0, 1}, {1, 0, 1}, {2, 0, 2}, {3, 0, 2}, {0, 1, 3}, {1, 1, 3}}},
        {2, {{0, 0, 1}, {1, 0, 2}, {0, 1, 1}, {1, 1, 2}, {0, 2, 3}, {0, 3, 3}}},
        {3, {{0, 0, 1}, {1, 0, 1}, {2, 0, 2}, {3, 0, 2}, {0, 1, 1}, {1, 1, 1}, {2, 1, 2},
             {3, 1, 2}, {0, 2, 3}, {1, 2, 3}, {0, 3, 3}, {1, 3, 3}}},
        {5, {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}, {127, 0, 1}, {126, 0, 2}, {127, 1, 3}}},
        {6, {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}, {0, 127, 1}, {1, 127, 2}, {0, 126, 3}}},
        {7, {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}, {127, 0, 1}, {126, 0, 2}, {127, 1, 3},
             {0, 127, 1}, {1, 127, 2}, {0, 126, 3}, {127, 127, 1}, {126, 127, 2},
             {127, 126, 3}}},
        {129, {{127, 0, 1}, {126, 0, 2}, {127, 1, 3}}},
        {130, {{0, 127, 1}, {1, 127, 2}, {0, 126, 3}}},
        {131, {{127, 127, 1}, {126, 127, 2}, {127, 126, 3}}},
        {133, {{127, 0, 1}, {127, 1, 2}, {126, 0, 3}}},
        {134, {{127, 127, 1}, {126, 127, 2}, {127, 126, 3}}},
        {135, {{0, 127, 1}, {0, 126, 2}, {1, 127, 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // A fresh bitmap per mode keeps the transforms from stacking.
        KeshBitmap *b = kesh_create_bitmap(128, 128, 8);
        for (auto [x, y, v] : start)
            b->rows[y][x] = (uint8_t)v;
        apply_draw_mode(b, c.mode);
        EXPECT_TRUE(holds_only(b, c.expected));
        kesh_destroy_bitmap(b);
    }
}

TEST(ApplyDrawMode, WorksOverTheFramedPage)
{
    // On a 144 by 136 page the flips measure from the page's own size, so x becomes 143 - x under
    // 129 and y becomes 135 - y under 130.
    KeshBitmap *b = kesh_create_bitmap(144, 136, 8);
    b->rows[0][0] = 1;
    b->rows[0][1] = 2;
    b->rows[1][0] = 3;
    apply_draw_mode(b, 129);
    EXPECT_TRUE(holds_only(b, {{143, 0, 1}, {142, 0, 2}, {143, 1, 3}}));
    // A page that is not square cannot turn in place.
    apply_draw_mode(b, 133);
    EXPECT_TRUE(holds_only(b, {{143, 0, 1}, {142, 0, 2}, {143, 1, 3}}));
    apply_draw_mode(b, 130);
    EXPECT_TRUE(holds_only(b, {{143, 135, 1}, {142, 135, 2}, {143, 134, 3}}));
    kesh_destroy_bitmap(b);
}

// ---- the draw ----

TEST_F(DrawTest, APendingActionLeavesTheBackPage)
{
    fill_picture(page, 7);
    // With an action pending, the draw leaves all 128 by 128 pixels at the 7 filled in just
    // before.
    prun.pending_action = ACTION_RUN;
    kesh_main_draw();
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            ASSERT_EQ(page->rows[y][x], 7);
}

TEST_F(DrawTest, TheStoppedBarIsDrawnIntoDisplayZero)
{
    identity_screen_palette();
    fill_picture(pstate.displays[0], 3);
    kesh_main_draw();
    KeshBitmap *d = pstate.displays[0];
    // The machine is not running in the fixture's state, so the bar shows: row 119 keeps the
    // display's 3, row 120 is colour 0 and rows 121 to 127 are colour 6. The page shows the same
    // colours.
    for (int x = 0; x < 128; x++) {
        EXPECT_EQ(d->rows[119][x], 3);
        EXPECT_EQ(d->rows[120][x], 0);
        EXPECT_EQ(d->rows[121][x], 6);
        EXPECT_EQ(d->rows[127][x], 6);
        EXPECT_EQ(page->rows[121][x], 6);
    }
}

TEST_F(DrawTest, TheMessageLineSlidesInAndOut)
{
    // The traced rows fit a slide of (200 - elapsed) / 20 rows below the rest row 121, over the
    // first and last 200 ms. At 2399 there is 1 ms left, so (200 - 1) / 20 = 9 rows puts the top
    // at 130, off the page.
    const struct {
        int start, ms, now, first_row;  // -1: no line shows
    } cases[] = {
        {1000, 1000, 1300, 121},  // at rest
        {1000, 1000, 1100, 126},  // 100 ms in: 5 rows lower
        {1000, 1000, 1000, -1},   // just started: 10 rows lower, off the page
        {1000, 1000, 1180, 122},  // 180 ms in: (200 - 180) / 20
        {1000, 1000, 2300, 126},  // 100 ms before the end
        {1000, 1000, 2399, -1},   // 1 ms before the end: 9 rows lower
        {1000, 1000, 2400, -1},   // ended
        {0, 1000, 50, 121},       // no start time: no slide
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.now);
        reset();
        identity_screen_palette();
        command_runs();
        show_message("hello", c.start, c.ms);
        host.time = c.now;
        kesh_main_draw();
        EXPECT_EQ(first_message_row(), c.first_row);
        // The row above the first must not be all colour 8, so the line starts exactly at
        // first_row. The check is skipped for -1.
        if (c.first_row > 0) {
            for (int x = 0; x < 128; x++)
                EXPECT_NE(page->rows[c.first_row - 1][x], 8);
        }
    }
}

TEST_F(DrawTest, DevkitNoticesHaveTheirOwnLayouts)
{
    identity_screen_palette();
    command_runs();
    // Item 226 is a 15 by 15 bitmap of colour 12 and item 227 a 17 by 15 bitmap of colour 13, so a
    // sampled colour shows which icon was drawn where.
    pcart.gui_pod = make_gui_pod({{226, {KESH_ITEM_BITMAP, filled(15, 15, 8, 12)}},
                                   {227, {KESH_ITEM_BITMAP, filled(17, 15, 8, 13)}}});
    const struct {
        const char *text;
        Pixels expected;  // sample pixels
    } cases[] = {
        {"devkit mouse enabled",
         {{0, 119, 0}, {101, 119, 0}, {102, 119, 3}, {0, 123, 0}, {50, 123, 6}, {100, 123, 6},
          {101, 123, 0}, {110, 123, 3}, {50, 127, 0}, {2, 112, 12}, {16, 126, 12},
          {17, 126, 6}, {16, 111, 3}}},
        {"devkit keyboard enabled",
         {{0, 119, 0}, {101, 119, 0}, {102, 119, 3}, {0, 123, 0}, {50, 123, 6}, {101, 123, 6},
          {108, 123, 6}, {127, 124, 6}, {109, 112, 13}, {125, 126, 13}, {108, 112, 3},
          {2, 112, 3}}},
    };
    // The samples show the mouse notice drawing item 226 at x 2 to 16 and y 112 to 126, beside a
    // band ending at x 100. The keyboard notice draws item 227 at x 109 to 125 and leaves x 2 at
    // the display's 3.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        fill_picture(pstate.displays[0], 3);
        show_message(c.text, 1000, 1000);
        host.time = 1500;
        kesh_main_draw();
        for (auto [x, y, v] : c.expected)
            EXPECT_EQ(page->rows[y][x], v) << x << ", " << y;
    }
}

TEST_F(DrawTest, TheHoverTextShowsOnlyWithoutAMessage)
{
    std::strcpy(pstate.message_hover, "hover");
    // With no message_text set, a direct call draws the hover text as a line at the rest row 121.
    draw_message_line(page, 1000);
    EXPECT_EQ(first_message_row(), 121);
    // Every draw empties it first.
    identity_screen_palette();
    command_runs();
    // The full draw clears message_hover before drawing, so with no message no line shows.
    kesh_main_draw();
    EXPECT_EQ(pstate.message_hover[0], 0);
    EXPECT_EQ(first_message_row(), -1);
}

TEST_F(DrawTest, TheCaptureFrameHoldsTheSpinnerButNotTheMessageLine)
{
    identity_screen_palette();
    cart_runs();
    pcart.gui_pod = make_gui_pod({{212, {KESH_ITEM_BITMAP, filled(12, 12, 8, 7)}}});
    // A held load (load_pause_frames above 0) makes the spinner draw, and the message below tests
    // what reaches the capture frame.
    pstate.load_pause_frames = 5;
    show_message("hello", 1000, 1000);
    host.time = 1500;
    kesh_main_draw();
    // The 12 by 12 spinner covers pixels 3 to 14 on the page and in the capture frame, while (15,
    // 15) stays 0.
    EXPECT_EQ(page->rows[3][3], 7);
    EXPECT_EQ(app.capture_frame->rows[3][3], 7);
    EXPECT_EQ(app.capture_frame->rows[14][14], 7);
    EXPECT_EQ(app.capture_frame->rows[15][15], 0);
    // The message line is colour 8 on the page but 0 in the capture frame, so it is drawn only
    // after the capture.
    EXPECT_EQ(page->rows[124][60], 8);
    EXPECT_EQ(app.capture_frame->rows[124][60], 0);
}

TEST_F(DrawTest, TheQuarterTurnTransformTurnsTheMessageLine)
{
    identity_screen_palette();
    command_runs();
    // Mode 133 sends (x, y) to (127 - y, x): rows 121 to 127 of the line become columns 6 down to
    // 0, and row 120 becomes column 7, which is 0.
    app.transform_screen = 133;
    show_message("hello", 1000, 1000);
    host.time = 1500;
    kesh_main_draw();
    for (int y = 0; y < 128; y++) {
        for (int x = 0; x < 7; x++)
            ASSERT_EQ(page->rows[y][x], 8) << x << ", " << y;
        ASSERT_EQ(page->rows[y][7], 0);
    }
}

TEST_F(DrawTest, TheBusySpinnerFrameFollowsBusyFrames)
{
    const struct {
        int busy_frames, download_state;
        const char *message;
        int item;
    } cases[] = {
        {0, 0, "", 212},    {5, 0, "", 214},     {24, 0, "", 212},
        {27, 0, "", 213},   {34, 1, "", 230},    {64, 1, "", 229},
        {34, 0, "download failed", 230},          {34, 0, "download done", 217},
    };
    // Each frame bitmap is filled with its own item number, so one page pixel tells which frame
    // was drawn. Item 212 doubles as the fixed frame from the capture test.
    auto fresh = [&] {
        reset();
        // Each frame filled with its own item number.
        std::map<int, std::pair<int, void *>> items;
        for (int i = 212; i <= 244; i++)
            items[i] = {KESH_ITEM_BITMAP, filled(12, 12, 8, (uint32_t)i)};
        pcart.gui_pod = make_gui_pod(items);
        identity_screen_palette();
        cart_runs();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.busy_frames);
        fresh();
        // reload_heat 141 brings the spinner without a held load; the last check shows that 140
        // does not.
        pstate.reload_heat = 141;
        app.busy_frames = c.busy_frames;
        prun.download_state = c.download_state;
        if (c.message[0])
            show_message(c.message, 1000, 1000);
        host.time = 1500;
        kesh_main_draw();
        // Pixels (3, 3) and (14, 14) are the two corners of the 12 by 12 frame at its drawn place.
        EXPECT_EQ(page->rows[3][3], c.item);
        EXPECT_EQ(page->rows[14][14], c.item);
    }
    // At 140 and without a held load, no spinner.
    fresh();
    // A fresh pod and state with heat at 140 leave (3, 3) at 0, so no frame of any number was
    // drawn.
    pstate.reload_heat = 140;
    kesh_main_draw();
    EXPECT_EQ(page->rows[3][3], 0);
}

TEST_F(DrawTest, TheTvFrameTakesTheTextureAndAFifthOfTheScreen)
{
    // Palette entry 5 is set to (100, 50, 20); a fifth of it (20, 10, 4) is what the expected
    // entries add to the texture's 0x10, 0x20, 0x30.
    auto *pal = kesh_create_palette();
    pal->rgb[5][0] = 100;
    pal->rgb[5][1] = 50;
    pal->rgb[5][2] = 20;
    pcart.gui_pod = make_gui_pod({{1, {KESH_ITEM_PALETTE, pal}},
                                   {249, {KESH_ITEM_BITMAP, filled(4, 2, 32, 0xFF102030)}}});
    // The 144 by 136 page leaves room around the 128 by 128 screen, which sits at x 8 to 135 and y
    // 4 to 131.
    use_page(144, 136);
    identity_screen_palette();
    command_runs();
    app.tv_frame = 1;
    fill_picture(pstate.displays[0], 5);
    kesh_main_draw();
    // Sampled entries come from the two ranges the frame uses, 16 to 79 and 144 to 207, and both
    // the item palette and kesh_palette carry the result.
    for (int e : {16, 50, 79, 144, 180, 207}) {
        SCOPED_TRACE(e);
        EXPECT_EQ(pal->rgb[e][0], 0x10 + 20);
        EXPECT_EQ(pal->rgb[e][1], 0x20 + 10);
        EXPECT_EQ(pal->rgb[e][2], 0x30 + 4);
        EXPECT_EQ(kesh_palette->rgb[e][0], 0x10 + 20);
    }
    EXPECT_EQ(kesh_palette->rgb[255][0], 73);
    EXPECT_EQ(kesh_palette->rgb[255][1], 51);
    EXPECT_EQ(kesh_palette->rgb[255][2], 59);
    for (int y = 0; y < 136; y++) {
        bool corner = y == 0 || y == 135;
        // The side columns step through 64 entries over 136 rows; for example y 68 gives 68 * 64 /
        // 136 = 32, so colour 48 on the left and 176 on the right.
        int c = y * 64 / 136;
        for (int x : {0, 1, 2})
            EXPECT_EQ(page->rows[y][x], corner && x == 0 ? 255 : 16 + c) << x << ", " << y;
        for (int x : {141, 142, 143})
            EXPECT_EQ(page->rows[y][x], corner && x == 143 ? 255 : 144 + c) << x << ", " << y;
        for (int x = 3; x < 141; x++) {
            // Between the side columns and outside the screen the page is 0; inside it the
            // display's colour 5 shows unchanged.
            bool screen = x >= 8 && x < 136 && y >= 4 && y < 132;
            ASSERT_EQ(page->rows[y][x], screen ? 5 : 0) << x << ", " << y;
        }
    }
}

TEST_F(DrawTest, FurtherDisplaysFillTheirCellsAndLeaveComposedScreen)
{
    use_page(256, 256);
    identity_screen_palette();
    poke(REG_SCREEN_PAL + 1, 9);
    cart_runs();
    // With the feature bit, the 256 by 256 page shows display 0 in the top-left cell, display 1 at
    // top right, 2 at bottom left and 3 at bottom right.
    poke(REG_FEATURES, FEATURE_DISPLAYS);
    fill_picture(pstate.displays[0], 4);
    for (int i = 1; i < 4; i++)
        fill_picture(pstate.displays[i], i);
    kesh_main_draw();
    // Display 1's colour 1 shows as 9, so the further displays pass through the screen palette
    // too.
    EXPECT_EQ(page->rows[10][10], 4);
    EXPECT_EQ(page->rows[10][200], 9);
    EXPECT_EQ(page->rows[200][10], 2);
    EXPECT_EQ(page->rows[200][200], 3);
    // composed_screen holds only display 0, as far as (127, 127).
    EXPECT_EQ(pstate.composed_screen->rows[10][10], 4);
    EXPECT_EQ(pstate.composed_screen->rows[127][127], 4);

    // Without the bit, displays 1-3 are cleared.
    poke(REG_FEATURES, 0);
    // Clearing the feature bit empties the top-right cell and sets displays 1 to 3 to 0.
    kesh_main_draw();
    EXPECT_EQ(page->rows[10][200], 0);
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(pstate.displays[i]->rows[64][64], 0);
}

TEST_F(DrawTest, TheGlitchStartsOnceShowsFor150MsAndEndsOnlyAtBoot)
{
    identity_screen_palette();
    cart_runs();
    // Neighbouring pixels differ under (x + y) & 15, so a one-pixel shift shows in any row.
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            pstate.displays[0]->rows[y][x] = (uint8_t)((x + y) & 15);
    poke(REG_SCREEN_PAL_MODE, 16);
    host.time = 1000;
    kesh_main_draw();
    // Mode 16 starts the glitch on this first draw and sets its end to 1000 + 150.
    EXPECT_EQ(pstate.extpal_glitch_ms, 1150);
    // Not yet within the window at its start time.
    EXPECT_EQ(page->rows[2][0], pstate.composed_screen->rows[2][0]);
    host.time = 1100;
    kesh_main_draw();
    EXPECT_EQ(pstate.extpal_glitch_ms, 1150);
    // Inside the window, row 2 of the page is composed row 2 moved one pixel left.
    EXPECT_EQ(page->rows[2][0], pstate.composed_screen->rows[2][1]);
    host.time = 1150;
    kesh_main_draw();
    EXPECT_EQ(page->rows[2][0], pstate.composed_screen->rows[2][0]);
    // A later draw, still in mode 16, leaves the end at 1150, so the glitch does not start again;
    // only boot_init clears it.
    host.time = 5000;
    kesh_main_draw();
    EXPECT_EQ(pstate.extpal_glitch_ms, 1150);
    boot_init();
    EXPECT_EQ(pstate.extpal_glitch_ms, 0);
}

TEST_F(DrawTest, TheGlitchShiftsRowsTwoModFourAndKeepsOddRows)
{
    for (int width : {128, 144}) {
        SCOPED_TRACE(width);
        // Width 144 tests the framed page, where row ends can take pixel 128 instead of wrapping
        // to the next row.
        use_page(width, 136);
        for (int y = 0; y < 136; y++)
            for (int x = 0; x < width; x++)
                page->rows[y][x] = (uint8_t)(1 + (x * 7 + y * 3) % 200);
        KeshBitmap *old = kesh_create_bitmap(width, 136, 8);
        std::memcpy(old->pixels, page->pixels, (size_t)width * 136);
        // The glitch depends only on host.time, which the repeat at the end relies on.
        host.time = 123456;
        draw_extpal_glitch(page);
        for (int y = 0; y < 128; y++) {
            const uint8_t *o = old->rows[y], *p = page->rows[y];
            // Only rows 0 to 127 are checked. Odd rows must stay as they were.
            if (y % 2) {
                ASSERT_EQ(std::memcmp(o, p, width), 0) << y;
            } else if (y % 4 == 2) {
                // Rows 2 mod 4 shift one pixel left.
                ASSERT_EQ(std::memcmp(o + 1, p, 127), 0) << y;
                // Pixel 127 takes pixel 128 of the same row when the page is wider, and otherwise
                // the first pixel of the next row.
                ASSERT_EQ(p[127], width > 128 ? o[128] : old->rows[y + 1][0]) << y;
            } else {
                for (int x = 0; x < 127; x++) {
                    // In rows 0 mod 4, pixels with (x & 6) == 0 may be replaced by the shifted
                    // colour plus 128 (mod 256), or by 1 when that value's low nibble is 0; the
                    // other pixels are the plain shift.
                    int v = (o[x + 1] + 128) & 255;
                    if ((x & 6) != 0)
                        ASSERT_EQ(p[x], o[x + 1]) << x << ", " << y;
                    else
                        ASSERT_TRUE(p[x] == o[x + 1] || p[x] == ((v & 15) ? v : 1))
                            << x << ", " << y;
                }
                // Row 0 wraps its own first pixel to the end; the other rows end like the 2 mod 4
                // rows.
                ASSERT_EQ(p[127], y == 0 ? o[0] : width > 128 ? o[128] : old->rows[y + 1][0]);
            }
        }
        // The same clock gives the same picture.
        KeshBitmap *again = kesh_create_bitmap(width, 136, 8);
        // The copy starts from the untouched picture, so a match shows that the same clock gives
        // the same result.
        std::memcpy(again->pixels, old->pixels, (size_t)width * 136);
        draw_extpal_glitch(again);
        EXPECT_EQ(std::memcmp(again->pixels, page->pixels, (size_t)width * 136), 0);
        kesh_destroy_bitmap(again);
        kesh_destroy_bitmap(old);
    }
}

TEST_F(DrawTest, BootFpsCountsFromTheSixthDraw)
{
    command_runs();
    // Draws at 1020 to 1120 all report 0 fps.
    for (int i = 1; i <= 6; i++) {
        host.time = 1000 + 20 * i;
        kesh_main_draw();
        EXPECT_EQ(get_boot_fps(), 0);
    }
    // The sixth draw, at 1000 + 20 * 6 = 1120, becomes the start time.
    EXPECT_EQ(kesh_main_draw_t0, 1120);
    for (int i = 7; i <= 16; i++) {
        host.time = 1000 + 20 * i;
        kesh_main_draw();
    }
    // Ten more draws from 1120 to 1320 take 200 ms, and 10 draws over 200 ms is 50 a second.
    EXPECT_EQ(get_boot_fps(), 50);
    host.time = 1120;  // draws under 1 ms
    EXPECT_EQ(get_boot_fps(), 1000);
}

}  // namespace
