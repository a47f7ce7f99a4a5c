// The cartridge browser's screens, which the player neither draws nor
// operates.
#pragma once

// Per-frame hooks; both do nothing.
void vantry_update();
void vantry_draw();
