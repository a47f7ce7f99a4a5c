// Custom and wavetable instruments: a note whose waveform names another sfx
// of the cart, played as a sub-sequence or a wavetable.
#pragma once

#include <cstdint>

struct KeshMixChannel;
struct KeshOscState;

// On the first tick of custom note i of the channel's sfx: restarts the
// instrument (inst_tick 0) when the rule says so. Not built yet: nothing.
void apply_inst_restart_rule(KeshMixChannel *channel, int i);
// Applies the instrument of the note to osc for the current tick. Not built
// yet: the note plays its waveform number as a plain waveform.
void apply_meta_instrument(KeshMixChannel *channel, const int32_t *note, KeshOscState *osc);
