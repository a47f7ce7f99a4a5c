// The boot sequence and the head cart: the noise and stripes, the boot
// sound, the logo and version line, the command-line cart, then the head
// cart (item 3 of data.pod) installed and run; items 3 and up mounted as
// embedded carts; reboot.
#pragma once

// The version line of the boot screen.
extern const char VOLETA_VERSION_LINE[];
// The notice printed under it (at most 32 characters).
extern const char VOLETA_BOOT_NOTICE[];

// The step of the boot animation (frame 33 with the sound off).
extern int boot_logo_step;

// Resets the machine and enters the boot sequence at boot frame -15.
void boot_init();
// One step of the boot sequence, by boot_frame; called while machine_mode is 2.
void move_boot();
// Mounts items 3 and up of data.pod as embedded carts and, unless a cart
// named on the command line (-run) or given as URL data is to run, installs
// item 3 as the working cart and requests its run. Only file items of
// exactly 32768 bytes are carts; item 3 failing that is "head cart not
// found", a later one (or a second item of a mounted name) is skipped and
// logged.
void boot_embedded_cart();
// Pending actions 3 and 5: rebuilds the carts, the code tabs, the console
// memory and its bank bitmaps, and boots again.
void reboot_machine();

// A boot-script interpreter that no path of the player calls: the script
// from bios_program_pos on, character by character until a delay or its end.
extern char bios_program[1024];
extern int bios_program_pos;
void update_bios_program();
// 0-9 for '0'-'9', 10-15 for 'a'-'f', else 0. The player itself never calls it.
int boot_read_hex(int c);
