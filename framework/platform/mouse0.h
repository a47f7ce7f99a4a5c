// The mouse in back-page pixels.
#pragma once

// Creates the framework cursor.
void kesh_mouse_init();
// Pointer position and button bits (1 left, 2 right, 4 middle); each output
// may be null. All 0 without a back page.
void kesh_get_mouse(int *x, int *y, int *buttons);
