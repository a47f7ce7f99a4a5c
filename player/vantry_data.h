// The cartridge browser's data: labels made from cart files.
#pragma once

struct KeshBitmap;

// A new 128x128 8-bit label from a cart file: for a name holding ".png"
// (any case) the picture's label area in console colours, only when the
// picture is 160x205 (a PNG cart); for any other name the label of the text
// cart it holds. Null for an empty name, a file that gives none, or a cart
// without a label.
KeshBitmap *create_label_from_file(const char *path);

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
// The name of kind for a numeric lid; "" for a negative number.
const char *get_bbs_cart_filename_legacy(int number, int kind);
