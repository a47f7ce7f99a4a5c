// The mouse in back-page pixels, the locked pointer and the framework's
// cursor.
//
// The host pointer's window position is mapped through the page's
// destination rectangle (get_dest_rect); buttons are the bits 1 left,
// 2 right, 4 middle.
#pragma once

struct KeshBitmap;

extern int virtual_mx, virtual_my;  // the pointer in window pixels while locked
// A position set by kesh_set_mouse (page pixels), reported until the host
// pointer leaves the position it had then.
extern int use_warped_mxy, warped_mx, warped_my, pre_warp_mx, pre_warp_my;
extern KeshBitmap *kesh_mouse_bmp;          // the crosshair, 33 x 33, 32-bit
extern KeshBitmap *kesh_current_mouse_bmp;  // the cursor kesh_draw_mouse_cursor draws
extern int kesh_mouse_focus_x, kesh_mouse_focus_y;  // its hot spot
extern int mouse_visible;

// Makes the crosshair the current cursor, hot spot 16, 16.
void kesh_mouse_init();
// (Re)creates the crosshair.
void kesh_create_mouse_bmp();
// Destroys the crosshair (at exit).
void kesh_destroy_mouse_bmp();
// Pointer position in page pixels (not clamped: outside the page it is
// below 0 or past the page) and button bits; each output may be null. All
// 0 without a back page; a window of no size leaves the outputs alone.
void kesh_get_mouse(int *x, int *y, int *buttons);
// The position kesh_get_mouse gives minus kesh_last_mouse_x/y.
void kesh_get_mouse_deltas(int *dx, int *dy);
// Reports (x, y) until the host pointer moves away; the pointer stays.
void kesh_set_mouse(int x, int y);
// Locks (1) or frees (0) the pointer; while locked the pump turns motion
// into the locked totals of KeshState and keeps the pointer at the centre.
void kesh_lock_mouse_cursor(int flag);
void kesh_set_mouse_bmp(KeshBitmap *bmp);
void kesh_set_mouse_focus(int x, int y);
// Draws the current cursor at the mouse position while it is visible.
void kesh_draw_mouse_cursor(KeshBitmap *target);
void kesh_hide_mouse();
void kesh_show_mouse();

// A window position (x, y) mapped into a page of page_w x page_h shown in
// the rectangle (rx, ry, rw, rh); the divisions truncate toward zero.
// Nothing changes when the rectangle is empty.
void kesh_window_to_page(int *x, int *y, int rx, int ry, int rw, int rh, int page_w, int page_h);
