// Sound and music control: starting and stopping sound effects and songs on
// the mixer's 16 channels (0-3 the console's sound-effect channels, 4-7 its
// music), and asking what plays.
#pragma once

#include <cstdint>

struct VoletaCart;
struct VoletaSfx;

// Plays sfx (a record of cart) from note offset for length notes (0: to its
// end) on channel 0-15, used even when busy, or with -1 on the channel the
// automatic choice gives. With a null sfx it stops instead: channel -1
// stops channels 0-3 (all 16 outside the console channel mode). Returns the
// channel; -1 when stopping, when no channel is free to take, or for a
// channel outside -1..15 (nothing changes then).
int kesh_play_sfx_ex(VoletaSfx *sfx, int offset, int length, VoletaCart *cart, int channel);
// Stops sfx wherever it plays and plays it from note 0 on an automatic
// channel, for as many notes as it has to play (unlimited when it loops).
// sfx is never null. Returns the channel or -1.
int kesh_play_sfx(VoletaSfx *sfx, VoletaCart *cart);
// Lets the looping sfx of channel 0-15 (-1: of every channel) play on past
// its loop end; other values do nothing.
void kesh_release_looping_voleta_channel(int channel);
// The sfx record playing on mixer channel 0-15; null when none plays there
// or for another channel number.
VoletaSfx *kesh_get_voleta_channel_sfx(int channel);
// Stops every channel playing the sound effect; null stops every channel
// that plays no music.
void kesh_stop_sfx(VoletaSfx *sfx);
// Stops all 16 channels; the music fade is left as it is.
void kesh_stop_all_sounds();
// Starts cart's music at pattern on channels 4-7, fading in from silence
// over fade_ms. The cart's song stops first; null stops all music. A
// pattern outside 0..63 or of length 0 starts nothing.
void kesh_play_voleta_song(VoletaCart *cart, int pattern, int fade_ms);
// Stops the music channels playing the cart's music; null stops all music.
void kesh_stop_voleta_song(VoletaCart *cart);
// The pattern of the first music channel playing cart's music (any cart's
// for null); -1 when there is none. The player itself never calls it.
int kesh_voleta_song_is_playing(VoletaCart *cart);
// 1 when any channel plays an sfx or a sound item. The player itself never calls it.
int kesh_any_sound_is_playing();
// 1 when any channel plays sfx. The player itself never calls it.
int kesh_sfx_is_playing(VoletaSfx *sfx);
// Stops every channel that plays music (the fade is left as it is).
void kill_all_music();

// The music fade: the current music volume (16.16, 0..0x10000), the volume
// at the fade's start, its target, its length and start in milliseconds
// (the mixer's clock).
extern int32_t fade_vol, fade0, fade1, fade_len, fade_start_t;
