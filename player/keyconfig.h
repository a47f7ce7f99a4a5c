// Key configuration and the controls page: the screen that asks for the 13
// keys of players 0 and 1 (button_keys entries 0-12, saved in config.txt),
// and the pause menu's page that shows the keys in use and lights the
// buttons held.
#pragma once

struct KeshBitmap;

// The entry asked for next (0-12; 13 and above once done), and 1 once every
// key was seen released.
extern int key_index;
extern int ready;
// The 13 entries' labels (11 characters) and the keys shown for an entry
// of 0.
extern const char *const button_name[13];
extern const char *const default_key_name[13];

// Starts a configuration: backs up entries 0-15 of button_keys.
void keyconfig_init();
// Per logical frame while configuring: waits for every key to be released,
// then takes each key pressed as the next entry (Delete and Backspace for
// the built-in key; Escape never).
void keyconfig_update();
// A typed character while configuring: Escape cancels an unfinished one.
// The player itself never calls it.
void keyconfig_keypress(int c);
// Restores the backed-up entries when the configuration was not finished.
void keyconfig_close();
// Draws the configuration screen.
void keyconfig_draw(KeshBitmap *page);
// Draws the pause menu's controls page.
void draw_paused_controls_menu(KeshBitmap *page);
// One button of the controls page (0-6; others draw nothing), lit while
// held. The player itself never calls it.
void draw_controls_button(KeshBitmap *page, int button, int player, int x, int y);
