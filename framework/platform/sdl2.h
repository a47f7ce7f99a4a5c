// The SDL2 platform layer: starting the host, the event pump, game
// controllers and the audio device.
#pragma once

// Starts SDL (no subsystem when headless). Returns 0.
int kesh_system_init();
// Returns 0.
int kesh_system_exit();
// One pump of the host's events; sleeps the frame's idle time first.
// Returns 0.
int kesh_handle_system_messages();
// Opens the connected game controllers.
void kesh_joystick_init();
// Closes every controller.
void kesh_joystick_exit();
