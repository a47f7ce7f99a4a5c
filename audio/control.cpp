// Sound and music control: stopping.
#include "audio/control.h"

void kesh_stop_sfx(VoletaSfx *sfx)
{
    for (int channel = 0; channel < 16; channel++) {
        VoletaSfx *playing = kesh_get_voleta_channel_sfx(channel);
        if (playing && (!sfx || playing == sfx))
            kesh_play_sfx_ex(nullptr, 0, 0, nullptr, channel);
    }
}

void kesh_stop_voleta_song(VoletaCart *)
{
}
