// Key configuration and the controls page.
//
// Stand-ins until they are built.
#pragma once

struct KeshBitmap;

// Per logical frame while configuring.
void keyconfig_update();
// Restores the keys of an unfinished configuration.
void keyconfig_close();
// Draws the configuration screen.
void keyconfig_draw(KeshBitmap *page);
// Starts a configuration of the keys.
void keyconfig_init();
// Draws the pause menu's controls page.
void draw_paused_controls_menu(KeshBitmap *page);
