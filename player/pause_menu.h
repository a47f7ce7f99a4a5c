// The pause menu over a running cart: continue, the cart's own items,
// options (sound, volume, fullscreen, controls), reset cart, the run
// chain's way back and quit; its pages, navigation, actions and drawing.
#pragma once

#include <cstdint>

struct KeshBitmap;

// One entry of the page on show.
struct PausedMenuItem {
    char label[64];  // at most 16 characters
    int32_t action;  // what selecting it does (PAUSE_ACTION_ and 256 + cart item)
};

// Actions of the entries; 257-261 hand a choice to the cart's items 1-5.
enum {
    PAUSE_CONTINUE = 0,
    PAUSE_RESET = 1,
    PAUSE_FAVOURITE = 2,
    PAUSE_SUSPEND = 3,
    PAUSE_STOP = 4,
    PAUSE_BREADCRUMB = 5,
    PAUSE_QUIT = 6,
    PAUSE_UPDATE_CART = 7,
    PAUSE_OPTIONS = 8,
    PAUSE_SOUND = 9,
    PAUSE_FULLSCREEN = 10,
    PAUSE_BACK = 11,
    PAUSE_KEYCONFIG = 12,
    PAUSE_CONTROLS = 13,
    PAUSE_VOLUME = 19,
    PAUSE_CART_ITEM = 256,
};

// The page on show; prun.pause_item_count entries are used.
extern PausedMenuItem paused_menu_item[16];

// Fills the entries of the page of pstate.pause_state (the main page below
// 2, the options page at 4; the other pages have none).
void build_paused_menu();
// Per logical frame while a cart runs: shows the update page when asked,
// opens the menu on the pause button.
void update_paused_menu();
// Per update while the menu is open: navigation and actions.
void process_paused_keypresses();
// Draws the page on show into the back page.
void draw_paused_menu(KeshBitmap *page);
// Sets the page; closing an open menu empties the typed characters.
void set_paused_menu_state(int state);
// Appends an entry (at most 16 characters of the label).
void add_paused_menu_item(const char *label, int action);
