// The tracker module (extended-module songs). The loader is not built yet:
// no module loads.
#pragma once

#include <cstdint>

struct KeshStream;

struct KeshXmModule {
    char name[32];
    int32_t song_length;  // entries of the order in use
};

// Loads a module from path, or from stream. Not built yet: null.
KeshXmModule *kesh_load_xm(const char *path);
KeshXmModule *kesh_load_xm_from_file(KeshStream *stream);
// Frees what the module holds (the record is its owner's); null is
// ignored. Not built yet: nothing.
void kesh_destroy_xm(KeshXmModule *module);
