// Key configuration (stand-ins).
#include "player/keyconfig.h"

#include "console/stand_in.h"

void keyconfig_update()
{
    voleta_stand_in_called("keyconfig_update");
}

void keyconfig_close()
{
    voleta_stand_in_called("keyconfig_close");
}

void keyconfig_draw(KeshBitmap *)
{
    voleta_stand_in_called("keyconfig_draw");
}

void keyconfig_init()
{
    voleta_stand_in_called("keyconfig_init");
}

void draw_paused_controls_menu(KeshBitmap *)
{
    voleta_stand_in_called("draw_paused_controls_menu");
}
