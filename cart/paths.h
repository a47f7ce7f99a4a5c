// Virtual paths: carts name files by paths under the root folder of carts
// (pcart.root_path); a path without a leading "/" is taken from the
// current directory (pcart.current_dir, under the root, empty or ending
// with "/"). Also the folder where a running cart's output files go.
#pragma once

// Limits of a normal form: an element of at most 255 characters, the whole
// form under 1024 bytes. A path over either is refused.
constexpr int VOLETA_PATH_ELEMENT_MAX = 255;
constexpr int VOLETA_PATH_MAX = 1024;

// The normal form of a virtual path into out (1024 bytes): from the root,
// "/" and each element, repeated slashes and "." dropped, ".." removing the
// element before it (none above the root). A lone "/" stays; a path with no
// element left is "". A refused path (an element or the form over the
// limits) is also "". Returns out.
char *normalise_voleta_path(const char *path, char *out);
// The host path of a virtual path (null is the empty path) in a buffer that
// the next call replaces: the root with its last character replaced by the
// normal form, so a path with no element left is the root folder. "" for a
// refused path, a result over 1023 bytes, or when there is no root: ""
// opens nothing.
const char *resolve_to_host_filename(const char *path);

// True when a name has a ".." element between "/" or "\" separators.
bool has_dot_dot_element(const char *name);

// Where the running cart's output files come from: the title of the data
// file, read through this hook when it is set (the player sets it); none
// is the empty title.
extern const char *(*file_output_title_source)();
// Writes into out (1024 bytes) the running cart's output folder: the
// per-user folder, "appdata/", the folder of the title (as below), "/";
// the folders are created. Nothing is logged. 1 (out "") when it would not
// fit, else 0.
int form_file_output_folder(char *out);
// Writes into out (1024 bytes) the host path of the running cart's output
// file name: the per-user folder, "appdata/", the folder of the title,
// "/", name; the folders are created. The title stays one folder: "/", "\",
// control bytes and 0x7F become "_", and a title that is then empty, "."
// or ".." is "VOLETA". A name holding a ".." element or starting
// with "/" is refused: out is "" (opens nothing), and 1 is returned; else 0.
int prefix_with_file_output_path(const char *name, char *out);
