// The framework's audio mixer: the audio lock, music control, the sound
// device's life and sound items.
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

// The audio lock, which holds the mixer off while the main thread changes
// what it reads; it nests, and each lock is matched by one unlock. No device
// is opened yet, so there is nothing to hold off: both do nothing.
void kesh_lock_audio();
void kesh_unlock_audio();

// Fades the music to silence over fade_ms (0: stops it at once); the first
// argument is not read.
void cmusic_stop(void *music, int fade_ms);
// One step of the music fade; called once per host frame.
void kesh_update_music_fading();
// Closes the sound side of the framework. Returns 0.
int kesh_sound_exit();

// Zeroed samples, not playing, volume 256; null when the count is negative
// or the memory cannot be had.
KeshSound *kesh_create_sound(int num_samples, int bits);
// Frees the samples and the record; null is ignored.
void kesh_destroy_sound(KeshSound *sound);
// The item's sample data, for writing; null for null.
uint8_t *kesh_sound_lock(KeshSound *sound);
// Ends a kesh_sound_lock; does nothing.
void kesh_sound_release(KeshSound *sound);
// Sets the item's frequency field; null is ignored.
void csound_set_frequency(KeshSound *sound, int frequency);
// Sets the item's volume field while the device is open; null is ignored.
void csound_set_volume(KeshSound *sound, int volume);
