// The mixer's channel records and the mixer body: 16 channels rendered in
// ticks of 183 samples, their per-tick effects, and the mix-down into one
// block of 22050 Hz mono samples.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/history.h"
#include "framework/extras/xm_player.h"

struct KeshSound;
struct VoletaCart;
struct VoletaSfx;

constexpr int KESH_TICK_SAMPLES = 183;
constexpr int KESH_MIX_MAX_SAMPLES = 4096;  // the most one body call renders

// The oscillator state of a channel for one tick.
struct KeshOscState {
    int32_t waveform;      // 0-8
    int32_t phase;         // first oscillator, 0-65535 = one cycle
    int32_t step;          // phase increment per sample, 8-32768
    int32_t phase2;        // second oscillator, 17 bits
    int32_t step2;
    int32_t noise_level;   // brown noise, -6143..6143
    int32_t noise_toggle;  // flips every sample
    int32_t tick_volume;   // note volume * 256 after effects and scaling
    int32_t pitch;         // 16.16 semitones
    int32_t noise_pitch;   // integer pitch for the noise colour
    int32_t spike_volume;  // volume after the note effect, for noise spikes
    int32_t hold_count;    // sample counter of held noise
    int32_t held_value, next_value;
    int32_t note_volume, note_pitch, note_waveform;  // the note's raw values
    int32_t inst_effect;   // effect of the instrument note, 0 without one
    int32_t inst_filter;   // filter bits of the instrument sfx, 0 without one
    int32_t drop_factor;   // 0-256
    int32_t detune;        // 0-2
    int32_t buzz;          // 0/1
    int32_t hold_noise;    // 0-2
    int32_t reverb;        // 0-2
    int32_t wavetable[64];
};

struct KeshMixChannel {
    int16_t out_buf[KESH_MIX_MAX_SAMPLES];  // this block's output; channel 0's gets the mix
    KeshSound *sound_item;
    int32_t sound_pos;
    VoletaCart *owner_cart;
    VoletaSfx *cur_sfx;  // none: the channel plays no sfx
    int32_t sfx_pos;     // ticks since the start of the sfx
    int32_t ticks_played;
    int32_t may_loop;
    int32_t console_channel;  // 0-3: the register bits that apply
    int16_t tick_buf[KESH_TICK_SAMPLES];
    int16_t reverb_ring[8][KESH_TICK_SAMPLES];  // the last eight finished ticks
    int32_t ring_index;                          // next slot written
    int16_t tick_read;                           // next unread sample of tick_buf
    int32_t music_flag;
    int32_t cur_pattern;
    KeshOscState osc;
    int32_t prev_pitch, prev_waveform, prev_volume;
    int32_t inst_prev_pitch, inst_prev_waveform, inst_prev_volume;
    int32_t inst_notes[2][5];
    int32_t inst_tick;
    int32_t reverb_level;  // 0-2, per tick
    int32_t lowpass_k;     // 0, 8, 12 or 15, per tick
    int32_t ticks_left;    // negative: unlimited
    int32_t history_count;
    int32_t prev_block_start;
    int32_t block_start;  // milliseconds
    KeshMixerState history[64];
};

extern KeshMixChannel ms0[16];
// The tracker-music playback state, and the block it renders into.
extern KeshXmPlaystate ps0;
extern int16_t xmbuf[KESH_MIX_MAX_SAMPLES];
// Renders count samples of the tracker music into out; set by the music
// items (audio/music) when one first plays, so that the mixer links no
// tracker code.
extern void (*kesh_music_render)(int16_t *out, int count);
extern int32_t advanced_pattern;
extern int32_t inside_kesh_mixer_callback;
extern int32_t last_callback_len;
// Called with the final samples and their count after each block.
extern void (*kesh_post_mix_func)(int16_t *samples, int count);
// The mixer's clock in milliseconds: kesh_get_time unless replaced.
extern int (*kesh_mixer_clock)();

// A word the main thread writes while the audio thread reads it, read and
// written whole and never cached.
inline int32_t shared_load(int32_t &word)
{
    return std::atomic_ref<int32_t>(word).load(std::memory_order_relaxed);
}
inline void shared_store(int32_t &word, int32_t value)
{
    std::atomic_ref<int32_t>(word).store(value, std::memory_order_relaxed);
}

// A sample beyond int16 saturates at -32768 or 32767: wrapped, it would
// flip sign and be heard as a click.
inline int16_t clamp16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// What filter bits f (of an sfx or an instrument) select, each 0-2.
inline int32_t filter_detune(int32_t f)
{
    return (f >> 3) % 3;
}
inline int32_t filter_reverb(int32_t f)
{
    return ((f >> 3) / 3) % 3;
}
inline int32_t filter_dampen(int32_t f)
{
    return ((f >> 3) / 9) % 3;
}

// Registers 0x5F40-0x5F43 as the console's memory layer decodes them, and
// the music channel mask: bit k (0-3) reserves console channel k for music,
// against the automatic sfx channel choice. The console writes them on the
// main thread; they live here so that the sound reads no console state.
extern int32_t audio_regs[4];
extern int32_t music_channel_mask;

// The register byte 0x5F40 + r as the memory layer keeps it.
int32_t audio_register(int r);

// Zeroes what a fresh device starts from: the tracker buffer, the tracker
// module and the 16 channels.
void kesh_reset_mixer();
// The same, with no tick left to read on any channel: the next block
// starts with a freshly rendered tick, so a sound started now begins at
// that block's first sample (offline renders that must not lose a tick).
void kesh_reset_mixer_at_tick_start();
// The mixer body: fills length bytes of out with 16-bit samples.
void kesh_mixer_callback_0(void *userdata, uint8_t *out, int length);
// A channel is busy while it has a sound item, an sfx or music.
inline bool channel_busy(const KeshMixChannel &ch)
{
    return ch.sound_item || ch.cur_sfx || ch.music_flag;
}
// Stops a channel; its last note still fades out.
void kill_channel(KeshMixChannel *channel);

// Mix-downs of b into a, count samples: the knee, two clamps, and a table
// soft clip. Only mix_down is used.
void mix_down(int16_t *a, const int16_t *b, int count);
void voleta_mix_down(int16_t *a, const int16_t *b, int count);
void mix_down_dev(int16_t *a, const int16_t *b, int count);
void mix_down_galdrin(int16_t *a, const int16_t *b, int count);
// Adds count samples of tracker music into a, when it plays.
void mix_in_xm(int16_t *a, int count);
