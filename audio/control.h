// Sound and music control: starting and stopping sound effects and songs on
// the mixer's 16 channels (0-3 the console's sound-effect channels, 4-7 its
// music). A sound effect does not end by itself yet: it holds its channel
// until it is stopped.
#pragma once

#include <cstdint>

struct VoletaCart;
struct VoletaSfx;

// Plays sfx (a record of cart) from note offset for length notes (0: to its
// end) on channel 0-15, or with -1 on the first idle console channel 0-3.
// With a null sfx it stops instead: channel -1 stops channels 0-3 (all 16
// outside the console channel mode). Returns
// the channel; -1 when stopping, when no console channel is idle, or for a
// channel outside -1..15 (nothing changes then).
int kesh_play_sfx_ex(VoletaSfx *sfx, int offset, int length, VoletaCart *cart, int channel);
// The sfx record playing on mixer channel 0-15; null when it is idle.
VoletaSfx *kesh_get_voleta_channel_sfx(int channel);
// Stops every channel playing the sound effect; null stops every channel
// that plays no music.
void kesh_stop_sfx(VoletaSfx *sfx);
// Stops all 16 channels.
void kesh_stop_all_sounds();
// Stops the music channels playing the cart's music; null stops all music.
void kesh_stop_voleta_song(VoletaCart *cart);

// The music fade: the current music volume (16.16, 0..0x10000), the volume
// at the fade's start, its target, its length and start in milliseconds.
extern int32_t fade_vol, fade0, fade1, fade_len, fade_start_t;
