// The download client: carts, list pages and cart information (.nfo files)
// fetched from the online board on a worker thread, one download at a time;
// and download completion, which acts on a finished, failed or timed-out
// download while the frame update holds the running cart.
//
// The state word (prun.download_state): 0 idle, 1 running, 2 finished, 3
// failed, -1 running in the background (no time-out). Each start takes a
// new generation number; a worker writes 2 or 3 only while its generation
// is the current one and the state is not 0.
#pragma once

// The version and the path and query of the three requests, after the
// board address.
constexpr const char *BBS_VERSION = "000206b";

// The board's address: the maker's web host. Nothing in the player asks
// it anything (only the browser's operations would).
constexpr char BBS_ADDRESS[] = "https://voleta.example";

// The address the requests go to: BBS_ADDRESS unless set.
const char *get_bbs_address();
// Sets the address the requests go to, for tests (a loopback server):
// "https://HOST[:PORT]" (HOST of letters, digits, "." and "-"),
// "http://127.0.0.1:PORT" or "http://localhost:PORT", or "" (every request
// then fails at once). 0 when taken; 1 when refused (logged; the address
// stays).
int set_bbs_address(const char *text);

// Starts a download when none runs (a running one's state is returned
// unchanged): the state afterwards.
int download_file(const char *url, const char *target, int purpose);
// Fetches a board cart into its cache file; an invalid or one-character lid
// shows "download failed" instead (and ends no other download).
void download_bbs_cart(const char *lid);
// Fetches page first_index / 32 of a list into "bbs/temp_NAME.pip.png"
// (first page, kept as "bbs/NAME.pip.png" once decoded) or
// "bbs/temp_NAME__.pip.png".
void download_list(const char *short_name, const char *query, int first_index);
// Fetches the .nfo of a lid for the update check (purpose 1, the lid
// without its version) or the refresh of the current item's favourite
// (purpose 2, recorded for that item). A running download, or this one,
// then runs in the background (state -1).
void download_bbs_nfo(const char *lid, int purpose);
// The worker thread's entry.
int download_worker();
// Worker threads still running, cancelled ones included.
int download_workers_alive();
// The browser's poll: time-out, then results after 500 ms. The player itself never calls it.
void update_vantry_download();
// Stops the download (state 0, the worker let go; its late result is
// ignored), shows message for 1500 ms when not null, load_pause_frames 0.
void cancel_download(const char *message);
// State 0 and the worker let go, once a result was taken.
void end_download();
// The update check of a downloaded .nfo: 1 when it names another version of
// the current cart (the pause menu then offers the update).
int check_cart_update_nfo(const char *path);
// Fills the item that asked for the .nfo (purpose 2) from it and writes
// favourites.txt; nothing when that item is gone.
void mend_local_bbs_favourite_from_nfo(const char *path);
// Takes the current item to the downloaded .nfo's cart and acts on it.
// The player itself never calls it.
void vantry_update_cartridge_to_newer_version();
// The cart request for a board address, in a static buffer; empty for an
// invalid or one-character lid.
const char *get_bbs_cart_url(const char *address, const char *lid);
// 1 when the file exists and, when its name holds ".png" (any case), is a
// PNG of at most 1024x1024 that decodes; else 0. Safe on any thread.
int check_bbs_file_ok(const char *path);
// Callbacks for kesh_wget_with_callbacks (nothing installs them).
void dl_on_load(const char *path);
void dl_on_error(const char *path);

// One step of download completion; called per logical frame while the
// state is above 0.
void update_load_download();
