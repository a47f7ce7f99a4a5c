// The cart browser's operations called directly: moves, items, the search
// entry, keys, menus and scroll easing; requests on a loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cart/png.h"
#include "cart/state.h"
#include "console/buttons.h"
#include "console/console_print.h"
#include "console/print.h"
#include "framework/kesh.h"
#include "framework/palette_source.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "framework/pod.h"
#include "player/download.h"
#include "player/state.h"
#include "player/vantry.h"
#include "player/vantry_data.h"
#include "record/cart.h"
#include "runtime/state.h"
#include "tests/platform/fake_joy.h"
#include "tests/player/download_workers.h"
#include "tests/player/frame_fixture.h"
#include "tests/support/list_page.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Drives the cart browser's functions straight from each test, without a frame loop, and checks
// the shared globals they change. SetUp resets the browser lists, both menus, the home and root
// paths, the palette and the key array, so each test starts clean. The helpers set a button or key
// for a single call and clear it afterwards, so no press carries into the next call. Most tests
// are tables that cover moves, search editing, menus, Esc handling and scroll easing. The wire
// tests start real download workers, so they poll the download state, and TearDown cancels and
// joins any worker before freeing the lists.
constexpr int UP = 2, DOWN = 3, LEFT = 0, RIGHT = 1, O = 4, X = 5, PAUSE = 6;
constexpr int KEY_RIGHT_ARROW = 79, KEY_LEFT_ARROW = 80, KEY_UP_ARROW = 82;

// Fixture over FrameTest with two temporary folders: home is the config home (favourites file,
// board cache, download targets), and root is the folder that the browser's local list reads.
class Screens : public FrameTest {
protected:
    TempFolder home, root;

    // Lists are freed before the cart menu and exit menu are zeroed, so no item or menu state left
    // by an earlier test survives into this one.
    void SetUp() override
    {
        FrameTest::SetUp();
        vantry_free_lists();
        cart_menu = VantryCartMenu{};
        exit_menu_open = exit_menu_selection = 0;
        // Both paths are stored with a trailing slash; CartItems relies on this when it cuts the
        // root path's length off a full cache path to get a relative item path.
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", home.path().c_str());
        std::snprintf(pcart.root_path, sizeof pcart.root_path, "%s/", root.path().c_str());
        pcart.current_dir[0] = 0;
        int line = 0;
        // The palette must parse (a zero return) or the test stops here; line is only an out value
        // for the call.
        ASSERT_EQ(kesh_read_palette_source(VOLETA_PALETTE_SOURCE, kesh_palette, &line), 0);
        cconfig.timeout = 30;
        // play_src 2 is what later shows up as play_src=2 in the cart fetch URL that CartItems
        // checks.
        app.play_src = 2;
        kesh_quit = 0;
        // The key array is cleared so that no key left set by an earlier test reads as held.
        std::memset(keshkey, 0, sizeof keshkey);
    }

    void TearDown() override
    {
        // The download is cancelled first and its worker waited for before the lists are freed; a
        // false return from the wait fails the test rather than passing silently.
        cancel_download(nullptr);
        EXPECT_TRUE(wait_for_download_workers());
        std::memset(keshkey, 0, sizeof keshkey);
        vantry_free_lists();
        cconfig.home_path[0] = 0;
        kesh_quit = 0;
        FrameTest::TearDown();
    }

    // One frame of player 0's buttons: those given newly pressed.
    static void controls(std::vector<int> buttons)
    {
        // Cleared before and after, so only the listed buttons count as new presses for this one
        // vantry_controls call.
        std::memset(pstate.button_btnp, 0, sizeof pstate.button_btnp);
        for (int b : buttons)
            pstate.button_btnp[0][b] = 1;
        vantry_controls();
        std::memset(pstate.button_btnp, 0, sizeof pstate.button_btnp);
    }

    // A key without a character, pressed now.
    static void key(int scancode)
    {
        // The key is set only for this call; -1 as the character tells vantry_keypress there is no
        // typed character, so it reads the key array instead.
        keshkey[scancode] = 3;
        vantry_keypress(-1);
        keshkey[scancode] = 0;
    }

    static void type(const std::string &text)
    {
        // The cast keeps bytes above 127 non-negative, so no typed byte can collide with the -1
        // that means no character.
        for (char c : text)
            vantry_keypress((unsigned char)c);
    }

    // n cart items on the list after what it holds.
    static void carts(int list, int n, const char *lid_prefix = "c")
    {
        // Appends after what the list holds, with lids c0, c1, ...; Moving relies on the first one
        // being c0 so that it matches the favourite.
        for (int i = 0; i < n; i++) {
            VantryItem *it = add_vantry_item(list, 0);
            it->kind = VANTRY_CART;
            std::snprintf(it->lid, sizeof it->lid, "%s%d", lid_prefix, i);
            std::snprintf(it->author, sizeof it->author, "maker");
        }
    }

    // The list that list_index selects, which is the one the browser acts on.
    static VantryList &list() { return vantry_list[list_index]; }

    // The current list's search entry, and whether its search of that text
    // was requested (the list then titled by it).
    static void expect_entry(int state, const std::string &text, int cursor, bool searched)
    {
        // A non-empty download URL is the sign that a search was requested. The query keeps the
        // text as typed (Jump stays capitalised), while RequestsOnTheWire shows the sent request
        // lowercased and encoded.
        EXPECT_EQ(list().text_entry, state);
        EXPECT_EQ(std::string(list().search_text), text);
        EXPECT_EQ(list().search_cursor, cursor);
        EXPECT_EQ(app.download_url[0] != 0, searched);
        if (searched) {
            EXPECT_EQ(std::string(list().query), "cat=7&search=" + text + "&max=32");
            EXPECT_EQ(std::string(list().title), text);
        }
    }

    // Writes a fresh cart with the given code as a PNG cart file, creating the parent folders
    // first; a failed save stops only this helper, not the test.
    void cart_file(const std::string &path, const std::string &code)
    {
        fs::create_directories(fs::path(path).parent_path());
        VoletaCart *cart = kesh_create_voleta_cart();
        std::strcpy(cart->code, code.c_str());
        ASSERT_EQ(save_voleta_cart_png(cart, path.c_str()), 0);
        kesh_destroy_voleta_cart(cart);
    }
};

// With one file in root, entering fills list 0 with exactly that one item and opens on the
// favourites list, even with kiosk icons on.
TEST_F(Screens, EnteringListsTheCurrentFolder)
{
    ASSERT_TRUE(write_file(root / "a.vt", ""));
    app.kiosk_icons = 1;
    vantry_enter();
    EXPECT_EQ(prun.sub_mode, SUB_MODE_BROWSER);
    EXPECT_EQ(vantry_lists, 8);
    EXPECT_EQ(list_index, VANTRY_FAVOURITES);
    EXPECT_EQ(vantry_list[0].count, 1);
    EXPECT_EQ(vantry_entering_text(), 0);
    // update and draw run once on the fresh browser; only that they complete is checked.
    vantry_update();
    vantry_draw();
    draw_cart_menu();  // bounds unset: nothing
}

// Each row gives the kiosk flag, the starting list and cursor, the carts per list, the buttons
// pressed, and the list and cursor expected afterwards.
TEST_F(Screens, Moving)
{
    const struct {
        int kiosk_icons, list, cursor, count;
        std::vector<int> buttons;
        int list_after, cursor_after;
    } rows[] = {
        {0, 2, 3, 10, {DOWN}, 2, 4},
        {0, 2, 0, 10, {UP}, 2, 0},         // clamped at the top
        {0, 2, 9, 10, {DOWN}, 2, 9},       // and at the bottom
        {0, 2, 0, 0, {DOWN}, 2, 0},        // an empty list
        {0, 0, 0, 10, {LEFT}, 7, 0},       // wrapping over eight lists
        {0, 7, 0, 10, {RIGHT}, 0, 0},
        {0, 3, 8, 4, {LEFT}, 2, 3},        // the new list's cursor clamped
        {1, 3, 0, 10, {RIGHT}, 1, 0},      // kiosk icons: always the favourites
        {1, 5, 2, 10, {DOWN}, 1, 2},       // the move was on list 5
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.list) + " " + std::to_string(r.cursor));
        vantry_free_lists();
        // Lists are rebuilt for every row, so each row starts from the browser's default lists.
        vantry_build_lists();
        app.kiosk_icons = r.kiosk_icons;
        for (int l = 0; l < 8; l++) {
            clear_vantry_list(l);
            carts(l, r.count);
        }
        // List 1 is where kiosk moves land; after the refill it holds carts c0 onwards, and the
        // check below expects the new list's c0 to come out flagged as a favourite.
        VantryItem *fav = add_vantry_item(1, 0);
        fav->kind = VANTRY_CART;
        std::strcpy(fav->lid, "c0");
        clear_vantry_list(1);
        carts(1, r.count);
        for (int l = 0; l < 8; l++)
            vantry_list[l].cursor = r.cursor;
        list_index = r.list;
        controls(r.buttons);
        EXPECT_EQ(list_index, r.list_after);
        EXPECT_EQ(list().cursor, r.cursor_after);
        // Checked only when the list changed, the new list is not list 1, and the list has items.
        if (r.list_after != r.list && r.list_after != 1 && r.count) {
            EXPECT_EQ(list().items[0].favourite, 1);  // flags set on the new list
        }
    }
}

TEST_F(Screens, PauseOnACartAndDuringADownload)
{
    vantry_build_lists();
    carts(2, 3);
    list_index = 2;
    vantry_list[2].cursor = 1;
    // On an ordinary list, PAUSE on a cart opens the cart menu at level 1.
    controls({PAUSE});
    EXPECT_EQ(cart_menu.menu, 1);
    cart_menu.menu = 0;
    app.kiosk_icons = 1;
    list_index = 1;
    // With kiosk icons on list 1, PAUSE skips the menu and runs the cart under the cursor (index
    // 0, c0) at once.
    carts(1, 2);
    controls({PAUSE});  // acts at once: no board, so the fetch fails
    EXPECT_EQ(cart_menu.menu, 0);
    EXPECT_STREQ(running_item.lid, "c0");

    cancel_download(nullptr);
    // Forcing a running download makes list moves and O do nothing: the cursor stays at 0 and the
    // state stays 1.
    prun.download_state = DOWNLOAD_RUNNING;
    pstate.load_pause_frames = 9;
    controls({DOWN, O});
    EXPECT_EQ(list().cursor, 0);
    EXPECT_EQ(download_state_now(), 1);
    // PAUSE during a download cancels it, shows the message and zeroes load_pause_frames.
    controls({PAUSE});
    EXPECT_EQ(download_state_now(), 0);
    EXPECT_STREQ(pstate.message_text, "download cancelled");
    EXPECT_EQ(pstate.load_pause_frames, 0);
}

TEST_F(Screens, FoldersStayUnderTheRoot)
{
    fs::create_directories(root / "sub/inner");
    ASSERT_TRUE(write_file(root / "sub/x.vt", ""));
    TempFolder outside;
    // A link to a folder outside the root must not be entered.
    fs::create_directory_symlink(outside.path(), root / "link");
    // This folder's path begins with the root's own path text, yet entering a link to it must
    // leave current_dir empty, just like the outside link.
    fs::create_directories(root.path() + "2");  // a sibling named like the root
    fs::create_directory_symlink(root.path() + "2", root / "sibling");
    vantry_enter();
    list_index = 0;
    // Acts on the last item with that title; a failed ASSERT ends only the lambda, and the test
    // goes on.
    auto act_on = [](const std::string &title) {
        int at = -1;
        for (int i = 0; i < vantry_list[0].count; i++)
            if (title == vantry_list[0].items[i].title)
                at = i;
        ASSERT_GE(at, 0) << title;
        vantry_list[0].cursor = at;
        action_current_vantry_item();
    };
    act_on("link");
    EXPECT_STREQ(pcart.current_dir, "");
    act_on("sibling");
    EXPECT_STREQ(pcart.current_dir, "");
    act_on("sub");
    EXPECT_STREQ(pcart.current_dir, "sub/");
    // Entering a folder resets the cursor to 0 and puts ".." first.
    EXPECT_EQ(vantry_list[0].cursor, 0);
    EXPECT_STREQ(vantry_list[0].items[0].title, "..");
    act_on("inner");
    EXPECT_STREQ(pcart.current_dir, "sub/inner/");
    // Two ".." actions climb from sub/inner/ back to the root.
    act_on("..");
    act_on("..");
    EXPECT_STREQ(pcart.current_dir, "");
    EXPECT_STRNE(vantry_list[0].items[0].title, "..");  // at the root: no ".." entry
    // Removed by hand, because no TempFolder owns this folder.
    fs::remove_all(root.path() + "2");
}

TEST_F(Screens, CartItems)
{
    // Items 0 to 3 are a local cart, an unreadable file, a board lid already in the cache, and a
    // board lid not in the cache.
    vantry_build_lists();
    list_index = 0;
    cart_file(root / "local.vt.png", "print('local')");
    cart_file(get_bbs_cart_filename("4242"), "print('cached')");
    VantryItem *it = add_vantry_item(0, 0);
    it->kind = VANTRY_CART;
    std::strcpy(it->path, "local.vt.png");
    it = add_vantry_item(0, 0);
    it->kind = VANTRY_CART;
    std::strcpy(it->path, "broken.vt");
    ASSERT_TRUE(write_file(root / "broken.vt", "not a cart"));
    it = add_vantry_item(0, 0);
    it->kind = VANTRY_CART;
    std::strcpy(it->lid, "4242");
    it = add_vantry_item(0, 0);
    it->kind = VANTRY_CART;
    std::strcpy(it->lid, "777");

    // A local cart is only loaded: the machine stays in console mode and no download starts.
    vantry_list[0].cursor = 0;  // a local cart loads (and does not run)
    action_current_vantry_item();
    EXPECT_EQ(std::string(pcart.cart_file), root / "local.vt.png");
    EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
    EXPECT_EQ(download_state_now(), 0);

    vantry_list[0].cursor = 1;
    action_current_vantry_item();
    EXPECT_STREQ(pstate.message_text, "could not load");

    // With update checks on, the cached cart loads and also starts an info request, marked by
    // nfo=1, for lid 4242.
    vantry_list[0].cursor = 2;  // cached: loads, then the update check
    app.check_for_cart_updates = 1;
    action_current_vantry_item();
    EXPECT_EQ(std::string(pcart.cart_file), get_bbs_cart_filename("4242"));
    EXPECT_NE(std::string(app.download_url).find("nfo=1&"), std::string::npos);
    EXPECT_NE(std::string(app.download_url).find("&lid=4242"), std::string::npos);
    cancel_download(nullptr);

    vantry_list[0].cursor = 3;  // not cached: fetched
    action_current_vantry_item();
    // The uncached lid is fetched with the category and the play_src set in SetUp.
    EXPECT_EQ(std::string(app.download_url), "/bbs/get_cart.php?cat=7&play_src=2&lid=777");
    cancel_download(nullptr);

    // A local file in the board cache asks for its .nfo (purpose 2).
    it = add_vantry_item(0, 0);
    it->kind = VANTRY_CART;
    std::string cached = get_bbs_cart_filename("4242");
    // The root is moved to home, so the cache file lies under the root; taking the root's length
    // off its full path gives the relative item path.
    std::snprintf(pcart.root_path, sizeof pcart.root_path, "%s/", home.path().c_str());
    std::string relative = cached.substr(std::strlen(pcart.root_path));
    std::snprintf(it->path, sizeof it->path, "%s", relative.c_str());
    vantry_list[0].cursor = 4;
    action_current_vantry_item();
    EXPECT_EQ(app.download_purpose, 2);
    EXPECT_NE(std::string(app.download_url).find("&lid=4242"), std::string::npos);

    // With the list cleared, acting on it must return without touching anything.
    clear_vantry_list(0);
    action_current_vantry_item();  // an empty list: nothing
}

TEST_F(Screens, EntryItems)
{
    vantry_build_lists();
    list_index = 2;
    // List 2's item 0 is "[update]", which requests the first page of sub 2 into temp_new.pip.png.
    vantry_list[2].cursor = 0;  // "[update]"
    action_current_vantry_item();
    EXPECT_NE(std::string(app.download_url).find("start_index=0&cat=7&sub=2&"), std::string::npos);
    EXPECT_EQ(std::string(app.download_target), home / "bbs/temp_new.pip.png");
    cancel_download(nullptr);
    // Index 0 is "[update]" and indexes 1 to 64 are carts, so "[load more]" lands at index 65. It
    // asks from start_index 64, the number of carts, into a target with a different suffix.
    carts(2, 64);
    VantryItem *more = add_vantry_item(2, 0);
    more->kind = VANTRY_LOAD_MORE;
    vantry_list[2].cursor = 65;
    action_current_vantry_item();
    EXPECT_NE(std::string(app.download_url).find("start_index=64&"), std::string::npos);
    EXPECT_EQ(std::string(app.download_target), home / "bbs/temp_new__.pip.png");
    cancel_download(nullptr);

    // Acting on the search list opens the entry in state 1 and clears both the old text and the
    // key buffer.
    list_index = VANTRY_SEARCH_LIST;
    std::strcpy(list().search_text, "old");
    keshkey_buffer_pos = 3;
    action_current_vantry_item();
    EXPECT_EQ(vantry_entering_text(), 1);
    EXPECT_STREQ(list().search_text, "");
    EXPECT_EQ(keshkey_buffer_pos, 0);
}

TEST_F(Screens, SearchEntryByKeys)
{
    vantry_build_lists();
    list_index = VANTRY_SEARCH_LIST;
    // Every row starts in state 1 with empty text. The rows show state 2 while typing, 0 once
    // closed and 3 for the letter wheel.
    const struct {
        const char *name;
        std::function<void()> keys;
        int state;
        std::string text;
        int cursor;
        bool searched;
    } rows[] = {
        {"23 letters keep 22", [] { type("abcdefghijklmnopqrstuvw"); }, 2, "abcdefghijklmnopqrstuv",
         22, false},
        {"backspace at the end", [] { type("abc\b"); }, 2, "ab", 2, false},
        {"127 in the middle", [] { type("abc"); key(KEY_LEFT_ARROW); vantry_keypress(127); }, 2,
         "ac", 1, false},
        {"delete at the cursor", [] { type("abc"); key(KEY_LEFT_ARROW); key(76); }, 2, "ab", 2,
         false},
        {"backspace at the start", [] { type("ab"); key(KEY_LEFT_ARROW); key(KEY_LEFT_ARROW); type("\b"); },
         2, "ab", 0, false},
        {"left and right once per press", [] { type("abc"); key(KEY_LEFT_ARROW); key(KEY_LEFT_ARROW); key(KEY_RIGHT_ARROW); }, 2,
         "abc", 2, false},
        {"right at the end adds a slot", [] { type("ab"); key(KEY_RIGHT_ARROW); }, 2, "ab ", 3,
         false},
        {"escape", [] { type("ab\x1b"); }, 0, "ab", 2, false},
        {"enter from state 1", [] { type("\r"); }, 0, "", 0, true},
        {"typed then enter", [] { type("Jump\r"); }, 0, "Jump", 4, true},
        {"wheel up from state 1", [] { key(KEY_UP_ARROW); }, 3, "", 0, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        cancel_download(nullptr);
        app.download_url[0] = 0;
        list().text_entry = 1;
        list().search_text[0] = 0;
        list().search_cursor = 0;
        r.keys();
        expect_entry(r.state, r.text, r.cursor, r.searched);
    }
}

// The rows fit a wheel of space, a to z, then 0 to 9, that wraps at both ends; delta -1 steps
// forward and +1 back.
TEST_F(Screens, LetterWheel)
{
    vantry_build_lists();
    list_index = VANTRY_SEARCH_LIST;
    const struct {
        std::string text;
        int cursor, delta;
        std::string after;
    } rows[] = {
        {"z", 0, -1, "0"},   // up from z: the digit 0
        {" ", 0, 1, "9"},    // down from a space: 9
        {"9", 0, -1, " "},   // up past the last wraps
        {"ab", 2, -1, "aba"}, // at the end: "a" up
        {"ab", 2, 1, "ab9"},  // "9" down
        {"A", 0, -1, " "},   // outside the wheel: position -1
        {"A", 0, 1, "8"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text + " " + std::to_string(r.delta));
        std::strcpy(list().search_text, r.text.c_str());
        list().search_cursor = r.cursor;
        spin_letter_wheel(r.delta);
        EXPECT_EQ(std::string(list().search_text), r.after);
    }
    // Buttons in state 3 and the controller path.
    list().text_entry = 3;
    list().search_text[0] = 0;
    list().search_cursor = 0;
    std::memset(pstate.button_btnp, 0, sizeof pstate.button_btnp);
    pstate.button_btnp[0][UP] = 1;
    // In state 3, the no-character keypress reads player 0's new buttons: UP on an empty entry
    // adds a.
    vantry_keypress(-1);
    EXPECT_STREQ(list().search_text, "a");
    pstate.button_btnp[0][UP] = 0;
    pstate.button_btnp[0][PAUSE] = 1;
    vantry_keypress(-1);
    pstate.button_btnp[0][PAUSE] = 0;
    EXPECT_EQ(list().text_entry, 0);
    EXPECT_STREQ(pstate.message_text, "cancelled");
    // The keypress path shows "cancelled" for 1400 ms plus 400; the controller path in the next
    // test uses 1000 plus 400.
    EXPECT_EQ(pstate.message_end_ms - pstate.message_start_ms, 1400 + 400);
    list().text_entry = 3;
    pstate.button_btnp[0][O] = 1;
    vantry_keypress(-1);  // O starts the search
    pstate.button_btnp[0][O] = 0;
    EXPECT_EQ(list().text_entry, 0);
    EXPECT_EQ(std::string(list().query), "cat=7&search=a&max=32");
}

// The search entry through vantry_controls: the game controller only (SDL's
// A and Y are O, B and X are X, start is pause, the d-pad the arrows).
TEST_F(Screens, SearchEntryByController)
{
    // Bit masks for the fake pad's buttons; bit i sets device button i for the 15 buttons.
    constexpr uint32_t A = 1u << 0, B = 1u << 1, Y = 1u << 3, START = 1u << 6, PAD_UP = 1u << 11,
                       PAD_DOWN = 1u << 12, PAD_LEFT = 1u << 13, PAD_RIGHT = 1u << 14;
    const std::string letters21 = "abcdefghijklmnopqrstu";
    const struct {
        const char *name;
        uint32_t pad;
        std::vector<int> keyboard;  // player 0's buttons pressed by keys
        int state;
        std::string text;
        int cursor;
        int state_after;
        std::string text_after;
        int cursor_after;
        bool searched, cancelled;
    } rows[] = {
        {"start cancels", START, {}, 3, "ab", 1, 0, "ab", 1, false, true},
        {"A searches", A, {}, 3, "ab", 1, 0, "ab", 1, true, false},
        {"Y searches", Y, {}, 3, "ab", 1, 0, "ab", 1, true, false},
        {"B searches", B, {}, 3, "ab", 1, 0, "ab", 1, true, false},
        {"up: the next wheel letter", PAD_UP, {}, 3, "ab", 0, 3, "bb", 0, false, false},
        {"down: the one before", PAD_DOWN, {}, 3, "ab", 0, 3, " b", 0, false, false},
        {"up at the end: a", PAD_UP, {}, 3, "ab", 2, 3, "aba", 2, false, false},
        {"down at the end: 9", PAD_DOWN, {}, 3, "ab", 2, 3, "ab9", 2, false, false},
        {"left", PAD_LEFT, {}, 3, "ab", 1, 3, "ab", 0, false, false},
        {"left at the start stays", PAD_LEFT, {}, 3, "ab", 0, 3, "ab", 0, false, false},
        {"right", PAD_RIGHT, {}, 3, "ab", 0, 3, "ab", 1, false, false},
        {"right at the end adds a slot", PAD_RIGHT, {}, 3, "ab", 2, 3, "ab ", 3, false, false},
        {"right at 21 letters adds none", PAD_RIGHT, {}, 3, letters21, 21, 3, letters21, 21, false,
         false},
        {"the same while the entry is only opened", PAD_UP, {}, 1, "ab", 0, 1, "bb", 0, false,
         false},
        {"keys count for nothing", 0, {PAUSE, O, UP, RIGHT}, 3, "ab", 1, 3, "ab", 1, false, false},
    };
    vantry_build_lists();
    list_index = VANTRY_SEARCH_LIST;
    FakeJoy joy;
    joy.connect_two();
    // All 15 buttons of the first controller are marked validated, so every pad bit is read.
    metacon[0].button_validated = 0x7FFF;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        cancel_download(nullptr);
        app.download_url[0] = 0;
        pstate.message_text[0] = 0;
        // Cleared for each row so that the row's pad press counts as new, not as held from the row
        // before.
        std::memset(pstate.button_previous, 0, sizeof pstate.button_previous);
        list().text_entry = r.state;
        std::strcpy(list().search_text, r.text.c_str());
        list().search_cursor = r.cursor;
        for (int i = 0; i < 15; i++)
            joy.devices[0].buttons[i] = r.pad >> i & 1;
        controls(r.keyboard);
        for (int &b : joy.devices[0].buttons)
            b = 0;
        expect_entry(r.state_after, r.text_after, r.cursor_after, r.searched);
        EXPECT_EQ(std::string(pstate.message_text), r.cancelled ? "cancelled" : "");
        if (r.cancelled) {
            EXPECT_EQ(pstate.message_end_ms - pstate.message_start_ms, 1000 + 400);
        }
    }
    // Joystick state is reset so the fake controller is not seen by later tests.
    kesh_joystick_inited = 0;
    std::memset(metacon, 0, sizeof metacon);
}

TEST_F(Screens, KeysOutsideASearch)
{
    vantry_build_lists();
    carts(2, 20);
    list_index = 2;
    // Page keys, Home and End with 20, 1 and 0 items.
    const struct {
        int count, cursor, scancode, after;
    } rows[] = {
        {21, 10, 75, 4}, {21, 2, 75, 0}, {21, 10, 78, 16}, {21, 18, 78, 20},
        {21, 7, 74, 0},  {21, 7, 77, 20}, {1, 0, 78, 0},   {1, 0, 77, 0}, {0, 0, 78, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.count) + " " + std::to_string(r.scancode));
        clear_vantry_list(3);
        carts(3, r.count);
        list_index = 3;
        list().cursor = r.cursor;
        // These keys are read as held, set to 1 in the array, not through key()'s value.
        keshkey[r.scancode] = 1;
        vantry_keypress(-1);
        keshkey[r.scancode] = 0;
        EXPECT_EQ(list().cursor, r.after);
    }
    // "f" toggles the current cart's favourite, Backspace removes it.
    list_index = 2;
    // List 2's index 0 is "[update]", so cursor 4 is cart c3.
    list().cursor = 4;
    vantry_keypress('f');
    EXPECT_TRUE(is_favourite("c3", ""));
    pstate.button_keys[0] = 9;  // F bound to a button: nothing
    vantry_keypress('f');
    EXPECT_TRUE(is_favourite("c3", ""));
    pstate.button_keys[0] = 0;
    list_index = 1;
    // Backspace on the favourites list removes the favourite under the cursor.
    list().cursor = 0;
    vantry_keypress(8);
    EXPECT_FALSE(is_favourite("c3", ""));

    // Esc: cancels a download, closes a menu, leaves the browser.
    list_index = 2;
    prun.sub_mode = SUB_MODE_BROWSER;
    prun.download_state = DOWNLOAD_RUNNING;
    // Esc works in order: first a running download is cancelled, then an open menu goes back one
    // level, and only then is the browser left.
    vantry_keypress(27);
    EXPECT_EQ(download_state_now(), 0);
    EXPECT_STREQ(pstate.message_text, "download cancelled");
    // The options menu goes back to the cart menu on one Esc and closes on the next.
    generate_cart_menu(5);
    vantry_keypress(27);
    EXPECT_EQ(cart_menu.menu, 1);
    vantry_keypress(27);
    EXPECT_EQ(cart_menu.menu, 0);
    EXPECT_EQ(prun.sub_mode, SUB_MODE_BROWSER);
    vantry_keypress(27);
    EXPECT_EQ(prun.sub_mode, SUB_MODE_NONE);
}

TEST_F(Screens, KioskExitMenu)
{
    vantry_build_lists();
    app.kiosk = 1;
    prun.sub_mode = SUB_MODE_BROWSER;
    // Under kiosk, Esc opens the exit menu instead of leaving the browser.
    vantry_keypress(27);
    EXPECT_EQ(exit_menu_open, 1);
    vantry_keypress('f');  // nothing else while it is open
    vantry_keypress(27);
    EXPECT_EQ(exit_menu_open, 0);
    vantry_keypress(27);
    // Selection starts at 0, so UP wraps to 2, the last of three entries.
    controls({UP});
    EXPECT_EQ(exit_menu_selection, 2);
    controls({O});  // entry 2 closes it
    EXPECT_EQ(exit_menu_open, 0);
    // Reopening resets the selection to 0, so DOWN selects entry 1.
    vantry_keypress(27);
    controls({DOWN});
    keshkey_buffer_pos = 2;
    controls({X});  // entry 1: the console
    // Choosing the console leaves the browser, clears the key buffer and keeps a copy of the
    // screen.
    EXPECT_EQ(prun.sub_mode, SUB_MODE_NONE);
    EXPECT_EQ(keshkey_buffer_pos, 0);
    ASSERT_NE(vantry_screen_copy, nullptr);
    vantry_keypress(27);
    // The menu reopened at selection 0, so PAUSE chooses entry 0, which quits.
    controls({PAUSE});  // entry 0 ends the program
    EXPECT_EQ(kesh_quit, 1);
}

// Esc under kiosk: a download is cancelled first, then the cart menu goes
// back one level, and only without a menu does the exit menu open or close;
// the browser is never left.
TEST_F(Screens, EscapeUnderKiosk)
{
    const struct {
        const char *name;
        int download, menu, exit_open;
        int download_after, menu_after, exit_open_after;
    } rows[] = {
        {"options menu: back to the cart menu", 0, 5, 0, 0, 1, 0},
        {"edit menu: back to the cart menu", 0, 4, 0, 0, 1, 0},
        {"cart menu: closed", 0, 1, 0, 0, 0, 0},
        {"no menu: the exit menu opens", 0, 0, 0, 0, 0, 1},
        {"and closes", 0, 0, 1, 0, 0, 0},
        {"a download: cancelled, the menu stays", 1, 5, 0, 0, 5, 0},
    };
    vantry_build_lists();
    carts(2, 1);
    list_index = 2;
    list().cursor = 1;
    app.kiosk = 1;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        prun.sub_mode = SUB_MODE_BROWSER;
        cart_menu.menu = 0;
        if (r.menu)
            generate_cart_menu(r.menu);
        exit_menu_open = r.exit_open;
        // Starts at 2 in every row; opening or closing the exit menu resets it to 0, and otherwise
        // it stays at 2.
        exit_menu_selection = 2;
        prun.download_state = r.download;
        vantry_keypress(27);
        EXPECT_EQ(prun.download_state, r.download_after);
        EXPECT_EQ(cart_menu.menu, r.menu_after);
        EXPECT_EQ(exit_menu_open, r.exit_open_after);
        // The selection is reset only in rows where the menu opened or closed.
        EXPECT_EQ(exit_menu_selection, r.exit_open != r.exit_open_after ? 0 : 2);
        EXPECT_EQ(prun.sub_mode, SUB_MODE_BROWSER);
    }
    app.kiosk = 0;
}

// Actions 1 and 3 chosen in the cart menu with X: "run cart" loads the cart
// without running it and leaves the menu open; "favourite" toggles it (and
// the favourites file), closing the menu only on the favourites list.
TEST_F(Screens, RunAndFavouriteFromTheCartMenu)
{
    cart_file(root / "local.vt.png", "print('local')");
    // Rows give the list, whether the cart starts as a favourite, the action chosen, whether it
    // loads, the favourite afterwards and the menu level afterwards.
    const struct {
        const char *name;
        int list, favourite, action;
        bool loaded;
        int favourite_after, menu_after;
    } rows[] = {
        {"run cart", 2, 0, 1, true, 0, 1},
        {"run cart from the favourites", 1, 1, 1, true, 1, 1},
        {"favourite", 2, 0, 3, false, 1, 1},
        {"favourite again: removed", 2, 1, 3, false, 0, 1},
        {"remove from favourites", 1, 1, 3, false, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        vantry_free_lists();
        // The favourites file is deleted so each row starts with no favourites on disk.
        std::remove((home / "favourites.txt").c_str());
        vantry_build_lists();
        VantryItem *it = add_vantry_item(2, 0);
        it->kind = VANTRY_CART;
        std::strcpy(it->path, "local.vt.png");
        if (r.favourite)
            vantry_toggle_favourite_ingame("", "local.vt.png");
        list_index = r.list;
        // Sets list 2's favourite flags from the current favourites.
        update_list_favourites(2);
        list().cursor = r.list == 2 ? 1 : 0;  // list 2 begins with "[update]"
        pcart.cart_file[0] = 0;
        generate_cart_menu(1);
        // DOWN is pressed until the selection's action matches, at most eight times.
        for (int i = 0; i < 8 && cart_menu.action[cart_menu.selection] != r.action; i++)
            controls({DOWN});
        controls({X});
        EXPECT_EQ(std::string(pcart.cart_file) == root / "local.vt.png", r.loaded);
        EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
        EXPECT_EQ(is_favourite("", "local.vt.png"), r.favourite_after);
        if (r.action == 3) {
            // For action 3 the favourites file is checked too: it names the cart exactly when the
            // cart is now a favourite.
            EXPECT_EQ(read_file(home / "favourites.txt").find("local.vt.png") != std::string::npos,
                      r.favourite_after == 1);
        }
        if (r.list == 2) {
            EXPECT_EQ(vantry_list[2].items[1].favourite, r.favourite_after);
        }
        EXPECT_EQ(cart_menu.menu, r.menu_after);
    }
}

// Action 33 flips a real window between windowed and fullscreen; with no
// window (headless) it does nothing.
TEST_F(Screens, FullscreenFromTheOptionsMenu)
{
    // The framework's run owns the back page from here.
    kesh_destroy_bitmap(page);
    page = kesh_back_page = nullptr;
    // The same steps run once with a window and once headless.
    for (int headless : {0, 1}) {
        SCOPED_TRACE(headless);
        std::vector<std::string> args = {"-windowed", "1"};
        if (headless)
            args.push_back("-headless");
        FrameworkRun run(args);
        run.open_page();
        vantry_build_lists();
        generate_cart_menu(5);
        // Selection 1 of the options menu is fullscreen, action 33.
        controls({DOWN});
        ASSERT_EQ(cart_menu.action[cart_menu.selection], 33);
        controls({O});
        // With a window, O switches to fullscreen, so windowed reads 0; headless it stays 1.
        EXPECT_EQ(kesh_get_windowed(), headless);
        controls({X});
        // X on the same entry switches back, and the options menu stays open.
        EXPECT_EQ(kesh_get_windowed(), 1);
        EXPECT_EQ(cart_menu.menu, 5);
        vantry_free_lists();
    }
}

TEST_F(Screens, Menus)
{
    vantry_build_lists();
    carts(2, 1);
    // Index 0 of list 2 is "[update]", so index 1 is cart c0, now by ann, and index 2 is a local
    // file.
    std::strcpy(vantry_list[2].items[1].author, "ann");
    VantryItem *local = add_vantry_item(2, 0);
    local->kind = VANTRY_CART;
    std::strcpy(local->path, "x.vt");
    list_index = 2;
    auto texts = [] {
        std::string out;
        for (int i = 0; i < cart_menu.count; i++)
            out += std::string(cart_menu.text[i]) + ":" + std::to_string(cart_menu.action[i]) + " ";
        return out;
    };
    list().cursor = 1;
    generate_cart_menu(1);
    // A board cart adds the author, similar, thread and browser entries; the local cart at index 2
    // gets only the short menu.
    EXPECT_EQ(texts(), "run cart:1 options:5 favourite:3 carts by @ann:19 similar carts:20 "
                       "search bbs thread:21 open thread in browser:18 [back]:6 ");
    list().cursor = 2;
    generate_cart_menu(1);
    EXPECT_EQ(texts(), "run cart:1 options:5 favourite:3 [back]:6 ");
    generate_cart_menu(4);
    EXPECT_EQ(texts(), "edit cart:16 re-download:17 open in browser:18 back:6 ");
    generate_cart_menu(5);
    EXPECT_EQ(texts(), "volume:32 fullscreen:33 shutdown voleta:34 back:6 ");
    vantry_toggle_favourite_ingame("c0", "");
    list_index = 1;
    list().cursor = 0;
    generate_cart_menu(1);
    // On the favourites list, entry 2 reads "remove from favourites".
    EXPECT_EQ(std::string(cart_menu.text[2]), "remove from favourites");

    // Navigation: past either end, or left and right, go back one level.
    list_index = 2;
    list().cursor = 1;
    generate_cart_menu(5);
    // UP at selection 0 in the options menu goes back to the cart menu.
    controls({UP});
    EXPECT_EQ(cart_menu.menu, 1);
    controls({DOWN});
    EXPECT_EQ(cart_menu.selection, 1);
    controls({O});  // "options"
    EXPECT_EQ(cart_menu.menu, 5);
    controls({LEFT});
    EXPECT_EQ(cart_menu.menu, 1);
    // RIGHT from the cart menu closes it.
    controls({RIGHT});
    EXPECT_EQ(cart_menu.menu, 0);

    // Sound: off, then the remembered volume, or 256.
    for (auto [sound, remembered, after] : {std::tuple{200, 100, 0}, {0, 100, 100}, {0, 0, 256}}) {
        cconfig.sound_volume = sound;
        prun.volume = remembered;
        process_cart_menu_action(32);
        EXPECT_EQ(cconfig.sound_volume, after);
    }
    process_cart_menu_action(17);  // nothing
    process_cart_menu_action(34);
    EXPECT_EQ(kesh_quit, 1);
    kesh_quit = 0;

    // Searches from a cart: list 7 becomes current.
    const struct {
        int action;
        const char *text;
    } searches[] = {{19, "by:ann"}, {20, "similar:abc"}, {21, "thread:abc"}};
    std::strcpy(vantry_list[2].items[1].lid, "abc-3");
    for (const auto &s : searches) {
        SCOPED_TRACE(s.text);
        cancel_download(nullptr);
        list_index = 2;
        list().cursor = 1;
        generate_cart_menu(1);
        process_cart_menu_action(s.action);
        EXPECT_EQ(list_index, VANTRY_SEARCH_LIST);
        EXPECT_STREQ(list().search_text, s.text);
        EXPECT_EQ(std::string(list().query), std::string("cat=7&search=") + s.text + "&max=32");
        EXPECT_EQ(cart_menu.menu, 0);
    }
    // No board: action 18 opens nothing.
    list_index = 2;
    process_cart_menu_action(18);
    EXPECT_EQ(cart_menu.menu, 0);
}

// The cart menu drawn on a target whose rows the test sets: entries from
// row top + 4 (selection 0), 8 rows apart, cut at the bottom row.
TEST_F(Screens, CartMenuDrawnBetweenItsRows)
{
    KeshPod *saved_font = font_pod;
    KeshPod *font = kesh_create_pod(256);
    // Each glyph is a 3 by 5 bitmap, filled with 1 for characters above a space and blank
    // otherwise.
    for (int c = 0; c < 256; c++) {
        KeshBitmap *g = kesh_create_bitmap(3, 5, 8);
        for (int y = 0; y < 5 && c > ' '; y++)
            std::memset(g->rows[y], 1, 3);
        cpod_add_item(font, KESH_ITEM_BITMAP, g);
    }
    font_pod = font;
    KeshBitmap *saved_target = pstate.draw_target;
    KeshBitmap *target = pstate.draw_target = kesh_create_bitmap(128, 128, 8);
    vantry_build_lists();
    generate_cart_menu(5);
    // Rows 20 to 49 are the drawing area; anim is set to 1 so the menu is drawn.
    cart_menu.anim = 1, cart_menu.top = 20, cart_menu.bottom = 50;
    cconfig.sound_volume = 0;
    draw_cart_menu();
    // "sound:off" selected at x 25, row 24; "fullscreen..." at x 24, row 32;
    // "back" at row 48 shows its first two rows only.
    EXPECT_EQ(target->rows[24][25], 7);
    // The selected entry is drawn one pixel further right than the others, so column 24 on its row
    // stays blank.
    EXPECT_EQ(target->rows[24][24], 0);
    EXPECT_EQ(target->rows[32][24], 7);
    // The last entry starts at row 48, so only rows 48 and 49 lie above the bottom row 50.
    EXPECT_EQ(target->rows[49][24], 7);
    // Nothing may be drawn above row 20 or from row 50 down.
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            if (y < 20 || y >= 50) {
                ASSERT_EQ(target->rows[y][x], 0) << x << "," << y;
            }
    cart_menu.bottom = 0;  // as in the player: nothing
    kesh_clear_bitmap(target);
    draw_cart_menu();
    EXPECT_EQ(target->rows[24][25], 0);
    // The saved draw target and font are put back before their replacements are freed.
    pstate.draw_target = saved_target;
    kesh_destroy_bitmap(target);
    font_pod = saved_font;
    kesh_destroy_pod(font);
}

TEST_F(Screens, ScrollEasing)
{
    vantry_build_lists();
    const struct {
        int c, n, f;
        // c is the cursor, n the item count and f the entry flag; old and after are the scroll
        // values in 16.16 fixed point before and after one easing step.
        int64_t old, after;
    } rows[] = {
        // c - 1 <= n - 6: top row c - 2; target 7 r + 1/2.
        {10, 30, 1, 0, (7 * 8 * 65536 + 0x8000) / 8},
        // At the end: r = n - 6.
        {29, 30, 1, 7 * 24 * 65536 + 0x8000, 7 * 24 * 65536 + 0x8000},
        // r never below min(c, f): cursor 0 on a list with an entry.
        {0, 30, 1, 0, 0x1000},  // (7 x 0 + 0x8000 + 0) / 8 = 0x1000
        // The 1/16 minimum step, not past the target.
        {2, 30, 0, 0x8000 - 0x800, 0x8000},
        {2, 30, 0, 0x8000 + 0x10, 0x8000},
        {5, 30, 0, 7 * 3 * 65536 + 0x8000 + 8, 7 * 3 * 65536 + 0x8000},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.c) + " " + std::to_string(r.old));
        clear_vantry_list(4);
        carts(4, r.n);
        vantry_list[4].cursor = r.c;
        vantry_list[4].entry_flag = r.f;
        vantry_list[4].scroll = r.old;
        update_list_y(4);
        EXPECT_EQ(vantry_list[4].scroll, r.after);
    }
}

// ---- requests on the wire ----

int32_t wait_for_worker()
{
    // Polls the download state every 10 ms for at most 2000 rounds (about 20 s) while it reads 1
    // or -1, and returns the first other value; on timeout it returns prun.download_state.
    for (int i = 0; i < 2000; i++) {
        int32_t s = download_state_now();
        if (s != 1 && s != -1)
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return prun.download_state;
}

TEST_F(Screens, RequestsOnTheWire)
{
    // Thirty-two list cells, numbered 1 to 32 with lids abc-0 to abc-31, are served as the list
    // page for each request.
    std::vector<ListPageCell> cells(32);
    for (int i = 0; i < 32; i++)
        cells[i].number = 1 + i, cells[i].lid = "abc-" + std::to_string(i);
    ASSERT_TRUE(write_list_page(home / "page.png", cells));
    LoopbackRoute route;
    route.path = "/bbs/cpost_lister3.php", route.body = read_file(home / "page.png");
    LoopbackHttp server({route});
    // The board address points at the loopback server, so every list request lands on it and is
    // recorded.
    ASSERT_EQ(set_bbs_address(server.url("").c_str()), 0);
    vantry_build_lists();
    // The version parameter, with the platform character appended, that every list request
    // carries.
    std::string v = std::string("&version=000206b") + get_platform_char();
    list_index = 2;
    list().cursor = 0;
    controls({O});  // "[update]"
    ASSERT_EQ(wait_for_worker(), 2);
    // The first result is still waiting, so this action sends nothing; the count of four requests
    // below confirms it.
    controls({O});  // a second action while the result waits sends nothing
    // The clock is moved on by 1000 before each update_vantry_download call that takes a finished
    // result.
    host.time += 1000;
    update_vantry_download();
    // 34 items: "[update]", 32 carts and "[load more]".
    EXPECT_EQ(list().count, 34);
    // "[load more]" asks from start_index 32, the number of carts already held.
    list().cursor = 33;  // "[load more]"
    action_current_vantry_item();
    ASSERT_EQ(wait_for_worker(), 2);
    host.time += 1000;
    update_vantry_download();
    list_index = 7;
    list().text_entry = 1;
    // The typed text reaches the wire lowercased and with the space encoded as %20.
    type("Big Fish\r");
    ASSERT_EQ(wait_for_worker(), 2);
    host.time += 1000;
    update_vantry_download();
    list_index = 2;
    list().cursor = 4;
    generate_cart_menu(1);
    // The cart's lid is cut at its dash, so the request searches similar:abc.
    process_cart_menu_action(20);  // "similar carts" on abc-2
    ASSERT_EQ(wait_for_worker(), 2);
    auto requests = server.requests();
    // Four requests in all: update, load more and two searches.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target,
              "/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&sub=2" + v + "&cfil=0");
    EXPECT_EQ(requests[1].target,
              "/bbs/cpost_lister3.php?max=32&start_index=32&cat=7&sub=2" + v + "&cfil=0");
    EXPECT_EQ(requests[2].target,
              "/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&search=big%20fish&max=32" + v +
                  "&cfil=0");
    EXPECT_EQ(requests[3].target,
              "/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&search=similar:abc&max=32" + v +
                  "&cfil=0");
}

TEST_F(Screens, ThreadLinkThroughTheOpener)
{
    TempFolder bin;
    std::string log = bin / "opened.txt";
    ASSERT_TRUE(write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n"));
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    std::string path = bin.path() + ":" + std::getenv("PATH");
    // PATH is saved so it can be restored before the checks.
    std::string saved = std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    vantry_build_lists();
    carts(2, 1);
    std::strcpy(vantry_list[2].items[1].lid, "abc-3");
    list_index = 2;
    list().cursor = 1;
    ASSERT_EQ(set_bbs_address("https://bbs.example.org"), 0);
    process_cart_menu_action(18);
    std::strcpy(vantry_list[2].items[1].lid, "../x");
    process_cart_menu_action(18);  // a lid that fails the check opens nothing
    // Waits up to about 2 s for the first line in the log, then 100 ms more so that any second
    // open would also have time to be written.
    for (int i = 0; i < 200 && read_file(log).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    setenv("PATH", saved.c_str(), 1);
    // Only the valid lid reached the opener, as a board thread link built from the configured
    // address.
    EXPECT_EQ(read_file(log), "https://bbs.example.org/bbs/?pid=abc-3\n");
}

}  // namespace
