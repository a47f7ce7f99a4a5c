// Zip archives of the exporter's platform folders.
#include "cart/zip.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

#include "console/console_print.h"
#include "framework/disk.h"
#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"

namespace {

constexpr int ZIP_MAX_DEPTH = 32;
constexpr uint32_t DOS_FOLDER_BIT = 0x10;

// libzip, loaded when the first archive is written: the program starts
// without it and the libraries it needs, since archives are written only
// by the exporter, which no path of the player enters.
struct ZipLibrary {
    decltype(&::zip_open) open;
    decltype(&::zip_close) close;
    decltype(&::zip_discard) discard;
    decltype(&::zip_source_buffer) source_buffer;
    decltype(&::zip_source_free) source_free;
    decltype(&::zip_file_add) file_add;
    decltype(&::zip_dir_add) dir_add;
    decltype(&::zip_set_file_compression) set_file_compression;
    decltype(&::zip_file_set_external_attributes) set_external_attributes;
};
ZipLibrary zipl;

// False (with a log line) when libzip or one of its functions is missing;
// the next archive tries again.
bool load_zip_library()
{
    if (zipl.open)
        return true;
    static const char *const names[] = {
        "zip_open",     "zip_close",   "zip_discard",
        "zip_source_buffer", "zip_source_free", "zip_file_add",
        "zip_dir_add",  "zip_set_file_compression", "zip_file_set_external_attributes"};
    constexpr int count = sizeof names / sizeof names[0];
    static_assert(sizeof(ZipLibrary) == count * sizeof(void *));
    void *lib = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
    void *entry[count];
    for (int i = 0; lib && i < count; i++)
        if (!(entry[i] = dlsym(lib, names[i]))) {
            dlclose(lib);
            lib = nullptr;
        }
    if (!lib) {
        kesh_debugf("could not load libzip: %s\n", dlerror());
        return false;
    }
    ZipLibrary loaded;
    std::memcpy(&loaded, entry, sizeof loaded);
    zipl = loaded;
    return true;
}

// The bytes of every file added to the archive being written: libzip reads
// them only when the archive is closed.
std::vector<KeshStream *> zip_sources;

void release_sources()
{
    for (KeshStream *s : zip_sources)
        kesh_fclose(s);
    zip_sources.clear();
}

int add_file(zip_t *zip, const std::string &path, const std::string &entry, const char *name)
{
    KeshStream *s = kesh_load_file(path.c_str());
    if (!s) {
        std::printf("** export error: couldn't read: %s\n", path.c_str());
        return 1;
    }
    zip_sources.push_back(s);
    zip_source_t *source = zipl.source_buffer(zip, s->data, (zip_uint64_t)s->size, 0);
    if (!source)
        return 1;
    zip_int64_t index = zipl.file_add(zip, entry.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zipl.source_free(source);
        return 1;
    }
    int failed = zipl.set_file_compression(zip, (zip_uint64_t)index, ZIP_CM_DEFLATE, 9) != 0;
    failed |= zipl.set_external_attributes(zip, (zip_uint64_t)index, 0, ZIP_OPSYS_UNIX,
                                           zip_entry_attributes(name, 0)) != 0;
    return failed;
}

int add_folder(zip_t *zip, const std::string &entry, const char *name)
{
    zip_int64_t index = zipl.dir_add(zip, entry.c_str(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        return 1;
    return zipl.set_external_attributes(zip, (zip_uint64_t)index, 0, ZIP_OPSYS_UNIX,
                                        zip_entry_attributes(name, 1)) != 0;
}

} // namespace

uint32_t zip_entry_attributes(const char *name, int folder)
{
    if (folder)
        return (040775u << 16) | DOS_FOLDER_BIT;
    bool executable = !std::strchr(name, '.') || std::strstr(name, ".exe");
    return (executable ? 0100775u : 0100644u) << 16;
}

int add_to_zip_file(zip_t *zip, const char *folder, const char *prefix, int depth)
{
    if (depth > ZIP_MAX_DEPTH)
        return 0;
    int failures = 0;
    KeshFind find;
    for (int found = kesh_find_first(folder, "*", &find, S_IFDIR | S_IFREG); found == 0;
         found = kesh_find_next(&find)) {
        // Only folders and regular files: never a device or a pipe.
        if (find.name[0] == '.' || !(S_ISDIR(find.mode) || S_ISREG(find.mode)))
            continue;
        std::string path = std::string(folder) + "/" + find.name;
        std::string entry = std::string(prefix) + find.name;
        if (S_ISDIR(find.mode)) {
            entry += "/";
            failures += add_folder(zip, entry, find.name);
            failures += add_to_zip_file(zip, path.c_str(), entry.c_str(), depth + 1);
        } else {
            failures += add_file(zip, path, entry, find.name);
        }
    }
    kesh_find_close(&find);
    return failures;
}

int generate_zip_file(const char *path, const char *folder, const char *prefix)
{
    int error = 0;
    // A folder that cannot be listed would make an empty archive (none).
    zip_t *zip = kesh_directory_exists(folder) && load_zip_library()
                     ? zipl.open(path, ZIP_CREATE | ZIP_TRUNCATE, &error)
                     : nullptr;
    int failed = !zip;
    if (zip) {
        failed |= add_to_zip_file(zip, folder, prefix, 0) != 0;
        if (zipl.close(zip) != 0) {
            zipl.discard(zip);
            failed = 1;
        }
    }
    release_sources();
    if (failed) {
        char line[1100];
        std::snprintf(line, sizeof line, "could not write %s", kesh_get_filename_without_path(path));
        voleta_print(line);
    }
    return failed;
}
