// The pause menu's pages and keys: the entries each page is built with, and
// what each button does on each entry.
#include "audio/audio.h"
#include "console/buttons.h"
#include "console/registers.h"
#include "framework/disk.h"
#include "framework/platform/audio_device.h"
#include "framework/platform/video.h"
#include "player/keyconfig.h"
#include "player/pause_menu.h"
#include "player/state.h"
#include "player/vantry.h"
#include "runtime/run_chain.h"
#include "runtime/state.h"
#include "tests/player/frame_fixture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs every case with a cart running, the sound marked as started, the framework volume at 256,
// headless and windowed; TearDown puts the sound flag back and clears headless and any quit
// request a case left.
class PauseMenu : public FrameTest {
protected:
    // Holds kesh_sound_inited from before SetUp, which forces it to 1, so TearDown can restore it.
    int saved_sound_inited = 0;

    void SetUp() override
    {
        FrameTest::SetUp();
        saved_sound_inited = kesh_sound_inited;
        kesh_sound_inited = 1;  // the volume is stored without a device
        cconfig.sound_volume = 256;
        cconfig.headless = 1;   // fullscreen toggles change nothing
        // Mode 0 is the windowed state that the options page shows as "fullscreen:off".
        kesh_screen_mode = 0;
        cart_runs();
    }
    void TearDown() override
    {
        kesh_sound_inited = saved_sound_inited;
        cconfig.headless = 0;
        kesh_quit = 0;
        FrameTest::TearDown();
    }

    // Reads back the entries the last build or add left, up to prun.pause_item_count; actions()
    // does the same for the action numbers.
    static std::vector<std::string> labels()
    {
        std::vector<std::string> v;
        for (int i = 0; i < prun.pause_item_count; i++)
            v.push_back(paused_menu_item[i].label);
        return v;
    }
    static std::vector<int> actions()
    {
        std::vector<int> v;
        for (int i = 0; i < prun.pause_item_count; i++)
            v.push_back(paused_menu_item[i].action);
        return v;
    }
    // k is 1-based, so cart item 1 sits in row 0 of the label and filter arrays.
    static void item(int k, const char *label, int filter)
    {
        // Zeroing the row first means a copy cut at 16 characters still ends in a zero byte, so a
        // 20-letter label reads back as its first 16 letters.
        std::memset(prun.cart_menu_label[k - 1], 0, 64);
        std::strncpy(prun.cart_menu_label[k - 1], label, 16);
        prun.cart_menu_filter[k - 1] = (uint8_t)filter;
    }
    // Exactly these buttons of player 0 newly down.
    static void press(const std::vector<int> &buttons)
    {
        // With button_previous cleared each listed button counts as newly pressed, and clearing
        // button_blocked keeps a block from an earlier case from hiding the press.
        std::memset(pstate.button_state, 0, sizeof pstate.button_state);
        std::memset(pstate.button_previous, 0, sizeof pstate.button_previous);
        std::memset(pstate.button_blocked, 0, sizeof pstate.button_blocked);
        for (int b : buttons)
            pstate.button_state[0][b] = 1;
    }
};

// Builds the expected volume label, "volume: " and eight cells; for example bar(3, 16) gives three
// cells of character 16 and then five dashes.
std::string bar(int filled, char cell)
{
    std::string s = "volume: ";
    for (int i = 0; i < 8; i++)
        s += i < filled ? cell : '-';
    return s;
}

TEST_F(PauseMenu, MainPageEntries)
{
    // In the third row item 3 is skipped for its empty label, item 5's label is cut to 16
    // characters, and the cart items' actions come out as 256 plus the item number: 258 and 261.
    struct Row {
        const char *name;
        std::vector<std::pair<int, const char *>> items;  // cart item, label
        bool run_flag;
        std::vector<std::string> labels;
        std::vector<int> actions;
    } rows[] = {
        {"no cart items", {}, false, {"continue", "options", "reset cart", "quit"}, {0, 8, 1, 6}},
        {"-run or -x", {}, true, {"continue", "options", "reset cart", "quit", "shutdown"},
         {0, 8, 1, 6, 6}},
        {"items 2 and 5, item 3 empty", {{2, "two"}, {3, ""}, {5, "abcdefghijklmnopqrst"}}, false,
         {"continue", "two", "abcdefghijklmnop", "options", "reset cart", "quit"},
         {0, 258, 261, 8, 1, 6}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Clears every cart label so that items from the previous row do not carry over.
        std::memset(prun.cart_menu_label, 0, sizeof prun.cart_menu_label);
        for (auto [k, label] : r.items)
            item(k, label, 0);
        // The run flag adds a fifth entry, "shutdown", with the same action 6 as quit.
        prun.run_flag = r.run_flag;
        pstate.pause_state = PAUSE_MENU_MAIN;
        build_paused_menu();
        EXPECT_EQ(labels(), r.labels);
        EXPECT_EQ(actions(), r.actions);
        pstate.pause_state = PAUSE_MENU_CLOSED;  // closed builds the main page too
        build_paused_menu();
        EXPECT_EQ(labels(), r.labels);
    }
    // The key configuration and controls pages have no entries.
    for (int page : {2, 3}) {
        pstate.pause_state = page;
        build_paused_menu();
        EXPECT_EQ(prun.pause_item_count, 0);
    }
}

TEST_F(PauseMenu, OptionsPageEntries)
{
    // The cell character is 16 while the framework volume is on and 18 when it is 0, and the
    // filled count follows the player volume: 100 gives 3 of 8, 256 gives 8, and 0 and 8 give
    // none.
    struct Row {
        int sound_volume, volume, windowed;
        std::string sound, bar, screen;
    } rows[] = {
        {256, 0, 1, "sound:on", bar(0, 16), "fullscreen:off"},
        {256, 8, 0, "sound:on", bar(0, 16), "fullscreen:on"},
        {100, 100, 1, "sound:on", bar(3, 16), "fullscreen:off"},
        {0, 100, 1, "sound:off", bar(3, 18), "fullscreen:off"},
        {0, 256, 0, "sound:off", bar(8, 18), "fullscreen:on"},
        {256, 256, 1, "sound:on", bar(8, 16), "fullscreen:off"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.volume);
        cconfig.sound_volume = r.sound_volume;
        prun.volume = r.volume;
        // kesh_screen_mode is the inverse of windowed, so windowed 0 shows "fullscreen:on".
        kesh_screen_mode = !r.windowed;
        pstate.pause_state = PAUSE_MENU_OPTIONS;
        build_paused_menu();
        EXPECT_EQ(labels(), (std::vector<std::string>{r.sound, r.bar, r.screen, "controls", "back"}));
        // The action numbers stay the same whatever the volume or window state.
        EXPECT_EQ(actions(), (std::vector<int>{9, 19, 10, 13, 11}));
    }
}

struct KeyRow {
    const char *name;
    int page;               // 1 main, 4 options
    int selection;
    std::vector<int> buttons;
    int volume;             // the player's volume before
    // Afterwards:
    int page_after, selection_after;
    int choice_item, choice;  // the cart item that got a choice (0 none)
    // The expected values of pstate.pause_resuming, kesh_quit and pstate.reset_glitch after the
    // keys.
    int resuming, quit, glitch;
    int volume_after;        // the player's and the framework's volume
};

// The rows number the buttons as 0 left, 1 right, 2 up, 3 down, 4 O, 5 X and 6 pause. On the
// volume, left and right move the player volume by 32 (100 becomes 68 or 132) and clamp it to
// 8..256.
TEST_F(PauseMenu, KeysOnEveryEntry)
{
    // Main page: continue, one (filter 0), three (0x70), five (left and
    // right filtered), options, reset cart, quit.
    const KeyRow rows[] = {
        {"up on the first wraps", 1, 0, {2}, 100, 1, 6, 0, 0, 0, 0, 0, 100},
        {"down on the last wraps", 1, 6, {3}, 100, 1, 0, 0, 0, 0, 0, 0, 100},
        {"up and down together", 1, 2, {2, 3}, 100, 1, 2, 0, 0, 0, 0, 0, 100},
        {"O on continue", 1, 0, {4}, 100, 0, 0, 0, 0, 0, 0, 0, 100},
        {"X on reset cart", 1, 5, {5}, 100, 0, 5, 0, 0, 0, 0, 1, 100},
        {"pause on quit", 1, 6, {6}, 100, 1, 6, 0, 0, 0, 1, 0, 100},
        {"left on continue", 1, 0, {0}, 100, 1, 0, 0, 0, 0, 0, 0, 100},
        {"O on an item with filter 0", 1, 1, {4}, 100, 0, 1, 1, 0x70, 1, 0, 0, 100},
        {"left on it", 1, 1, {0}, 100, 0, 1, 1, 1, 1, 0, 0, 100},
        {"right on it", 1, 1, {1}, 100, 0, 1, 1, 2, 1, 0, 0, 100},
        {"left and right on it", 1, 1, {0, 1}, 100, 0, 1, 1, 1, 1, 0, 0, 100},
        {"X on an item with filter 0x70", 1, 2, {5}, 100, 1, 2, 0, 0, 0, 0, 0, 100},
        {"right on it", 1, 2, {1}, 100, 0, 2, 3, 2, 1, 0, 0, 100},
        {"left on an item filtering left and right", 1, 3, {0}, 100, 1, 3, 0, 0, 0, 0, 0, 100},
        {"pause on it", 1, 3, {6}, 100, 0, 3, 5, 0x70, 1, 0, 0, 100},
        {"O on options", 1, 4, {4}, 100, 4, 0, 0, 0, 0, 0, 0, 100},
        // Options page: sound, volume, fullscreen, controls, back.
        {"left on the volume", 4, 1, {0}, 100, 4, 1, 0, 0, 0, 0, 0, 68},
        {"right on the volume", 4, 1, {1}, 100, 4, 1, 0, 0, 0, 0, 0, 132},
        {"right stops at 256", 4, 1, {1}, 250, 4, 1, 0, 0, 0, 0, 0, 256},
        {"left stops at 8", 4, 1, {0}, 20, 4, 1, 0, 0, 0, 0, 0, 8},
        {"left stays at 8", 4, 1, {0}, 8, 4, 1, 0, 0, 0, 0, 0, 8},
        {"both cancel", 4, 1, {0, 1}, 100, 4, 1, 0, 0, 0, 0, 0, 100},
        {"O on the volume", 4, 1, {4}, 100, 4, 1, 0, 0, 0, 0, 0, 100},
        {"O on controls", 4, 3, {4}, 100, 3, 3, 0, 0, 0, 0, 0, 256},
        {"O on back", 4, 4, {4}, 100, 1, 0, 0, 0, 0, 0, 0, 256},
        {"up from sound wraps to back", 4, 0, {2}, 100, 4, 4, 0, 0, 0, 0, 0, 256},
    };
    for (const KeyRow &r : rows) {
        SCOPED_TRACE(r.name);
        // Every row starts from the same cart items, no choices, no flags and a framework volume
        // of 256, so a row's result comes only from its own keys.
        std::memset(prun.cart_menu_choice, 0, sizeof prun.cart_menu_choice);
        std::memset(prun.cart_menu_label, 0, sizeof prun.cart_menu_label);
        item(1, "one", 0);
        item(3, "three", 0x70);
        item(5, "five", 0x03);
        pstate.pause_resuming = 0;
        pstate.reset_glitch = 0;
        kesh_quit = 0;
        cconfig.sound_volume = 256;
        prun.volume = r.volume;
        // A nonzero typed count lets the final check see whether the keys closed the menu, since
        // closing empties it.
        prun.typed_count = 3;
        pstate.pause_state = r.page;
        build_paused_menu();
        // The selection is set after the build so that the keys act on the row's entry.
        prun.pause_selection = r.selection;
        press(r.buttons);
        process_paused_keypresses();
        EXPECT_EQ(pstate.pause_state, r.page_after);
        EXPECT_EQ(prun.pause_selection, r.selection_after);
        // Only the row's choice_item may hold a choice and every other cart item must stay 0; for
        // example, left and right together on item 1 leave choice 1 there.
        for (int k = 1; k <= 5; k++)
            EXPECT_EQ(prun.cart_menu_choice[k - 1], k == r.choice_item ? r.choice : 0) << k;
        EXPECT_EQ(pstate.pause_resuming, r.resuming);
        EXPECT_EQ(kesh_quit, r.quit);
        EXPECT_EQ(pstate.reset_glitch, r.glitch);
        // Only the volume entry's rows check the player volume; in other rows volume_after is the
        // framework volume alone.
        if (r.page == 4 && r.selection == 1) {
            EXPECT_EQ(prun.volume, r.volume_after);
        }
        // The framework volume follows the player's only when the first button on the volume entry
        // is left or right, so "both cancel" expects 100 while "O on controls" expects the
        // untouched 256.
        EXPECT_EQ(cconfig.sound_volume, r.page == 4 && r.selection == 1 && r.buttons[0] < 2
                                            ? r.volume_after
                                            : 256);
        // Closing empties the typed characters, and
        EXPECT_EQ(prun.typed_count, r.page_after ? 3 : 0);
        // the used buttons are blocked until let go: all of them when the
        // menu closes, else O, X and pause, and left and right on the volume.
        for (int b : r.buttons) {
            bool on_volume = r.page == 4 && r.selection == 1 && b < 2;
            // For example, "O on options" keeps the menu open and blocks only O, while "left on
            // the volume" blocks left even though the menu stays open.
            EXPECT_EQ(pstate.button_blocked[0][b], r.page_after == 0 || b >= 4 || on_volume) << b;
        }
    }
}

TEST_F(PauseMenu, SoundEntryTogglesAsCtrlMDoes)
{
    // 96 is the player volume that the sound entry restores when it turns the sound back on.
    prun.volume = 96;
    pstate.pause_state = PAUSE_MENU_OPTIONS;
    build_paused_menu();
    press({4});
    process_paused_keypresses();
    // With the sound off the bar still shows the player's three cells, drawn in the off character.
    EXPECT_EQ(cconfig.sound_volume, 0);
    EXPECT_EQ(labels()[0], "sound:off");
    EXPECT_EQ(labels()[1], bar(3, 18));
    press({4});
    process_paused_keypresses();
    EXPECT_EQ(cconfig.sound_volume, 96);
    EXPECT_EQ(labels()[0], "sound:on");
    EXPECT_EQ(pstate.message_text[0], 0);  // no message
    // Without a volume of its own the sound comes back full.
    prun.volume = 0;
    cconfig.sound_volume = 0;
    // X toggles the same entry as O does.
    press({5});
    process_paused_keypresses();
    EXPECT_EQ(cconfig.sound_volume, 256);
}

TEST_F(PauseMenu, ThePauseButtonOpensTheMenuUnlessTheCartKeepsIt)
{
    // A new pause press opens the closed menu on the four-entry main page and blocks both the
    // pause button and block_keshkey[41], so the same press is not handled again.
    press({6});
    update_paused_menu();
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    EXPECT_EQ(prun.pause_item_count, 4);
    EXPECT_EQ(block_keshkey[41], 1);
    EXPECT_EQ(pstate.button_blocked[0][BUTTON_PAUSE], 1);
    // Clearing that key block between presses keeps one press's block from stopping the next.
    block_keshkey[41] = 0;

    // 0x5F30 = 1 keeps one press for the cart.
    pstate.pause_state = PAUSE_MENU_CLOSED;
    poke(REG_PAUSE_PRESS, 1);
    press({6});
    update_paused_menu();
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
    // The kept press resets the register to 0, so the next pause press opens the menu.
    EXPECT_EQ(peek(REG_PAUSE_PRESS), 0);
    EXPECT_EQ(pstate.button_blocked[0][BUTTON_PAUSE], 1);
    block_keshkey[41] = 0;
    press({6});
    update_paused_menu();
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    block_keshkey[41] = 0;

    // Only while a cart runs.
    pstate.pause_state = PAUSE_MENU_CLOSED;
    // With no cart running, a pause press leaves the menu closed.
    pstate.cart_running = 0;
    press({6});
    update_paused_menu();
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
}

TEST_F(PauseMenu, TheUpdatePage)
{
    // A rebuild request is consumed and opens the main page as the two-entry update page.
    app.pause_rebuild_request = 1;
    update_paused_menu();
    EXPECT_EQ(app.pause_rebuild_request, 0);
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    EXPECT_EQ(labels(), (std::vector<std::string>{"update cart", "skip"}));
    EXPECT_EQ(actions(), (std::vector<int>{7, 0}));
    EXPECT_EQ(block_keshkey[41], 1);
    block_keshkey[41] = 0;
    press({4});
    process_paused_keypresses();  // "update cart" does nothing
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    // Down moves the selection to "skip", and X on it closes the menu.
    press({3});
    process_paused_keypresses();
    press({5});
    process_paused_keypresses();
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
}

TEST_F(PauseMenu, NeverOfferedActions)
{
    // No built page offers actions 2, 3, 4, 5 or 12, so each row adds one by hand as the only
    // entry and presses O on it.
    struct Row {
        int action;
        int page_after;
    } rows[] = {
        {2, 1},  // the running cart becomes a favourite
        {3, 0},
        {4, 0},
        {5, 0},  // a breadcrumb whose cart is missing: dropped, menu closed
        {12, 2},
    };
    TempFolder home;
    // The home folder points at a temporary folder, with a trailing slash, so the favourites file
    // of action 2 is written there.
    std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", home.path().c_str());
    // The lists are freed so that favourites and run-chain entries from other tests do not count.
    vantry_free_lists();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.action);
        cart_runs();
        // Action 2 must store this running cart's id as a favourite.
        std::strcpy(prun.running_bbs_id, "1234");
        prun.pending_action = ACTION_NONE;
        // A nonzero key_index shows whether action 12 started the key configuration afresh.
        key_index = 9;
        pstate.pause_state = PAUSE_MENU_MAIN;
        prun.pause_item_count = 0;
        add_paused_menu_item("x", r.action);
        // Adds a run-chain entry naming a cart that does not exist, for action 5 to drop.
        if (r.action == 5)
            add_run_chain_item("/no/such/cart.vt", "back", 0);
        prun.pause_selection = 0;
        press({4});
        process_paused_keypresses();
        EXPECT_EQ(pstate.pause_state, r.page_after);
        if (r.action == 2) {
            EXPECT_TRUE(is_favourite("1234", ""));
            EXPECT_NE(read_file(home / "favourites.txt").find("|1234 "), std::string::npos);
        }
        if (r.action == 3) {
            EXPECT_EQ(prun.pending_action, ACTION_STOP);
        }
        if (r.action == 5) {
            EXPECT_EQ(run_chain_items, 0);
            EXPECT_EQ(prun.pending_action, ACTION_NONE);
        }
        if (r.action == 12) {
            EXPECT_EQ(key_index, 0);  // keyconfig_init started afresh
        if (r.action == 4) {
            EXPECT_EQ(pstate.machine_mode, MACHINE_CONSOLE);
        }
            EXPECT_EQ(peek(REG_PEN), 6);
        }
    }
    // Later tests start without these favourites or this home path.
    vantry_free_lists();
    cconfig.home_path[0] = 0;
}

TEST_F(PauseMenu, EntriesKeepSixteenCharacters)
{
    prun.pause_item_count = 0;
    // A 19-character label keeps its first 16 characters, followed by zero bytes.
    add_paused_menu_item("0123456789abcdefXYZ", 0);
    EXPECT_EQ(std::string(paused_menu_item[0].label, 20),
              std::string("0123456789abcdef") + std::string(4, '\0'));
    // After the first entry only 15 of these 20 adds fit, for 16 entries in all.
    for (int i = 0; i < 20; i++)
        add_paused_menu_item("y", 0);
    EXPECT_EQ(prun.pause_item_count, 16);
    set_paused_menu_state(PAUSE_MENU_MAIN);
    // Moving between open pages keeps the typed characters; only closing empties them.
    prun.typed_count = 4;
    set_paused_menu_state(PAUSE_MENU_OPTIONS);
    EXPECT_EQ(prun.typed_count, 4);
    set_paused_menu_state(PAUSE_MENU_CLOSED);
    EXPECT_EQ(prun.typed_count, 0);
}

}  // namespace
