// The host's audio device and the audio lock.
#include "framework/platform/audio_device.h"

int kesh_sound_inited;
