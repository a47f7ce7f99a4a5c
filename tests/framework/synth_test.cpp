// The synthesizer record: creation, its sound and node buffers.
#include "framework/extras/synth.h"

#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/sound_item.h"

#include <gtest/gtest.h>

namespace {

TEST(Synth, RecordOwnsItsSoundAndBuffers)
{
    int items = kesh_items_created;
    KeshSynth *s = kesh_create_synth(22050);
    ASSERT_NE(s, nullptr);
    // length counts four node samples to each sound sample: 22050 × 4 = 88200.
    EXPECT_EQ(s->length, 88200);
    EXPECT_EQ(s->sound, nullptr);
    EXPECT_EQ(s->nodes[31].buffer, nullptr);
    // Each node has 16 parameters of four 32-bit words.
    EXPECT_EQ(sizeof s->nodes[0].param, 16 * 4 * sizeof(int32_t));
    EXPECT_EQ(kesh_items_created, items + 1);

    s->sound = kesh_create_sound(100, 16);
    s->nodes[0].buffer = (int32_t *)kesh_malloc(400);
    s->nodes[31].buffer = (int32_t *)kesh_malloc(400);
    // Clearing frees the sound and every node buffer and nulls the pointers but keeps the synth
    // itself, so the item count is unchanged.
    kesh_synth_clear_buffers(s);
    EXPECT_EQ(s->sound, nullptr);
    EXPECT_EQ(s->nodes[0].buffer, nullptr);
    EXPECT_EQ(s->nodes[31].buffer, nullptr);
    EXPECT_EQ(kesh_items_created, items + 1);

    // Destroying frees them too (a leak shows under LeakSanitizer).
    s->sound = kesh_create_sound(10, 8);
    s->nodes[5].buffer = (int32_t *)kesh_malloc(40);
    // Destroying frees the sound and buffer set here, accepts null, and brings the item count
    // back.
    kesh_destroy_synth(s);
    kesh_destroy_synth(nullptr);
    EXPECT_EQ(kesh_items_created, items);
}

}  // namespace
