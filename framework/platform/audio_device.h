// The host's audio device: opening it for the framework's mixer, and the
// nesting audio lock that keeps the main thread and the audio thread apart.
#pragma once

#include <cstdint>

// What the device code asks of the host, as one table of functions: SDL's
// by default, replaced by tests.
struct KeshAudioHost {
    // Starts the host's audio subsystem: 0, or non-zero when it cannot.
    int (*start)();
    // Opens a device for signed 16-bit samples at rate and channels with a
    // buffer of samples, calling callback(null, bytes, length) on the audio
    // thread; stores the format it runs at. The device id, 0 on failure.
    uint32_t (*open)(int rate, int channels, int samples,
                     void (*callback)(void *, uint8_t *, int), int *obtained_rate,
                     int *obtained_channels);
    // The host's last error text.
    const char *(*error)();
    // Starts the device's callbacks.
    void (*unpause)(uint32_t device);
    // Holds the device's callback off, and lets it run again.
    void (*lock)(uint32_t device);
    void (*unlock)(uint32_t device);
    // The audio drivers built into the host, and the one in use (null none).
    int (*num_drivers)();
    const char *(*driver_name)(int index);
    const char *(*current_driver)();
};

extern KeshAudioHost kesh_audio_host;

// Puts SDL behind every entry of kesh_audio_host again.
void kesh_audio_host_use_sdl();

// 1 once the device is open and running.
extern int kesh_sound_inited;
// The audio lock's nesting depth, 0 while not held.
extern int kesh_audio_is_locked;
// The open device's id, 0 while none is open.
extern uint32_t kesh_audio_device;

// Opens and starts the device at the rate and channel count with a buffer
// of mix_buffer_size samples (none when that is 0), which calls mix(null,
// bytes, length) for every block; logs each step; a host without audio
// only logs. A device already open is kept. Returns 0.
int kesh_sound_init_plat(int rate, int channels, void (*mix)(void *, uint8_t *, int));
// Does nothing: the device stays open until the process ends. Returns 0.
int kesh_sound_exit_plat();
// One level of the audio lock: the host's device lock is taken when the
// depth goes from 0 to 1 and given back when it returns to 0.
void kesh_lock_audio_plat();
void kesh_unlock_audio_plat();
// The audio lock, which holds the mixer off while the main thread changes
// what it reads; it nests, and each lock is matched by one unlock. An
// unlock without a lock is ignored.
void kesh_lock_audio();
void kesh_unlock_audio();
