// Cart installers.
#include "player/install.h"

#include <cstdio>
#include <string>

#include "cart/state.h"
#include "console/console_print.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/platform/p_common.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "player/vantry_data.h"

const char *const demo_fn[] = {""};
// Items 1-7 of the games pod, in assets/games/games.manifest's order.
const char *const bbsc_lid[] = {"", "roofs", "worms", "brick", "chime", "kaleo", "lunar", "echos", ""};
const char *const game_name[] = {"",           "rooftop run", "garden worm", "brick yard",
                                 "chime grid", "kaleido",     "moon hop",    "echo pads"};
const char *const game_fn[] = {"",           "rooftop.vt.png", "worm.vt.png",   "bricks.vt.png",
                               "chime.vt.png", "kaleido.vt.png", "lander.vt.png", "echo.vt.png"};

namespace {

// Item slot of the data pod read as a pod: only a file item whose stream
// holds one. Null otherwise.
KeshPod *load_inner_pod(KeshPod *data_pod, int slot)
{
    KeshStream *s = data_pod ? (KeshStream *)cpod_get_item(data_pod, slot, KESH_ITEM_FILE) : nullptr;
    if (!s || s->kind != KESH_STREAM_MEMORY)
        return nullptr;
    s->pos = 0;
    KeshPod *pod = kesh_load_pod_file("", s);
    s->pos = 0;
    return pod;
}

// Writes the data of file item slot of pod to path through a temporary
// file. 0, or 1 when the item is missing or the file is not written (an
// earlier file of that name stays).
int write_item(KeshPod *pod, int slot, const char *path)
{
    KeshStream *item = (KeshStream *)cpod_get_item(pod, slot, KESH_ITEM_FILE);
    if (!item || item->kind != KESH_STREAM_MEMORY)
        return 1;
    KeshStream *out = kesh_fopen_atomic(path);
    if (!out)
        return 1;
    kesh_fwrite(item->data, 1, item->size, out);
    return kesh_fclose_atomic(out);
}

// root_path + folder (ending with "/") made; the path of name in it, or
// "" when it does not fit (the write then fails rather than land elsewhere).
void folder_file(const char *folder, const char *name, char *out, size_t size)
{
    char dir[1024];
    out[0] = 0;
    if (std::snprintf(dir, sizeof dir, "%s%s", pcart.root_path, folder) >= (int)sizeof dir)
        return;
    kesh_mkdir(dir);
    if (std::snprintf(out, size, "%s%s", dir, name) >= (int)size)
        out[0] = 0;
}

void could_not_write()
{
    voleta_print_col("could not write to disk", 8);
}

}  // namespace

int install_demo_carts_from(KeshPod *data_pod, const char *const *names)
{
    KeshPod *demos = load_inner_pod(data_pod, 3);
    voleta_print_col("installing demo carts to /demos/", 14);
    int written = 0;
    if (!demos || !names[0][0]) {
        voleta_print_col("no demo carts in data.pod", 6);
    } else {
        for (int i = 0; names[i][0]; i++) {
            char path[2048];
            folder_file("demos/", names[i], path, sizeof path);
            if (write_item(demos, i, path)) {
                could_not_write();
                break;
            }
            voleta_print(names[i]);
            written++;
        }
    }
    kesh_destroy_pod(demos);
    return written;
}

int install_preloaded_bbs_carts_from(KeshPod *data_pod, const char *const *lids,
                                     const char *const *names, const char *const *files)
{
    KeshPod *games = load_inner_pod(data_pod, 6);
    int written = 0;
    // The games/ copy goes first, so a root folder that cannot hold it
    // stops the installation before anything lands in the forum cache; a
    // cart missing from the pod (or no pod) or an id that names no cache
    // file stops it before either, with no folder made for it.
    for (int i = 1; lids[i][0]; i++) {
        bool held = games && cpod_get_item(games, i, KESH_ITEM_FILE);
        std::string cache = held ? get_bbs_cart_filename(lids[i]) : std::string();
        char path[2048] = "";
        if (!cache.empty())
            folder_file("games/", files[i], path, sizeof path);
        if (cache.empty() || write_item(games, i, path) || write_item(games, i, cache.c_str())) {
            could_not_write();
            break;
        }
        voleta_print(names[i]);
        written++;
    }
    kesh_destroy_pod(games);
    return written;
}

void install_demo_carts()
{
    install_demo_carts_from(pcart.data_pod, demo_fn);
}

void install_preloaded_bbs_carts()
{
    install_preloaded_bbs_carts_from(pcart.data_pod, bbsc_lid, game_name, game_fn);
}
