// Embedded carts, cstore and reload: the table of carts that data.pod
// carries (each mounted on the virtual disk as a text cart under its item
// name, and found there by name or hash), and the sandbox patch files, which
// keep a cart's own cstore writes between runs.
#pragma once

struct VoletaCart;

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
const char *get_embedded_cart_filename_for_hash(const char *hash);

// The shared buffer of get_sandboxed_cstore_filename.
extern char gscf_buffer[1024];

// The sandbox patch file of the cart with this identifier (its hash): the
// per-user folder, "cstore/__", the identifier and ".vt", in gscf_buffer,
// which the next call replaces.
char *get_sandboxed_cstore_filename(const char *id);

// Copies count bytes of the cart in the file at path, from source, into
// console memory at dest. 0 when read; 1 when no cart could be loaded from
// path. Until partial reloads are built: 1.
int reload_cart_partial(const char *path, int dest, int source, int count);
// Writes console memory source..source+count-1 into the cart of the file at
// path at dest (mirror: the current cart; sandbox: its patch file). 0 when
// written; 2 when the file could not be written; 3 when the rate limit
// refuses a new file. Until partial stores are built: 2.
int cstore_cart_partial(const char *path, int dest, int source, int count, int mirror,
                        int sandbox);
