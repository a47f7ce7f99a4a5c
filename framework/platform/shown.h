// What the window shows: the picture last presented, kept so that a frame
// that would show the same picture again is not presented. A present costs
// the renderer a whole window of pixels; an idle cart draws the same page
// every frame.
#pragma once

#include "framework/gfx.h"

#include <cstdint>

// Presents made since start (the performance line reports them).
extern int64_t kesh_presents;

// What a present would show beside the page's pixels: its place in the
// window and the fps counter's value (-1 when the counter is off).
struct KeshShownExtras {
    int dest[4];
    int fps;
};

// True when presenting page through the palette with these extras would
// change what the window shows, or the window owes a repaint; the picture
// is then taken as shown. False when the window already shows it.
bool kesh_picture_changed(const KeshBitmap *page, const KeshPalette *palette,
                          const KeshShownExtras &extras);
// The window's pixels are gone or stale (a new window, an expose, a new
// size): the next present happens whatever the picture.
void kesh_repaint_window();
// Forgets the kept picture (at exit).
void kesh_forget_shown();
