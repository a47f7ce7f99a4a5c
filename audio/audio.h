// The framework's audio mixer: music control and the sound device's life.
#pragma once

// Fades the music to silence over fade_ms (0: stops it at once); the first
// argument is not read.
void cmusic_stop(void *music, int fade_ms);
// One step of the music fade; called once per host frame.
void kesh_update_music_fading();
// Closes the sound side of the framework. Returns 0.
int kesh_sound_exit();
