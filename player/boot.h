// The boot sequence and the head cart.
//
// Stand-ins until the boot is built: the machine stays stopped.
#pragma once

// Resets the machine and enters the boot sequence.
void boot_init();
// One step of the boot sequence; called while machine_mode is 2.
void move_boot();
// Rebuilds the carts and code tabs and boots again.
void reboot_machine();
