// Editing a code-text field hosted as a GUI element: the element handler,
// which turns mouse and key messages into cursor moves, selections, edits,
// clipboard transfers, undo and redo, searches and drawing, and the
// editing operations it uses.
//
// A program hosting fields hands each typed key of the framework's buffer
// (kesh_readkey) to kesh_gui_key_event after the pump; a key that types
// nothing (an arrow, Home, Delete) comes as -1 and is read from the key
// states.
// Draw a field with kesh_gui_message(slot, KESH_GUIM_DRAW).
#pragma once

#include "framework/ctext.h"
#include "framework/gui.h"

// 1 after a double click until the button is released; 2 after a triple
// click while the button is held.
extern int double_clicked;
// When the selection last followed a drag (milliseconds of the host clock).
extern int last_ctext_drag_scroll_t;
// The character category of the last inserted character; -1 at start.
extern int last_insert_char_cat;

// Hosts the field as an element of type 4 with the keyboard focus, linked
// both ways; the slot, or -1 when the pool is full. The player itself never calls it.
int kesh_gui_add_ctext_field(KeshBitmap *target, int x, int y, int width, int height,
                             KeshCtext *field);
// The element handler of a code-text field.
void vhand_ctextfield(KeshGuiElement *element, int x, int y, int buttons, int message);

// Types c at the cursor (nothing at capacity), grouping undo by word and
// line.
void ctext_insert_character(KeshCtext *field, int c);
// Deletes the selection, the cursor going to its start.
void ctextfield_delete_selected(KeshCtext *field);
// Inserts a copy of the cursor's line above it (not an empty line).
void ctext_duplicate_line(KeshCtext *field);
// Exchanges the cursor's line with the one above (-1) or below (1).
void ctext_move_line(KeshCtext *field, int direction);
// Puts "--" before each line of the selection, or takes it away when all
// of them have it.
void toggle_block_comment(KeshCtext *field);
// 1 when the cursor follows a block that ends with "end" (do, then, else,
// or a function line), 2 after repeat, else 0.
int start_of_block(KeshCtext *field);
// The cursor step of Left (-1) or Right (1): a byte, or a word with ctrl.
int calculate_skip_steps(KeshCtext *field, int direction);
// Selects the run of bytes of one category around position p.
void ctext_select_from_double_click(KeshCtext *field, int p);
// Selects the line holding position p with its line feed.
void ctext_select_from_triple_click(KeshCtext *field, int p);
// Selects the next (1) or previous (-1) occurrence of the search string,
// wrapping; nothing when the string is empty.
void ctext_search_for_string(KeshCtext *field, int direction);
// Moves to the line whose number (from 1) the search string holds.
void ctext_search_for_line(KeshCtext *field);
// Moves to the next (1) or previous (-1) line starting a function.
void ctext_search_for_bookmark(KeshCtext *field, int direction);
// 1 letters, digits, '_', bytes of 0x80 and above and 0; 3 "@%$"; 4 "#^?";
// 5 brackets; 2 other punctuation; 0 anything else (blanks, controls).
int get_char_cat(int c);
