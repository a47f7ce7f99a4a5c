// The framework's audio mixer: music control, the sound device's life and
// playing sound items. The audio lock is the platform layer's
// (audio_device.h), sound items the framework's (sound_item.h).
#pragma once

#include "framework/platform/audio_device.h"
#include "framework/sound_item.h"

#include <cstdint>

struct KeshStream;
struct KeshXmModule;
struct KeshXmPlaystate;

// A tracker-music item: its module, or none.
struct KeshMusic {
    KeshXmModule *module;
};

// The tracker-music item being played, or none.
extern KeshMusic *kesh_current_music;

// Opens the sound device at rate and channels (the player asks for 22050 Hz
// mono), after zeroing the mixer's channels; none under the headless flag.
// Returns 0, or the device layer's non-zero result (the requested format is
// then 0 0).
int kesh_sound_init(int rate, int channels);
// Installs the hook that sees every mixed block (samples, count); null
// removes it.
void kesh_set_post_mix_func(void (*func)(int16_t *samples, int count));
// The tracker-music playback state. The player itself never calls it.
KeshXmPlaystate *kesh_get_xm_playstate();
// The device callback: fills length bytes with 16-bit samples, silence
// while paused, held, or when the device runs another format than asked.
void kesh_mixer_callback(void *userdata, uint8_t *bytes, int length);
// The sound volume (0..256; only while the device is open) and the music
// volume.
void kesh_set_sound_volume(int volume);
void kesh_set_music_volume(int volume);

// Fades the music to silence over fade_ms (0: stops it at once), from the
// volume it has now; the first argument is not read.
void cmusic_stop(void *music, int fade_ms);
// One step of the music fade, on the mixer's clock; called once per host
// frame. A fade that has reached silence stops all music.
void kesh_update_music_fading();
// Closes the sound side of the framework. Returns 0.
int kesh_sound_exit();

// Plays the item (while the device is open) on the first idle channel of
// 8-15, else over the shortest item playing on 12-15 unless that one
// loops; else it does not play. The player itself never calls it.
void kesh_play_sound(KeshSound *sound);
// Stops the item's channel when it plays there (while the device is open).
void kesh_stop_sound(KeshSound *sound);
// 1 while a channel plays the item. The player itself never calls it.
int kesh_sound_is_playing(KeshSound *sound);
// Sets the item's volume field while the device is open; null is ignored.
// The player itself never calls it.
void csound_set_volume(KeshSound *sound, int volume);
// Sound item playback positions and status are not kept: 0, nothing, 0.
int kesh_get_sound_position();
void kesh_set_sound_position();
int kesh_sound_status();

// Tracker-music items. A new item holds no module.
KeshMusic *kesh_create_music();
// Stops the item when it plays, frees its module and the item; null is
// ignored.
void kesh_destroy_music(KeshMusic *music);
// Replaces the item's module with the one loaded from path, or from
// stream. Returns 0, or 1 when the item or stream is null or the module
// does not load (the item then holds none).
int cmusic_load(KeshMusic *music, const char *path);
int cmusic_load_from_file(KeshMusic *music, KeshStream *stream);
// Plays the item's module from song position order (clamped to the song),
// fading in from the present music volume over fade_ms; flag non-zero
// loops the song. Nothing for null or an item without a module.
void cmusic_play(KeshMusic *music, int fade_ms, int order, int flag);
// Stops tracker music when music is null or the item playing.
void disable_music(KeshMusic *music);
// The item playing, or null.
KeshMusic *kesh_get_current_music();
