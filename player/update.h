// The frame update: wall time into the console's logical frames, the
// pending machine actions, the stopped state and the audio hold.
#pragma once

#include <cstdint>

// Time base of the previous update (ms, offset by 72000000; 0 at start).
extern int64_t last_t;
extern int frames_skipped_in_sequence;
extern int frame_flipper;  // toggles every logical frame
extern int moved_mouse_mx, moved_mouse_my;
extern int pause_button_held_frames, pause_button_state_t, last_pause_button_state;
// The devkit mouse's last reading; dklmx -1 before the first.
extern int dklmx, dklmy, dklmb;

// The framework's update callback (kesh_app).
void kesh_main_update();
// One logical frame: the cart's slice, the boot step or the stopped
// screen's buttons, then the reset glitch and the frame counters.
void run_logical_frame();
// The stopped state's input: player 0's buttons 0-5 end the program,
// unless the browser is taking its search text.
void process_immediate_mode_keypresses();
// One step of the reset glitch; once per logical frame.
void update_reset_glitch();

// Steps of the update that stand as operations of their own; the update
// calls each, so every rule has one copy.
// Opens the pause menu when the pause input is held more than 5 updates
// and 500 ms, even when the cart suppresses the pause button.
void update_emergency_paused_menu();
// 1 while a running cart has 0x5F2D bits 0 and 2 and the menu is closed.
int should_be_pointer_locked();
// Carries out the pending machine action.
void process_command();
// The audio hold from 0x5F2F and the pause menu, while a cart runs.
void determine_audio_pause_state();
// The mixer snapshot that stat() answers from.
void update_audio_moment_cache();
// Sets the devkit mouse bits for what changed since the last reading.
void process_devkit_mouse_activity();
// In splash mode, a key or a button restarts the boot.
void move_splash();
// Does nothing. The player itself never calls it.
void update_periodic_backups();
