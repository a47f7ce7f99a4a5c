// SDL2 is loaded when the player first calls one of its functions, not when
// the program starts: a headless run never opens a window, a device or a
// controller, and so never maps SDL and the many libraries it links.
#pragma once

// 1 once SDL is loaded (some SDL function has been called).
int kesh_sdl_loaded();
