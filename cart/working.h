// The working cart: the loaded cart that runs and is saved (held in the
// cart slot, record/disk.h), installing it, its hashes, saving it by file
// extension, backups, and telling whether its file changed on disk.
#pragma once

#include "record/cart.h"

// Writes the cart hash, 40 lower-case hex digits and a NUL, into out (41
// bytes): the SHA-1 of the cart's 32 KiB image built with its code replaced
// by the code's own SHA-1 hex text. Label, version, change mask and meta
// sections do not count. Forty '0' for a null cart.
void hash_cart(VoletaCart *cart, char *out);

// The shared area of a loaded cart: map rows 32-63 go into sprite-sheet rows
// 64-127 when any of their tiles is set, else the other way round.
void sync_shared_data_on_load(VoletaCart *cart);

// Copies into cart the bytes of the sandbox patch at path that its change
// mask marks. 0 when applied; 1 when there is no patch file; 2 when the file
// is there but does not read as a text cart (it is left as it is). Each
// case is logged.
int apply_sandbox_patch(VoletaCart *cart, const char *path);
// Installs cart as the working cart (the old one is destroyed): the legacy
// upgrade once, the shared area, loaded_hash, the code through the code
// tabs, saved_hash, cart_file (name, or the sandbox patch path for none),
// the sandbox patch's changed bytes, the editor state and the tabs' undo
// and cursors, pcart.sfx_filters, and run_param emptied unless a cart runs.
// Nothing for null.
void prepare_loaded_cart(VoletaCart *cart, const char *name);

// Saves the working cart to path by its extension (".png", ".rom", else a
// text cart under its ".vt" variant), with the size checks and messages.
// 0; else non-zero, the old file, cart_file and saved_hash untouched.
int save_working_cart(const char *path);
// Saves the working cart to cart_file and reports on the console text
// screen (to_console) or the message line. The save's result (1 when there
// is no file name or it is a forum cart).
int do_quick_save(int to_console);

// Backs up path in the per-user "backup/" folder, named by the file's name
// and, when timestamped, the UTC time before it: a copy of the file's
// first MiB (copy set), or the working cart written in the form path's
// extension names. 0, or 1 when nothing could be written.
int save_backup_ex(const char *path, int copy, int timestamped);
int save_backup(const char *path, int copy);
// The working cart as the text cart "last_run.vt" in the backup folder.
// The player itself never calls it.
int save_backup_on_run();

// 1 when cart_file holds a cart that matches neither the working cart nor
// its saved or loaded state; 0 when it matches one or does not load.
int detect_external_changes();
// Always 0: nothing is edited in the player.
int detect_unsaved_changes();
int unsaved_changes_confirmation();
// Does nothing.
void do_quick_load();
