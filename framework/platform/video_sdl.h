// The host objects behind the window, shared by the files of
// framework/platform/ and by their tests. Nothing outside the platform
// layer includes this header.
#pragma once

#include <SDL.h>

extern SDL_Window *sdl_window;      // the host window, or null
extern SDL_Renderer *sdl_renderer;  // its renderer; null on the software path
extern SDL_Texture *sdl_texture;    // the streaming page texture, or null
extern int sdl_texture_w, sdl_texture_h;
extern SDL_Texture *fps_texture;         // 128 x 8, for the fps counter
extern SDL_Window *sdl_window_display;   // the window on an external display, or null

// The Raspberry Pi choices, on in the Pi builds; tests switch them on here.
// rpi: GL attributes, the x11 rule, fixed windows; arm32: the video
// subsystem is stopped at exit.
extern int kesh_platform_rpi;
extern int kesh_platform_arm32;

// Logs a renderer's name, flags and texture formats.
void kesh_log_renderer(SDL_Renderer *renderer);

// The size of the host window; the screen record's size when there is no
// window.
void kesh_host_window_size(int *w, int *h);
