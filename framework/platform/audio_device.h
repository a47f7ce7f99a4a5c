// The host's audio device: opening it for the framework's mixer, and the
// nesting audio lock that keeps the main thread and the audio thread apart.
#pragma once

// 1 once the device is open and running.
extern int kesh_sound_inited;
