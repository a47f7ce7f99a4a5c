// libFuzzer target of the list-page decoder. The first byte of an input
// picks the list: even, a fresh load of list 2 (which holds one cart
// beforehand when the byte is 2 mod 4); odd, the favourites list (appended
// when the byte is 3 mod 4). The rest is the PNG file. Every item must end
// its texts within their fields, and every id must be empty, a valid id or
// the number of its cell.
#include "console/state.h"
#include "framework/disk.h"
#include "player/vantry.h"
#include "player/vantry_data.h"
#include "player/vantry_page.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

void check_list(int list)
{
    for (int i = 0; i < vantry_list[list].count; i++) {
        const VantryItem &it = vantry_list[list].items[i];
        for (const char *field : {it.title, it.author, it.path, it.lid, it.mid})
            if (!std::memchr(field, 0, 128))
                std::abort();
        // An id from a cell's number may carry a sign; any other is valid.
        for (const char *id : {it.lid, it.mid})
            if (id[0] && !vantry_valid_id(id) && !(id[0] == '-' && vantry_valid_id(id + 1)))
                std::abort();
        if (std::strlen(it.author) > 16)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        static char folder[] = "/tmp/voleta-list-page-fuzz-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        // Removed at exit with what the runs wrote into it.
        std::atexit([] { std::filesystem::remove_all(folder); });
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", folder);
        ready = true;
    }
    if (size == 0 || size > 0x1000000)
        return 0;
    vantry_free_lists();
    vantry_build_lists();
    int list = data[0] % 2 ? 1 : 2;
    if (data[0] % 4 == 2) {
        VantryItem *it = add_vantry_item(2, 0);
        it->kind = VANTRY_CART;
        std::strcpy(it->lid, "1");
    }
    KeshStream *s = kesh_fopen_memory((void *)(data + 1), (int)(size - 1));
    int result = populate_vantry_list_from_png_stream(list, s, data[0] % 4 == 3);
    kesh_fclose(s);
    if (result < 0 || result > 2 || vantry_list[list].count > 40)
        std::abort();
    check_list(list);
    vantry_free_lists();
    return 0;
}
