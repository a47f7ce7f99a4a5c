// Embedded carts, cstore and reload: so far the sandbox patch files, which
// keep a cart's own cstore writes between runs.
#pragma once

// The shared buffer of get_sandboxed_cstore_filename.
extern char gscf_buffer[1024];

// The sandbox patch file of the cart with this identifier (its hash): the
// per-user folder, "cstore/__", the identifier and ".vt", in gscf_buffer,
// which the next call replaces.
char *get_sandboxed_cstore_filename(const char *id);
