// The code-text field: a glyph string with a capacity, a cursor, a
// selection, a scroll position in pixels, search state, a font and an undo
// history of snapshots. The console keeps its code tabs as fields; the
// editing of a field hosted as a GUI element is in framework/ctext_edit.h.
//
// Pixel positions use the character advance: a byte of 0x80 or above takes
// 2 x char width, a tab goes to the next stop of max(tab width, 4) pixels, a
// line feed starts a new line, any other byte takes char width.
//
// A snapshot is the text with its 0 byte, then int32 cursor, selection
// start, selection end, scroll x, scroll y and preferred column; those 24
// bytes are the undo stack's tail.
#pragma once

#include "framework/disk.h"
#include "framework/undo.h"

#include <cstdint>

struct KeshBitmap;
struct KeshGuiElement;
struct KeshPod;
struct KeshCtext;

// Draws a field in place of the built-in drawing.
using KeshCtextDrawFunc = void (*)(KeshBitmap *target, int x, int y, int w, int h,
                                   KeshCtext *field);

constexpr int KESH_CTEXT_TAIL = 24;  // the snapshot's view fields

struct KeshCtext {
    char *text;            // the glyph string, ended by a 0 byte
    KeshStream *buffer;    // owned memory stream whose data is the text, or null
    int32_t capacity;      // the largest length insertions allow
    int32_t search_open;   // typed keys go to the search string
    int32_t search_kind;   // 0 text, 1 line number
    char search_string[256];
    int32_t search_highlight;  // left for the owner's drawing
    int32_t search_cursor;     // insertion point in the search string
    KeshGuiElement *element;   // the hosting element, or null
    KeshPod *font;             // glyphs by code for draw_ctext; null: kesh_font2
    KeshCtextDrawFunc draw_func;  // replaces draw_ctext when set
    int32_t char_width;
    int32_t line_height;
    int32_t tab_width;  // below 4 counts as 4
    int32_t scroll_x, scroll_y;  // pixels, >= 0
    int32_t cursor_colour;
    int32_t font_mode;  // the capitals flag of glyph escaping on copy and paste
    int32_t cursor;     // 0 .. length
    int32_t sel_start, sel_end;  // empty when equal
    int32_t preferred_x;    // pixel x within the line, kept across vertical moves
    int32_t snapshot_line;  // the cursor's line at the last line-change snapshot
    KeshUndoStack *undo;    // owned; tail length 24
};

// The view size of the last field scrolled that had a GUI element (128 x
// 128 at start), used for fields without one.
extern int last_ctext_width;
extern int last_ctext_height;

// A field over text (edited in place; it must hold capacity + 1 bytes) or,
// for null, over an owned buffer of capacity + 1 zero bytes. The first
// snapshot is pushed. Null when memory runs out.
KeshCtext *kesh_create_ctext(char *text, int capacity);
// Null is ignored.
void kesh_destroy_ctext(KeshCtext *field);

// Inserts s at pos, dropping every carriage return of the text; nothing
// when the length plus strlen(s) passes the capacity or pos is outside the
// text. With move the cursor advances by the bytes kept and the selection
// collapses onto it. Returns the cursor.
int ctext_insert_text_ex(KeshCtext *field, const char *s, int pos, int move);
int ctext_insert_text(KeshCtext *field, const char *s, int pos);
// Removes count bytes at pos (both clamped to the text); a cursor or
// selection end past the new length is lowered to it.
void ctext_remove_text(KeshCtext *field, int pos, int count);

// Line feeds among the first pos bytes.
int ctext_get_line_number_for_pos(const char *text, int pos);
// The position after the line-th line feed; 0 for line 0 or below, the
// length when the text has fewer lines.
int ctext_get_pos_for_line_number(const char *text, int line);
// The cursor's pixel offset from the text origin; (0, 0) for a null field
// or a cursor outside the text.
void kesh_get_ctextfield_cursor_pos(KeshCtext *field, int *x, int *y);
// The position under a pixel point in text coordinates; 0 for a null
// field, y < 0 or line height 0.
int kesh_get_ctextfield_pos_for_cursor(KeshCtext *field, int x, int y);
// Bytes between the start of the cursor's line and the cursor. The player itself never calls it.
int get_line_cpos(KeshCtext *field);
// The cursor's pixel x within its line.
int get_line_x(KeshCtext *field);
// The position in the line starting at line_start under pixel x (the line
// feed or text end past its last byte).
int line_x_to_cpos(KeshCtext *field, int line_start, int x);
// The advance of byte c at pixel x of its line (0 for a line feed).
int get_char_width(KeshCtext *field, int c, int x);

// Scrolls the cursor into view: with a margin, its line to margin pixels
// from the top (a third of a view taller than 128); without, just enough.
void ctext_bound_scrolling_to_cursor(KeshCtext *field, int margin);

// Pushes a snapshot that counts only when the text changed; the push's
// result (1 when a patch was stored).
int kesh_backup_ctext(KeshCtext *field);
// Pushes a snapshot in which view changes count too.
int kesh_backup_ctext_allow_view(KeshCtext *field);
// Pushes a snapshot (view changes counting) when the cursor's line differs
// from the last one so pushed.
void kesh_backup_ctext_if_editing_newline(KeshCtext *field);
// Sets text and view from a snapshot; 0 for null, else 1.
int restore_undo_ctext_state(KeshStream *snapshot, KeshCtext *field);

// The field's built-in drawing into the rectangle (x, y, w, h).
void draw_ctext(KeshBitmap *target, int x, int y, int w, int h, KeshCtext *field);

// Copies the selection, escaped with the font mode, to the clipboard
// (with preannounce set it only announces it); nothing when it is empty.
void ctextfield_copy(KeshCtext *field, int preannounce);
// Inserts the clipboard's text, unescaped, at the cursor. The player itself never calls it.
void ctextfield_paste(KeshCtext *field);
