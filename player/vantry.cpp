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
