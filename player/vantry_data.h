// The cartridge browser's data: board ids, cache file names, labels and
// their palettes, text clean-up, and items filled from .nfo files.
#pragma once

#include <cstdint>

struct KeshBitmap;
struct KeshStable;
struct VantryItem;

// ---- ids ----

// 1 for a board id (lid or mid) that may name a file or a request: 1 to 127
// characters of a-z, 0-9, "-" and "_", at most 18 when all are digits.
int vantry_valid_id(const char *id);
// The id into a 128-byte field: empty when it is "0" or not valid.
void vantry_set_id(char *field, const char *id);
// The lid up to its first "-" (at most 255 characters), in a static buffer.
const char *strip_lid_version(const char *lid);

// ---- labels ----

// A new 128x128 8-bit label from a cart file: for a name holding ".png"
// (any case) the picture's label area in console colours, only when the
// picture is 160x205 (a PNG cart); for any other name the label of the text
// cart it holds. Null for an empty name, a file that gives none, or a cart
// without a label.
KeshBitmap *create_label_from_file(const char *path);
// The label of the lid's cached cart, else of its label file; or null.
// The player itself never calls it.
KeshBitmap *create_label_from_cart_lid(const char *lid);
// Writes the item's label as its lid's label file unless the item has no
// lid or label, or the file exists.
void save_bbs_cart_label(const VantryItem *item);
// The item's 16-slot label palette and remap, once per item.
void extract_label_palette(VantryItem *item);

// ---- clean-up ----

void sanitise_vantry_item(VantryItem *item);
// Title rule: trailing spaces trimmed, A-Z lowered, non-input characters
// to spaces, "|" to "_".
void sanitise_title_string(char *text);
// Author rule: trailing spaces trimmed, A-Z lowered, all but a-z and 0-9 to
// "_", cut to 16 characters. Returns the length before cutting.
int sanitise_author_string(char *text);
// A-Z lowered and non-input characters to spaces.
void clean_voleta_string(char *text);
void trim_trailing_space(char *text);
// The item's title from a file name: without its last extension, and
// without a ".vt" before it.
void get_title_from_filename(VantryItem *item, const char *path);

// ---- .nfo ----

// Fills the item from an .nfo table (nothing without both).
void set_item_from_nfo(VantryItem *item, const KeshStable *nfo);
// Fills running_item from the table (nothing without one).
void set_running_item_from_nfo(const KeshStable *nfo);

// ---- cache names of forum carts in the per-user folder ----
// Each gives a host path in one static 1024-byte buffer that the next call
// replaces, after making the folders it lies in. A lid of digits only is a
// number n (0 to 2147483647) under "bbs/<n / 10000>/"; any other lid must
// be 1-64 letters, digits, "_" and "-" and lies under "bbs/carts/". Any
// other lid, an empty one or a number out of range gives "" (opens nothing).

// What a cache name names.
enum { BBS_CART_FILE = 0, BBS_NFO_FILE = 1, BBS_LABEL_FILE = 2 };

// The cached cart of a lid: "<n>.vt.png" or "<s>.vt.png".
const char *get_bbs_cart_filename(const char *lid);
// The temporary .nfo of a lid: "temp-<n>.nfo" or "temp-<s>.nfo".
const char *get_bbs_cart_filename_nfo(const char *lid);
// The name of kind (BBS_*) for a lid; the label is "bbs/labels/<lid>.png".
const char *get_bbs_cart_filename_ex(const char *lid, int kind);
// The name of kind for a numeric lid; "" for a negative number. The player itself never calls it.
const char *get_bbs_cart_filename_legacy(int number, int kind);
