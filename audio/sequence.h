// Music sequencing: moving a channel on after each rendered tick (its
// counters, the sfx loop, the end of a sound effect, the music pattern
// step) and the length of a music pattern.
#pragma once

#include <cstdint>

struct KeshMixChannel;
struct VoletaCart;
struct VoletaSfx;

// 1 when the sfx loops: no wavetable bit in its loop start, and loop start
// below loop end.
int sfx_loops(const VoletaSfx *sfx);
// The notes an sfx plays: 0 for a wavetable, 32 when its loop end is set or
// its loop start is 0, else its loop start.
int get_sfx_playable_notes(const VoletaSfx *sfx);
// The length in ticks of the pattern with the four channel values of cart
// (a value of 64 or more is a column that is off): the first column whose
// sfx neither loops nor is a wavetable decides, else the longest column;
// 0 when every column is off or a wavetable.
int get_pattern_ticks_length(const VoletaCart *cart, const int32_t *values);
// Moves the channel on by one tick: position and counters, the sfx loop,
// the end of a sound effect, and on a music channel the pattern step.
void advance_sfx_channel(KeshMixChannel *channel);
