// Decoding a full list page of 32 carts with 32 distinct labels into a
// fresh list, timed against decoding the same PNG file alone, measured in
// the same run.
//
//   list_page_bench [rounds]
//
// Prints the ratio (page decode / PNG decode, best of the rounds) with its
// target and exits 1 when it is over the target.
#include "bench/verdict.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/palette_source.h"
#include "framework/platform/video.h"
#include "player/vantry.h"
#include "player/vantry_page.h"
#include "tests/support/list_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
    int line = 0;
    if (kesh_read_palette_source(VOLETA_PALETTE_SOURCE, kesh_palette, &line)) {
        std::fprintf(stderr, "list_page_bench: cannot read the palette\n");
        return 2;
    }
    char folder[] = "/tmp/voleta-list-page-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 2;
    std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", folder);
    // 32 labels, each its own pair of console colours and mark.
    std::vector<ListPageCell> cells(32);
    for (int i = 0; i < 32; i++) {
        const uint8_t *a = kesh_palette->rgb[i % 16], *b = kesh_palette->rgb[128 + (i * 7) % 16];
        cells[i].number = 1000 + i;
        cells[i].post = 2000 + i;
        cells[i].catsub = 2;
        cells[i].title = "Cart Number " + std::to_string(i);
        cells[i].author = "Author" + std::to_string(i);
        cells[i].lid = "cart_" + std::to_string(i) + "-2";
        cells[i].fill = (uint32_t)a[0] << 16 | a[1] << 8 | a[2];
        cells[i].mark = (uint32_t)b[0] << 16 | b[1] << 8 | b[2];
    }
    std::string page = std::string(folder) + "/new.pip.png";
    if (!write_list_page(page, cells))
        return 2;
    vantry_build_lists();
    BenchBest best = bench_best_seconds(
        rounds, 1,
        [&] {
            clear_vantry_list(2);
            if (populate_vantry_list_from_png_file(2, page.c_str(), 0) != 0)
                std::exit(2);
        },
        [&] {
            KeshBitmap *b = kesh_load_png(page.c_str());
            escape(b);
            kesh_destroy_bitmap(b);
        });
    const double target = 2.0;
    BenchVerdicts verdicts;
    std::printf("list page, 32 carts: %.2f ms, kesh_load_png %.2f ms, ratio %.2f (target %.1f) %s\n",
                best.ours * 1000, best.yardstick * 1000, best.ratio(), target,
                verdicts.at_most(best.ratio(), target));
    vantry_free_lists();
    std::remove(page.c_str());
    rmdir(folder);
    return verdicts.status();
}
