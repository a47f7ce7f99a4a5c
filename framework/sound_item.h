// Sound items: sample buffers that pods carry and the extras render into.
// Playing them is the audio mixer's (audio/audio.h).
#pragma once

#include <cstdint>

// A sound item: 16-bit samples at 22050 Hz, mono, unless set otherwise.
struct KeshSound {
    int32_t num_samples;
    int32_t bits;       // per sample
    int32_t frequency;  // samples per second
    int32_t channels;
    int32_t loop;
    int32_t volume;   // 0..256
    int32_t channel;  // the mixer channel playing it, -1 none
    uint8_t *samples; // num_samples * bits / 8 bytes, owned
};

// Stops the item's mixer channel; set by the audio mixer once an item can
// be on one (its start-up, or the first item played). Null: none can be.
extern void (*kesh_sound_stop_hook)(KeshSound *sound);

// Zeroed samples, not playing, volume 256; null when the count is negative
// or the memory cannot be had.
KeshSound *kesh_create_sound(int num_samples, int bits);
// Stops the item's channel (while the device is open), frees the samples
// and the record; null is ignored.
void kesh_destroy_sound(KeshSound *sound);
// The item's sample data, for writing; null for null.
uint8_t *kesh_sound_lock(KeshSound *sound);
// Ends a kesh_sound_lock; does nothing.
void kesh_sound_release(KeshSound *sound);
// Sets the item's frequency field; null is ignored.
void csound_set_frequency(KeshSound *sound, int frequency);
