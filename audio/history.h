// Playback queries and the mixer's per-tick history.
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

// The record of a channel (0-15, or -1 for the leading music channel)
// aligned to a kesh_get_time value; every call overwrites the record
// returned. Until the history is kept: a zero record.
KeshMixerState *kesh_get_voleta_mixer_state(int channel, int time_ms);

struct KeshMixChannel;

// Appends a record of the channel's state to its history for the current
// block. Not kept yet: nothing.
void add_mixer_state_history_record(KeshMixChannel *channel);
