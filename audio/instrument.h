// Custom and wavetable instruments: a note with the custom flag plays sfx
// number (its waveform) of the channel's cart, either as a sub-sequence of
// notes at their own speed or, when that sfx's loop start has bit 7, as a
// single-cycle wavetable built from its note bytes.
#pragma once

#include <cstdint>

struct KeshMixChannel;
struct KeshOscState;
struct VoletaSfx;

// The ticks the instrument of note plays before it is used up: its
// playable notes times its speed, or 2^24 for a looping instrument; 0
// without a cart.
int32_t get_sfx_inst_playable_ticks(const int32_t *note, const KeshMixChannel *channel);
// On the first tick of custom note i of the channel's sfx: restarts the
// instrument (inst_tick 0) when the restart rule says so.
void apply_inst_restart_rule(KeshMixChannel *channel, int i);
// Applies the instrument of the note to osc for the current tick (the
// outer note's values are already in osc). Nothing without a cart.
void apply_meta_instrument(KeshMixChannel *channel, const int32_t *note, KeshOscState *osc);
// The 64 wavetable samples of an sfx: its 32 notes' two memory bytes, each
// read as a signed byte times 128.
void build_wavetable(const VoletaSfx *sfx, int32_t *table);
// The older lookup of the instrument note for the current tick, into the
// channel's note slot sfx_pos & 1, which it returns; without a cart it
// prints "no cart!" and returns note. Nothing calls it.
int32_t *generate_sfx_inst_note(KeshMixChannel *channel, int32_t *note, int pitch);
