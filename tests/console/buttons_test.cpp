// The console's buttons: the press-and-repeat schedule, blocking, the keys
// of every player and button, controller values.
#include "console/buttons.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "tests/platform/fake_joy.h"
#include "tests/support/console_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Key 27 presses player 0's button 5, as the table in KeysOfEveryPlayerAndButton shows.
constexpr int KEY_X = 27;

class Buttons : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        // Key and block arrays start empty, so no key held in an earlier test presses or blocks
        // anything here.
        std::memset(keshkey, 0, sizeof keshkey);
        std::memset(block_keshkey, 0, sizeof block_keshkey);
        kesh_state.paused = 0;
    }
    void TearDown() override
    {
        std::memset(keshkey, 0, sizeof keshkey);
        ConsoleTest::TearDown();
    }
    // The machine is put in its running mode in both cases; on selects whether a cart runs or a
    // typed command does.
    static void cart_runs(bool on)
    {
        pstate.machine_mode = MACHINE_RUNNING;
        pstate.cart_running = on;
    }
};

struct RepeatRow {
    const char *name;
    int target_fps;
    // The schedule is set by these two register bytes, written into ram before each run.
    int delay, interval;  // 0x5F5C, 0x5F5D
    bool menu;
    int down, held;          // the frame X goes down, for how many frames
    std::vector<int> frames; // btnp while a cart reads first; button_pressed
                             // when the inputs are read after
};

// At 30 fps, the first row reports at the press, 15 frames later, then every 4 frames; at 60 fps
// the same settings give 30 and 8. The menu row gets 15 and 4 at 60, because the menu updates btnp
// at 30 fps.
const RepeatRow repeat_rows[] = {
    {"30 fps", 30, 0, 0, false, 2, 40, {2, 17, 21, 25, 29, 33, 37, 41}},
    {"60 fps", 60, 0, 0, false, 2, 60, {2, 32, 40, 48, 56}},
    {"no repeat", 30, 255, 0, false, 2, 40, {2}},
    {"interval 1 at 15 fps reloads 0", 15, 0, 1, false, 2, 40, {2, 9}},
    {"delay 5, interval 2 at 30", 30, 5, 2, false, 0, 12, {0, 5, 7, 9, 11}},
    {"delay 5, interval 2 at 60", 60, 5, 2, false, 0, 20, {0, 10, 14, 18}},
    {"delay 0 means 15 at 30", 30, 0, 3, false, 1, 25, {1, 16, 19, 22, 25}},
    {"the menu's 16 and 4", 60, 5, 2, true, 2, 30, {2, 17, 21, 25, 29}},
};

// The frames in which player 0's X reports, over 80 updates.
std::vector<int> schedule(const RepeatRow &r, bool cart, bool use_btnp)
{
    // Every button array is cleared, so each schedule starts with nothing held, repeating or
    // blocked.
    std::memset(pstate.button_state, 0, sizeof pstate.button_state);
    std::memset(pstate.button_previous, 0, sizeof pstate.button_previous);
    std::memset(pstate.button_repeat, 0, sizeof pstate.button_repeat);
    std::memset(pstate.button_blocked, 0, sizeof pstate.button_blocked);
    pstate.target_fps = r.target_fps;
    pstate.ram[REG_BUTTON_DELAY] = (uint8_t)r.delay;
    pstate.ram[REG_BUTTON_REPEAT] = (uint8_t)r.interval;
    pstate.pause_state = r.menu;
    pstate.machine_mode = MACHINE_RUNNING;
    pstate.cart_running = cart;
    std::vector<int> got;
    for (int f = 0; f < 80; f++) {
        // X is down for frames down to down + held - 1.
        keshkey[KEY_X] = f >= r.down && f < r.down + r.held;
        update_buttons();
        // The check reads either the btnp array filled by update_buttons or button_pressed.
        if (use_btnp ? pstate.button_btnp[0][BUTTON_X] : button_pressed(BUTTON_X, 0))
            got.push_back(f);
    }
    keshkey[KEY_X] = 0;
    return got;
}

TEST_F(Buttons, RepeatSchedule)
{
    for (const RepeatRow &r : repeat_rows) {
        SCOPED_TRACE(r.name);
        std::vector<int> later = r.frames;
        for (int &f : later)
            f++;
        // The order in which a cart reads before the btnp step only exists while a cart runs
        // outside the menu.
        if (!r.menu) {
            EXPECT_EQ(schedule(r, true, true), r.frames);
        }
        // Read after the btnp step (stopped, or the menu open): btnp comes
        // a frame later, and the menus' test on the frames above.
        EXPECT_EQ(schedule(r, false, true), later);
        EXPECT_EQ(schedule(r, false, false), r.frames);
    }
}

TEST_F(Buttons, QueriesOfTheRepeatSettings)
{
    pstate.target_fps = 60;
    pstate.ram[REG_BUTTON_DELAY] = 9;
    EXPECT_EQ(get_btnp_update_fps(), 60);
    EXPECT_EQ(get_repeat_delay(), 9);
    EXPECT_EQ(get_repeat_delay_2(), 4);
    pstate.pause_state = PAUSE_MENU_MAIN;
    EXPECT_EQ(get_btnp_update_fps(), 30);
    EXPECT_EQ(get_repeat_delay(), 15);
    pstate.pause_state = PAUSE_MENU_CLOSED;
    pstate.target_fps = 0;
    EXPECT_EQ(get_btnp_update_fps(), 30);
    // An out-of-range button (8 or -1) or player (8) reports 0.
    EXPECT_EQ(button_pressed(8, 0) + button_pressed(BUTTON_LEFT, 8) + button_pressed(-1, 0), 0);
}

TEST_F(Buttons, HeldAcrossARunStartUntilReleased)
{
    cart_runs(true);
    pstate.target_fps = 30;
    keshkey[KEY_X] = 1;
    update_buttons();
    EXPECT_EQ(pstate.button_btnp[0][BUTTON_X], 1);
    // After a block, X stays masked in both state and btnp for as long as it is held, here 40
    // updates. It reports again only after a release followed by a new press.
    block_buttons();  // a new run starts
    for (int f = 0; f < 40; f++) {
        update_buttons();
        EXPECT_EQ(pstate.button_state[0][BUTTON_X] | pstate.button_btnp[0][BUTTON_X], 0) << f;
    }
    keshkey[KEY_X] = 0;
    update_buttons();
    keshkey[KEY_X] = 1;
    update_buttons();
    EXPECT_EQ(pstate.button_state[0][BUTTON_X], 1);
    EXPECT_EQ(pstate.button_btnp[0][BUTTON_X], 1);
}

TEST_F(Buttons, ResumingFromTheMenuSparesLeftAndRight)
{
    cart_runs(true);
    // Keys 80 and 79 are player 0's left and right, and 27 is X.
    keshkey[80] = keshkey[79] = keshkey[KEY_X] = 1;
    update_buttons();
    pstate.pause_resuming = 1;
    block_buttons();
    EXPECT_EQ(pstate.button_state[0][BUTTON_LEFT], 1);
    EXPECT_EQ(pstate.button_state[0][BUTTON_RIGHT], 1);
    EXPECT_EQ(pstate.button_state[0][BUTTON_X], 0);
    // Player 1's left is not blocked, but its up is.
    EXPECT_EQ(pstate.button_blocked[1][BUTTON_LEFT], 0);
    EXPECT_EQ(pstate.button_blocked[1][BUTTON_UP], 1);
    pstate.pause_resuming = 0;
    update_buttons();
    EXPECT_EQ(pstate.button_state[0][BUTTON_LEFT], 1);
    EXPECT_EQ(pstate.button_state[0][BUTTON_X], 0);
}

// What each key presses: player, button pairs.
using Pressed = std::set<std::pair<int, int>>;

// Each of 512 keys is held alone, and every player and button pair from 0 to 7 that player_key
// reports is collected; a key that presses nothing gets no entry.
std::map<int, Pressed> key_map()
{
    std::map<int, Pressed> m;
    for (int k = 0; k < 512; k++) {
        keshkey[k] = 1;
        for (int p = 0; p < 8; p++)
            for (int b = 0; b < 8; b++)
                if (player_key(b, p))
                    m[k].insert({p, b});
        keshkey[k] = 0;
    }
    return m;
}

TEST_F(Buttons, KeysOfEveryPlayerAndButton)
{
    std::map<int, Pressed> stopped = {
        {80, {{0, 0}}}, {79, {{0, 1}}}, {82, {{0, 2}}}, {81, {{0, 3}}},
        {29, {{0, 4}}}, {6, {{0, 4}}},  {17, {{0, 4}}}, {27, {{0, 5}}},
        {25, {{0, 5}}}, {16, {{0, 5}}}, {19, {{0, 6}}}, {40, {{0, 6}}},
        {22, {{1, 0}}}, {9, {{1, 1}}},  {8, {{1, 2}}},  {7, {{1, 3}}},
        {225, {{1, 4}}}, {43, {{1, 4}}}, {26, {{1, 4}}}, {4, {{1, 5}}}, {20, {{1, 5}}},
    };
    pstate.machine_mode = MACHINE_RUNNING;
    // Only players 0 and 1 have default keys here.
    EXPECT_EQ(key_map(), stopped);  // a typed command runs: no cart row

    std::map<int, Pressed> running = stopped;
    // While a cart runs, a further row of keys presses player 0's buttons, including key 41 for
    // button 6.
    for (auto [k, b] : std::vector<std::pair<int, int>>{
             {92, 0}, {94, 1}, {96, 2}, {93, 3}, {89, 4}, {73, 4}, {90, 5}, {76, 5}, {41, 6}})
        running[k] = {{0, b}};
    cart_runs(true);
    EXPECT_EQ(key_map(), running);

    // Escape pauses only while the menu is closed.
    pstate.pause_state = PAUSE_MENU_MAIN;
    running.erase(41);
    EXPECT_EQ(key_map(), running);

    // A remap replaces every default key of its slot, the cart row's too;
    // players 2 and 3 have only their remaps.
    pstate.pause_state = PAUSE_MENU_CLOSED;
    // Slot numbers map to players and buttons as the expected entries below show: slot 4 to player
    // 0's button 4, slot 6 to player 1's button 0, slot 24 to player 3's button 5.
    pstate.button_keys[4] = 30;
    pstate.button_keys[12] = 31;
    pstate.button_keys[6] = 10;
    pstate.button_keys[13] = 11;
    pstate.button_keys[24] = 12;
    // These are every default key of the remapped slots: 29, 6, 17, 89 and 73 for button 4, 19, 40
    // and 41 for button 6, and 22 for player 1's button 0.
    for (int k : {29, 6, 17, 89, 73, 19, 40, 41, 22})
        running.erase(k);
    running[30] = {{0, 4}};
    running[31] = {{0, 6}};
    running[10] = {{1, 0}};
    running[11] = {{2, 0}};
    running[12] = {{3, 5}};
    EXPECT_EQ(key_map(), running);
    EXPECT_EQ(is_key_bound(30), 1);
    EXPECT_EQ(is_key_bound(31), 0);  // the pause button is not among 0-5
    // Key 10 presses player 1's button 0, yet it is expected to be unbound.
    EXPECT_EQ(is_key_bound(10), 0);
    EXPECT_EQ(is_key_bound(0), 0);
}

TEST_F(Buttons, CtrlMDoesNotPressX)
{
    // Key 16 is one of player 0's X keys.
    keshkey[16] = 1;
    EXPECT_EQ(player_key(5, 0), 1);
    keshkey[224] = 1;  // left ctrl
    EXPECT_EQ(player_key(5, 0), 0);
    keshkey[16] = keshkey[224] = 0;
}

TEST_F(Buttons, RandomButtonsPressOnlyZeroToFive)
{
    pstate.random_buttons = 1;
    // Key 19 alone presses button 6; with random buttons on, button 6 must still never show for
    // any player.
    keshkey[19] = 1;
    int seen[8] = {};
    for (int f = 0; f < 50; f++) {
        read_buttons();
        for (int p = 0; p < 8; p++)
            for (int b = 0; b < 8; b++)
                seen[b] += pstate.button_state[p][b];
    }
    for (int b = 0; b < 6; b++)
        EXPECT_GT(seen[b], 0) << b;
    EXPECT_EQ(seen[6] + seen[7], 0);
}

TEST_F(Buttons, WheelAndLockedTotalsMoveIntoTheConsole)
{
    kesh_state.wheel_y = -3;
    kesh_state.locked_x = 17;
    // The wheel and locked totals move into the console and are zeroed at their source, so a
    // second read finds 0.
    read_buttons();
    EXPECT_EQ(pstate.mouse_wheel_y, -3);
    EXPECT_EQ(pstate.mouse_locked_x, 17);
    EXPECT_EQ(kesh_state.wheel_y | kesh_state.locked_x, 0);
    read_buttons();
    EXPECT_EQ(pstate.mouse_wheel_y, 0);
}

// ---- controllers ----

struct PadRow {
    const char *name;
    int index, merge;  // joystick_index, merge_joysticks
    int player;
    int x, y;
    // Bit i is the device's button i, for the 15 buttons copied below.
    uint32_t bits;   // the device's buttons (SDL's order)
    // Values run 0 to 255: 20000 on the stick reads 156, and a full deflection reads 255.
    int values[8];   // player_button of buttons 0-7
};

TEST_F(Buttons, ControllerValues)
{
    const PadRow rows[] = {
        {"at rest", 0, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"stick right", 0, 0, 0, 20000, 0, 0, {0, 156, 0, 0, 0, 0, 0, 0}},
        {"stick full left and up", 0, 0, 0, -32768, -32768, 0, {255, 0, 255, 0, 0, 0, 0, 0}},
        {"inside the dead zone the d-pad counts", 0, 0, 0, 10000, 0, 1u << 13 | 1u << 12,
         {255, 0, 0, 255, 0, 0, 0, 0}},
        {"outside it the d-pad does not", 0, 0, 0, 0, 20000, 1u << 11, {0, 0, 0, 156, 0, 0, 0, 0}},
        {"A and Y are O, B and X are X, start pause", 0, 0, 0, 0, 0, 1u << 3 | 1u << 2 | 1u << 6,
         {0, 0, 0, 0, 255, 255, 255, 0}},
        {"B", 0, 0, 0, 0, 0, 1u << 1, {0, 0, 0, 0, 0, 255, 0, 0}},
        {"offset 2: player 2 reads slot 0", 2, 0, 2, 0, 0, 1u, {0, 0, 0, 0, 255, 0, 0, 0}},
        {"offset 2: player 1 reads no slot", 2, 0, 1, 0, 0, 1u, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"merge 2: player 1 shares slot 0", 0, 2, 1, 0, 0, 1u, {0, 0, 0, 0, 255, 0, 0, 0}},
        {"merge 2: player 2 reads slot 1", 0, 2, 2, 0, 0, 1u, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"player 4 reads slot 4", 0, 0, 4, 0, 0, 1u, {0, 0, 0, 0, 0, 0, 0, 0}},
        // Settings at the ends of their type (the -joystick option is not
        // clamped) read no slot and overflow nothing.
        {"offset INT_MIN", INT32_MIN, 0, 7, 0, 0, 1u, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"offset INT_MAX", INT32_MAX, 0, 0, 0, 0, 1u, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"merge INT_MAX: player 7 shares slot 0", 0, INT32_MAX, 7, 0, 0, 1u,
         {0, 0, 0, 0, 255, 0, 0, 0}},
        {"offset -1 and merge INT_MAX", -1, INT32_MAX, 7, 0, 0, 1u, {0, 0, 0, 0, 255, 0, 0, 0}},
    };
    for (const PadRow &r : rows) {
        SCOPED_TRACE(r.name);
        FakeJoy joy;
        joy.connect_two();
        // Both axes and 15 buttons are marked valid on slot 0, so the fake device's values count.
        metacon[0].axis_validated[0] = metacon[0].axis_validated[1] = 1;
        metacon[0].button_validated = 0x7FFF;
        FakeJoyDevice &d = joy.devices[0];
        d.axes[0] = r.x;
        d.axes[1] = r.y;
        for (int i = 0; i < 15; i++)
            d.buttons[i] = r.bits >> i & 1;
        pstate.joystick_index = r.index;
        pstate.merge_joysticks = r.merge;
        for (int b = 0; b < 8; b++)
            EXPECT_EQ(player_button(b, r.player), r.values[b]) << b;
        // Player 8 is out of range and always reads 0.
        EXPECT_EQ(player_button(0, 8), 0);
        // Above 128 is down.
        read_buttons();
        for (int b = 0; b < 8; b++)
            EXPECT_EQ(pstate.button_state[r.player][b], r.values[b] > 128) << b;
        // The joystick state is cleared so the next row's FakeJoy connects from scratch.
        kesh_joystick_inited = 0;
        std::memset(metacon, 0, sizeof metacon);
    }
}

TEST_F(Buttons, PlayersFourToSevenOnlyThroughAController)
{
    FakeJoy joy;
    for (int i = 0; i < 6; i++) {
        joy.devices.push_back(FakeJoyDevice{});
        joy.devices[i].id = i + 1;
    }
    std::memset(metacon, 0, sizeof metacon);
    // Device i is connected in slot i, so device 5's button 6 should reach player 5 only.
    for (int i = 0; i < 6; i++) {
        connect_joystick(i, i);
        metacon[i].button_validated = 0x7FFF;
    }
    kesh_joystick_inited = 1;
    // Every key is held during the read, yet no key presses anything for players 4 to 7.
    for (int k = 0; k < 512; k++)
        keshkey[k] = 1;
    joy.devices[5].buttons[6] = 1;
    read_buttons();
    std::memset(keshkey, 0, sizeof keshkey);
    for (int p = 4; p < 8; p++)
        for (int b = 0; b < 8; b++)
            EXPECT_EQ(pstate.button_state[p][b], p == 5 && b == 6) << p << " " << b;
    // button_pressed_nok counts only what the controller shows.
    EXPECT_EQ(button_pressed_nok(6, 5), 1);
    // Player 0's controller has nothing pressed, so player 0 reads 0.
    EXPECT_EQ(button_pressed_nok(6, 0), 0);
    kesh_joystick_inited = 0;
    std::memset(metacon, 0, sizeof metacon);
}

}  // namespace
