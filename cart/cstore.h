// Embedded carts, cstore and reload: the table of carts that data.pod
// carries (each mounted on the virtual disk as a text cart under its item
// name, and found there by name or hash), and the sandbox patch files, which
// keep a cart's own cstore writes between runs.
#pragma once

struct VoletaCart;
struct VoletaState;

constexpr int EMBEDDED_CARTS_MAX = 64;

struct EmbeddedCartEntry {
    char hash[41];        // the cart hash: 40 lower-case hex digits
    char filename[256];   // the item name it is mounted under
};

extern EmbeddedCartEntry hash_to_filename[EMBEDDED_CARTS_MAX];
// Entries in use; entries are added in order and only cleared all at once.
extern int embedded_carts;

// Forgets every embedded cart (the virtual disk keeps their files).
void clear_embedded_carts();
// Records the cart under name with its hash and writes it as a text cart onto
// the virtual disk under name. The caller keeps the cart. Nothing when the
// table is full or the name is longer than 255 characters (logged; names are
// never cut). 0 when recorded (the file may still have failed, logged), 1
// when not.
int mount_embedded_cart(VoletaCart *cart, const char *name);
// The first entry named name or, with try_variants, named its ".vt" variant
// or that variant with ".png" appended; its hash text comes first. Null when
// none matches.
const EmbeddedCartEntry *get_embedded_cart_hash_for_filename(const char *name, int try_variants);
// The file name of the first entry with this hash; null when none.
// The player itself never calls it.
const char *get_embedded_cart_filename_for_hash(const char *hash);

// The shared buffer of get_sandboxed_cstore_filename.
extern char gscf_buffer[1024];

// The sandbox patch file of the cart with this identifier (its hash): the
// per-user folder, "cstore/__", the identifier and ".vt", in gscf_buffer,
// which the next call replaces.
char *get_sandboxed_cstore_filename(const char *id);

// The per-user folder, "cstore/", prefix and name into out (1024 bytes).
// "" (which opens nothing) for a name or prefix that starts with "/" or has
// a ".." element, a path that does not fit, or no per-user folder. Returns
// out. The player itself never calls it.
char *voleta_prefix_with_cstore_path(const char *name, const char *prefix, char *out);

// Files cstore may create within one rate-limit period (reset_rate_limits
// empties the set every 60000 ms); files already written stay allowed.
constexpr int CSTORE_FILES_MAX = 64;
void clear_cstore_rate_limit();

// Copies count bytes of the cart in the file at path, from source, into
// console memory at dest. 0 when read; 1 when no cart could be loaded from
// path (console memory unchanged). A file other than the last one named
// (last_reload_file) holds the cart for 30 - reload_heat frames (2 to 30)
// and sets reload_heat to 150.
int reload_cart_partial(const char *path, int dest, int source, int count);
// Writes console memory source..source+count-1 into the cart of the file at
// path at dest, cart addresses 0-0x42FF only (mirror: also into the working
// cart; sandbox: a new file starts with an empty change mask and the stored
// addresses are marked in it). A missing file starts from an empty cart; a
// ".png" or ".rom" path (any case) is written as a PNG cart, any other as a
// text cart, through an atomic write. 0 when written; 2 when the file could
// not be written, the path is empty or too long, or a file is there that no
// loader reads (it is kept, logged and reported on the message line); 3
// when the rate limit refuses a new file (nothing written).
int cstore_cart_partial(const char *path, int dest, int source, int count, int mirror,
                        int sandbox);
// cstore into an embedded cart: its sandbox patch is written (sandboxed,
// not mirrored). Results as cstore_cart_partial.
int cstore_embedded_cart_partial(const EmbeddedCartEntry *cart, int dest, int source, int count);
// reload from an embedded cart: the cart is read from the virtual disk
// (never from a host file), its sandbox patch applied as install does, and
// the bytes copied from the result. Results, heat and pause as
// reload_cart_partial, the entry's file name counting as the file.
int reload_embedded_cart_partial(const EmbeddedCartEntry *entry, int dest, int source, int count);

// Copies n bytes of console memory into cart and saves the loaded cart to
// pcart.cart_file. n when saved; 0 when the save failed or no file is named.
// The player itself never calls it.
int voleta_cstore(VoletaState *state, VoletaCart *cart, int dst, int src, int n);
