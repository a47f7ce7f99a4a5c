// Zip archives of the exporter's platform folders, written with libzip,
// which is loaded (libzip.so.4) when the first archive is written.
//
// Every entry carries Unix attributes (host system 3) so unzip tools
// restore the modes: folders 040775, players 0100775, other files 0100644.
// Files are deflated at level 9.
#pragma once

#include <cstdint>

typedef struct zip zip_t;

// The Unix attributes of an entry: the mode in the high 16 bits, and the
// MS-DOS folder bit for folders. A file is executable when its name has no
// "." or holds ".exe".
uint32_t zip_entry_attributes(const char *name, int folder);

// Adds the folder's entries (names starting with "." left out, in the
// order the directory search gives them) under prefix: a sub-folder as an
// entry prefix + name + "/" and then its own entries, a file as
// prefix + name. Nothing beyond depth 32; zip is one generate_zip_file
// opened (libzip is loaded by then). A file that cannot be read is
// reported on standard output and left out. Returns the number of entries
// that could not be read or added.
int add_to_zip_file(zip_t *zip, const char *folder, const char *prefix, int depth);
// Writes a new archive at path (an existing file is replaced) of the
// folder's entries under prefix. 0; 1 when the archive could not be opened,
// an entry was left out or the archive could not be closed, with "could not
// write" and the archive's name on the console; also when the folder
// cannot be listed or libzip cannot be loaded.
int generate_zip_file(const char *path, const char *folder, const char *prefix);
