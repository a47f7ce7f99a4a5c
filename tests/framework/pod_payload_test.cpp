// Pod chunk payloads of voxel maps, models, materials, animations, sounds
// and synthesizers: the bytes each writer emits, round trips, and damage.
#include "framework/pod_file.h"

#include "framework/extras/anim.h"
#include "framework/extras/model.h"
#include "framework/extras/pod_chunks.h"
#include "framework/extras/synth.h"
#include "framework/kesh.h"
#include "framework/sound_item.h"
#include "framework/voxmap.h"
#include "tests/framework/pod_bytes.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Wraps one item in a new pod named "p". The tests never free an item on its own: they destroy the
// pod it was added to, and ItemsComeBackEqual checks with kesh_items_created that this leaves no
// item behind.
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
    // 76 is the pod header (the tag, two words and 64 further bytes, as the fuzz target builds
    // it), so the result begins at the chunk's four-byte tag. A save that fails still gives these
    // 76 bytes, which AnimationStatesOfOtherSizesAreNotWritten relies on.
    Bytes b = pod_bytes(pod, compress);
    return Bytes(b.begin() + 76, b.end());
}

// Saved, loaded and saved again: both saves equal. The loaded pod, or null.
KeshPod *round_trip(KeshPod *pod, bool compress = false)
{
    // The comparison is an EXPECT, so a mismatch is reported but the loaded pod is still returned
    // for the caller's field checks, and the caller must destroy it. When loading fails nothing is
    // compared and null comes back.
    Bytes first = pod_bytes(pod, compress);
    KeshPod *back = load_bytes(first);
    if (back) {
        EXPECT_EQ(pod_bytes(back, compress), first);
    }
    return back;
}

// A pod of the one chunk given.
Bytes pod_with(const Bytes &chunk)
{
    // Saving a pod of one default material yields a real header for a one-item pod. Cutting the
    // bytes to that 76-byte header and appending the chunk puts any chunk, damaged or not, where
    // that one item is read from.
    KeshPod *pod = pod_of(KESH_ITEM_MATERIAL, kesh_create_material());
    Bytes bytes = pod_bytes(pod, false);
    kesh_destroy_pod(pod);
    bytes.resize(76);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return bytes;
}

TEST(PodPayload, VoxelMapsRawAndCompressed)
{
    // 3 by 2 by 2 gives 12 voxels, so with value i * 3 the last one, index 11, holds 33.
    KeshVoxmap *m = kesh_create_voxmap(3, 2, 2);
    for (int i = 0; i < 12; i++)
        m->voxels[i] = (uint8_t)(i * 3);
    m->flags = 0x1234;
    KeshPod *pod = pod_of(KESH_ITEM_VOXMAP, m);
    ByteWriter want;
    // The declared size 32 counts what follows it: five words (width, height, depth, flags and a
    // zero word) make 20 bytes, plus the 12 voxels.
    want.tag("CVMP").i32(32).i32(3).i32(2).i32(2).i32(0x1234).i32(0).raw(m->voxels, 12);
    EXPECT_EQ(first_difference(chunk_of(pod), want.bytes), -1);
    Bytes packed = chunk_of(pod, true);
    EXPECT_EQ(tag_at(packed, 0), "cVMP");
    EXPECT_EQ(word_at(packed, 4), 32);  // the size of the raw payload
    // The compressed chunk keeps the same first seven words, then adds a word at offset 28
    // counting the packed bytes after its 32-byte head.
    EXPECT_EQ(word_at(packed, 28), (int32_t)packed.size() - 32);
    // A compressed block expands at most 255 times: a map larger than that
    // is refused before it is set up.
    Bytes huge = packed;
    // Offset 16 is the depth word, so the map becomes 3 by 2 by 1048576 voxels, far more than 255
    // times the few packed bytes.
    put_word(huge, 16, 1 << 20);
    EXPECT_EQ(load_bytes(pod_with(huge)), nullptr);
    // Both the raw and the compressed layout must read back to the same map and save to the same
    // bytes.
    for (bool compress : {false, true}) {
        KeshPod *back = round_trip(pod, compress);
        ASSERT_NE(back, nullptr);
        KeshVoxmap *b = (KeshVoxmap *)cpod_get_item(back, 0, KESH_ITEM_VOXMAP);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->depth, 2);
        EXPECT_EQ(b->flags, 0x1234);
        EXPECT_EQ(std::memcmp(b->voxels, m->voxels, 12), 0);
        // The index is x + 3y + 6z, so (2,1,1) is voxel 11, whose value is 11 * 3 = 33.
        EXPECT_EQ(kesh_getvoxel(b, 2, 1, 1), 33);
        kesh_destroy_pod(back);
    }
    kesh_destroy_pod(pod);
}

// ---- one small item of each kind ----

// Vertices (0,0,0), (1,0,0), (2,0,0); bones 0 -> 1 and 1 -> 2; then a
// polygon of five vertices with attributes 7 and -3 and corner words k,
// 100 + k. Bone records: vertex 0 on bone 0, vertex 1 half on each, vertex
// 2 on bone 1.
KeshModel *small_model()
{
    KeshModel *m = kesh_create_model();
    for (int i = 0; i < 3; i++)
        cmodel_new_vertex(m, (float)i, 0, 0);
    // These two-vertex polygons are the bones, and small_model_bytes writes 3 polygons and a bone
    // count of 2.
    for (int i = 0; i < 2; i++) {
        int b = cmodel_new_polygon(m, 2);
        KeshPoly &bone = m->polygons[b];
        bone.index[0] = i;
        bone.index[1] = i + 1;
    }
    int five = cmodel_new_polygon(m, 5);
    KeshPoly &p = m->polygons[five];
    p.attr_a = 7;
    p.attr_b = -3;
    for (int k = 0; k < 5; k++) {
        p.index[k] = k % 3;
        p.corner[2 * k] = k;
        p.corner[2 * k + 1] = 100 + k;
    }
    // Only records 1 and 2 are set. Record 0 keeps its default, which small_model_bytes writes as
    // bones 0 and 0 with weight 1.
    m->bone_vertices[1] = {0, 1, 0.5f, {}, {}};
    m->bone_vertices[2] = {1, 1, 1.0f, {}, {}};
    return m;
}

Bytes small_model_bytes()
{
    ByteWriter w;
    // The chunk starts with the tag, a size word of 0, then the counts of vertices, polygons and
    // bones. Each vertex is three floats. Each polygon is a 16-bit count and two 16-bit
    // attributes, then, for each of its vertices, an index and two corner words.
    w.tag("CMOD").i32(0).i32(3).i32(3).i32(2);
    for (int i = 0; i < 3; i++)
        w.f32((float)i).f32(0).f32(0);
    for (int i = 0; i < 2; i++)
        w.i16(2).i16(0).i16(0).i32(i).i32(0).i32(0).i32(i + 1).i32(0).i32(0);
    w.i16(5).i16(7).i16(-3);
    for (int k = 0; k < 5; k++)
        w.i32(k % 3).i32(k).i32(100 + k);
    // There is one bone record per vertex, in vertex order: two 16-bit bones and a float, 8 bytes
    // each. That makes 24 bytes for three, which is the difference
    // ModelWriterOutOfStepStaysReadable expects when none are written.
    w.i16(0).i16(0).f32(1.0f);
    w.i16(0).i16(1).f32(0.5f);
    w.i16(1).i16(1).f32(1.0f);
    return w.bytes;
}

KeshMaterial *small_material()
{
    KeshMaterial *m = kesh_create_material();
    // Word 0 lands at chunk offset 8, and word 23 at 8 + 23 * 4 = 100, the last word of the
    // 104-byte chunk.
    m->words[0] = 0x01020304;
    m->words[23] = 0xA0B0C0D0;
    return m;
}

// One actor with two bone channels: scale keys at 10 and 20, a held bone
// key, and a command-2 key.
KeshAnim *small_anim()
{
    KeshAnim *a = kesh_create_anim();
    a->word_a = 5;
    a->word_b = 6;
    canim_new_actor(a);
    KeshActor &actor = a->actors[0];
    std::strcpy(actor.name2, "second");
    actor.word_a = 7;
    actor.word_b = 8;
    // Keys are inserted at 20 then 10, but the bytes hold them ordered by time, 10 before 20. The
    // x of each state equals its time.
    for (int32_t t : {20, 10}) {
        int k = canim_channel_insert_state(actor.scale, t);
        float v[3] = {(float)t, 2, 3};
        std::memcpy(actor.scale->states + 12 * k, v, 12);
    }
    // The bone channels are set up by hand with 16-byte states, the size the writer accepts;
    // AnimationStatesOfOtherSizesAreNotWritten shows 20 is refused.
    actor.bones = (KeshAnimChannel **)kesh_malloc(2 * sizeof(KeshAnimChannel *));
    actor.num_bones = 2;
    for (int i = 0; i < 2; i++)
        actor.bones[i] = kesh_create_anim_channel(16);
    // Only bone 1 gets a key, at time 0. Bone 0 stays empty and is written as a lone zero count.
    canim_channel_insert_state(actor.bones[1], 0);
    KeshBoneDat bone = {0.5f, -0.25f, 0, 2};
    std::memcpy(actor.bones[1]->states, &bone, 16);
    actor.bones[1]->commands[0] = 1;
    canim_channel_insert_state(actor.command_channel, 0);
    KeshAnimCommand c = {2, -1, 0, 1.5f, 2.5f, 3.5f};
    std::memcpy(actor.command_channel->states, &c, 24);
    return a;
}

Bytes small_anim_bytes()
{
    char name[32] = "actor0", name2[32] = "second";
    ByteWriter w;
    // The tag, size 0, one actor, the anim's two words and five zero words end at offset 40, where
    // the actor's two 32-byte names begin.
    w.tag("CANI").i32(0).i32(1).i32(5).i32(6).i32(0).i32(0).i32(0).i32(0).i32(0);
    // After the names come three link words of -1, then word_a 7, the bone-channel count 2 at
    // offset 120, and word_b 8.
    w.raw(name, 32).raw(name2, 32).i32(-1).i32(-1).i32(-1).i32(7).i32(2).i32(8);
    w.i32(0).i32(0).i32(0);
    // A channel is its state count, the states, their times, then one command word per state. Here
    // that is two 12-byte scale keys at times 10 and 20, with the count at offset 140.
    w.i32(2).f32(10).f32(2).f32(3).f32(20).f32(2).f32(3).i32(10).i32(20).i32(0).i32(0);  // scale
    w.i32(0).i32(0);                                                                     // rotation, position
    w.i32(0);                                                                            // bone 0
    w.i32(1).f32(0.5f).f32(-0.25f).f32(0).f32(2).i32(0).i32(1);                          // bone 1
    w.i32(1).i32(2).i32(-1).i32(0).f32(1.5f).f32(2.5f).f32(3.5f).i32(0).i32(0);          // commands
    return w.bytes;
}

// 100 samples of 16 bits at 22050 Hz.
KeshSound *small_sound()
{
    // Samples run from -15000 to 14700 in steps of 300, all within 16 bits. The 22050 Hz and one
    // channel seen in the bytes are not set here.
    KeshSound *s = kesh_create_sound(100, 16);
    int16_t *samples = (int16_t *)kesh_sound_lock(s);
    for (int i = 0; i < 100; i++)
        samples[i] = (int16_t)(i * 300 - 15000);
    kesh_sound_release(s);
    return s;
}

// Node 0 a generator with a three-entry table; node 20, which files do not
// hold, not empty.
KeshSynth *small_synth()
{
    // A synth made with 100 has length 400 in its chunk and after loading.
    KeshSynth *s = kesh_create_synth(100);
    s->seed = 9;
    KeshSynthNode &n = s->nodes[0];
    n.kind = 1, n.type = 3, n.loop = 1, n.word = 4;
    n.table_len = 3;
    n.table[0] = 1, n.table[1] = -2, n.table[2] = 3;
    // For each parameter the writer keeps the first, third and fourth fields, so 77 is dropped. k
    // % 32 equals k for the eight parameters that are written.
    for (int k = 0; k < 16; k++)
        n.param[k] = {k * 0x1000, 77, k % 32, k % 3};
    // This node is set so that ItemsComeBackEqual can see node 20 come back empty.
    s->nodes[20].kind = 2;
    return s;
}

Bytes small_synth_bytes()
{
    ByteWriter w;
    // After the tag and size word come length 400, seed 9, a format flag of 1 at offset 16, a zero
    // word, and a node count of 16 at offset 24.
    w.tag("CSYN").i32(0).i32(400).i32(9).i32(1).i32(0).i32(16);
    // Node 0 holds kind, type, loop and word, then the table length 3 at offset 44. The table
    // follows as three signed bytes, then the parameter count 8 at the unaligned offset 51.
    w.i32(1).i32(3).i32(1).i32(4).i32(3).raw("\x01\xFE\x03", 3).i32(8);
    for (int k = 0; k < 8; k++)
        w.i32(k * 0x1000).i32(k).i32(k % 3);
    // Nodes 1 to 15 are all zero but still carry eight parameter slots of three words each.
    for (int i = 1; i < 16; i++) {
        w.i32(0).i32(0).i32(0).i32(0).i32(0).i32(8);
        for (int k = 0; k < 24; k++)
            w.i32(0);
    }
    return w.bytes;
}

KeshVoxmap *small_voxmap()
{
    KeshVoxmap *m = kesh_create_voxmap(2, 3, 2);
    for (int i = 0; i < 12; i++)
        m->voxels[i] = (uint8_t)(i * 5);
    return m;
}

// Ties a chunk tag to its item kind and a maker of the small item. The order of KINDS matters:
// DamageGivesNull picks cases by index in it, and ItemsComeBackEqual reads the loaded items at
// those same positions.
struct Kind {
    const char *tag;
    int kind;
    void *(*make)();
};

const Kind KINDS[] = {
    {"CMOD", KESH_ITEM_MODEL, [] { return (void *)small_model(); }},
    {"CMAT", KESH_ITEM_MATERIAL, [] { return (void *)small_material(); }},
    {"CANI", KESH_ITEM_ANIM, [] { return (void *)small_anim(); }},
    {"CSND", KESH_ITEM_SOUND, [] { return (void *)small_sound(); }},
    {"CSYN", KESH_ITEM_SYNTH, [] { return (void *)small_synth(); }},
    {"CVMP", KESH_ITEM_VOXMAP, [] { return (void *)small_voxmap(); }},
};

TEST(PodPayload, ChunksAreLaidOutFieldByField)
{
    KeshPod *pod = pod_of(KESH_ITEM_MODEL, small_model());
    EXPECT_EQ(first_difference(chunk_of(pod), small_model_bytes()), -1);
    kesh_destroy_pod(pod);

    pod = pod_of(KESH_ITEM_MATERIAL, small_material());
    Bytes mat = chunk_of(pod);
    // The material chunk has a fixed size: a size word of 96, that is 24 words, after the tag and
    // size.
    ASSERT_EQ(mat.size(), 104u);
    EXPECT_EQ(tag_at(mat, 0), "CMAT");
    EXPECT_EQ(word_at(mat, 4), 96);
    EXPECT_EQ(word_at(mat, 8), 0x01020304);
    // small_material does not set word 8, so this value comes from kesh_create_material.
    EXPECT_EQ(word_at(mat, 40), (int32_t)0xFF336699);
    EXPECT_EQ(word_at(mat, 100), (int32_t)0xA0B0C0D0);
    kesh_destroy_pod(pod);

    pod = pod_of(KESH_ITEM_ANIM, small_anim());
    EXPECT_EQ(first_difference(chunk_of(pod), small_anim_bytes()), -1);
    kesh_destroy_pod(pod);

    KeshSound *sound = small_sound();
    ByteWriter snd;
    // Size 224 is six words of 24 bytes plus 100 samples of 2 bytes.
    snd.tag("CSND").i32(224).i32(100).i32(16).i32(22050).i32(1).i32(0).i32(0);
    snd.raw(sound->samples, 200);
    pod = pod_of(KESH_ITEM_SOUND, sound);
    EXPECT_EQ(first_difference(chunk_of(pod), snd.bytes), -1);
    kesh_destroy_pod(pod);

    KeshSynth *synth = small_synth();
    pod = pod_of(KESH_ITEM_SYNTH, synth);
    EXPECT_EQ(first_difference(chunk_of(pod), small_synth_bytes()), -1);
    // Serialising the synth on its own writes the same bytes as its chunk in a pod, and with no
    // stream it returns 1.
    KeshStream *s = kesh_create_buffer(0);
    EXPECT_EQ(kesh_serialise_synth(synth, s), 0);
    EXPECT_EQ(first_difference(Bytes(s->data, s->data + s->size), small_synth_bytes()), -1);
    kesh_fclose(s);
    EXPECT_EQ(kesh_serialise_synth(synth, nullptr), 1);
    kesh_destroy_pod(pod);
}

// Every kind saved and loaded again keeps its fields; a second save gives
// the same bytes.
TEST(PodPayload, ItemsComeBackEqual)
{
    // This is the counter of live items, which must be back to this value once both pods are
    // destroyed.
    int items = kesh_items_created;
    KeshPod *pod = kesh_create_pod(0);
    for (const Kind &k : KINDS)
        cpod_add_item(pod, k.kind, k.make());
    TempFolder tmp;
    std::string path = tmp / "all.pod";
    // The file path and the byte path must agree: the pod loaded from disk saves to the same bytes
    // as the original.
    EXPECT_EQ(kesh_save_pod(path.c_str(), pod), 0);
    KeshPod *back = kesh_load_pod(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, 6);
    EXPECT_EQ(pod_bytes(back, false), pod_bytes(pod, false));

    KeshModel *m = (KeshModel *)cpod_get_item(back, 0, KESH_ITEM_MODEL);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->num_vertices, 3);
    EXPECT_EQ(m->num_polygons, 3);
    EXPECT_EQ(m->num_bones, 2);
    EXPECT_EQ(m->vertices[2].x, 2.0f);
    const KeshPoly &p = m->polygons[2];
    EXPECT_EQ(p.num_vertices, 5);
    EXPECT_EQ(p.max_vertices, 6);
    EXPECT_EQ(p.attr_b, -3);
    EXPECT_EQ(p.index[4], 1);
    EXPECT_EQ(p.corner[9], 104);
    EXPECT_EQ(m->bone_vertices[1].bone_b, 1);
    EXPECT_EQ(m->bone_vertices[1].weight, 0.5f);
    // Decorated: parents, and the binding to the rest pose.
    EXPECT_EQ(m->bone_parents[1], 0);
    EXPECT_NEAR(m->bone_vertices[2].local_b.x, 1.0f, 1e-6);

    KeshAnim *a = (KeshAnim *)cpod_get_item(back, 2, KESH_ITEM_ANIM);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->word_b, 6);
    KeshActor &actor = a->actors[0];
    EXPECT_STREQ(actor.name, "actor0");
    EXPECT_STREQ(actor.name2, "second");
    EXPECT_EQ(actor.link[0], -1);
    EXPECT_EQ(actor.word_b, 8);
    ASSERT_EQ(actor.num_bones, 2);
    EXPECT_EQ(actor.bones[1]->state_size, 16);
    EXPECT_EQ(actor.bones[1]->commands[0], 1);
    EXPECT_EQ(actor.scale->times[1], 20);
    KeshVector v;
    // Between the keys at 10 (x 10) and 20 (x 20), time 15 gives x 15.
    canim_channel_evaluate(actor.scale, 15, &v);
    EXPECT_EQ(v.x, 15.0f);

    KeshSound *snd = (KeshSound *)cpod_get_item(back, 3, KESH_ITEM_SOUND);
    ASSERT_NE(snd, nullptr);
    EXPECT_EQ(snd->frequency, 22050);
    EXPECT_EQ(snd->channels, 1);
    EXPECT_EQ(((int16_t *)snd->samples)[99], 99 * 300 - 15000);

    KeshSynth *syn = (KeshSynth *)cpod_get_item(back, 4, KESH_ITEM_SYNTH);
    ASSERT_NE(syn, nullptr);
    EXPECT_EQ(syn->length, 400);
    EXPECT_EQ(syn->nodes[0].table[1], -2);
    EXPECT_EQ(syn->nodes[0].param[7].mode, 1);
    EXPECT_EQ(syn->nodes[0].param[7].value, 0);  // not stored
    EXPECT_EQ(syn->nodes[0].param[8].base, 0);   // only eight parameters are
    EXPECT_EQ(syn->nodes[20].kind, 0);          // nodes 16-31 are not stored

    kesh_destroy_pod(back);
    kesh_destroy_pod(pod);
    EXPECT_EQ(kesh_items_created, items);
}

TEST(PodPayload, StoredValuesAreMended)
{
    // A bone index of -1 with 3 bones reads as 2.
    ByteWriter w;
    // The model has two vertices, three polygons and a bone count of 3, and each polygon is the
    // two-vertex 0 to 1.
    w.tag("CMOD").i32(0).i32(2).i32(3).i32(3);
    w.f32(0).f32(0).f32(0).f32(1).f32(0).f32(0);
    for (int i = 0; i < 3; i++)
        w.i16(2).i16(0).i16(0).i32(0).i32(0).i32(0).i32(1).i32(0).i32(0);
    // The bone records are (-1, 1) and (0, 7). With 3 bones, -1 and 7 both read as 2, the last
    // bone, while 1 is kept.
    w.i16(-1).i16(1).f32(1).i16(0).i16(7).f32(1);
    KeshPod *pod = load_bytes(pod_with(w.bytes));
    ASSERT_NE(pod, nullptr);
    KeshModel *m = (KeshModel *)cpod_get_item(pod, 0, KESH_ITEM_MODEL);
    EXPECT_EQ(m->bone_vertices[0].bone_a, 2);
    EXPECT_EQ(m->bone_vertices[0].bone_b, 1);
    EXPECT_EQ(m->bone_vertices[1].bone_b, 2);
    kesh_destroy_pod(pod);

    // Format flag 0: the length word is halved.
    Bytes synth = small_synth_bytes();
    // Offset 8 is the length and offset 16 the format flag, so with flag 0 a length of 4000 loads
    // as 2000.
    put_word(synth, 8, 4000);
    put_word(synth, 16, 0);
    pod = load_bytes(pod_with(synth));
    ASSERT_NE(pod, nullptr);
    EXPECT_EQ(((KeshSynth *)cpod_get_item(pod, 0, KESH_ITEM_SYNTH))->length, 2000);
    kesh_destroy_pod(pod);
}

// The writer of a model whose bone count and bone-vertex array disagree
// still writes a chunk that reads back.
TEST(PodPayload, ModelWriterOutOfStepStaysReadable)
{
    KeshModel *m = small_model();
    // With num_bones still 2 and no records, the writer writes default records, and record 1 comes
    // back with weight 1.
    kesh_free(m->bone_vertices);
    m->bone_vertices = nullptr;
    KeshPod *pod = pod_of(KESH_ITEM_MODEL, m);
    KeshPod *back = round_trip(pod);
    ASSERT_NE(back, nullptr);
    KeshModel *b = (KeshModel *)cpod_get_item(back, 0, KESH_ITEM_MODEL);
    EXPECT_EQ(b->bone_vertices[1].weight, 1.0f);  // the default records
    kesh_destroy_pod(back);

    // The pod still holds m, so the next save sees these changes. With no bones, the 24 bytes of
    // records are left out and the loaded model has no array at all.
    m->num_bones = 0;  // no bones, and an array
    m->bone_vertices = (KeshBoneVertex *)kesh_malloc(3 * sizeof(KeshBoneVertex));
    Bytes bytes = chunk_of(pod);
    EXPECT_EQ(bytes.size(), small_model_bytes().size() - 24);
    back = load_bytes(pod_with(bytes));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(((KeshModel *)cpod_get_item(back, 0, KESH_ITEM_MODEL))->bone_vertices, nullptr);
    kesh_destroy_pod(back);
    kesh_destroy_pod(pod);
}

TEST(PodPayload, AnimationStatesOfOtherSizesAreNotWritten)
{
    KeshAnim *a = small_anim();
    kesh_destroy_anim_channel(a->actors[0].bones[0]);
    // With a bone channel of 20-byte states, the save reports 1 and writes nothing past the
    // 76-byte header.
    a->actors[0].bones[0] = kesh_create_anim_channel(20);
    KeshPod *pod = pod_of(KESH_ITEM_ANIM, a);
    int result = 0;
    Bytes bytes = pod_bytes(pod, false, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(bytes.size(), 76u);  // nothing of the chunk
    kesh_destroy_pod(pod);
}

// A small valid chunk of each kind, damaged.
TEST(PodPayload, DamageGivesNull)
{
    for (const Kind &k : KINDS) {
        KeshPod *pod = pod_of(k.kind, k.make());
        Bytes chunk = chunk_of(pod);
        kesh_destroy_pod(pod);
        SCOPED_TRACE(k.tag);
        // Every proper prefix of a valid chunk, from empty up to one byte short, must fail to
        // load.
        for (size_t cut = 0; cut < chunk.size(); cut++)
            EXPECT_EQ(load_bytes(pod_with(Bytes(chunk.begin(), chunk.begin() + (long)cut))),
                      nullptr)
                << "cut at " << cut;
    }
    // Each case writes a 32-bit value at a chunk offset. The polygon vertex count sits at 20 + 36
    // + 60 = 116, after the head, three 12-byte vertices and two 30-byte bone polygons. The 32-bit
    // write there also zeroes attr_a, and 0x7FFF and 0xFFFF fill the 16-bit count.
    struct Case {
        const char *what;
        int kind;  // index in KINDS
        size_t at;
        std::vector<int32_t> values;
    } cases[] = {
        {"vertex count", 0, 8, {-1, 4, 0x7FFFFFFF}},
        {"polygon count", 0, 12, {-1, 4, 0x7FFFFFFF}},
        {"bone count", 0, 16, {-1, 4, 32768, 0x7FFFFFFF}},  // 4 is more than P
        {"polygon vertex count", 0, 20 + 36 + 2 * 30, {0x7FFF, (int32_t)0xFFFF}},  // k, attr 0
        {"actor count", 2, 8, {-1, 2, 0x7FFFFFFF}},
        {"extra channels", 2, 120, {-1, 30, 0x7FFFFFFF}},  // 30 count words pass the end
        {"state count", 2, 140, {-1, 3, 0x7FFFFFFF}},
        {"sample count", 3, 8, {-1, 101, 0x7FFFFFFF}},
        {"synth length", 4, 8, {-1, (1 << 28) + 1, 0x7FFFFFFF}},
        {"node count", 4, 24, {-1, 33, 0x7FFFFFFF}},
        {"table length", 4, 44, {-1, 65, 0x7FFFFFFF}},
        {"parameter count", 4, 51, {-1, 17, 0x7FFFFFFF}},
        {"width", 5, 8, {-1, 0, 3, 0x7FFFFFFF}},
        {"depth", 5, 16, {-1, 0, 3, 0x40000000}},
    };
    // A fresh valid chunk is made for each case, so only one word differs from a chunk that loads.
    for (const Case &c : cases) {
        KeshPod *pod = pod_of(KINDS[c.kind].kind, KINDS[c.kind].make());
        Bytes chunk = chunk_of(pod);
        kesh_destroy_pod(pod);
        for (int32_t v : c.values) {
            Bytes bad = chunk;
            put_word(bad, c.at, v);
            EXPECT_EQ(load_bytes(pod_with(bad)), nullptr) << c.what << " " << v;
        }
    }
}

// Without the extras' hooks, as in the player, which links none of their
// code, a pod file holding a model, material, animation or synthesizer
// chunk does not load (most of them declare no size: nothing could skip
// them), while sounds and voxel maps load alone; with the hooks each loads.
TEST(PodPayload, WithoutTheExtrasTheirChunksDoNotLoad)
{
    // The hooks are copied once set up, and put back right after each load and before any
    // assertion, so no failed check leaves them cleared for later tests.
    kesh_extras_init();
    const KeshExtrasPodHooks hooks = kesh_extras_pod_hooks;
    ASSERT_NE(hooks.read, nullptr);
    for (const Kind &k : KINDS) {
        SCOPED_TRACE(k.tag);
        // A sound comes first, so the item under test is always item 1 and a loaded pod holds 2
        // items.
        KeshPod *pod = pod_of(KESH_ITEM_SOUND, small_sound());
        cpod_add_item(pod, k.kind, k.make());
        Bytes bytes = pod_bytes(pod, false);
        kesh_destroy_pod(pod);
        // Sounds and voxel maps are read without the hooks, while every other kind needs them.
        bool extras = k.kind != KESH_ITEM_SOUND && k.kind != KESH_ITEM_VOXMAP;
        for (bool with_hooks : {false, true}) {
            SCOPED_TRACE(with_hooks ? "with the hooks" : "without them");
            kesh_extras_pod_hooks = with_hooks ? hooks : KeshExtrasPodHooks{};
            KeshPod *back = load_bytes(bytes);
            kesh_extras_pod_hooks = hooks;
            if (extras && !with_hooks) {
                EXPECT_EQ(back, nullptr);
                continue;
            }
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->count, 2);
            EXPECT_NE(cpod_get_item(back, 1, k.kind), nullptr);
            kesh_destroy_pod(back);
        }
    }
}

// A sound of 12-bit samples cannot be made: it is skipped by its declared
// size, and the items around it load.
TEST(PodPayload, SoundOfTwelveBitsIsSkipped)
{
    KeshPod *pod = kesh_create_pod(0);
    cpod_add_item(pod, KESH_ITEM_MATERIAL, small_material());
    cpod_add_item(pod, KESH_ITEM_SOUND, small_sound());
    cpod_add_item(pod, KESH_ITEM_MATERIAL, small_material());
    Bytes bytes = pod_bytes(pod, false);
    kesh_destroy_pod(pod);
    // The sound chunk follows the 76-byte header and the first 104-byte material chunk. Offset 12
    // in it is the bits word, which is set to 12.
    size_t sound_at = 76 + 104;
    ASSERT_EQ(tag_at(bytes, sound_at), "CSND");
    put_word(bytes, sound_at + 12, 12);
    KeshPod *back = load_bytes(bytes);
    ASSERT_NE(back, nullptr);
    // Both materials load, so the second one is now item 1.
    EXPECT_EQ(back->count, 2);
    EXPECT_NE(cpod_get_item(back, 1, KESH_ITEM_MATERIAL), nullptr);
    kesh_destroy_pod(back);
    // Its declared size must lie within the data.
    put_word(bytes, sound_at + 4, 100000);
    EXPECT_EQ(load_bytes(bytes), nullptr);
}

}  // namespace
