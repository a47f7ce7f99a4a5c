// The host window and the presentation of the back page.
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

// Once at start-up. Returns 0.
int kesh_video_init();
// Once at exit. Returns 0.
int kesh_video_exit();
// Creates the back page of width x height at bits per pixel and its window;
// flags: 4 windowed, 8 fullscreen, 0x100 the mode from the configuration.
// 0, or the window's error code.
int kesh_set_screen(int width, int height, int bits, int flags);
// 1 while the window is not fullscreen. Until the window exists this answers
// the configured windowed flag.
int kesh_get_windowed();
// Gives the window the title, when a window exists.
void update_sdl_window_title(const char *title);
// Whether the page is shown at whole multiples only: 0 without a back page,
// else the configured pixel_perfect when it is 0 or more.
int kesh_get_pixel_perfect_plat();
// Presents the back page through kesh_blit onto kesh_screen.
void kesh_blit_back_page();
// The present step: only whole pages (all four positions 0) are shown;
// KeshState's present_func, when set, replaces it.
void kesh_blit_to_video_plat(KeshBitmap *src, KeshBitmap *screen, int sx, int sy, int dx, int dy,
                             int w, int h, int flags);
// Copies the palette into kesh_palette; the next present uses it.
void kesh_set_palette(const KeshPalette *palette);
void kesh_register_frame_start_for_fps();
void kesh_register_frame_end_for_fps();
