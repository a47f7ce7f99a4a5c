// What is left of the console's editors that the player still calls: the
// editor state that carts reset, the sprite sheet's backup before a dropped
// picture replaces it, the map editor's sprite mover, and operations that do
// nothing here.
#pragma once

// Resets the editor state: every editor word 0, selected sprite 1, sprite
// view at column 8, code tab 0.
void init_editor_state();
// Pushes an undo snapshot of the loaded cart's sprite sheet onto its first
// undo stack and copies the sheet into the sprite editor's backup layer.
void backup_gfx();
// Moves the sheet rectangle (x, y, w, h) (cut to the sheet; nothing when a
// side is below 8) of the loaded cart to the top-left of the selected
// sprite, clearing its old place. The sprites whose 8x8 cells lie wholly
// inside it take their flags along, and map cells naming them (in the map
// editor's selection, or rows 0-31) are renumbered by the same distance.
// The player itself never calls it.
void move_map_sprites(int x, int y, int w, int h);

// Operations the player calls that have nothing to act on here.
void set_view(int view);
void move_keyboard_cursor();
void draw_code_tab_preview();
void invalidate_capacity_cache();
void set_code_tab(int tab);
void calculate_dormant_tokens();
void invalidate_ctext_colors();
void map_deselect();
