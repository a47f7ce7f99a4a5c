// Virtual paths: carts name files by paths under the root folder of carts
// (pstate.root_path). For now stand-ins: a path is taken from the root,
// and any path holding ".." is refused; the current directory and the
// output folders come with the virtual paths themselves.
#pragma once

// The normal form of a virtual path into out (1024 bytes): "/" + the path
// when it does not start with "/"; empty for a refused path. Returns out.
char *normalise_voleta_path(const char *path, char *out);
// The host path of a virtual path (null is the empty path) in a buffer that
// the next call replaces: the root with its last character replaced by the
// normal form. "" for a refused path or when there is no root, which opens
// nothing.
const char *resolve_to_host_filename(const char *path);

// Acts on the framework's dropped-file path once per update and clears it.
// A stand-in: nothing happens.
void handle_dropped_file();
