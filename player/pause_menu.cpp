// The pause menu.
#include "player/pause_menu.h"

#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "cart/capture.h"
#include "cart/state.h"
#include "console/buttons.h"
#include "console/gfx_line.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/math.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "framework/pod.h"
#include "framework/text.h"
#include "player/hotkeys.h"
#include "player/keyconfig.h"
#include "player/state.h"
#include "player/vantry.h"
#include "runtime/api_extcmd.h"
#include "runtime/run_chain.h"
#include "runtime/slice.h"
#include "runtime/state.h"

PausedMenuItem paused_menu_item[16];

namespace {

constexpr int ITEM_POINTER = 245, ITEM_HEART = 188, ITEM_SPINNER = 212;

bool is_cart_item(int action)
{
    // Any action above PAUSE_CART_ITEM counts as a cart item; PAUSE_CART_ITEM itself is not one
    // and falls to the default case of select_entry.
    return action > PAUSE_CART_ITEM;
}

// Cart item 1-5 of an action (larger actions count as item 5).
int cart_item(int action)
{
    // Example: action 258 gives item 2, and 263 is clamped to item 5.
    return action - PAUSE_CART_ITEM > 5 ? 5 : action - PAUSE_CART_ITEM;
}

// A used button of player 0 reads as released and stays so until let go.
void release_and_block(int first, int last)
{
    // Every button number from first to last is cleared and blocked, including any that lie
    // between the two named ends.
    for (int b = first; b <= last; b++) {
        pstate.button_state[0][b] = 0;
        pstate.button_blocked[0][b] = 1;
    }
}

// The cart's item fires with a choice; the menu closes into the cart.
void fire_cart_item(int item, int choice)
{
    // The choice is stored in prun.cart_menu_choice at index item - 1, so items 1-5 use slots 0-4.
    pstate.pause_resuming = 1;
    prun.cart_menu_choice[item - 1] = (int8_t)choice;
    set_paused_menu_state(PAUSE_MENU_CLOSED);
}

// Rebuilding and putting the selection on entry 0 keeps the selection from pointing past the new
// page's entry count.
void show_page(int state)
{
    pstate.pause_state = state;
    build_paused_menu();
    prun.pause_selection = 0;
}

// The volume bar: eight cells, volume / 32 of them filled (character 16
// with the sound on, 18 with it off).
void volume_bar(char *out)
{
    std::strcpy(out, "volume: ");
    // Example: volume 128 fills 4 cells, so out reads "volume: " followed by four cells and four
    // dashes. The buffer needs 17 bytes.
    int filled = prun.volume / 32;
    char cell = cconfig.sound_volume ? 16 : 18;
    for (int i = 0; i < 8; i++)
        out[8 + i] = i < filled ? cell : '-';
    out[16] = 0;
}

void left_or_right()
{
    // With both pressed, left wins for a cart item (bit 1), and the volume steps cancel out.
    bool left = button_pressed(BUTTON_LEFT, 0), right = button_pressed(BUTTON_RIGHT, 0);
    if (!left && !right)
        return;
    int action = paused_menu_item[prun.pause_selection].action;
    if (is_cart_item(action)) {
        int bit = left ? 1 : 2;
        int item = cart_item(action);
        // A choice masked by the item's filter does nothing, and the buttons are not blocked
        // either.
        if (!(prun.cart_menu_filter[item - 1] & bit)) {
            fire_cart_item(item, bit);
            release_and_block(BUTTON_LEFT, BUTTON_RIGHT);
        }
    } else if (action == PAUSE_VOLUME) {
        int v = prun.volume - (left ? 32 : 0) + (right ? 32 : 0);
        // Volume moves in steps of 32 and is clamped to 8..256. Example: from 40, left gives 8 and
        // then stays at 8; at 256, right stays at 256. At 8 the bar shows no filled cells.
        prun.volume = v < 8 ? 8 : v > 256 ? 256 : v;
        kesh_set_sound_volume(prun.volume);
        release_and_block(BUTTON_LEFT, BUTTON_RIGHT);
        // The bar's label has to be rebuilt to show the new volume; the options page keeps its
        // order, so the selection stays on the bar.
        build_paused_menu();
    }
}

// Carries out the selected entry; false when the last step is to be left
// out (the controls page).
bool select_entry()
{
    int action = paused_menu_item[prun.pause_selection].action;
    if (is_cart_item(action)) {
        int item = cart_item(action);
        // The offered choices are the bits of 0x70 that the filter leaves clear. Example: filter
        // 0x10 gives 0x60; filter 0x70 gives 0, so nothing fires, yet the call still returns true.
        int choice = ~prun.cart_menu_filter[item - 1] & 0x70;
        if (choice)
            fire_cart_item(item, choice);
        return true;
    }
    switch (action) {
    case PAUSE_CONTINUE:
        set_paused_menu_state(PAUSE_MENU_CLOSED);
        break;
    case PAUSE_RESET:
        set_paused_menu_state(PAUSE_MENU_CLOSED);
        // A reset_glitch of 1 starts the count in update_reset_glitch, which scrambles memory and
        // then asks for ACTION_RUN.
        pstate.reset_glitch = 1;
        break;
    case PAUSE_FAVOURITE:
        vantry_toggle_favourite_ingame(prun.running_bbs_id, "");
        break;
    case PAUSE_SUSPEND:
        prun.pending_action = ACTION_STOP;
        set_paused_menu_state(PAUSE_MENU_CLOSED);
        break;
    case PAUSE_STOP:
        set_paused_menu_state(PAUSE_MENU_CLOSED);
        suspend_program();
        prun.sub_mode = SUB_MODE_NONE;
        update_window_title();
        pstate.machine_mode = MACHINE_CONSOLE;
        voleta_poke(&pstate, pstate.ram_cart, REG_PEN, 6);
        break;
    case PAUSE_BREADCRUMB:
        follow_current_breadcrumb();
        break;
    case PAUSE_QUIT:
        // kesh_quit is the same flag the headless run and the glitch test set to end the run.
        kesh_quit = 1;
        break;
    case PAUSE_OPTIONS:
        show_page(PAUSE_MENU_OPTIONS);
        break;
    case PAUSE_SOUND:
        toggle_mute();
        break;
    case PAUSE_FULLSCREEN:
        kesh_toggle_fullscreen();
        build_paused_menu();
        break;
    case PAUSE_BACK:
        show_page(PAUSE_MENU_MAIN);
        break;
    case PAUSE_KEYCONFIG:
        // The keys page has no entries. Blocking the buttons keeps the press that chose it from
        // reaching keyconfig_update.
        keyconfig_init();
        pstate.pause_state = PAUSE_MENU_KEYS;
        block_buttons();
        break;
    case PAUSE_CONTROLS:
        pstate.pause_state = PAUSE_MENU_CONTROLS;
        // The page is set directly without a rebuild, and the false return makes
        // process_paused_keypresses return before its last step.
        return false;
    default:  // the update page's "update cart" and the volume bar
        break;
    }
    return true;
}

// A 7x7 interface item; in one colour as a silhouette when colour >= 0.
void draw_interface_item(KeshBitmap *page, int item, int x, int y, int w, int h, int colour = -1)
{
    // A missing interface pod, a missing item, or an item that is not 8-bit draws nothing.
    if (!pcart.gui_pod)
        return;
    auto *b = (KeshBitmap *)cpod_get_item(pcart.gui_pod, item, KESH_ITEM_BITMAP);
    if (!b || b->bits != 8)
        return;
    if (colour >= 0)
        kesh_draw_sprite_col(b, page, 0, 0, x, y, w, h, (uint32_t)colour, 0);
    else
        kesh_draw_sprite(b, page, 0, 0, x, y, w, h);
}

void draw_box(KeshBitmap *page, int x0, int y0, int x1, int y1)
{
    // A tinted area, then kesh_rect in colour 7 one pixel inside it.
    draw_tinted_rect_adaptive(page, x0, y0, x1, y1, 1);
    kesh_rect(page, x0 + 1, y0 + 1, x1 - 1, y1 - 1, 7);
}

// The update page's notice and its two swinging spinners.
void draw_update_notice(KeshBitmap *page)
{
    draw_box(page, 10, 25, 118, 55);
    kesh_draw_text_ex(page, "a new version of this", font_pod, 22, 34, KESH_TEXT_COLOUR, 7);
    kesh_draw_text_ex(page, "cartridge is available", font_pod, 20, 42, KESH_TEXT_COLOUR, 7);
    int now = kesh_get_time();
    for (int k = 0; k < 2; k++) {
        // The two spinners are 0x8000 apart in phase. Example: c = 16000 puts spinner 0 at x 71
        // and spinner 1 at x 48, both on ITEM_SPINNER + 2.
        int c = fcos(now * 50 + (k ? 0x8000 : 0));
        int x = k ? 56 - c / 2000 : 63 + c / 2000;
        int item = ITEM_SPINNER + (c / 8000) % 10;
        // For c at or below -2000, each spinner sits at its rest x with the first spinner frame.
        if (c <= -2000) {
            x = k ? 56 : 63;
            item = ITEM_SPINNER;
        }
        draw_interface_item(page, item, x, 59, 10, 10);
    }
}

}  // namespace

void set_paused_menu_state(int state)
{
    // Only a change from an open page to closed clears the typed characters; a change between
    // pages keeps them.
    if (pstate.pause_state && !state)
        prun.typed_count = 0;
    pstate.pause_state = state;
}

void add_paused_menu_item(const char *label, int action)
{
    // Entries past 16 are dropped without notice; the main page reaches at most 11.
    if (prun.pause_item_count >= 16)
        return;
    PausedMenuItem &e = paused_menu_item[prun.pause_item_count++];
    std::memset(&e, 0, sizeof e);
    // At most 16 characters are kept, even though label has 64 bytes.
    std::snprintf(e.label, sizeof e.label, "%.16s", label);
    e.action = action;
}

void build_paused_menu()
{
    prun.pause_item_count = 0;
    // Every state below PAUSE_MENU_KEYS gets the main page, the closed state included.
    if (pstate.pause_state < PAUSE_MENU_KEYS) {
        add_paused_menu_item("continue", PAUSE_CONTINUE);
        for (int k = 1; k <= 5; k++)
            if (prun.cart_menu_label[k - 1][0]) {
                char label[17] = {};
                // The zeroed 17-byte copy ends the label even when all 16 bytes of the cart's
                // label are used.
                std::memcpy(label, prun.cart_menu_label[k - 1], 16);
                // Cart item k gets action PAUSE_CART_ITEM + k, which cart_item maps back to k.
                add_paused_menu_item(label, PAUSE_CART_ITEM + k);
            }
        add_paused_menu_item("options", PAUSE_OPTIONS);
        add_paused_menu_item("reset cart", PAUSE_RESET);
        if (const char *chain = get_run_chain_label())
            add_paused_menu_item(chain, PAUSE_BREADCRUMB);
        add_paused_menu_item("quit", PAUSE_QUIT);
        // "shutdown" carries the same action as "quit".
        if (prun.run_flag)
            add_paused_menu_item("shutdown", PAUSE_QUIT);
    } else if (pstate.pause_state == PAUSE_MENU_OPTIONS) {
        char bar[17];
        volume_bar(bar);
        add_paused_menu_item(cconfig.sound_volume ? "sound:on" : "sound:off", PAUSE_SOUND);
        add_paused_menu_item(bar, PAUSE_VOLUME);
        add_paused_menu_item(kesh_get_windowed() ? "fullscreen:off" : "fullscreen:on",
                             PAUSE_FULLSCREEN);
        add_paused_menu_item("controls", PAUSE_CONTROLS);
        add_paused_menu_item("back", PAUSE_BACK);
    }
}

void update_paused_menu()
{
    // The update page is built here rather than by build_paused_menu, so any later
    // build_paused_menu call replaces it. Its first entry, PAUSE_UPDATE_CART, is what
    // draw_paused_menu checks before drawing the notice.
    if (app.pause_rebuild_request) {
        app.pause_rebuild_request = 0;
        pstate.pause_state = PAUSE_MENU_MAIN;
        prun.pause_item_count = 0;
        add_paused_menu_item("update cart", PAUSE_UPDATE_CART);
        add_paused_menu_item("skip", PAUSE_CONTINUE);
        prun.pause_selection = 0;
        // Escape and the buttons are blocked so the press that is pending does not act on the new
        // page.
        block_keshkey[SCANCODE_ESCAPE] = 1;
        block_buttons();
    }
    if (pstate.button_state[0][BUTTON_PAUSE] && pstate.cart_running && !pstate.pause_state) {
        // 1 in 0x5F30: the cart keeps this one press for itself.
        if (pstate.ram[REG_PAUSE_PRESS] == 1)
            voleta_poke(&pstate, pstate.ram_cart, REG_PAUSE_PRESS, 0);
        else if (!pause_menu_refused())
            show_page(PAUSE_MENU_MAIN);
        // The block applies even when the cart keeps the press, so one press never reaches both
        // the cart and the menu.
        block_keshkey[SCANCODE_ESCAPE] = 1;
        block_buttons();
    }
}

void process_paused_keypresses()
{
    int n = prun.pause_item_count;
    if (n > 0) {
        int s = prun.pause_selection - (button_pressed(BUTTON_UP, 0) ? 1 : 0) +
                (button_pressed(BUTTON_DOWN, 0) ? 1 : 0);
        // The selection wraps around. Example: with n = 5, up from 0 gives s = -1, and ((-1 % 5) +
        // 5) % 5 is 4.
        prun.pause_selection = ((s % n) + n) % n;
    }
    if (n > 0)
        left_or_right();
    if (n > 0 && (button_pressed(BUTTON_O, 0) || button_pressed(BUTTON_X, 0) ||
                  button_pressed(BUTTON_PAUSE, 0))) {
        // The buttons are released before acting so the same press does not select again on the
        // page that follows.
        release_and_block(BUTTON_O, BUTTON_PAUSE);
        if (!select_entry())
            return;
    }
    // Once the menu has closed, the buttons are blocked so the cart does not see the closing
    // press.
    if (!pstate.pause_state && !kesh_state.paused)
        block_buttons();
}

void draw_paused_menu(KeshBitmap *page)
{
    if (pstate.pause_state == PAUSE_MENU_KEYS) {
        keyconfig_draw(page);
        return;
    }
    if (pstate.pause_state == PAUSE_MENU_CONTROLS) {
        draw_paused_controls_menu(page);
        return;
    }
    int n = prun.pause_item_count;
    // The box grows with the entry count. Example: n = 6 gives a = 28, a box from 35 to 92, and
    // the first label at 42. The update page (n = 2, u = 22) gives a box from 73 to 98, with the
    // notice drawn above it.
    int a = (n * 8 + 8) / 2;
    bool update_page = n > 0 && paused_menu_item[0].action == PAUSE_UPDATE_CART;
    int u = update_page ? 22 : 0;
    draw_box(page, 23, u + 63 - a, 104, u + 64 + a);
    if (update_page)
        draw_update_notice(page);
    int y = u + 70 - a;
    for (int i = 0; i < n; i++, y += 8) {
        bool selected = i == prun.pause_selection;
        // The selected label is shifted one pixel right, next to the pointer.
        kesh_draw_text_ex(page, paused_menu_item[i].label, font_pod, selected ? 35 : 34, y,
                          KESH_TEXT_COLOUR, 7);
        if (selected)
            draw_interface_item(page, ITEM_POINTER, 25, y - 1, 7, 7);
        if (paused_menu_item[i].action == PAUSE_FAVOURITE) {
            bool favourite = is_favourite(prun.running_bbs_id, "");
            // The heart is drawn in its own colours for a favourite, and as a silhouette in colour
            // 13 otherwise.
            draw_interface_item(page, ITEM_HEART, 74, y - 1, 7, 7, favourite ? -1 : 13);
        }
    }
}
