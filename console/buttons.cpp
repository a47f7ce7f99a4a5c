// The console's buttons.
#include "console/buttons.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console/registers.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "framework/math.h"
#include "framework/platform/joystick.h"
#include "framework/platform/keys0.h"
#include "framework/platform/mouse0.h"

namespace {

// Players 0 and 1: where each button's remap sits in button_keys (-1 none)
// and the default keys (0 ends a list), then player 0's extra keys while a
// cart runs.
struct KeyEntry {
    // The index into pstate.button_keys for this entry. A non-zero value there replaces all of the
    // entry's keys, and a negative slot means the button never reads as down.
    int slot;
    // Up to three default scancodes, checked whether or not a cart runs. A zero ends the list
    // early, and aggregate initialisation zeroes any unlisted keys.
    int keys[3];
    int run_keys[2];
};

// Indexed by button. Row 7 has slot -1, so player 0's button 7 never reads as down. Escape, the
// pause row's run key, counts only while a cart runs.
const KeyEntry player0_keys[BUTTON_COUNT] = {
    {0, {SCANCODE_LEFT}, {92}},
    {1, {SCANCODE_RIGHT}, {94}},
    {2, {SCANCODE_UP}, {96}},
    {3, {SCANCODE_DOWN}, {93}},
    {4, {29, 6, 17}, {89, 73}},
    {5, {27, 25, SCANCODE_M}, {90, 76}},
    {12, {19, SCANCODE_RETURN}, {SCANCODE_ESCAPE}},
    {-1, {}, {}},
};

// Rows 6 and 7 have slot -1, so player 1 has no pause key. There are no run keys, and player_key
// passes running as false for this table anyway.
const KeyEntry player1_keys[BUTTON_COUNT] = {
    {6, {22}, {}},  {7, {9}, {}},          {8, {8}, {}},     {9, {7}, {}},
    {10, {SCANCODE_LSHIFT, 43, 26}, {}}, {11, {4, 20}, {}}, {-1, {}, {}}, {-1, {}, {}},
};

bool key_down(int code)
{
    // Scancode 0 is an unused list entry or an unset remap, so it never counts as down.
    return code && kesh_get_key_state(code) != 0;
}

// The default keys of an entry, M only while ctrl is up.
bool any_key_down(const int *keys, int n)
{
    // Stops at the first zero, so a shorter list needs no explicit length.
    for (int i = 0; i < n && keys[i]; i++) {
        if (keys[i] == SCANCODE_M && kesh_get_key_state(KEY_CTRL))
            continue;
        if (key_down(keys[i]))
            return true;
    }
    return false;
}

// A remap replaces the defaults entirely: when button_keys[slot] is set, neither the default keys
// nor the run keys are consulted.
bool entry_down(const KeyEntry &e, bool running)
{
    if (e.slot < 0)
        return false;
    int remap = pstate.button_keys[e.slot];
    if (remap)
        return key_down(remap);
    if (any_key_down(e.keys, 3))
        return true;
    if (!running)
        return false;
    // Escape serves as the pause button only while the menu is closed.
    if (e.slot == 12 && pstate.pause_state)
        return false;
    return any_key_down(e.run_keys, 2);
}

// The controller's values of the player's eight buttons.
void controller_values(int player, int out[8])
{
    // Cleared first, so a player outside 0..7 reports every button as 0.
    std::memset(out, 0, 8 * sizeof(int));
    if (player < 0 || player > 7)
        return;
    // Wide enough for any index and merge count config.txt gives; a slot
    // past the eight reads as no controller.
    int64_t slot = (int64_t)player - pstate.joystick_index;
    int64_t m = pstate.merge_joysticks;
    if (m > 1 && slot >= 0)
        slot = slot - m + 1 > 0 ? slot - m + 1 : 0;
    int x = 0, y = 0;
    uint32_t bits = 0;
    // The clamp to -1..8 keeps the int cast in range, and every player before the index passes -1.
    kesh_get_joystick((int)std::clamp<int64_t>(slot, -1, 8), &x, &y, &bits);
    auto bit = [bits](int i) { return (bits >> i & 1) != 0; };
    out[BUTTON_O] = bit(0) || bit(3) ? 255 : 0;
    out[BUTTON_X] = bit(1) || bit(2) ? 255 : 0;
    out[BUTTON_PAUSE] = bit(6) ? 255 : 0;
    // x*(x/2)+y*(y/2) above 2^27 means roughly x²+y² above 2^28, a stick radius of about 16384.
    // Past that, the stick replaces the d-pad bits for all four directions.
    if ((int64_t)x * (x / 2) + (int64_t)y * (y / 2) > 0x8000000) {
        auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
        // Dividing by 128 gives each direction a value from 0 to 255. For example, x = -20000
        // gives left 156 and right 0; read_buttons counts a value above 128 as held.
        out[0] = clamp(-x / 128);
        out[1] = clamp(x / 128);
        out[2] = clamp(-y / 128);
        out[3] = clamp(y / 128);
    } else {
        out[0] = bit(13) ? 255 : 0;
        out[1] = bit(14) ? 255 : 0;
        out[2] = bit(11) ? 255 : 0;
        out[3] = bit(12) ? 255 : 0;
    }
}

bool framework_paused_or_no_rate()
{
    return kesh_state.paused || pstate.target_fps <= 0;
}

// Repeat counter of a new press.
int initial_delay()
{
    // While the pause menu is open, fixed counters ignore the cart's registers and the frame rate.
    if (pstate.pause_state)
        return 16;
    // A zero register means 15 frames, scaled from 30 fps to the target rate. For example, 15 at
    // 60 fps gives 15*60/30+1 = 31.
    int d = pstate.ram[REG_BUTTON_DELAY] ? pstate.ram[REG_BUTTON_DELAY] : 15;
    return framework_paused_or_no_rate() ? d + 1 : d * pstate.target_fps / 30 + 1;
}

// Repeat counter after a repeat.
int repeat_interval()
{
    if (pstate.pause_state)
        return 4;
    // A zero register means 4 frames, scaled like the delay but without the +1. For example, 4 at
    // 60 fps gives 8.
    int r = pstate.ram[REG_BUTTON_REPEAT] ? pstate.ram[REG_BUTTON_REPEAT] : 4;
    return framework_paused_or_no_rate() ? r : r * pstate.target_fps / 30;
}

bool in_range(int button, int player)
{
    return button >= 0 && button <= 7 && player >= 0 && player <= 7;
}

}  // namespace

int player_key(int button, int player)
{
    if (!in_range(button, player))
        return 0;
    if (player == 0)
        return entry_down(player0_keys[button], voleta_cart_runs());
    if (player == 1)
        return entry_down(player1_keys[button], false);
    if ((player == 2 || player == 3) && button < BUTTON_PAUSE)
        return key_down(pstate.button_keys[(player == 2 ? 13 : 19) + button]);
    return 0;
}

int player_button(int button, int player)
{
    if (!in_range(button, player))
        return 0;
    int v[8];
    controller_values(player, v);
    return v[button];
}

void read_buttons()
{
    // The held array is rebuilt from scratch on each call; last frame's values live in
    // button_previous.
    std::memset(pstate.button_state, 0, sizeof pstate.button_state);
    // Random mode fills buttons 0-5 of all eight players with 0 or 1. It leaves the blocks, the
    // repeat counters and the wheel totals untouched.
    if (pstate.random_buttons) {
        for (int p = 0; p < 8; p++)
            for (int b = 0; b < BUTTON_PAUSE; b++)
                pstate.button_state[p][b] = (int32_t)kesh_random(2);
        return;
    }
    int mouse = 0;
    const int mouse_buttons = DEVKIT_ON | DEVKIT_BUTTONS;
    // Mouse buttons count only when both devkit bits are set in the register.
    if ((pstate.ram[REG_DEVKIT] & mouse_buttons) == mouse_buttons)
        kesh_get_mouse(nullptr, nullptr, &mouse);
    // O is the right button, X the left, pause the middle one.
    const int mouse_bits[8] = {0, 0, 0, 0, 2, 1, 4, 0};
    int delay = initial_delay();
    for (int p = 0; p < 8; p++) {
        int pad[8];
        controller_values(p, pad);
        for (int b = 0; b < 8; b++) {
            // Only player 0 gets the mouse. A controller value counts as held above 128.
            bool down = player_key(b, p) || (p == 0 && (mouse & mouse_bits[b])) || pad[b] > 128;
            if (!down) {
                // Release clears the block, so a blocked button stays ignored until it is let go
                // and pressed again.
                pstate.button_blocked[p][b] = 0;
            } else if (!pstate.button_blocked[p][b]) {
                pstate.button_state[p][b] = 1;
                // The counter restarts only on a press that was not held last frame.
                if (!pstate.button_previous[p][b])
                    pstate.button_repeat[p][b] = delay;
            }
        }
    }
    // The wheel and locked-pointer totals are handed over and zeroed, so each read sees only
    // motion since the previous one.
    pstate.mouse_wheel_x = kesh_state.wheel_x;
    pstate.mouse_wheel_y = kesh_state.wheel_y;
    pstate.mouse_locked_x = kesh_state.locked_x;
    pstate.mouse_locked_y = kesh_state.locked_y;
    kesh_state.wheel_x = kesh_state.wheel_y = 0;
    kesh_state.locked_x = kesh_state.locked_y = 0;
}

void update_buttons()
{
    // While a cart runs with the menu closed, this frame's input feeds btnp at once. Otherwise
    // btnp uses the previous sample and the new one waits a frame.
    bool read_first = voleta_cart_runs() && !pstate.pause_state;
    if (read_first)
        read_buttons();
    for (int p = 0; p < 8; p++)
        for (int b = 0; b < 8; b++) {
            int held = pstate.button_state[p][b];
            // True on the first held frame, or when the repeat counter is at 1, and never while
            // the button is blocked.
            pstate.button_btnp[p][b] =
                held && !pstate.button_blocked[p][b] &&
                (pstate.button_repeat[p][b] == 1 || !pstate.button_previous[p][b]);
            // This must come after the btnp test, which needs last frame's held value.
            pstate.button_previous[p][b] = held;
        }
    // A register value of 255 freezes the counters, so a held button fires only on its first
    // frame.
    if (pstate.ram[REG_BUTTON_DELAY] != 255) {
        int interval = repeat_interval();
        for (auto &row : pstate.button_repeat)
            for (int32_t &r : row)
                if (r > 0 && --r == 0)
                    r = interval;
    }
    if (!read_first)
        read_buttons();
}

void block_buttons()
{
    // When the menu closes into a resumed cart, buttons 0 and 1 stay live.
    int first = pstate.pause_resuming ? 2 : 0;
    int delay = initial_delay();
    for (int p = 0; p < 8; p++)
        for (int b = first; b < 8; b++) {
            pstate.button_blocked[p][b] = 1;
            // The held array is cleared too, so btnp sees nothing from these buttons this frame.
            pstate.button_state[p][b] = 0;
            pstate.button_repeat[p][b] = delay;
        }
}

int button_pressed(int button, int player)
{
    if (!in_range(button, player))
        return 0;
    // Unlike button_btnp, this ignores button_blocked.
    return pstate.button_state[player][button] &&
           (!pstate.button_previous[player][button] || pstate.button_repeat[player][button] == 1);
}

int button_pressed_nok(int button, int player)
{
    if (!in_range(button, player))
        return 0;
    // Reads the controller directly rather than the held array, but shares the previous and repeat
    // state that every input feeds.
    return player_button(button, player) > 128 &&
           (!pstate.button_previous[player][button] || pstate.button_repeat[player][button] == 1);
}

int is_key_bound(int scancode)
{
    // Zero and negative scancodes are unset remaps and never count as bound.
    if (scancode <= 0)
        return 0;
    // Only slots 0-5, player 0's first six buttons, are checked.
    for (int i = 0; i < BUTTON_PAUSE; i++)
        if (pstate.button_keys[i] == scancode)
            return 1;
    return 0;
}

int get_btnp_update_fps()
{
    // 30 whenever the counters run unscaled.
    if (kesh_state.paused || pstate.pause_state)
        return 30;
    return pstate.target_fps > 0 ? pstate.target_fps : 30;
}

// The same defaults as initial_delay, before any scaling and without the +1.
int get_repeat_delay()
{
    if (pstate.pause_state)
        return 15;
    return pstate.ram[REG_BUTTON_DELAY] ? pstate.ram[REG_BUTTON_DELAY] : 15;
}

int get_repeat_delay_2()
{
    if (pstate.pause_state)
        return 4;
    return pstate.ram[REG_BUTTON_REPEAT] ? pstate.ram[REG_BUTTON_REPEAT] : 4;
}
