// Key configuration and the controls page: scripts of held keys per
// logical frame through the frame update against button_keys, key_index
// and ready; the configuration screen and the controls page drawn with a
// font whose glyphs spell their character codes and an interface pod of
// plain pictures, and its labels on the built pictures; the new keys
// written to config.txt at exit.
#include "cart/state.h"
#include "console/buttons.h"
#include "console/print.h"
#include "framework/disk.h"
#include "framework/text.h"
#include "framework/platform/mouse0.h"
#include "framework/platform/joystick.h"
#include "framework/pod.h"
#include "player/data_pod.h"
#include "player/keyconfig.h"
#include "player/pause_menu.h"
#include "runtime/state.h"
#include "tests/platform/fake_joy.h"
#include "tests/player/frame_fixture.h"
#include "tests/player/startup_run.h"
#include "tests/support/picture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int ESC = 41;

class KeyConfig : public FrameTest {
protected:
    std::set<int> held;

    void SetUp() override
    {
        FrameTest::SetUp();
        cart_runs();
        pstate.load_pause_frames = 100000;  // no slice runs
        host.time = 1000;
    }
    void TearDown() override
    {
        std::memset(keshkey, 0, sizeof keshkey);
        std::memset(block_keshkey, 0, sizeof block_keshkey);
        FrameTest::TearDown();
    }

    // Opens the configuration as the pause menu's action 12 does.
    void open()
    {
        keyconfig_init();
        pstate.pause_state = PAUSE_MENU_KEYS;
    }
    // One update running one logical frame with exactly these keys down
    // (newly down when they were up in the frame before).
    void frame(const std::vector<int> &keys)
    {
        std::set<int> now(keys.begin(), keys.end());
        std::memset(keshkey, 0, sizeof keshkey);
        for (int k : now)
            keshkey[k] = held.count(k) ? 1 : 3;
        // A released key is no longer blocked, as the pump has it.
        for (int k = 0; k < 512; k++)
            if (!now.count(k))
                block_keshkey[k] = 0;
        held = now;
        host.time += 34;
        kesh_main_update();
    }
    // Presses and releases each key in turn.
    void type(const std::vector<int> &keys)
    {
        for (int k : keys) {
            frame({k});
            frame({});
        }
    }
    static std::vector<int> entries(int from, int to)
    {
        return std::vector<int>(pstate.button_keys + from, pstate.button_keys + to);
    }
};

const std::vector<int> THIRTEEN = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_F(KeyConfig, ScriptsOfKeys)
{
    struct Case {
        const char *name;
        std::vector<std::vector<int>> frames;
        std::vector<int> first_entries;  // 0-13 afterwards
        int key_index, ready;
    } cases[] = {
        {"one key an entry, waiting for each release",
         {{}, {4}, {4}, {}, {5}, {}},
         {4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 1},
        {"a key held when the screen opens is not taken",
         {{20}, {20}, {20}, {}, {21}},
         {21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0},
        {"keys held together fill entries, lower scancode first",
         {{}, {7, 4}},
         {4, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 0},
        {"delete and backspace give the built-in key",
         {{}, {76}, {}, {42}, {}, {30}},
         {0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(pstate.button_keys, 0, sizeof pstate.button_keys);
        held.clear();
        open();
        for (const auto &f : c.frames)
            frame(f);
        EXPECT_EQ(entries(0, 14), c.first_entries);
        EXPECT_EQ(key_index, c.key_index);
        EXPECT_EQ(ready, c.ready);
    }
}

TEST_F(KeyConfig, ThirteenKeysFinishTheConfiguration)
{
    open();
    frame({});
    type(std::vector<int>(THIRTEEN.begin(), THIRTEEN.end() - 1));
    keshkey_buffer_pos = 3;  // typed keys are dropped once the last entry is taken
    type({THIRTEEN.back()});
    EXPECT_EQ(keshkey_buffer_pos, 0);
    EXPECT_EQ(entries(0, 13), THIRTEEN);
    EXPECT_EQ(key_index, 13);
    EXPECT_EQ(ready, 0);  // a finished configuration takes no more keys
    frame({17});
    EXPECT_EQ(pstate.button_keys[13], 0);
    // Escape ends it and keeps the keys.
    frame({ESC});
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
    EXPECT_EQ(entries(0, 13), THIRTEEN);
}

// Escape cancels at any entry, the pause key's included: entries 0-15 come
// back as they were.
TEST_F(KeyConfig, EscapeCancels)
{
    for (int at : {0, 5, 12}) {
        SCOPED_TRACE(at);
        std::vector<int> before;
        for (int i = 0; i < 25; i++)
            pstate.button_keys[i] = 100 + i;
        before = entries(0, 25);
        held.clear();
        open();
        frame({});
        type(std::vector<int>(THIRTEEN.begin(), THIRTEEN.begin() + at));
        EXPECT_EQ(key_index, at);
        frame({ESC});
        EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
        EXPECT_EQ(key_index, at);
        EXPECT_EQ(entries(0, 25), before);
        frame({});
    }
}

// Escape held down (its press already seen) is skipped by the scan, so
// another key held with it is the entry's.
TEST_F(KeyConfig, EscapeIsNeverAnEntry)
{
    open();
    ready = 1;
    keshkey[ESC] = 1;
    keshkey[30] = 1;
    keyconfig_update();
    EXPECT_EQ(pstate.button_keys[0], 30);
    EXPECT_EQ(pstate.button_keys[1], 0);
    EXPECT_EQ(key_index, 1);
}

// A typed Escape (no path of the player delivers one) cancels an
// unfinished configuration; a finished one only leaves the screen.
TEST_F(KeyConfig, TypedEscape)
{
    KeshBitmap *saved = pstate.displays[0];
    pstate.displays[0] = kesh_create_bitmap(128, 128, 8);
    pstate.button_keys[3] = 44;
    keyconfig_init();
    pstate.button_keys[3] = 0;
    key_index = 4;
    prun.sub_mode = SUB_MODE_KEYCONFIG;
    keyconfig_keypress('a');
    EXPECT_EQ(prun.sub_mode, SUB_MODE_KEYCONFIG);
    keyconfig_keypress(27);
    EXPECT_EQ(pstate.button_keys[3], 44);
    EXPECT_EQ(prun.sub_mode, SUB_MODE_NONE);
    EXPECT_EQ(pstate.displays[0]->rows[0][0], 7);  // the screen drawn once more
    key_index = 13;
    prun.sub_mode = SUB_MODE_KEYCONFIG;
    pstate.button_keys[3] = 0;
    keyconfig_keypress(27);
    EXPECT_EQ(pstate.button_keys[3], 0);
    EXPECT_EQ(prun.sub_mode, SUB_MODE_NONE);
    EXPECT_EQ(pstate.cursor_y, 120);
    kesh_destroy_bitmap(pstate.displays[0]);
    pstate.displays[0] = saved;
}

// Keys held together fill entries up to the 25th and no further.
TEST_F(KeyConfig, NoEntryPastTheLast)
{
    open();
    key_index = 23;
    ready = 1;
    for (int k : {30, 31, 32, 33})
        keshkey[k] = 1;
    keyconfig_update();
    EXPECT_EQ(pstate.button_keys[23], 30);
    EXPECT_EQ(pstate.button_keys[24], 31);
    EXPECT_EQ(key_index, 25);
}

// Two keys at the last entry: the second goes into player 2's first
// entry, and the finished picture stays.
TEST_F(KeyConfig, KeysTogetherPastThePauseKey)
{
    open();
    frame({});
    type(std::vector<int>(THIRTEEN.begin(), THIRTEEN.begin() + 12));
    frame({30, 31});
    EXPECT_EQ(pstate.button_keys[12], 30);
    EXPECT_EQ(pstate.button_keys[13], 31);
    EXPECT_EQ(key_index, 14);
    frame({});
    frame({ESC});
    EXPECT_EQ(pstate.button_keys[13], 31);
}

// ---- Drawing ----

// A font whose glyph c is 3x5 pixels spelling c: pixel 0 always set, then
// the eight bits of c in pixels 1-8 (row by row).
KeshPod *code_font()
{
    KeshPod *font = kesh_create_pod(256);
    for (int c = 0; c < 256; c++) {
        KeshBitmap *g = kesh_create_bitmap(3, 5, 8);
        kesh_clear_bitmap(g);
        g->rows[0][0] = 1;
        for (int b = 0; b < 8; b++)
            if (c >> b & 1)
                g->rows[(b + 1) / 3][(b + 1) % 3] = 1;
        cpod_add_item(font, KESH_ITEM_BITMAP, g);
    }
    return font;
}

// The text drawn at (x, y) in the colour, n characters of 4 pixels; '#'
// where no glyph was drawn.
std::string read_text(const KeshBitmap *page, int x, int y, int n, int colour)
{
    std::string s;
    for (int i = 0; i < n; i++) {
        int gx = x + 4 * i;
        if (page->rows[y][gx] != colour) {
            s += '#';
            continue;
        }
        int c = 0;
        for (int b = 0; b < 8; b++)
            if (page->rows[y + (b + 1) / 3][gx + (b + 1) % 3] == colour)
                c |= 1 << b;
        s += (char)c;
    }
    return s;
}

// Plain pictures: item 168 + k is (8 + k) x 4 in colour PICTURE_COLOUR[k];
// 246 the controls picture, 96 x 80 in colour 2; 247 and 248 the button up
// (colour 3) and pressed (colour 4), 7 x 7; 89 the mouse cursor, 3 x 3 in 10.
const int PICTURE_COLOUR[8] = {2, 3, 4, 8, 9, 10, 15, 0};

KeshBitmap *plain(int w, int h, int colour)
{
    KeshBitmap *b = kesh_create_bitmap(w, h, 8);
    for (int y = 0; y < h; y++)
        std::memset(b->rows[y], colour, (size_t)w);
    return b;
}

KeshPod *interface_pod()
{
    KeshPod *pod = kesh_create_pod(256);
    for (int i = 0; i < 256; i++) {
        KeshBitmap *b = nullptr;
        if (i >= 168 && i <= 175)
            b = plain(8 + i - 168, 4, PICTURE_COLOUR[i - 168] ? PICTURE_COLOUR[i - 168] : 11);
        else if (i == 246)
            b = plain(96, 80, 2);
        else if (i == 247)
            b = plain(7, 7, 3);
        else if (i == 248)
            b = plain(7, 7, 4);
        else if (i == 89)
            b = plain(3, 3, 10);
        else
            b = plain(1, 1, 0);
        cpod_add_item(pod, KESH_ITEM_BITMAP, b);
    }
    return pod;
}

class KeyConfigPage : public KeyConfig {
protected:
    KeshPod *font = nullptr, *gui = nullptr;
    void SetUp() override
    {
        KeyConfig::SetUp();
        font = code_font();
        gui = interface_pod();
        font_pod = font;
        pcart.gui_pod = gui;
    }
    void TearDown() override
    {
        font_pod = nullptr;
        pcart.gui_pod = nullptr;
        kesh_destroy_pod(font);
        kesh_destroy_pod(gui);
        KeyConfig::TearDown();
    }
    // The width of the picture drawn at (x, y) in its colour, along row y.
    int picture_width(int x, int y, int colour)
    {
        int w = 0;
        while (x + w < page->width && page->rows[y][x + w] == colour)
            w++;
        return w;
    }
};

// A page worked by hand: rectangles, and texts in the code font (each
// glyph's marker and the bits of its code).
struct Golden {
    std::vector<std::string> rows;
    Golden(int background) : rows(128, std::string(128, Grid(background))) {}
    static char Grid(int c) { return "0123456789abcdef"[c & 15]; }
    void set(int x, int y, int c)
    {
        if (x >= 0 && x < 128 && y >= 0 && y < 128)
            rows[(size_t)y][(size_t)x] = Grid(c);
    }
    void rect(int x0, int y0, int x1, int y1, int c)
    {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                set(x, y, c);
    }
    void text(const std::string &s, int x, int y, int c)
    {
        for (size_t i = 0; i < s.size(); i++) {
            int gx = x + 4 * (int)i, code = (unsigned char)s[i];
            set(gx, y, c);
            for (int b = 0; b < 8; b++)
                if (code >> b & 1)
                    set(gx + (b + 1) % 3, y + (b + 1) / 3, c);
        }
    }
    std::string str() const
    {
        std::string out;
        for (const std::string &r : rows)
            out += r + "\n";
        return out;
    }
};

// The whole configuration screen with the built-in keys, at key_index 0,
// 7, 12 and finished.
TEST_F(KeyConfigPage, ConfigurationScreenPictures)
{
    std::memset(pstate.button_keys, 0, sizeof pstate.button_keys);
    const char *const names[13] = {"left", "right", "up", "down", "z / c / n", "x / v / m", "s",
                                   "f", "e", "d", "tab", "q", "p / enter"};
    for (int at : {0, 7, 12, 13}) {
        SCOPED_TRACE(at);
        key_index = at;
        kesh_clear_bitmap(page);
        keyconfig_draw(page);
        Golden g(1);
        g.rect(4, 41, 123, 124, 6);
        g.rect(0, 0, 127, 6, 7);
        g.text("player key config", 6, 1, 12);
        int k = at == 12 ? 7 : at == 13 ? 0 : 1 + at % 6;
        g.rect(6, 8, 6 + 8 + k - 1, 11, PICTURE_COLOUR[k] ? PICTURE_COLOUR[k] : 11);
        if (at < 13) {
            g.text("press key for:", 60, 12, 6);
            g.text(button_name[at], 60, 19, 7);
            g.text("del for default", 60, 26, 13);
            g.text("esc to cancel", 60, 33, 13);
        } else {
            g.text("saved config.", 60, 12, 11);
            g.text("press escape", 60, 22, 12);
            g.text("to continue", 60, 29, 12);
        }
        for (int i = 0; i < 13; i++) {
            int y = 44 + 6 * i;
            if (i == at)
                g.rect(7, y - 1, 120, y + 5, 14);
            g.text(std::string(button_name[i]) + " : " + names[i], 10, y, i == at ? 1 : 5);
        }
        EXPECT_TRUE(picture_is(page, 1, 0, 0, g.str().c_str()));
    }
}

// The whole controls page with the built-in keys, nothing held and player
// 0's right held; the backdrop's tinted rim (what lies under it decides
// its colours) is taken as drawn.
TEST_F(KeyConfigPage, ControlsPagePictures)
{
    FakeJoy joy;
    std::memset(pstate.button_keys, 0, sizeof pstate.button_keys);
    for (bool right : {false, true}) {
        SCOPED_TRACE(right);
        std::memset(keshkey, 0, sizeof keshkey);
        keshkey[79] = right;
        kesh_clear_bitmap(page);
        draw_paused_controls_menu(page);
        Golden g(0);
        for (int y = 23; y <= 104; y++)
            for (int x = 15; x <= 112; x++)
                g.set(x, y, page->rows[y][x]);
        g.rect(16, 24, 111, 103, 2);
        g.text("cursors", 76, 34, 13);
        g.text("z x/c v", 76, 44, 13);
        g.text("s f e d", 76, 61, 13);
        g.text("tab q w", 76, 72, 13);
        const int labels[6] = {139, 145, 148, 131, 142, 151};
        for (int p = 0; p < 2; p++)
            for (int b = 0; b < 6; b++) {
                int x = b < 4 ? 34 + 8 * b : b == 4 ? 34 : 42;
                int y = (p ? 65 : 38) + (b < 4 ? 0 : 11);
                bool lit = right && p == 0 && b == 1;
                g.rect(x, y, x + 6, y + 6, lit ? 4 : 3);
                g.text(std::string(1, (char)labels[b]), x, y + (lit ? 1 : 0), 7);
            }
        g.text("0 joysticks detected", 21, 104, 13);
        int mx = 0, my = 0;
        kesh_get_mouse(&mx, &my, nullptr);
        g.rect(mx - 1, my - 1, mx + 1, my + 1, 10);
        EXPECT_TRUE(picture_is(page, 0, 0, 0, g.str().c_str()));
    }
    std::memset(keshkey, 0, sizeof keshkey);
}

// The screen as lines 1-4 of its drawing give it, at key_index 0, 7, 12
// and finished: fills, picture, prompt and the 13 entry lines.
TEST_F(KeyConfigPage, ConfigurationScreen)
{
    for (int i = 0; i < 25; i++)
        pstate.button_keys[i] = 0;
    pstate.button_keys[1] = 14;   // "K"
    pstate.button_keys[3] = 80;   // "Left"
    pstate.button_keys[6] = 300;  // a name from the entry clamped to 255
    struct Case {
        int key_index;
        int picture;  // item
    } cases[] = {{0, 169}, {7, 170}, {12, 175}, {13, 168}, {14, 168}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key_index);
        key_index = c.key_index;
        kesh_clear_bitmap(page);
        keyconfig_draw(page);
        EXPECT_EQ(page->rows[127][0], 1);
        EXPECT_EQ(page->rows[127][127], 1);
        EXPECT_EQ(page->rows[124][4], 6);
        EXPECT_EQ(page->rows[124][123], 6);
        EXPECT_EQ(page->rows[125][4], 1);
        EXPECT_EQ(page->rows[6][127], 7);
        EXPECT_EQ(read_text(page, 6, 1, 17, 12), "player key config");
        int k = c.picture - 168;
        int colour = PICTURE_COLOUR[k] ? PICTURE_COLOUR[k] : 11;
        EXPECT_EQ(picture_width(6, 8, colour), 8 + k);
        EXPECT_EQ(page->rows[11][6], colour);
        EXPECT_EQ(page->rows[12][6], 1);
        if (c.key_index < 13) {
            EXPECT_EQ(read_text(page, 60, 12, 14, 6), "press key for:");
            EXPECT_EQ(read_text(page, 60, 19, 11, 7), button_name[c.key_index]);
            EXPECT_EQ(read_text(page, 60, 26, 15, 13), "del for default");
            EXPECT_EQ(read_text(page, 60, 33, 13, 13), "esc to cancel");
        } else {
            EXPECT_EQ(read_text(page, 60, 12, 13, 11), "saved config.");
            EXPECT_EQ(read_text(page, 60, 22, 12, 12), "press escape");
            EXPECT_EQ(read_text(page, 60, 29, 11, 12), "to continue");
        }
        std::vector<std::string> names = {"left", "k", "up", "left", "z / c / n", "x / v / m",
                                          "?", "f", "e", "d", "tab", "q", "p / enter"};
        std::string host_255 = kesh_get_key_name(255);
        for (char &ch : host_255)
            ch = (char)std::tolower((unsigned char)ch);
        names[6] = host_255;
        for (int i = 0; i < 13; i++) {
            int y = 44 + 6 * i;
            bool current = i == c.key_index;
            std::string want = std::string(button_name[i]) + " : " + names[(size_t)i];
            EXPECT_EQ(read_text(page, 10, y, (int)want.size(), current ? 1 : 5), want) << i;
            EXPECT_EQ(page->rows[y][7], current ? 14 : 6) << i;
            EXPECT_EQ(page->rows[y + 4][120], current ? 14 : 6) << i;
            if (current) {
                EXPECT_EQ(page->rows[y - 1][7], 14);
                EXPECT_EQ(page->rows[y + 5][120], 14);
                EXPECT_EQ(page->rows[y - 2][7], 6);
                EXPECT_EQ(page->rows[y + 6][120], 6);
                EXPECT_EQ(page->rows[y][6], 6);
                EXPECT_EQ(page->rows[y][121], 6);
            }
        }
    }
}

// The four rows of the controls page for sets of entries.
TEST_F(KeyConfigPage, ControlsRows)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> keys;  // entry, scancode
        std::vector<std::string> rows;
    } cases[] = {
        {"defaults", {}, {"cursors", "z x/c v", "s f e d", "tab q w"}},
        {"the arrow keys read as cursors", {{0, 80}, {1, 79}, {2, 82}, {3, 81}},
         {"cursors", "z x/c v", "s f e d", "tab q w"}},
        {"arrows in another order", {{0, 79}, {1, 80}, {2, 82}, {3, 81}},
         {"\x10 \x10 \x10 \x10", "z x/c v", "s f e d", "tab q w"}},
        {"k for O", {{4, 14}}, {"cursors", "k      ", "s f e d", "tab q w"}},
        {"player 1's keys", {{6, 4}, {8, 44}, {11, 29}},
         {"cursors", "z x/c v", "a   \x10  ", "  z    "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(pstate.button_keys, 0, sizeof pstate.button_keys);
        for (auto [entry, key] : c.keys)
            pstate.button_keys[entry] = key;
        kesh_clear_bitmap(page);
        draw_paused_controls_menu(page);
        const int ys[4] = {34, 44, 61, 72};
        for (int r = 0; r < 4; r++) {
            const std::string &want = c.rows[(size_t)r];
            int x = 90 - 2 * (int)want.size();
            EXPECT_EQ(read_text(page, x, ys[r], (int)want.size(), 13), want) << r;
        }
    }
}

// Buttons of players 0 and 1 light while held: by their keys, and player
// 0's O by a controller.
TEST_F(KeyConfigPage, ControlsButtons)
{
    FakeJoy joy;
    joy.connect_two();
    metacon[0].button_validated = metacon[1].button_validated = 0x7FFF;
    // The picture is 96 x 80: hw 48, hh 40.
    struct Button {
        int player, button, x, y, label;
    };
    std::vector<Button> buttons;
    const int labels[6] = {139, 145, 148, 131, 142, 151};
    for (int p = 0; p < 2; p++) {
        int y = p ? 65 : 38;
        for (int b = 0; b < 4; b++)
            buttons.push_back({p, b, 34 + 8 * b, y, labels[b]});
        buttons.push_back({p, 4, 34, y + 11, 142});
        buttons.push_back({p, 5, 42, y + 11, 151});
    }
    struct Case {
        const char *name;
        std::vector<int> keys;  // held scancodes
        bool pad_o;             // the first controller's A button
        std::set<std::pair<int, int>> lit;
    } cases[] = {
        {"nothing held", {}, false, {}},
        {"player 0 right and X by keys", {79, 27}, false, {{0, 1}, {0, 5}}},
        {"player 1 up and O by keys", {8, 43}, false, {{1, 2}, {1, 4}}},
        {"player 0's O by the controller", {}, true, {{0, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(keshkey, 0, sizeof keshkey);
        for (int k : c.keys)
            keshkey[k] = 1;
        joy.devices[0].buttons[0] = c.pad_o;
        kesh_clear_bitmap(page);
        draw_paused_controls_menu(page);
        for (const Button &b : buttons) {
            bool lit = c.lit.count({b.player, b.button}) > 0;
            // The picture's last row shows under the label; the label lies
            // one row lower while held.
            EXPECT_EQ(page->rows[b.y + 6][b.x + 6], lit ? 4 : 3) << b.player << " " << b.button;
            int label_y = b.y + (lit ? 1 : 0);
            EXPECT_EQ(read_text(page, b.x, label_y, 1, 7), std::string(1, (char)b.label))
                << b.player << " " << b.button;
        }
    }
    EXPECT_EQ(read_text(page, 21, 104, 20, 13), "2 joysticks detected");
    // The picture over the outline, and the backdrop one pixel around it.
    EXPECT_EQ(page->rows[24][16], 2);
    EXPECT_EQ(page->rows[103][111], 2);
    EXPECT_NE(page->rows[23][15], 2);
    EXPECT_NE(page->rows[104][112], 2);
    kesh_joystick_inited = 0;
    std::memset(metacon, 0, sizeof metacon);
}

// The relative luminance of a palette colour (sRGB).
double luminance(const KeshPalette *palette, int colour)
{
    double sum = 0;
    const double weight[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; i++) {
        double c = palette->rgb[colour][i] / 255.0;
        sum += weight[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}

// With the built data.pod, every white label of the controls page stands
// out from its button, up and held: each pixel touching the glyph that is
// not part of it contrasts with the label at least 3:1, so no arrow runs
// into its button's face or rim.
TEST_F(KeyConfigPage, TheBuiltButtonLabelsStandOut)
{
    VoletaDataPod d;
    const char *reason = nullptr;
    ASSERT_EQ(voleta_read_data_pod(DATA_POD, nullptr, 0, &d, &reason), 0) << reason;
    font_pod = d.font;
    pcart.gui_pod = d.gui;
    const KeshPalette *palette = (KeshPalette *)cpod_get_item(d.gui, 1, KESH_ITEM_PALETTE);
    ASSERT_NE(palette, nullptr);
    std::memset(pstate.button_keys, 0, sizeof pstate.button_keys);
    // Both players' six buttons by their built-in keys.
    const int every_key[] = {80, 79, 82, 81, 29, 27, 22, 9, 8, 7, 43, 20};
    const int labels[6] = {139, 145, 148, 131, 142, 151};
    KeshBitmap *controls = (KeshBitmap *)cpod_get_item(d.gui, 246, KESH_ITEM_BITMAP);
    ASSERT_NE(controls, nullptr);
    int hw = controls->width / 2, hh = controls->height / 2;
    KeshBitmap *glyph = kesh_create_bitmap(128, 128, 8);
    for (bool held : {false, true}) {
        SCOPED_TRACE(held);
        std::memset(keshkey, 0, sizeof keshkey);
        for (int k : every_key)
            keshkey[k] = held;
        kesh_clear_bitmap(page);
        draw_paused_controls_menu(page);
        for (int p = 0; p < 2; p++)
            for (int b = 0; b < 6; b++) {
                SCOPED_TRACE(std::to_string(p) + " " + std::to_string(b));
                int x = 82 - hw + (b < 4 ? 8 * b : 8 * (b - 4));
                int y = (p ? 105 : 78) - hh + (b < 4 ? 0 : 11) + (held ? 1 : 0);
                // The label alone, drawn as the page draws it.
                kesh_clear_bitmap(glyph);
                char s[2] = {(char)labels[b], 0};
                kesh_draw_text_ex(glyph, s, font_pod, x, y, KESH_TEXT_COLOUR, 7);
                int lit = 0;
                for (int gy = y; gy < y + 8; gy++)
                    for (int gx = x; gx < x + 9; gx++) {
                        if (glyph->rows[gy][gx] != 7)
                            continue;
                        lit++;
                        ASSERT_EQ(page->rows[gy][gx], 7) << gx << " " << gy;
                        for (int ny = gy - 1; ny <= gy + 1; ny++)
                            for (int nx = gx - 1; nx <= gx + 1; nx++) {
                                if (glyph->rows[ny][nx] == 7)
                                    continue;
                                int c = page->rows[ny][nx];
                                double ratio = (luminance(palette, 7) + 0.05) /
                                               (luminance(palette, c) + 0.05);
                                EXPECT_GE(ratio, 3.0) << "colour " << c << " at " << nx << " " << ny;
                            }
                    }
                EXPECT_GT(lit, 8);
            }
    }
    std::memset(keshkey, 0, sizeof keshkey);
    kesh_destroy_bitmap(glyph);
    font_pod = font;
    pcart.gui_pod = gui;
    voleta_free_data_pod(&d);
}

// One button drawn alone: its picture and label ("lrudoxp" + 31), lit
// while held; buttons above 6 draw nothing.
TEST_F(KeyConfigPage, ControlsButtonAlone)
{
    struct Case {
        int button;
        std::vector<int> keys;
        int picture;   // colour, -1 nothing
        int label;
    } cases[] = {
        {0, {}, 3, 'l' + 31}, {3, {81}, 4, 'd' + 31}, {4, {}, 3, 'o' + 31},
        {5, {27}, 4, 'x' + 31}, {6, {19}, 4, 'p' + 31}, {7, {}, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        std::memset(keshkey, 0, sizeof keshkey);
        for (int k : c.keys)
            keshkey[k] = 1;
        kesh_clear_bitmap(page);
        draw_controls_button(page, c.button, 0, 20, 30);
        if (c.picture < 0) {
            for (int y = 0; y < 128; y++)
                for (int x = 0; x < 128; x++)
                    ASSERT_EQ(page->rows[y][x], 0);
            continue;
        }
        EXPECT_EQ(page->rows[36][26], c.picture);
        EXPECT_EQ(read_text(page, 20, c.picture == 4 ? 31 : 30, 1, 7), std::string(1, (char)c.label));
    }
    std::memset(keshkey, 0, sizeof keshkey);
}

// The pause menu's options lead to the controls page, which the frame's
// draw shows with the held button lit.
TEST_F(KeyConfigPage, ControlsPageFromThePauseMenu)
{
    pstate.pause_state = PAUSE_MENU_OPTIONS;
    build_paused_menu();
    int controls = -1;
    for (int i = 0; i < prun.pause_item_count; i++)
        if (std::string(paused_menu_item[i].label) == "controls")
            controls = i;
    ASSERT_GE(controls, 0);
    prun.pause_selection = controls;
    std::memset(pstate.button_state, 0, sizeof pstate.button_state);
    std::memset(pstate.button_previous, 0, sizeof pstate.button_previous);
    pstate.button_state[0][BUTTON_O] = 1;
    process_paused_keypresses();
    ASSERT_EQ(pstate.pause_state, PAUSE_MENU_CONTROLS);
    keshkey[79] = 1;  // player 0 right
    kesh_main_draw();
    EXPECT_EQ(page->rows[38 + 6][42 + 6], 4);  // lit
    EXPECT_EQ(page->rows[38 + 6][34 + 6], 3);  // left is not
    keshkey[79] = 0;
}

// The configuration entered from the pause menu, and its keys saved in
// config.txt by the exit sequence.
TEST(KeyConfigRun, NewKeysReachConfigAtExit)
{
    TempFolder home;
    {
        StartupRun run({"-windowed", "1"}, home.path());
        FakeHost host;
        pstate.machine_mode = pstate.cart_running = 1;
        pstate.load_pause_frames = 100000;
        pstate.pause_state = PAUSE_MENU_MAIN;
        prun.pause_item_count = 0;
        add_paused_menu_item("keys", 12);
        prun.pause_selection = 0;
        std::memset(pstate.button_state, 0, sizeof pstate.button_state);
        std::memset(pstate.button_previous, 0, sizeof pstate.button_previous);
        pstate.button_state[0][BUTTON_O] = 1;
        process_paused_keypresses();
        ASSERT_EQ(pstate.pause_state, PAUSE_MENU_KEYS);
        EXPECT_EQ(key_index, 0);
        host.time = 1000;
        auto frame = [&](int key) {
            std::memset(keshkey, 0, sizeof keshkey);
            std::memset(block_keshkey, 0, sizeof block_keshkey);
            if (key)
                keshkey[key] = 3;
            host.time += 34;
            kesh_main_update();
        };
        frame(0);
        for (int k : THIRTEEN) {
            frame(k);
            frame(0);
        }
        EXPECT_EQ(key_index, 13);
        frame(ESC);
        EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
        std::memset(keshkey, 0, sizeof keshkey);
        std::memset(block_keshkey, 0, sizeof block_keshkey);
    }
    std::string line = config_values(read_file(home / "config.txt"))["button_keys"];
    EXPECT_EQ(line.substr(0, 36), "4 5 6 7 8 9 10 11 12 13 14 15 16 0 0");
}

}  // namespace
