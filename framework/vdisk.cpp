// The virtual disk.
#include "framework/vdisk.h"

#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/mem.h"

#include <cstring>
#include <string>

KeshStream *vdisk_file[KESH_VDISK_FILES];
int vdisk_files;

KeshStream *kesh_fopen_vdisk(const char *path, const char *mode)
{
    if (!path || !mode)
        return nullptr;
    char name[1024], extension[1024];
    kesh_split_filename(path, nullptr, name, extension);
    // The key drops the folder, so two paths that differ only in their folder open the same file.
    std::string key = std::string(name) + extension;
    // A folder path, or one too long to split, names no file.
    if (key.empty())
        return nullptr;
    for (int i = 0; i < vdisk_files; i++) {
        KeshStream *s = vdisk_file[i];
        if (std::strcmp(s->name, key.c_str()) != 0)
            continue;
        // An existing file is handed back as the same stream every time, so all opens of it share
        // one position and contents; only the mode's first letter counts.
        if (mode[0] == 'r') {
            s->pos = 0;
            return s;
        }
        if (mode[0] == 'w') {
            s->size = 0;
            s->pos = 0;
            return s;
        }
        return nullptr;
    }
    // Only 'w' makes a new file; opening a missing name any other way gives null.
    if (mode[0] != 'w')
        return nullptr;
    // Refused rather than cut: two long names would otherwise share a file.
    if (key.size() >= sizeof(KeshStream::name)) {
        kesh_debugf("** virtual disk: name too long: %.200s\n", key.c_str());
        return nullptr;
    }
    if (vdisk_files == KESH_VDISK_FILES) {
        kesh_debugf("** virtual disk full: %.200s\n", key.c_str());
        return nullptr;
    }
    KeshStream *s = kesh_create_buffer(0);
    if (!s)
        return nullptr;
    s->vdisk = 1;
    std::strcpy(s->name, key.c_str());
    vdisk_file[vdisk_files++] = s;
    return s;
}

int vdisk_file_owned(const KeshStream *s)
{
    // A linear search by pointer over the files made so far.
    for (int i = 0; i < vdisk_files; i++)
        if (vdisk_file[i] == s)
            return 1;
    return 0;
}
