// The tracker module player: rows and ticks, a small set of effects,
// Amiga-table pitches, linear sample interpolation, a volume envelope and a
// 128-sample crossfade at every tick from each channel's previous state.
#pragma once

#include <cstdint>

struct KeshXmModule;
struct KeshSound;

struct KeshXmChannel {
    int32_t index;       // channel number
    int32_t instrument;  // current instrument, 0 none
    int32_t volume;      // 0..64 in normal use
    int32_t env_volume;  // 64 without an envelope
    int32_t env_point, env_tick;
    int32_t effect, param;
    int32_t pos;         // sample position
    int32_t frac;        // 24-bit fraction of the position
    int32_t delta;       // step per output sample, 8.24
    int32_t vib_phase;   // 11 bits
    int32_t note;        // 1-96
    int32_t fine;        // pitch offset in 1/256 semitone
    int32_t porta_target;
    int16_t buffer[16384];  // the samples of the current tick; kept last
};

struct KeshXmPlaystate {
    KeshXmModule *module;  // the song, or none
    // Channels 0-7 play; channel k + 8 holds channel k as it was at the end
    // of the previous tick.
    KeshXmChannel channels[16];
    int32_t order_pos;     // current song position
    int32_t row;
    int32_t tick;          // within the row
    int32_t speed;         // ticks per row
    int32_t tick_samples;  // samples per tick; 0 when the rate cannot play
    int32_t jump;          // song position a jump asks for, -1 none
    int32_t tick_pos;      // samples of the current tick already delivered
    int32_t loop;          // restart at position 0 after the song's end
    int32_t active;        // 1 while playing
};

// Position step per output sample (8.24) for a note and a fine offset in
// 1/256 semitone, clamped to 1..2^31 - 1; 1 for a note below 0.
int get_delta(int note, int fine);
// Carries the channel's fine offset into its note so that fine lies in
// 0..255; the new fine.
int unify_note_identity(KeshXmChannel *ch);
// Prepares ps to play module from its start at rate samples a second;
// tick_samples stays 0 when a tick would not fit 1..16384 samples.
void kesh_mix_xm_init(KeshXmModule *module, KeshXmPlaystate *ps, int rate);
// Reads the channel's cell of the current row.
void update_channel_row(KeshXmPlaystate *ps, KeshXmChannel *ch);
// A tick's effects, pitch and envelope.
void update_channel_tick(KeshXmPlaystate *ps, KeshXmChannel *ch);
// Renders count samples of the channel into buf (null: its own buffer).
void mix_channel(KeshXmPlaystate *ps, KeshXmChannel *ch, int16_t *buf, int count);
// Mixes the playing channels' buffers from start into out.
void mix_channels_to_target(KeshXmPlaystate *ps, int16_t *out, int start, int count);
// Renders count samples of the song into out; at the song's end without
// loop, active becomes 0 and the rest of out is zeros.
void kesh_mix_xm_chunk(KeshXmPlaystate *ps, int16_t *out, int count);
// Renders the whole song into a 16-bit sound, at most its sample count.
void kesh_mix_xm(KeshXmModule *module, KeshSound *sound);
// Samples of the whole song at 22050 Hz, every pattern counted as 64 rows;
// saturates at 2^31 - 1.
int kesh_calculate_xm_length(KeshXmModule *module);
