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

struct KeshMusic;
struct KeshXmPlaystate;

// The tracker-music item being played, or none.
extern KeshMusic *kesh_current_music;

// Opens the sound device at rate and channels (the player asks for 22050 Hz
// mono), after zeroing the mixer's channels; none under the headless flag.
// Returns 0, or the device layer's non-zero result (the requested format is
// then 0 0).
int kesh_sound_init(int rate, int channels);
// The audio lock, which holds the mixer off while the main thread changes
// what it reads; it nests, and each lock is matched by one unlock. An
// unlock without a lock is ignored.
void kesh_lock_audio();
void kesh_unlock_audio();
// Installs the hook that sees every mixed block (samples, count); null
// removes it.
void kesh_set_post_mix_func(void (*func)(int16_t *samples, int count));
// The tracker-music playback state.
KeshXmPlaystate *kesh_get_xm_playstate();
// The device callback: fills length bytes with 16-bit samples, silence
// while paused, held, or when the device runs another format than asked.
void kesh_mixer_callback(void *userdata, uint8_t *bytes, int length);
// The sound volume (0..256; only while the device is open) and the music
// volume.
void kesh_set_sound_volume(int volume);
void kesh_set_music_volume(int volume);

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
