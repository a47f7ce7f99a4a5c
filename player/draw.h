// The frame draw: the back page composed from display 0, the menus and
// overlays, the message line, the TV frame, further displays and the
// global screen transform.
#pragma once

#include <cstdint>

struct KeshBitmap;

// The number of draws so far, and the time of the sixth.
extern int kesh_main_draws;
extern int kesh_main_draw_t0;

// The framework's draw callback (kesh_app).
void kesh_main_draw();
// The message line (or the hover text) over the bottom rows of the page.
void draw_message_line(KeshBitmap *page, int now);
// Draws per second since the sixth draw: 0 until more than six draws, and
// 1000 (the framework's ceiling) when they average under 1 ms.
int get_boot_fps();
// Leftovers that no path of the player calls; they do nothing.
void draw_command_string();
void draw_splash_screen();
