// Hotkeys, typed characters and capture keys.
//
// Stand-ins until they are built: no key does anything (toggle_mute stands).
#pragma once

// Drains the framework's key buffer into the typed characters and hotkeys.
void process_running_keypresses();
// The mute and volume keys, every update.
void process_volume_keys();
// The screenshot and GIF keys, every update.
void process_capture_keys();
// The ctrl-m action without its message: the sound off, or back on at the
// player's volume (256 when it has none); the music at full volume, and
// the pause menu rebuilt.
void toggle_mute();
