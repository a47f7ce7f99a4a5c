// Audio recording.
#include "audio/recording.h"

KeshStream *kesh_audio_buffer;
