// Hotkeys, typed characters and capture keys: the keyboard beside the game
// buttons while the player runs.
#pragma once

// Drains the framework's key buffer: characters are queued for the cart
// (typed_chars, a full queue drops them), ctrl-p toggles the performance
// overlay, ctrl-r resets the cart, ctrl-v pastes the clipboard, and every
// ctrl letter is queued as 192-217.
void process_running_keypresses();
// The mute (ctrl-m) and volume (ctrl-minus, ctrl-equals) keys, every update.
void process_volume_keys();
// The screenshot and GIF keys (F1-F10 when allowed, ctrl-6 to ctrl-9),
// every update, with their messages.
void process_capture_keys();
// The ctrl-m action without its message: the sound off, or back on at the
// player's volume (256 when it has none); the music at full volume, and
// the pause menu rebuilt.
void toggle_mute();
// Shows the volume bar for the player's volume. The player itself never calls it.
void display_system_volume();

// Connects the recorder's glitch to the player's drawing of it (at
// start-up).
void install_capture_hooks();
// Frees the pasted text (at exit).
void free_pasted_text();
