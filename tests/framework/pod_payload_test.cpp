// Pod chunk payloads of voxel maps, models, materials, animations, sounds
// and synthesizers: the bytes each writer emits, round trips, and damage.
#include "framework/pod_file.h"

#include "framework/kesh.h"
#include "framework/voxmap.h"
#include "tests/framework/pod_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

KeshPod *pod_of(int kind, void *item)
{
    KeshPod *pod = kesh_create_pod(0);
    std::strcpy(pod->name, "p");
    cpod_add_item(pod, kind, item);
    return pod;
}

// The bytes after the pod header.
Bytes chunk_of(KeshPod *pod, bool compress = false)
{
    Bytes b = pod_bytes(pod, compress);
    return Bytes(b.begin() + 76, b.end());
}

// Saved, loaded and saved again: both saves equal. The loaded pod, or null.
KeshPod *round_trip(KeshPod *pod, bool compress = false)
{
    Bytes first = pod_bytes(pod, compress);
    KeshPod *back = load_bytes(first);
    if (back) {
        EXPECT_EQ(pod_bytes(back, compress), first);
    }
    return back;
}

TEST(PodPayload, VoxelMapsRawAndCompressed)
{
    KeshVoxmap *m = kesh_create_voxmap(3, 2, 2);
    for (int i = 0; i < 12; i++)
        m->voxels[i] = (uint8_t)(i * 3);
    m->flags = 0x1234;
    KeshPod *pod = pod_of(KESH_ITEM_VOXMAP, m);
    ByteWriter want;
    want.tag("CVMP").i32(32).i32(3).i32(2).i32(2).i32(0x1234).i32(0).raw(m->voxels, 12);
    EXPECT_EQ(chunk_of(pod), want.bytes);
    Bytes packed = chunk_of(pod, true);
    EXPECT_EQ(tag_at(packed, 0), "cVMP");
    EXPECT_EQ(word_at(packed, 4), 32);  // the size of the raw payload
    EXPECT_EQ(word_at(packed, 28), (int32_t)packed.size() - 32);
    for (bool compress : {false, true}) {
        KeshPod *back = round_trip(pod, compress);
        ASSERT_NE(back, nullptr);
        KeshVoxmap *b = (KeshVoxmap *)cpod_get_item(back, 0, KESH_ITEM_VOXMAP);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->depth, 2);
        EXPECT_EQ(b->flags, 0x1234);
        EXPECT_EQ(std::memcmp(b->voxels, m->voxels, 12), 0);
        EXPECT_EQ(kesh_getvoxel(b, 2, 1, 1), 33);
        kesh_destroy_pod(back);
    }
    kesh_destroy_pod(pod);
}

}  // namespace
