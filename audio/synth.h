// Voice synthesis: the note an sfx holds at a tick turned into samples.
#pragma once

#include <cstdint>

struct KeshMixChannel;
struct KeshOscState;

// The step per sample of a 16.16 pitch in semitones, 8..32768.
int32_t get_dx_for_note_fine(int32_t pitch);
// The same for an integer pitch, without interpolation or clamp. The player itself never calls it.
int32_t get_dx_for_note(int note);
// The organ shape of a 16-bit phase.
int32_t inst5(int32_t x);
// The oscillator state of the channel's current tick.
void calculate_osc_state(KeshMixChannel *channel, KeshOscState *osc);
// Renders n samples of osc into buf, with the channel's reverb ring.
void mix_osc_tick_new(KeshOscState *osc, int16_t *buf, int n, KeshMixChannel *channel);
// Renders one tick of the channel into tick_buf and moves it on.
void mix_sfx_tick(KeshMixChannel *channel, int16_t *tick_buf);
