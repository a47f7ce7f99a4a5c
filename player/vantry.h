// The cartridge browser's screens, which the player neither draws nor
// operates.
#pragma once

// Per-frame hooks; both do nothing.
void vantry_update();
void vantry_draw();
// Builds the browser's lists when the boot leaves boot mode; does nothing.
void vantry_init();
// Enters the browser (kiosk runs); does nothing.
void vantry_enter();
// Whether the cart of a forum id or path is a favourite: never, until the
// favourites are kept.
int is_favourite(const char *lid, const char *path);
// Adds the running cart to the favourites or removes it; does nothing.
void vantry_toggle_favourite_ingame(const char *lid, const char *path);
