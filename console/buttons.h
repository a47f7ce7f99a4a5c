// The console's buttons: eight players of eight buttons (0 left, 1 right,
// 2 up, 3 down, 4 O, 5 X, 6 pause, 7 never pressed), sampled from the
// keyboard, the mouse and the game controllers once per logical frame into
// the arrays of the console state (button_state is the held array).
#pragma once

// A button's index in a player's row of the button arrays.
enum VoletaButton {
    BUTTON_LEFT = 0,
    BUTTON_RIGHT = 1,
    BUTTON_UP = 2,
    BUTTON_DOWN = 3,
    BUTTON_O = 4,
    BUTTON_X = 5,
    BUTTON_PAUSE = 6,
    BUTTON_COUNT = 8,  // a player's row; 7 is never pressed
};

// Samples every input into the held array, the blocks and the repeat
// counters; moves the framework's wheel and locked-pointer totals into the
// console state.
void read_buttons();
// Computes btnp and runs the repeat counters for all players; samples the
// inputs first while a cart runs with the menu closed, else afterwards.
void update_buttons();
// Blocks every held button until it is released (left and right stay live
// while the menu closes into a resumed cart).
void block_buttons();
// 1 when one of the player's keys for the button is down.
int player_key(int button, int player);
// The controller's value 0..255 for the button.
int player_button(int button, int player);
// Held now and newly (or at a repeat), blocks not excluded: the menus' test.
int button_pressed(int button, int player);
// The same over what the game controller shows now.
int button_pressed_nok(int button, int player);
// Whether the scancode is remapped to one of player 0's buttons 0-5.
int is_key_bound(int scancode);
// The rate, first delay and interval that the repeat counters use.
int get_btnp_update_fps();
int get_repeat_delay();
int get_repeat_delay_2();
