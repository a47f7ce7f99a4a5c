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
extern KeshPalette *kesh_black_palette;  // all black, from kesh_video_init
// The last presented 8-bit page in 32 bits, and the colours it was made
// with: emucol[i] is palette entry i as an opaque 0xAARRGGBB word.
extern KeshBitmap *bmp32;
extern uint32_t emucol[256];
extern KeshBitmap *fps_bmp;          // 128 x 8, 32-bit: the fps counter
extern KeshBitmap *window_icon_bmp;  // the icon every window gets, or null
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
// Gives the window, and every later one, a 32-bit bitmap as its icon; the
// bitmap must live as long as it is the icon. Any other depth is ignored.
void kesh_set_window_icon(KeshBitmap *bitmap);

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
// Fills the table from kesh_palette, each channel divided by the divisor,
// alpha 0xFF.
void calculate_emucol(uint32_t *table, int divisor);
// Converts the w x h area of an 8-bit bitmap at (x, y) through kesh_palette
// into 32-bit rows that start at target, pitch bytes apart.
void blit_from_8_to_32(KeshBitmap *src, uint8_t *target, int x, int y, int w, int h, int pitch);
// The window's pixels as last presented, as a new 32-bit bitmap of the
// window's size; null without a window or when they cannot be read.
KeshBitmap *kesh_capture_window();
// The frame's start and, when presented, its end: the fps measurement.
void kesh_register_frame_start_for_fps();
// The frame's start at a time of kesh_get_time() already past.
void kesh_register_frame_start_for_fps_at(int ms);
void kesh_register_frame_end_for_fps();
// Frames per second of the last presented frame, 1..1000.
int kesh_get_fps();
