// Music sequencing: moving a channel on after each rendered tick.
#pragma once

struct KeshMixChannel;

// Moves the channel on by one tick: its position and counters. Looping,
// the end of a sound effect and the music pattern step come later.
void advance_sfx_channel(KeshMixChannel *channel);
