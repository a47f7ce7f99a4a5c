// Animations: key search, insertion and deletion, evaluation, actors, bone
// poses, and models posed by them.
#include "framework/extras/anim.h"

#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/pod_file.h"
#include "tests/framework/pod_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr float PI = (float)std::numbers::pi;
constexpr float TOL = 1e-5f;

// A channel of 12-byte states with keys at the times, state k = values[k].
KeshAnimChannel *channel(std::vector<int32_t> times, std::vector<KeshVector> values = {})
{
    KeshAnimChannel *ch = kesh_create_anim_channel(12);
    canim_channel_set_num_states(ch, (int)times.size());
    for (size_t k = 0; k < times.size(); k++) {
        ch->times[k] = times[k];
        KeshVector v = k < values.size() ? values[k] : KeshVector{(float)k, 0, 0};
        std::memcpy(ch->states + 12 * k, &v, 12);
    }
    return ch;
}

void expect_near(KeshVector got, KeshVector want, const char *what)
{
    EXPECT_NEAR(got.x, want.x, TOL) << what;
    EXPECT_NEAR(got.y, want.y, TOL) << what;
    EXPECT_NEAR(got.z, want.z, TOL) << what;
}

TEST(Anim, KeySearch)
{
    struct Case {
        std::vector<int32_t> times;
        int32_t time;
        int want;
    } cases[] = {
        {{0, 10, 20}, 15, 1},   {{0, 10, 20}, -5, 0},     {{0, 10, 20}, 0, 0},
        {{0, 10, 20}, 25, 2},   {{0, 10, 20}, 10, 1},     {{0, 10, 20}, 20, 2},
        {{0, 10, 10, 20}, 10, 2}, {{0, 10, 10, 20}, 15, 2}, {{0, 10, 10, 20}, 9, 0},
        {{7}, 100, 0},          {{7}, -100, 0},           {{}, 3, 0},
        {{0, 1, 2, 3, 4, 5, 6}, 6, 6}, {{0, 1, 2, 3, 4, 5, 6}, INT32_MAX, 6},
        {{INT32_MIN, 0, INT32_MAX}, 1, 1},
    };
    for (const Case &c : cases) {
        KeshAnimChannel *ch = channel(c.times);
        EXPECT_EQ(canim_channel_index_for_t(ch, c.time), c.want) << c.time;
        kesh_destroy_anim_channel(ch);
    }
}

TEST(Anim, InsertAndDelete)
{
    KeshAnimChannel *ch = channel({0, 10, 20});
    EXPECT_EQ(canim_channel_insert_state(ch, 10), 2);
    EXPECT_EQ(ch->num_states, 4);
    EXPECT_EQ(ch->max_states, 4);
    EXPECT_EQ(ch->times[2], 10);
    EXPECT_EQ(ch->commands[2], 0);
    EXPECT_EQ(ch->times[3], 20);
    EXPECT_EQ(canim_channel_insert_state(ch, -5), 0);
    EXPECT_EQ(ch->times[1], 0);
    // Out of range: nothing happens.
    for (int index : {-1, 5, 99})
        canim_channel_delete(ch, index);
    EXPECT_EQ(ch->num_states, 5);
    canim_channel_delete(ch, 0);
    EXPECT_EQ(ch->num_states, 4);
    EXPECT_EQ(ch->times[0], 0);
    EXPECT_EQ(ch->times[3], 20);
    canim_channel_clear(ch);
    canim_channel_delete(ch, 0);  // empty: the count stays 0
    EXPECT_EQ(ch->num_states, 0);
    EXPECT_EQ(canim_channel_insert_state(ch, 3), 0);
    EXPECT_EQ(canim_channel_insert_state(ch, 3), 1);  // one key: after it
    canim_channel_set_num_states(ch, -4);
    EXPECT_EQ(ch->num_states, 0);
    kesh_destroy_anim_channel(ch);
}

TEST(Anim, LinearAndFourKeyEvaluation)
{
    KeshAnimChannel *ch = channel({0, 10}, {{0, 0, 0}, {10, 20, 30}});
    struct Case {
        int32_t time;
        KeshVector want;
    } linear[] = {{5, {5, 10, 15}}, {-5, {0, 0, 0}}, {0, {0, 0, 0}}, {15, {10, 20, 30}}};
    for (const Case &c : linear) {
        KeshVector out;
        canim_channel_evaluate(ch, c.time, &out);
        expect_near(out, c.want, "linear");
    }
    // At a key the four-key weighting gives that key's state.
    KeshVector out;
    canim_channel_evaluate_nonlinear(ch, 10, &out);
    expect_near(out, {10, 20, 30}, "at a key");
    canim_channel_evaluate_nonlinear(ch, 0, &out);
    expect_near(out, {0, 0, 0}, "at the first key");
    kesh_destroy_anim_channel(ch);

    // Midway between keys of equal states: half the state (weights sum to
    // 0.707, their magnitudes to 1.414).
    ch = channel({0, 10, 20, 30}, {{4, 8, 2}, {4, 8, 2}, {4, 8, 2}, {4, 8, 2}});
    canim_channel_evaluate_nonlinear(ch, 15, &out);
    expect_near(out, {2, 4, 1}, "midway");
    kesh_destroy_anim_channel(ch);

    // Extreme times: differences in 64 bits.
    ch = channel({INT32_MIN, INT32_MAX}, {{0, 0, 0}, {2, 2, 2}});
    canim_channel_evaluate(ch, 0, &out);
    expect_near(out, {1, 1, 1}, "extreme times");
    kesh_destroy_anim_channel(ch);

    // An empty channel leaves the output alone.
    ch = channel({});
    out = {7, 7, 7};
    canim_channel_evaluate(ch, 3, &out);
    canim_channel_evaluate_nonlinear(ch, 3, &out);
    expect_near(out, {7, 7, 7}, "empty");
    kesh_destroy_anim_channel(ch);
}

TEST(Anim, NewActorAndItsDefaults)
{
    int items = kesh_items_created;
    KeshAnim *a = kesh_create_anim();
    EXPECT_EQ(canim_new_actor(a), 0);
    EXPECT_EQ(canim_new_actor(a), 1);
    const KeshActor &actor = a->actors[1];
    EXPECT_STREQ(actor.name, "actor1");
    for (int32_t link : actor.link)
        EXPECT_EQ(link, -1);
    EXPECT_EQ(actor.command_channel->state_size, 24);
    EXPECT_EQ(actor.position->state_size, 12);
    KeshVector s, r, p;
    cactor_evaluate(&actor, 5, &s, &r, &p);
    expect_near(s, {1, 1, 1}, "scale");
    expect_near(r, {0, 0, 0}, "rotation");
    expect_near(p, {0, 0, 0}, "position");
    canim_delete_actor(a, 0);
    EXPECT_EQ(a->num_actors, 1);
    EXPECT_STREQ(a->actors[0].name, "actor1");
    canim_delete_actor(a, 4);
    kesh_destroy_anim(a);
    EXPECT_EQ(kesh_items_created, items);
}

// The actors array moves as it grows: the index first.
KeshActor *new_actor(KeshAnim *a)
{
    int i = canim_new_actor(a);
    return &a->actors[i];
}

// Appends a command key: command, bone reference, position.
void command_key(KeshActor *actor, int32_t time, int32_t command, int32_t bone, KeshVector at)
{
    int k = canim_channel_insert_state(actor->command_channel, time);
    KeshAnimCommand c = {command, bone, 0, at.x, at.y, at.z};
    std::memcpy(actor->command_channel->states + 24 * k, &c, 24);
}

// Gives the actor n bone channels.
void add_bones(KeshActor *actor, int n)
{
    actor->bones = (KeshAnimChannel **)kesh_malloc((size_t)n * sizeof(KeshAnimChannel *));
    actor->num_bones = n;
    for (int i = 0; i < n; i++)
        actor->bones[i] = kesh_create_anim_channel(16);
}

void bone_key(KeshAnimChannel *ch, int32_t time, KeshBoneDat dat, int32_t command = 0)
{
    int k = canim_channel_insert_state(ch, time);
    std::memcpy(ch->states + 16 * k, &dat, 16);
    ch->commands[k] = command;
}

TEST(Anim, CommandsAndHeldBoneKeys)
{
    KeshAnim *a = kesh_create_anim();
    KeshActor *actor = new_actor(a);
    EXPECT_EQ(canim_channel_index_for_command(actor->command_channel, 0, 2), -1);
    command_key(actor, 0, 1, 0, {});
    command_key(actor, 10, 2, 1, {1, 2, 3});
    command_key(actor, 20, 1, 0, {});
    command_key(actor, 30, 2, -2, {4, 5, 6});
    struct Case {
        int32_t time, want;
    } cases[] = {{35, 3}, {25, 1}, {10, 1}, {-5, 1}, {5, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(canim_channel_index_for_command(actor->command_channel, c.time, 2), c.want)
            << c.time;
    EXPECT_EQ(canim_channel_index_for_command(actor->command_channel, 0, 5), -1);

    add_bones(actor, 1);
    bone_key(actor->bones[0], 0, {1, 2, 3, 4}, 1);  // held
    bone_key(actor->bones[0], 10, {11, 12, 13, 14});
    bone_key(actor->bones[0], 20, {21, 22, 23, 24});
    std::vector<float> pose(8);
    cactor_evaluate_bones(actor, 9, pose.data(), 1);
    EXPECT_EQ(pose[0], 1.0f);  // held until key 1
    cactor_evaluate_bones(actor, 15, pose.data(), 1);
    EXPECT_FLOAT_EQ(pose[3], 19.0f);  // blended on all four floats
    int32_t root;
    std::memcpy(&root, &pose[7], 4);
    EXPECT_EQ(root, 1);  // the command-2 key in force at 15 is the one at 10
    EXPECT_EQ(pose[4], 1.0f);
    cactor_evaluate_bones(actor, 40, pose.data(), 1);
    std::memcpy(&root, &pose[7], 4);
    EXPECT_EQ(root, -2);
    EXPECT_EQ(pose[6], 6.0f);
    kesh_destroy_anim(a);
}

// A model of one bone from the origin to the point, its rest pose.
KeshBoneDat rest_of_bone(KeshVector to)
{
    KeshModel *m = kesh_create_model();
    cmodel_new_vertex(m, 0, 0, 0);
    cmodel_new_vertex(m, to.x, to.y, to.z);
    int b = cmodel_new_polygon(m, 2);
    m->polygons[b].index[1] = 1;
    cmodel_decorate(m);
    std::vector<float> pose(8);
    cmodel_calculate_bone_vertices(m, pose.data());
    kesh_destroy_model(m);
    return {pose[0], pose[1], pose[2], pose[3]};
}

TEST(Anim, BoneAnglesAtRest)
{
    struct Case {
        const char *what;
        KeshVector to;
        KeshBoneDat want;
    } cases[] = {
        {"+x", {2, 0, 0}, {0, 0, 0, 2}},
        {"-z", {0, 0, -1}, {PI / 2, PI, 0, 1}},  // yaw -pi/2 + pi
        {"+y", {0, 3, 0}, {0, PI / 2, 0, 3}},
        {"+z", {0, 0, 1}, {PI / 2, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        KeshBoneDat got = rest_of_bone(c.to);
        EXPECT_NEAR(got.yaw, c.want.yaw, TOL) << c.what;
        EXPECT_NEAR(got.pitch, c.want.pitch, TOL) << c.what;
        EXPECT_EQ(got.roll, 0.0f) << c.what;
        EXPECT_NEAR(got.length, c.want.length, TOL) << c.what;
    }
}

// Bones 0, 1, 2 along +x from (0,0,0) to (3,0,0) over vertices 0-3, each
// vertex on one bone: 0 and 1 on bone 0, 2 on bone 1, 3 on bone 2. Vertex
// 4 at (1.5, 0.5, 0) on bone 1; vertex 5 at (2.5, 0.5, 0) half on bone 1,
// half on bone 2.
KeshModel *chain_model()
{
    KeshModel *m = kesh_create_model();
    for (int i = 0; i < 4; i++)
        cmodel_new_vertex(m, (float)i, 0, 0);
    cmodel_new_vertex(m, 1.5f, 0.5f, 0);
    cmodel_new_vertex(m, 2.5f, 0.5f, 0);
    for (int i = 0; i < 3; i++) {
        int b = cmodel_new_polygon(m, 2);
        m->polygons[b].index[0] = i;
        m->polygons[b].index[1] = i + 1;
    }
    const KeshBoneVertex binding[6] = {{0, 0, 1, {}, {}}, {0, 0, 1, {}, {}}, {1, 1, 1, {}, {}},
                                       {2, 2, 1, {}, {}}, {1, 1, 1, {}, {}}, {1, 2, 0.5f, {}, {}}};
    std::memcpy(m->bone_vertices, binding, sizeof binding);
    cmodel_decorate(m);
    return m;
}

// The model posed by the pose; one position per vertex.
std::vector<KeshVector> posed(KeshModel *m, const std::vector<float> &pose)
{
    cmodel_calculate_matrices(m, pose.data());
    std::vector<KeshVector> out(m->num_vertices);
    cmodel_evaluate_bone_vertices(m, out.data());
    return out;
}

std::vector<float> rest_pose(KeshModel *m)
{
    std::vector<float> pose(m->bone_dat_size / 4);
    cmodel_calculate_bone_vertices(m, pose.data());
    return pose;
}

void expect_positions(const std::vector<KeshVector> &got, const std::vector<KeshVector> &want,
                      const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t v = 0; v < got.size(); v++) {
        SCOPED_TRACE(v);
        expect_near(got[v], want[v], what);
    }
}

const std::vector<KeshVector> CHAIN_AT_REST = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0},
                                               {3, 0, 0}, {1.5f, 0.5f, 0}, {2.5f, 0.5f, 0}};

TEST(Posing, RestPoseGivesRestPositions)
{
    KeshModel *m = chain_model();
    std::vector<float> pose = rest_pose(m);
    EXPECT_EQ(pose.size(), 16u);
    expect_positions(posed(m, pose), CHAIN_AT_REST, "at rest");
    kesh_destroy_model(m);
}

TEST(Posing, QuarterTurnOfTheMiddleBone)
{
    KeshModel *m = chain_model();
    std::vector<float> pose = rest_pose(m);
    KeshAnim *a = kesh_create_anim();
    KeshActor *actor = new_actor(a);
    add_bones(actor, 2);  // fewer than the model: bone 2 keeps its rest record
    bone_key(actor->bones[1], 0, {PI / 2, 0, 0, 1});
    cactor_evaluate_bones(actor, 0, pose.data(), m->num_bones);
    // Bone 1 now points along +z from (1,0,0): its columns are u = (0,0,1),
    // v = (-1,0,0), w = u x v = (0,-1,0). Bone 2 hangs from its end (1,0,1).
    // Vertex 4: local (0.5, 0, -0.5) in bone 1 -> (1,0,0.5) + (0,0.5,0).
    // Vertex 5: (1, 0.5, 1.5) by bone 1 and (1.5, 0.5, 1) by bone 2: midway.
    expect_positions(posed(m, pose),
                     {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {2, 0, 1}, {1, 0.5f, 0.5f},
                      {1.25f, 0.5f, 1.25f}},
                     "bone 1 turned");
    kesh_destroy_anim(a);
    kesh_destroy_model(m);
}

TEST(Posing, RootPlacement)
{
    KeshModel *m = chain_model();
    KeshAnim *a = kesh_create_anim();
    KeshActor *actor = new_actor(a);
    struct Case {
        const char *what;
        int32_t bone;
        KeshVector shift;  // of every vertex
    } cases[] = {
        {"start of bone 0", 0, {5, 6, 7}},
        {"start of bone 2", 2, {3, 6, 7}},
        {"end of bone 1", -1, {3, 6, 7}},
        {"past the last bone", 3, {0, 0, 0}},
        {"past the first end", -3, {0, 0, 0}},
        {"far out", INT32_MIN, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        canim_channel_clear(actor->command_channel);
        command_key(actor, 0, 2, c.bone, {5, 6, 7});
        std::vector<float> pose = rest_pose(m);
        cactor_evaluate_bones(actor, 0, pose.data(), m->num_bones);
        std::vector<KeshVector> want = CHAIN_AT_REST;
        for (KeshVector &v : want)
            v = {v.x + c.shift.x, v.y + c.shift.y, v.z + c.shift.z};
        expect_positions(posed(m, pose), want, c.what);
    }
    kesh_destroy_anim(a);
    kesh_destroy_model(m);
}

// An actor with more bones than the model writes only the model's records
// and the root record behind them: the pose is exactly that size.
TEST(Posing, ActorWithMoreBonesThanTheModel)
{
    KeshModel *m = chain_model();
    KeshAnim *a = kesh_create_anim();
    KeshActor *actor = new_actor(a);
    add_bones(actor, 5);
    for (int i = 0; i < 5; i++)
        bone_key(actor->bones[i], 0, {0, 0, 0, 1});
    command_key(actor, 0, 2, 0, {0, 0, 0});
    std::vector<float> pose = rest_pose(m);
    cactor_evaluate_bones(actor, 0, pose.data(), m->num_bones);
    expect_positions(posed(m, pose), CHAIN_AT_REST, "the same straight chain");
    kesh_destroy_anim(a);
    kesh_destroy_model(m);
}

// Two bones that end where the other starts, read from a pod: repaired as
// roots, posed without NaN.
TEST(Posing, CyclicBonesFromAPod)
{
    KeshModel *m = kesh_create_model();
    cmodel_new_vertex(m, 0, 0, 0);
    cmodel_new_vertex(m, 1, 0, 0);
    cmodel_new_vertex(m, 0.5f, 1, 0);
    for (int i = 0; i < 2; i++) {
        int b = cmodel_new_polygon(m, 2);
        m->polygons[b].index[0] = i;
        m->polygons[b].index[1] = 1 - i;
    }
    m->bone_vertices[2] = {0, 1, 0.5f, {}, {}};
    KeshPod *pod = kesh_create_pod(0);
    cpod_add_item(pod, KESH_ITEM_MODEL, m);
    KeshPod *back = load_bytes(pod_bytes(pod, false));
    kesh_destroy_pod(pod);
    ASSERT_NE(back, nullptr);
    KeshModel *b = (KeshModel *)cpod_get_item(back, 0, KESH_ITEM_MODEL);
    EXPECT_EQ(b->bone_parents[0], -1);
    EXPECT_EQ(b->bone_parents[1], -1);
    EXPECT_EQ(b->bone_order[0], 0);
    EXPECT_EQ(b->bone_order[1], 1);
    std::vector<KeshVector> out = posed(b, rest_pose(b));
    for (const KeshVector &v : out)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    kesh_destroy_pod(back);
}

// A bone of length 0 has no inverse: the vertices bound to it sit at its
// start instead of turning into NaN.
TEST(Posing, ZeroLengthBone)
{
    KeshModel *m = kesh_create_model();
    cmodel_new_vertex(m, 2, 3, 4);
    cmodel_new_vertex(m, 9, 9, 9);
    cmodel_new_polygon(m, 2);  // vertex 0 to vertex 0
    cmodel_decorate(m);
    std::vector<KeshVector> out = posed(m, rest_pose(m));
    expect_near(out[1], {2, 3, 4}, "at the bone's start");
    kesh_destroy_model(m);
}

}  // namespace
