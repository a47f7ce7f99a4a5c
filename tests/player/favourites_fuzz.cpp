// libFuzzer target of the favourites reader: the input is a favourites
// file. What it reads must survive a save and a second read unchanged, and
// every kept item must have a valid lid or a path.
#include "console/state.h"
#include "framework/disk.h"
#include "player/vantry.h"
#include "player/vantry_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The items; a title's trailing spaces (glyph bytes made blank after the
// trim) do not survive the file and are left out.
std::string listing(int list)
{
    std::string out;
    for (int i = 0; i < vantry_list[list].count; i++) {
        const VantryItem &it = vantry_list[list].items[i];
        std::string title = it.title;
        title.erase(title.find_last_not_of(' ') + 1);
        out += std::string(it.lid) + "|" + it.mid + "|" + std::to_string(it.catsub) + "|" +
               it.author + "|" + it.path + "|" + title + "\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char saved[1100];
    if (!saved[0]) {
        static char folder[] = "/tmp/voleta-favourites-fuzz-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        // Removed at exit with what the runs wrote into it.
        std::atexit([] { std::filesystem::remove_all(folder); });
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", folder);
        std::snprintf(saved, sizeof saved, "%s/saved.txt", folder);
    }
    if (size > 0x400000)
        return 0;
    vantry_free_lists();
    vantry_build_lists();
    clear_vantry_list(1);
    KeshStream *s = kesh_fopen_memory((void *)data, (int)size);
    populate_vantry_list_from_stream(1, s);
    kesh_fclose(s);
    for (int i = 0; i < vantry_list[1].count; i++) {
        const VantryItem &it = vantry_list[1].items[i];
        if (!(vantry_valid_id(it.lid) || (!it.lid[0] && it.path[0] && !it.mid[0])))
            std::abort();
        if (std::strchr(it.title, '|') || std::strlen(it.author) > 16)
            std::abort();
    }
    std::string first = listing(1);
    // Items whose path holds "|" or a control byte are left out of the file.
    bool splits = false;
    for (int i = 0; i < vantry_list[1].count; i++)
        for (const char *p = vantry_list[1].items[i].path; *p; p++)
            splits = splits || *p == '|' || (unsigned char)*p < 32 || *p == 127;
    if (save_vantry_list_to_file(1, saved) != 0)
        std::abort();
    clear_vantry_list(1);
    populate_vantry_list_from_text_file(1, saved);
    if (!splits && listing(1) != first)
        std::abort();
    vantry_free_lists();
    return 0;
}
