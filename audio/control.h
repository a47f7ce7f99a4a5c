// Sound and music control: starting and stopping sound effects and songs on
// the mixer's channels. No channel plays anything yet, so stopping finds
// nothing to stop.
#pragma once

struct VoletaCart;
struct VoletaSfx;

// Stops every channel playing the sound effect; null stops every channel
// that plays no music.
void kesh_stop_sfx(VoletaSfx *sfx);
// Stops the music channels playing the cart's music; null stops all music.
void kesh_stop_voleta_song(VoletaCart *cart);
