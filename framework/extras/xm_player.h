// The tracker module player. Not built yet: its playback state is never
// active and renders nothing.
#pragma once

#include <cstdint>

struct KeshXmModule;

struct KeshXmPlaystate {
    KeshXmModule *module;  // the song, or none
    int32_t order_pos;     // current song position
    int32_t loop;          // restart at position 0 after the song's end
    int32_t active;        // 1 while playing
};

// The audio engine's playback state.
extern KeshXmPlaystate ps0;

// Prepares ps to play module from its start at rate samples a second. Not
// built yet: nothing.
void kesh_mix_xm_init(KeshXmModule *module, KeshXmPlaystate *ps, int rate);
// Renders count samples of the song into buf. Not built yet: nothing.
void kesh_mix_xm_chunk(KeshXmPlaystate *ps, int16_t *buf, int count);
