// The framework's audio mixer. No music plays yet, so there is nothing to
// fade or stop.
#include "audio/audio.h"

void cmusic_stop(void *music, int fade_ms)
{
    (void)music;
    (void)fade_ms;
}

void kesh_update_music_fading()
{
}

int kesh_sound_exit()
{
    return 0;
}
