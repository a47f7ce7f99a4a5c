// Embedded carts, cstore and reload: so far the sandbox patch files, which
// keep a cart's own cstore writes between runs.
#pragma once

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
