// The player application's callbacks.
//
// For now the player names itself, starts the framework and asks for its
// 128x128 screen; it draws nothing yet and runs until it is stopped.
#include "console/mem.h"
#include "framework/kesh.h"
#include "framework/platform/video.h"

void kesh_main_init(int, char **)
{
    kesh_set_application_title("voleta");
    kesh_init();
    kesh_set_screen(128, 128, 8, 0x100);
}

void kesh_main_update()
{
}

void kesh_main_draw()
{
}

void kesh_main_exit()
{
    kesh_exit();
}

// Starts the short glitch shown when the extended colours are first used;
// nothing until the frame draw shows it.
void activate_extpal_glitch()
{
}
