// SDL behind the controller code's host table. Without SDL's joystick
// subsystem (a headless run) there is no device.
#include <SDL.h>

#include <cstdio>

#include "framework/platform/joystick.h"
#include "framework/platform/sdl_loader.h"

namespace {

// Every function that takes a device index asks this first. A headless run, where the library is
// not loaded or its joystick subsystem is not started, then sees no devices, no mappings, null
// handles and an instance id of -1, without any call into SDL. The functions that take a handle do
// not check it.
bool started()
{
    return kesh_sdl_loaded() && SDL_WasInit(SDL_INIT_JOYSTICK) != 0;
}

// The host table passes handles as void pointers, so that its callers need no SDL header; these
// two casts give them back SDL's types.
SDL_GameController *gc(void *c)
{
    return static_cast<SDL_GameController *>(c);
}

SDL_Joystick *js(void *j)
{
    return static_cast<SDL_Joystick *>(j);
}

int sdl_count()
{
    return started() ? SDL_NumJoysticks() : 0;
}

int sdl_has_mapping(int index)
{
    return started() && SDL_IsGameController(index);
}

void *sdl_controller_open(int index)
{
    return started() ? SDL_GameControllerOpen(index) : nullptr;
}

void sdl_controller_close(void *c)
{
    SDL_GameControllerClose(gc(c));
}

void *sdl_controller_joystick(void *c)
{
    return SDL_GameControllerGetJoystick(gc(c));
}

void *sdl_joystick_open(int index)
{
    return started() ? SDL_JoystickOpen(index) : nullptr;
}

void sdl_joystick_close(void *j)
{
    SDL_JoystickClose(js(j));
}

int sdl_instance_id(void *j)
{
    return SDL_JoystickInstanceID(js(j));
}

int sdl_device_instance_id(int index)
{
    // -1 is also SDL's own answer for an index that names no device.
    return started() ? SDL_JoystickGetDeviceInstanceID(index) : -1;
}

const char *sdl_controller_name(void *c)
{
    return SDL_GameControllerName(gc(c));
}

const char *sdl_joystick_name(void *j)
{
    return SDL_JoystickName(js(j));
}

int sdl_num_axes(void *j)
{
    return SDL_JoystickNumAxes(js(j));
}

int sdl_num_buttons(void *j)
{
    return SDL_JoystickNumButtons(js(j));
}

int sdl_num_balls(void *j)
{
    return SDL_JoystickNumBalls(js(j));
}

void sdl_controller_mapping(void *c, char *out, int size)
{
    // SDL hands back a string allocated for the caller, or null when there is none. It is copied
    // into out (cut to size, and "" for none) and then released.
    char *m = SDL_GameControllerMapping(gc(c));
    std::snprintf(out, size, "%s", m ? m : "");
    SDL_free(m);
}

int sdl_controller_attached(void *c)
{
    // Turns SDL's boolean into a plain 1 or 0.
    return SDL_GameControllerGetAttached(gc(c)) == SDL_TRUE;
}

int sdl_controller_axis(void *c, int axis)
{
    // The axis and button numbers are cast straight to SDL's enums, so callers must use SDL's own
    // numbering.
    return SDL_GameControllerGetAxis(gc(c), static_cast<SDL_GameControllerAxis>(axis));
}

int sdl_controller_button(void *c, int button)
{
    return SDL_GameControllerGetButton(gc(c), static_cast<SDL_GameControllerButton>(button));
}

int sdl_joystick_axis(void *j, int axis)
{
    return SDL_JoystickGetAxis(js(j), axis);
}

int sdl_joystick_button(void *j, int button)
{
    return SDL_JoystickGetButton(js(j), button);
}

int sdl_add_mapping(const char *mapping)
{
    return SDL_GameControllerAddMapping(mapping);
}

// Aggregate initialization is by position, so these entries must stay in the order of
// KeshJoyHost's members.
const KeshJoyHost sdl_joy_host = {
    sdl_count,           sdl_has_mapping,    sdl_controller_open,    sdl_controller_close,
    sdl_controller_joystick, sdl_joystick_open, sdl_joystick_close,  sdl_instance_id,
    sdl_device_instance_id, sdl_controller_name, sdl_joystick_name,  sdl_num_axes,
    sdl_num_buttons,     sdl_num_balls,      sdl_controller_mapping, sdl_controller_attached,
    sdl_controller_axis, sdl_controller_button, sdl_joystick_axis,   sdl_joystick_button,
    sdl_add_mapping,
};

}  // namespace

// A copy, so the table can be overwritten entry by entry; kesh_joy_host_use_sdl puts every SDL
// entry back.
KeshJoyHost kesh_joy_host = sdl_joy_host;

void kesh_joy_host_use_sdl()
{
    kesh_joy_host = sdl_joy_host;
}
