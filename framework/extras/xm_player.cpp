// The tracker module player.
#include "framework/extras/xm_player.h"

KeshXmPlaystate ps0;

void kesh_mix_xm_chunk(KeshXmPlaystate *, int16_t *, int)
{
}

void kesh_mix_xm_init(KeshXmModule *, KeshXmPlaystate *, int)
{
}
