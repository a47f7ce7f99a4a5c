// The SDL2 platform layer.
//
// For now the host starts with no subsystem, so that its clock runs, and
// the pump only sleeps; window, input and controllers come later.
#include "framework/platform/sdl2.h"

#include "framework/disk.h"

#include <SDL.h>

int kesh_system_init()
{
    SDL_Init(0);
    return 0;
}

int kesh_system_exit()
{
    return 0;
}

int kesh_handle_system_messages()
{
    int ms = cconfig.foreground_sleep_ms;
    SDL_Delay(ms < 0 ? 0 : ms > 200 ? 200 : ms);
    return 0;
}

void kesh_joystick_init()
{
}

void kesh_joystick_exit()
{
}
