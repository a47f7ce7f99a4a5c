// The cartridge browser's per-frame hooks.
#include "player/vantry.h"

#include "console/stand_in.h"

void vantry_update()
{
    voleta_stand_in_called("vantry_update");
}

void vantry_draw()
{
    voleta_stand_in_called("vantry_draw");
}

void vantry_init()
{
    voleta_stand_in_called("vantry_init");
}

void vantry_enter()
{
    voleta_stand_in_called("vantry_enter");
}

int is_favourite(const char *, const char *)
{
    return voleta_stand_in_called("is_favourite");
}

void vantry_toggle_favourite_ingame(const char *, const char *)
{
    voleta_stand_in_called("vantry_toggle_favourite_ingame");
}
