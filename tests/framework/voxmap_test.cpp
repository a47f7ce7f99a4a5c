// Voxel maps: the clip box, voxels, boxes, 3D lines and layer copies.
#include "framework/voxmap.h"

#include "framework/kesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The voxels of layer z as rows of digits (value 0-9), top row first.
std::string layer_text(KeshVoxmap *m, int z)
{
    std::string text;
    for (int y = 0; y < m->height; y++) {
        for (int x = 0; x < m->width; x++)
            text += (char)('0' + kesh_getvoxel(m, x, y, z));
        text += '\n';
    }
    return text;
}

int count_voxels(KeshVoxmap *m)
{
    int n = 0;
    for (int z = 0; z < m->depth; z++)
        for (int y = 0; y < m->height; y++)
            for (int x = 0; x < m->width; x++)
                n += kesh_getvoxel(m, x, y, z) != 0;
    return n;
}

TEST(Voxmap, CreateReadsZeroAndCountsItems)
{
    int items = kesh_items_created;
    KeshVoxmap *m = kesh_create_voxmap(4, 3, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(kesh_items_created, items + 1);
    EXPECT_EQ(count_voxels(m), 0);
    EXPECT_EQ(kesh_getvoxel(m, 0, 0, 2), 0);
    EXPECT_EQ(kesh_getvoxel(nullptr, 0, 0, 0), 0);
    // The layers are 8-bit views into the voxels: a 2D span shows in 3D.
    kesh_hline(m->layers[1], 1, 2, 2, 7);
    EXPECT_EQ(kesh_getvoxel(m, 1, 2, 1), 7);
    EXPECT_EQ(m->voxels[1 * 12 + 2 * 4 + 2], 7);
    kesh_clear_voxmap(m);
    EXPECT_EQ(count_voxels(m), 0);
    kesh_destroy_voxmap(m);
    EXPECT_EQ(kesh_items_created, items);

    for (auto [w, h, d] : {std::tuple{0, 1, 1}, {1, -1, 1}, {1, 1, 0}, {1 << 15, 1 << 15, 2}})
        EXPECT_EQ(kesh_create_voxmap(w, h, d), nullptr) << w << " " << h << " " << d;
    EXPECT_EQ(kesh_items_created, items);
}

TEST(Voxmap, ClipBoxBoundsVoxelsAndBoxes)
{
    KeshVoxmap *m = kesh_create_voxmap(4, 4, 4);
    kesh_set_voxmap_clip(m, 1, 1, 1, 3, 3, 2);
    kesh_putvoxel(m, 1, 1, 0, 5);
    kesh_putvoxel(m, 1, 1, 2, 5);
    EXPECT_EQ(count_voxels(m), 0);
    // Reading ignores the clip box.
    kesh_putvoxel(m, 2, 2, 1, 5);
    EXPECT_EQ(kesh_getvoxel(m, 2, 2, 1), 5);
    kesh_boxfill(m, 3, 3, 3, 0, 0, 0, 9);
    EXPECT_EQ(layer_text(m, 1), "0000\n0990\n0990\n0000\n");
    EXPECT_EQ(count_voxels(m), 4);

    // A box partly outside the map is bounded by it; layers outside the
    // z range get an empty clip.
    kesh_set_voxmap_clip(m, -3, 2, 3, 10, 10, 10);
    EXPECT_EQ(m->clip_x0, 0);
    EXPECT_EQ(m->clip_x1, 4);
    EXPECT_EQ(m->clip_y0, 2);
    EXPECT_EQ(m->clip_y1, 4);
    EXPECT_EQ(m->clip_z0, 3);
    EXPECT_EQ(m->clip_z1, 4);
    EXPECT_EQ(m->layers[0]->clip_x1, 0);
    EXPECT_EQ(m->layers[3]->clip_x1, 4);
    EXPECT_EQ(m->layers[3]->clip_y0, 2);
    kesh_clear_voxmap(m);
    kesh_boxfill(m, -100, -100, -100, 100, 100, 100, 1);
    EXPECT_EQ(layer_text(m, 3), "0000\n0000\n1111\n1111\n");
    EXPECT_EQ(count_voxels(m), 8);
    kesh_reset_voxmap_clip(m);
    kesh_boxfill(m, 0, 0, 0, 0, 0, 0, 2);
    EXPECT_EQ(kesh_getvoxel(m, 0, 0, 0), 2);
    kesh_destroy_voxmap(m);
}

TEST(Voxmap, LinesLeaveOutTheirEnd)
{
    KeshVoxmap *m = kesh_create_voxmap(4, 4, 4);
    kesh_line3d(m, 0, 0, 0, 3, 0, 0, 1);
    EXPECT_EQ(layer_text(m, 0), "1110\n0000\n0000\n0000\n");
    kesh_clear_voxmap(m);
    kesh_line3d(m, 2, 1, 3, 2, 1, 3, 4);
    EXPECT_EQ(count_voxels(m), 1);
    EXPECT_EQ(kesh_getvoxel(m, 2, 1, 3), 4);
    kesh_clear_voxmap(m);
    // Steps of -1 in x, -1/3 in y, +1 in z.
    kesh_line3d(m, 3, 1, 0, 0, 0, 3, 1);
    EXPECT_EQ(kesh_getvoxel(m, 3, 1, 0), 1);
    EXPECT_EQ(kesh_getvoxel(m, 2, 0, 1), 1);  // y 1 - 1/3 floors to 0
    EXPECT_EQ(kesh_getvoxel(m, 1, 0, 2), 1);
    EXPECT_EQ(count_voxels(m), 3);
    kesh_line3d(nullptr, 0, 0, 0, 1, 1, 1, 1);
    kesh_destroy_voxmap(m);
}

// Far-away ends: positions in 64 bits, and floors for negative positions.
TEST(Voxmap, LinesFromFarOutsideCrossTheMap)
{
    KeshVoxmap *m = kesh_create_voxmap(4, 4, 4);
    kesh_line3d(m, -40000, 2, 1, 40000, 2, 1, 3);
    EXPECT_EQ(layer_text(m, 1), "0000\n0000\n3333\n0000\n");
    kesh_clear_voxmap(m);
    // A diagonal through the whole int32 range visits the map's diagonal.
    kesh_line3d(m, -0x7FFFFFFF, -0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 6);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(kesh_getvoxel(m, i, i, i), 6) << i;
    EXPECT_EQ(count_voxels(m), 4);
    kesh_clear_voxmap(m);
    // y steps by -1/3 from 0: every later point floors to -1, outside
    // (truncation toward zero would draw them on row 0).
    kesh_line3d(m, 0, 0, 0, 3, -1, 0, 8);
    EXPECT_EQ(kesh_getvoxel(m, 0, 0, 0), 8);
    EXPECT_EQ(count_voxels(m), 1);
    kesh_destroy_voxmap(m);
}

TEST(Voxmap, BoxDrawsTwelveEdgesWithEveryCorner)
{
    KeshVoxmap *m = kesh_create_voxmap(3, 3, 3);
    kesh_box(m, 0, 0, 0, 2, 2, 2, 1);
    // Every voxel with at least two coordinates on the cube's faces.
    for (int z = 0; z < 3; z++)
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 3; x++) {
                int on_faces = (x != 1) + (y != 1) + (z != 1);
                EXPECT_EQ(kesh_getvoxel(m, x, y, z), on_faces >= 2 ? 1 : 0) << x << y << z;
            }
    kesh_destroy_voxmap(m);
}

// A 2 x 2 x 2 source of 1 2 / 3 0 on layer 0 and 4 0 / 0 5 on layer 1.
KeshVoxmap *source()
{
    KeshVoxmap *s = kesh_create_voxmap(2, 2, 2);
    const int values[2][2][2] = {{{1, 2}, {3, 0}}, {{4, 0}, {0, 5}}};
    for (int z = 0; z < 2; z++)
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 2; x++)
                kesh_putvoxel(s, x, y, z, values[z][y][x]);
    return s;
}

TEST(Voxmap, LayerCopiesOverhangEverySide)
{
    KeshVoxmap *src = source();
    KeshVoxmap *dst = kesh_create_voxmap(3, 3, 3);
    struct Case {
        const char *what;
        int x, y, z;
        bool blit;
        std::string layers;  // layers 0, 1, 2 of the target, after a fill of 9
    } cases[] = {
        {"inside, transparent", 1, 1, 1, false, "999\n999\n999\n" "999\n912\n939\n" "999\n949\n995\n"},
        {"inside, opaque", 1, 1, 1, true, "999\n999\n999\n" "999\n912\n930\n" "999\n940\n905\n"},
        {"left and top", -1, -1, 0, true, "099\n999\n999\n" "599\n999\n999\n" "999\n999\n999\n"},
        {"right and bottom", 2, 2, 0, true, "999\n999\n991\n" "999\n999\n994\n" "999\n999\n999\n"},
        {"in front", 0, 0, -1, true, "409\n059\n999\n" "999\n999\n999\n" "999\n999\n999\n"},
        {"behind", 0, 0, 2, true, "999\n999\n999\n" "999\n999\n999\n" "129\n309\n999\n"},
        {"far in front", 0, 0, -2, true, "999\n999\n999\n" "999\n999\n999\n" "999\n999\n999\n"},
        {"far behind", 0, 0, 3, true, "999\n999\n999\n" "999\n999\n999\n" "999\n999\n999\n"},
    };
    for (const Case &c : cases) {
        kesh_boxfill(dst, 0, 0, 0, 2, 2, 2, 9);
        if (c.blit)
            kesh_blit_voxmap(src, dst, c.x, c.y, c.z);
        else
            kesh_draw_voxmap(src, dst, c.x, c.y, c.z);
        EXPECT_EQ(layer_text(dst, 0) + layer_text(dst, 1) + layer_text(dst, 2), c.layers)
            << c.what;
    }
    // Only target layers inside the z clip take part.
    kesh_boxfill(dst, 0, 0, 0, 2, 2, 2, 9);
    kesh_set_voxmap_clip(dst, 0, 0, 1, 3, 3, 2);
    kesh_blit_voxmap(src, dst, 0, 0, 0);
    EXPECT_EQ(layer_text(dst, 0) + layer_text(dst, 1), "999\n999\n999\n" "409\n059\n999\n");
    kesh_draw_voxmap_matrix(src, dst, nullptr, 0, 0, 1.0f);
    kesh_destroy_voxmap(src);
    kesh_destroy_voxmap(dst);
}

}  // namespace
