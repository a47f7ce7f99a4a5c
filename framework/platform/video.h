// The host window and the presentation of the back page.
//
// The application draws into the back page; the framework shows it in one
// host window, scaled into the destination rectangle, through a renderer
// or, on the software path, through the window's own pixels.
#pragma once

#include "framework/gfx.h"

// The record standing for the host window: its size is the window's, its
// depth the page's, its clip the whole window; it has no pixels. Blits and
// sprite draws onto it present their source.
extern KeshBitmap kesh_screen_actual;
extern KeshBitmap *kesh_screen;  // &kesh_screen_actual
// The page the application draws into; null until kesh_set_screen.
extern KeshBitmap *kesh_back_page;
// The palette through which 8-bit pages are presented; a grey ramp (entry i
// is i, i, i) from the start, so 8-bit bitmaps convert before any start-up.
extern KeshPalette *kesh_palette;
extern int kesh_screen_mode;       // 0 windowed, 1 fullscreen
extern int desktop_w, desktop_h;   // the desktop (0 x 0 when unknown)

// Once at start-up: the desktop size. Returns 0.
int kesh_video_init();
// Once at exit: the back page and the window go. Returns 0.
int kesh_video_exit();
// Later windows take this size instead of the page's.
void kesh_set_window_size(int width, int height);
// Creates the back page of width x height (0: the desktop's) at bits per
// pixel, and its window; flags: 4 windowed, 8 fullscreen, 0x100 the mode
// from the configuration. 0, or the window's error code.
int kesh_set_screen(int width, int height, int bits, int flags);
// (Re)creates the window for a page (the renderer, or the software path
// when there is none). 0; a window that cannot be made is a fatal error.
int kesh_set_screen_plat(int window_w, int window_h, int page_w, int page_h, int bits,
                         int flags);
// Switches between windowed and fullscreen, recreating the window; a
// window goes back to where it was. Nothing when headless or framebuffer.
void kesh_toggle_fullscreen();
// The same towards one mode: flag 1 windowed, 0 fullscreen.
void kesh_set_windowed(int flag);
// 1 when windowed.
int kesh_get_windowed();
int kesh_get_desktop_width();
int kesh_get_desktop_height();
// The desktop size in fullscreen, else the screen record's.
int kesh_get_window_width();
int kesh_get_window_height();
// Returns the headless setting and does nothing else.
int kesh_flip_screen();
// Does nothing.
void kesh_flip_screen_plat();
// Gives the window the title, when a window exists.
void update_sdl_window_title(const char *title);

// Where the page goes.
// The pixel-perfect answer for the current window and page: 1 when the page
// is shown at whole multiples only.
int kesh_get_pixel_perfect_plat();
// The same rule over its inputs: setting (-1 automatic, 0, 1), window
// W x H, page w x h (0 x 0 without a page), windowed flag.
int kesh_pixel_perfect_rule(int setting, int W, int H, int w, int h, int windowed);
// The page's rectangle in the window; 0, 0, 0, 0 for a window of no size.
void get_dest_rect(int *x, int *y, int *w, int *h);
// The same rule over its inputs, into out (x, y, w, h): a draw rectangle of
// positive size as it is; else whole multiples centred when pixel_perfect,
// else the largest rectangle of the page's aspect centred (keep_aspect) or
// the whole window.
void kesh_dest_rect_rule(const int draw_rect[4], int W, int H, int w, int h, int pixel_perfect,
                         int keep_aspect, int out[4]);

// Presentation.
// Presents the back page through kesh_blit onto kesh_screen.
void kesh_blit_back_page();
// The present step: only whole pages (all four positions 0) are shown;
// KeshState's present_func, when set, replaces it.
void kesh_blit_to_video_plat(KeshBitmap *src, KeshBitmap *screen, int sx, int sy, int dx, int dy,
                             int w, int h, int flags);
// Copies the palette into kesh_palette; the next present uses it.
void kesh_set_palette(const KeshPalette *palette);
// The frame's start and, when presented, its end: the fps measurement.
void kesh_register_frame_start_for_fps();
void kesh_register_frame_end_for_fps();
// Frames per second of the last presented frame, 1..1000.
int kesh_get_fps();
