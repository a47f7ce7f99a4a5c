// What is left of the console's editors that the player still calls: the
// editor state that carts reset, and operations that do nothing here.
#pragma once

// Resets the editor state: selected sprite 1, sprite view at column 8, code
// tab 0.
void init_editor_state();
// Selects a code tab in the editor; there is none, so nothing.
void set_code_tab(int tab);
// Drops the map editor's selection; there is none, so nothing.
void map_deselect();
