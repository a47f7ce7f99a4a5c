// Hotkeys, typed characters and capture keys.
//
// Stand-ins until they are built: no key does anything.
#pragma once

// Drains the framework's key buffer into the typed characters and hotkeys.
void process_running_keypresses();
// The mute and volume keys, every update.
void process_volume_keys();
// The screenshot and GIF keys, every update.
void process_capture_keys();
