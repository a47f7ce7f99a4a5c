// Running the program one logical frame at a time under the CPU budget of
// 8388608 cycles per console second, keeping the cart heap under its limit,
// stopping the run, and adapting the frame rate to what the host and the
// program can keep up with.
#pragma once

#include <cstdint>

// Runs the program for one logical frame: resumes L0 with a budget of
// 8388608 / fps cycles, collecting between passes, and stops the run when
// the program returns, fails or stays out of memory.
void run_slice();
// run_slice with a CPU budget of its own for the slice.
void run_slice_with_budget(int cycles);
// One pass of run_slice by itself.
void run_slice_section();
// The frames run so far, one a run_slice_with_budget: what keys the work a
// cart may ask for once a frame.
uint32_t frames_run();
// Stops the running program and puts back the draw state that 0x5F2E does
// not keep; a headless run ends the player with it.
void suspend_program();
// Restores the camera saved by suspend_program and sets the machine running.
// The player itself never calls it.
void continue_program();

// The API's cycles since the last flip when flag is not 0, else the VM's.
int32_t get_cpu_cycles_since_flip(int flag);
// c cycles as a Fix16 fraction of one frame's budget at the target rate.
int32_t cycles_2_frame_capacity(int32_t c);
// Adds n cycles to the count of skipped frames (kept within 0..0x8840000).
// The player itself never calls it.
void voleta_register_cycles_spent_in_skipped_frames(int n);
// Clears that count at the start of a program.
void voleta_clear_skipped_frame_cycles();
// n cycles, not 2n, to the slice and the API count.
void spend_cpu_8MHz(int n);
// The frame-rate adaptation, once per frame of the generated main loop.
void update_frame_rate();

// What the pause menu does at each flip; set by the player (null: nothing).
extern void (*voleta_pause_menu_update)();
// The camera saved by suspend_program.
extern int32_t cam_x0, cam_y0;
