// The pause menu (stand-ins).
#include "player/pause_menu.h"

#include "console/stand_in.h"

void build_paused_menu()
{
    voleta_stand_in_called("build_paused_menu");
}

void update_paused_menu()
{
    voleta_stand_in_called("update_paused_menu");
}

void process_paused_keypresses()
{
    voleta_stand_in_called("process_paused_keypresses");
}

void draw_paused_menu(KeshBitmap *)
{
    voleta_stand_in_called("draw_paused_menu");
}
