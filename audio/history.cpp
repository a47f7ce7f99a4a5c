// Playback queries (stand-in: the history is not kept yet).
#include "audio/history.h"

#include <cstring>

namespace {
KeshMixerState hist0;
}

KeshMixerState *kesh_get_voleta_mixer_state(int, int)
{
    std::memset(&hist0, 0, sizeof hist0);
    return &hist0;
}

void add_mixer_state_history_record(KeshMixChannel *)
{
}
