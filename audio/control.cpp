// Sound and music control.
#include "audio/control.h"

void kesh_stop_sfx(VoletaSfx *)
{
}

void kesh_stop_voleta_song(VoletaCart *)
{
}
