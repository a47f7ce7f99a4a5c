// The pause menu.
//
// Stand-ins until the menu is built: it never opens by itself.
#pragma once

struct KeshBitmap;

// Fills the items of the page on show.
void build_paused_menu();
// Per logical frame while a cart runs: opens the menu on the pause button.
void update_paused_menu();
// Per update while the menu is open: navigation and actions.
void process_paused_keypresses();
// Draws the page on show into the back page.
void draw_paused_menu(KeshBitmap *page);
