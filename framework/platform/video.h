// The host window and the presentation of the back page.
#pragma once

// Once at start-up. Returns 0.
int kesh_video_init();
// Once at exit. Returns 0.
int kesh_video_exit();
// Creates the back page of width x height at bits per pixel and its window;
// flags: 4 windowed, 8 fullscreen, 0x100 the mode from the configuration.
// 0, or the window's error code.
int kesh_set_screen(int width, int height, int bits, int flags);
// Gives the window the title, when a window exists.
void update_sdl_window_title(const char *title);
// Shows the back page in the window.
void kesh_blit_back_page();
void kesh_register_frame_start_for_fps();
void kesh_register_frame_end_for_fps();
