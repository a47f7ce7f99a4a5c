// Playback queries and the mixer's per-tick history: what plays, and the
// state of a channel at the moment the listener hears it.
#pragma once

#include <cstdint>

struct VoletaSfx;

// One record of a channel's history.
struct KeshMixerState {
    int32_t sfx_pos;          // tick position
    int32_t ticks_played;
    VoletaSfx *sfx;           // the sfx played, or none
    int32_t note;             // tick position / max(speed, 1) with an sfx, else 0
    int32_t pattern;
    int32_t patterns_played;
};

// The record of a channel (0-15, or -1 for the leading music channel: the
// one with an sfx and the most ticks played, ties to the later channel)
// aligned to a kesh_get_time value within the block last rendered. Every
// call overwrites the record returned; a zero record when the channel has
// no history or is out of range.
KeshMixerState *kesh_get_voleta_mixer_state(int channel, int time_ms);

struct KeshMixChannel;

// Appends a record of the channel's state to its history for the current
// block; nothing once 64 are held.
void add_mixer_state_history_record(KeshMixChannel *channel);

// The note of the first channel 0-15 playing sfx (its tick position over
// the speed); -1 when none plays it.
int kesh_get_sfx_playing_note(VoletaSfx *sfx);
// The largest tick position among music channels with an sfx; 0 when
// there is none.
int kesh_get_voleta_song_ticks();
// 1 while a song plays (the first music channel with a cart is on a
// pattern), or else while tracker music plays; 0 otherwise.
int kesh_music_is_playing();
// While music plays: 1 fading in, 2 fading out; else 0. The player itself never calls it.
int kesh_music_get_fading_state();
// Draws one line a channel on the back page: "chan N", 'P' when busy, 'S'
// when it plays music, and its ticks left. The player itself never calls it.
void debug_voleta_channels();
