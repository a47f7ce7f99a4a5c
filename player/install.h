// Cart installers: copy carts held in data.pod into the root folder of
// carts and the forum-cart cache (the cart API's install_demos and
// install_games). data.pod holds no demo pod (its item 3 is the head
// cart), so the demo table is empty and that installer says so; item 6 holds
// the seven preloaded forum carts.
#pragma once

struct KeshPod;

// The demo carts' file names in the demo pod's order (item i is name i);
// an empty name ends the table.
extern const char *const demo_fn[];
// The preloaded forum carts, item i of the games pod for entry i (entry 0
// unused): the forum id (an empty one ends the table), the title printed
// and the file name under "games/".
extern const char *const bbsc_lid[];
extern const char *const game_name[];
extern const char *const game_fn[];

// Writes the demo carts into root_path "demos/": item 3 of the data pod,
// when it is a file item that reads as a pod, holds them. Prints the
// heading, then each name written; "no demo carts in data.pod" when there
// is no demo pod or no name (nothing is made then); "could not write to
// disk" where a file cannot be written or its pod item is missing, which
// ends the installation. Returns the number of carts written.
int install_demo_carts_from(KeshPod *data_pod, const char *const *names);
// Writes the preloaded forum carts of item 6 of the data pod (a pod) into
// root_path "games/" and the forum-cart cache, printing each title after
// both are written; "could not write to disk" where either cannot be
// written, the cart is missing (or there is no games pod) or its forum id
// names no cache file, which ends the installation. Returns the number of
// carts written.
int install_preloaded_bbs_carts_from(KeshPod *data_pod, const char *const *lids,
                                     const char *const *names, const char *const *files);

// The installers over pcart.data_pod and this build's tables.
void install_demo_carts();
void install_preloaded_bbs_carts();
