// The steps of the frame update that stand as operations of their own.
#include "audio/history.h"
#include "audio/mixer.h"
#include "console/buttons.h"
#include "console/console_print.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/mouse0.h"
#include "framework/platform/p_common.h"
#include "player/boot.h"
#include "player/pause_menu.h"
#include "player/update.h"
#include "runtime/api_extcmd.h"
#include "runtime/program.h"
#include "runtime/slice.h"
#include "runtime/state.h"

// The error text that pending action 4 prints; nothing fills it.
char voleta_error_string[1024];

// The hold is judged two ways at once: pause_button_held_frames counts the updates the input has
// stayed down, and pause_button_state_t keeps the time the hold began, reset on every update that
// is paused, has no running cart or has the input up. For example, a hold that began at t opens
// the menu on the first update that is the sixth or later with now past t + 500.
void update_emergency_paused_menu()
{
    int now = kesh_get_time();
    if (pstate.pause_state || !voleta_cart_runs()) {
        pause_button_state_t = now;
        return;
    }
    // The pause input counts as down when its key is held or player 0's pause button reads above
    // 128.
    if (!player_key(BUTTON_PAUSE, 0) && player_button(BUTTON_PAUSE, 0) <= 128) {
        pause_button_held_frames = 0;
        pause_button_state_t = now;
        last_pause_button_state = 0;
        return;
    }
    pause_button_held_frames++;
    last_pause_button_state = 1;
    if (pause_button_held_frames > 5 && now > pause_button_state_t + 500) {
        // Headless: said once per half second of holding, never opened.
        if (pause_menu_refused()) {
            pause_button_held_frames = 0;
            pause_button_state_t = now;
            return;
        }
        // The main page opens with its first entry selected and its entries built before the held
        // buttons and Escape are blocked.
        pstate.pause_state = PAUSE_MENU_MAIN;
        prun.pause_selection = 0;
        build_paused_menu();
        block_buttons();
        block_keshkey[SCANCODE_ESCAPE] = 1;  // until released
    }
}

int should_be_pointer_locked()
{
    const int locked = DEVKIT_ON | DEVKIT_LOCKED;
    // Both devkit bits must be set: the masked value must equal the whole mask, so one bit alone
    // gives 0.
    return pstate.machine_mode == MACHINE_RUNNING && (pstate.ram[REG_DEVKIT] & locked) == locked && !pstate.pause_state;
}

void process_command()
{
    if (!prun.pending_action)
        return;
    // Any pending action clears the reset glitch first, whichever action it is.
    pstate.reset_glitch = 0;
    // An action may request another: each test reads the field afresh.
    if (prun.pending_action == ACTION_RUN) {
        run_cart();
        // A run started from the boot step leaves the machine in the console rather than in the
        // boot mode.
        if (pstate.machine_mode == MACHINE_BOOT)
            pstate.machine_mode = MACHINE_CONSOLE;
    }
    if (prun.pending_action == ACTION_STOP)
        suspend_program();
    if (prun.pending_action == ACTION_REBOOT)
        reboot_machine();
    // The error text comes after an empty line, once the program is suspended and the Lua machine
    // reset.
    if (prun.pending_action == ACTION_STOP_ERROR) {
        suspend_program();
        reset_lua_machine();
        voleta_print("");
        voleta_print(voleta_error_string);
    }
    if (prun.pending_action == ACTION_REBOOT_LATE)
        reboot_machine();
    if (prun.pending_action == ACTION_RESET_VM)
        reset_lua_machine();
    // Cleared last, so an action requested by an earlier step is lost here unless its test comes
    // later in this list.
    prun.pending_action = ACTION_NONE;
}

// The hold value counts updates since the hold was last wanted: 1 while wanted, then 2, 3, 4, 5
// and 0. With the menu open, audio is held unless the register is 2; without it, only when the
// register is 1.
void determine_audio_pause_state()
{
    if (!voleta_cart_runs())
        return;
    int v = pstate.ram[REG_AUDIO_HOLD];
    bool menu = pstate.pause_state || pstate.pause_resuming;
    bool wanted = menu ? v != 2 : v == 1;
    // The audio thread reads the hold without a lock.
    int h = shared_load(kesh_state.audio_hold);
    if (wanted)
        h = 1;
    else
        h = h >= 1 && h <= 4 ? h + 1 : 0;
    shared_store(kesh_state.audio_hold, h);
}

void update_audio_moment_cache()
{
    int now = kesh_get_time();
    // Each of the four channels reads its mixer state at the same time, and falls back to channel
    // c + 4 when its own has no sfx. Music is read with index -1.
    for (int c = 0; c < 4; c++) {
        prun.mixer_cache[c] = *kesh_get_voleta_mixer_state(c, now);
        if (!prun.mixer_cache[c].sfx)
            prun.mixer_cache[c] = *kesh_get_voleta_mixer_state(c + 4, now);
    }
    prun.mixer_cache_music = *kesh_get_voleta_mixer_state(-1, now);
}

void process_devkit_mouse_activity()
{
    int x = 0, y = 0, b = 0;
    kesh_get_mouse(&x, &y, &b);
    // The first reading (dklmx still -1) only records the values. The bits are OR-ed in and never
    // cleared here.
    if (dklmx != -1) {
        if (x != dklmx)
            prun.devkit_mouse_bits |= 1;
        if (y != dklmy)
            prun.devkit_mouse_bits |= 2;
        if (b != dklmb)
            prun.devkit_mouse_bits |= 4;
    }
    dklmx = x;
    dklmy = y;
    dklmb = b;
}

void move_splash()
{
    if (pstate.machine_mode != MACHINE_SPLASH)
        return;
    bool pressed = kesh_get_any_key_down() != 0;
    // Any key, or any of player 0's buttons from 0 up to BUTTON_PAUSE, restarts the boot.
    for (int b = 0; b <= BUTTON_PAUSE && !pressed; b++)
        pressed = button_pressed(b, 0) != 0;
    if (pressed)
        boot_init();
}

void update_periodic_backups()
{
}
