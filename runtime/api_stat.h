// The system status query stat and its sources of the console's own.
#pragma once

#include <cstdint>

// Set the first time a devkit read shows its notice; a new run clears it.
extern int32_t devkit_notice_shown;
// Builds the pause menu's page on show (prun.pause_item_count); the player
// sets it, null builds nothing.
extern void (*voleta_build_paused_menu)();

// Forgets stat(0)'s collection of this frame: a new VM's first stat(0)
// collects.
void forget_stat_collection();
// The audio indexes of stat: 16-26 the live values through the locked
// queries, 46-56 the frame's mixer snapshot (-1 where it has none).
int audio_stat(int n);
