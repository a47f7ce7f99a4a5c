// The console's buttons: eight players of eight buttons, read from keys
// and controllers once per logical frame.
//
// Stand-ins until the buttons are read: nothing is ever pressed.
#pragma once

// Samples every input into the pressed, repeat and blocked tables.
void read_buttons();
// Computes btnp and runs the repeat counters for all players.
void update_buttons();
// Blocks every held button until it is released.
void block_buttons();
// 1 when one of the player's keys for the button is down.
int player_key(int button, int player);
// The controller's value 0..255 for the button.
int player_button(int button, int player);
// Pressed now and not before (or at a repeat): the menus' test.
int button_pressed(int button, int player);
