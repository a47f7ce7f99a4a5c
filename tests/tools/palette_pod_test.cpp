// podtool packs a palette source as a palette item of the same colours.
#include "framework/gfx.h"
#include "framework/pod.h"
#include "framework/pod_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

TEST(PalettePod, ItemHoldsTheColoursOfTheSource)
{
    // The source read line by line here, independently of the tools.
    uint8_t expect[256][3] = {};
    FILE *f = std::fopen(PALETTE_SOURCE, "r");
    ASSERT_NE(f, nullptr);
    int listed = 0;
    for (char line[256]; std::fgets(line, sizeof line, f);) {
        int index;
        unsigned rgb;
        if (std::sscanf(line, "%d %6x", &index, &rgb) != 2)
            continue;
        expect[index][0] = (uint8_t)(rgb >> 16);
        expect[index][1] = (uint8_t)(rgb >> 8);
        expect[index][2] = (uint8_t)rgb;
        listed++;
    }
    std::fclose(f);
    EXPECT_EQ(listed, 33);

    KeshPod *pod = kesh_load_pod(PALETTE_POD);
    ASSERT_NE(pod, nullptr);
    EXPECT_EQ(pod->count, 1);
    auto *palette = (KeshPalette *)cpod_get_item(pod, 0, KESH_ITEM_PALETTE);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(std::memcmp(palette->rgb, expect, 768), 0);
    kesh_destroy_pod(pod);
}

}  // namespace
