// The mouse in back-page pixels.
#include "framework/platform/mouse0.h"

void kesh_mouse_init()
{
}

void kesh_get_mouse(int *x, int *y, int *buttons)
{
    // No back page exists yet.
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    if (buttons)
        *buttons = 0;
}
