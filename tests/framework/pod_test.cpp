// The pod container.
#include "framework/pod.h"

#include "framework/disk.h"
#include "framework/extras/anim.h"
#include "framework/extras/model.h"
#include "framework/extras/synth.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/sound_item.h"
#include "framework/voxmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Distinct item addresses for slots that are never destroyed.
int tokens[16];

// Capacity grows to old + old/2 + 8 when an add finds every slot used: 0 becomes 8 on the first
// add, and 8 becomes 8 + 4 + 8 = 20 on the ninth.
TEST(Pod, AddsFillSlotsInOrderAndGrowByHalfPlusEight)
{
    // The pod itself counts as one created item, so the counter rises by one here and falls back
    // once the pod is destroyed.
    int items = kesh_items_created;
    KeshPod *pod = kesh_create_pod(0);
    EXPECT_EQ(kesh_items_created, items + 1);
    EXPECT_EQ(pod->capacity, 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(cpod_add_item(pod, 13, &tokens[i]), i);
    EXPECT_EQ(pod->capacity, 8);
    for (int i = 3; i < 9; i++)
        EXPECT_EQ(cpod_add_item(pod, 13, &tokens[i]), i);
    EXPECT_EQ(pod->capacity, 20);
    EXPECT_EQ(pod->count, 9);
    // order and inverse must stay inverse permutations over every slot up to the capacity, unused
    // slots included.
    for (int s = 0; s < 20; s++)
        EXPECT_EQ(pod->order[pod->inverse[s]], s);
    kesh_destroy_pod(pod);
    EXPECT_EQ(kesh_items_created, items);
}

// Kind 0 asks for whatever item a slot holds, while any other kind must match the stored one; an
// index outside 0..capacity-1 or a null pod gives null.
TEST(Pod, GetMatchesTheKindAndSeesNoFreedSlot)
{
    KeshPod *pod = kesh_create_pod(4);
    KeshStream *file = kesh_create_buffer(16);
    KeshBitmap *bitmap = kesh_create_bitmap(2, 2, 8);
    EXPECT_EQ(cpod_add_item(pod, KESH_ITEM_FILE, file), 0);
    EXPECT_EQ(cpod_add_item(pod, KESH_ITEM_BITMAP, bitmap), 1);
    EXPECT_EQ(cpod_add_item(pod, 13, &tokens[0]), 2);
    EXPECT_EQ(cpod_get_item(pod, 0, 0), file);
    EXPECT_EQ(cpod_get_item(pod, 0, KESH_ITEM_BITMAP), nullptr);
    EXPECT_EQ(cpod_get_item(pod, 1, KESH_ITEM_BITMAP), bitmap);
    // With a capacity of 4, both -1 and 4 fall outside the slots.
    EXPECT_EQ(cpod_get_item(pod, -1, 0), nullptr);
    EXPECT_EQ(cpod_get_item(pod, 4, 0), nullptr);
    EXPECT_EQ(cpod_get_item(nullptr, 0, 0), nullptr);

    // Deleting slot 0 destroys its file; slot 2 is still reachable
    // although it now lies at the count, and the next add reuses slot 0.
    cpod_delete_item(pod, 0);
    // count is the number of used slots, not one past the highest used index: it drops from 3 to 2
    // while slot 2 stays in use.
    EXPECT_EQ(pod->count, 2);
    EXPECT_EQ(cpod_get_item(pod, 0, 0), nullptr);
    EXPECT_EQ(cpod_get_item(pod, 2, 0), &tokens[0]);
    // The add fills the freed slot 0 rather than slot 3.
    EXPECT_EQ(cpod_add_item(pod, 13, &tokens[1]), 0);
    EXPECT_EQ(cpod_get_item(pod, 0, 13), &tokens[1]);

    // Kind 0 is refused; a null item is stored.
    EXPECT_EQ(cpod_add_item(pod, 0, &tokens[2]), -1);
    // The refused add leaves count unchanged at 3.
    EXPECT_EQ(pod->count, 3);
    EXPECT_EQ(cpod_add_item(pod, 13, nullptr), 3);
    EXPECT_EQ(pod->count, 4);
    kesh_destroy_pod(pod);
}

// A soft delete frees the slot but leaves its item alone, and a slot reserved by
// cpod_get_free_item is counted but holds no item.
TEST(Pod, SoftDeleteAndReservedSlots)
{
    KeshPod *pod = kesh_create_pod(0);
    KeshBitmap *bitmap = kesh_create_bitmap(1, 1, 8);
    EXPECT_EQ(cpod_add_item(pod, KESH_ITEM_BITMAP, bitmap), 0);
    EXPECT_EQ(cpod_get_free_item(pod), 1);
    EXPECT_EQ(pod->kinds[1], KESH_ITEM_RESERVED);
    cpod_delete_item_soft(pod, 0);
    cpod_delete_item_soft(pod, 0);  // a free slot stays free
    // Only the first soft delete lowers count, from 2 to 1; the reserved slot 1 still counts.
    EXPECT_EQ(pod->count, 1);
    EXPECT_EQ(cpod_first(pod), nullptr);  // the reserved slot has no item
    kesh_destroy_pod(pod);
    EXPECT_EQ(bitmap->width, 1);  // left alone by the soft delete
    kesh_destroy_bitmap(bitmap);
}

// A packed pod owns count records of size bytes, here 2 of 12, and hands them out only through
// cpod_get_free_item; it returns -1 once every record is used, and cpod_add_item is refused.
TEST(Pod, PackedPodsHandOutTheirRecordsOnly)
{
    int items = kesh_items_created;
    KeshPod *pod = kesh_create_pea_pod(2, 12);
    ASSERT_NE(pod, nullptr);
    EXPECT_EQ(cpod_get_free_item(pod), 0);
    EXPECT_EQ(cpod_get_free_item(pod), 1);
    EXPECT_EQ(cpod_get_free_item(pod), -1);
    EXPECT_EQ(pod->count, 2);
    EXPECT_EQ(cpod_add_item(pod, 13, &tokens[0]), -1);
    uint8_t *first = (uint8_t *)cpod_get_item(pod, 0, 0);
    uint8_t *second = (uint8_t *)cpod_get_item(pod, 1, 0);
    // The records lie back to back, one record size apart.
    EXPECT_EQ(second - first, 12);
    // A record pointer maps back to its slot, and a pointer from outside the pod gives -1.
    EXPECT_EQ(cpod_get_item_index(pod, second), 1);
    EXPECT_EQ(cpod_get_item_index(pod, &tokens[0]), -1);
    // Iteration runs from the highest used slot down to slot 0 and then returns null.
    EXPECT_EQ(cpod_first(pod), second);
    EXPECT_EQ(cpod_next(pod, second), first);
    EXPECT_EQ(cpod_next(pod, first), nullptr);
    // Deleting frees the slot; the record stays the pod's.
    cpod_delete_item(pod, 0);
    // The freed slot 0 is handed out again with the same record address.
    EXPECT_EQ(cpod_get_free_item(pod), 0);
    EXPECT_EQ(cpod_get_item(pod, 0, 0), first);
    kesh_destroy_pod(pod);
    EXPECT_EQ(kesh_items_created, items);

    // Zero records, zero-sized records, and 65536 records of 65536 bytes (2^32 bytes in all) each
    // give null, and none of them changes the item counter.
    EXPECT_EQ(kesh_create_pea_pod(0, 12), nullptr);
    EXPECT_EQ(kesh_create_pea_pod(4, 0), nullptr);
    EXPECT_EQ(kesh_create_pea_pod(65536, 65536), nullptr);
    EXPECT_EQ(kesh_items_created, items);
}

// One item of every kind the framework destroys.
TEST(Pod, DestroyingAPodDestroysItemsOfEveryKind)
{
    int items = kesh_items_created;
    // The 11 items are the two pods, the two bitmaps, the palette, model, material, anim, sound,
    // synth and voxmap; destroying the outer pod also destroys the inner pod and the inner pod's
    // bitmaps.
    KeshPod *inner = kesh_create_pod(0);
    cpod_add_item(inner, KESH_ITEM_BITMAP, kesh_create_bitmap(4, 4, 32));
    cpod_add_item(inner, KESH_ITEM_BITMAP, kesh_create_bitmap(4, 4, 8));
    KeshPod *pod = kesh_create_pod(0);
    cpod_add_item(pod, KESH_ITEM_RAW, kesh_malloc(40));
    cpod_add_item(pod, KESH_ITEM_POD, inner);
    cpod_add_item(pod, KESH_ITEM_PALETTE, kesh_create_palette());
    cpod_add_item(pod, KESH_ITEM_MODEL, kesh_create_model());
    cpod_add_item(pod, KESH_ITEM_MATERIAL, kesh_create_material());
    cpod_add_item(pod, KESH_ITEM_ANIM, kesh_create_anim());
    cpod_add_item(pod, KESH_ITEM_SOUND, kesh_create_sound(100, 16));
    cpod_add_item(pod, KESH_ITEM_SYNTH, kesh_create_synth(64));
    cpod_add_item(pod, KESH_ITEM_FILE, kesh_create_buffer(64));
    cpod_add_item(pod, KESH_ITEM_VOXMAP, kesh_create_voxmap(2, 3, 4));
    EXPECT_EQ(kesh_items_created, items + 11);  // raw blocks and streams are not items
    kesh_destroy_pod(pod);
    EXPECT_EQ(kesh_items_created, items);
}

TEST(Pod, ClearEmptiesThePodInReverseOrder)
{
    // Static so that the captureless lambda can reach it.
    static std::vector<int> destroyed;
    destroyed.clear();
    kesh_set_destroy_item_func([](void *item, int kind) {
        // Each entry records token index * 1000 + kind, so tokens[2] of kind 150 becomes 2150.
        destroyed.push_back((int)((int *)item - tokens) * 1000 + kind);
    });
    KeshPod *pod = kesh_create_pod(0);
    cpod_add_item(pod, 100, &tokens[0]);
    cpod_add_item(pod, 50, &tokens[1]);  // kinds 13-99 are left alone
    cpod_add_item(pod, 150, &tokens[2]);
    cpod_clear(pod);
    EXPECT_EQ(pod->count, 0);
    // Slots are destroyed from the last to the first, and the kind-50 item never reaches the hook.
    EXPECT_EQ(destroyed, (std::vector<int>{2150, 100}));
    // After the clear, slots are filled again from 0.
    EXPECT_EQ(cpod_add_item(pod, 100, &tokens[3]), 0);
    // Without the hook an application item is not destroyed.
    kesh_set_destroy_item_func(nullptr);
    kesh_destroy_pod(pod);
    // tokens[3] was not recorded, so the list still holds only the two entries from the clear.
    EXPECT_EQ(destroyed.size(), 2u);
}

// A new material is 96 bytes, all zero except bytes 32 to 39. A new sound starts at 22050
// frequency, channel -1 and volume 256, and a negative length is refused.
TEST(Pod, MaterialsStartWithTheirTwoColours)
{
    KeshMaterial *m = kesh_create_material();
    const uint8_t *bytes = (const uint8_t *)m;
    const uint8_t expected[] = {0x99, 0x66, 0x33, 0xFF, 0x60, 0x60, 0x60, 0xFF};
    EXPECT_EQ(sizeof *m, 96u);
    for (int i = 0; i < 96; i++)
        EXPECT_EQ(bytes[i], i >= 32 && i < 40 ? expected[i - 32] : 0) << i;
    kesh_destroy_material(m);
    KeshSound *s = kesh_create_sound(10, 16);
    EXPECT_EQ(s->frequency, 22050);
    EXPECT_EQ(s->channel, -1);
    EXPECT_EQ(s->volume, 256);
    kesh_destroy_sound(s);
    EXPECT_EQ(kesh_create_sound(-1, 16), nullptr);
}

// cpod_set_init leaves every slot null. cpod_set_clear destroys each non-null pod together with
// its items and nulls the slot again, so the counter returns to its starting value.
TEST(Pod, SetsStartEmptyAndClearDestroysEveryPod)
{
    int items = kesh_items_created;
    KeshPodSet set;
    cpod_set_init(&set);
    set.pods[0] = kesh_create_pod(1);
    set.pods[255] = kesh_create_pod(0);
    cpod_add_item(set.pods[255], KESH_ITEM_BITMAP, kesh_create_bitmap(1, 1, 8));
    cpod_set_clear(&set);
    for (KeshPod *p : set.pods)
        EXPECT_EQ(p, nullptr);
    EXPECT_EQ(kesh_items_created, items);
}

}  // namespace
