// Animations: actors with channels of keyed states, and the skeletal
// evaluation that poses a model from them.
//
// A channel holds states of one size with ascending int32 key times and a
// command word per key. An actor has channels for scale, rotation and
// position (12-byte states), one per bone (16-byte KeshBoneDat states) and
// one of 24-byte command records. A bone pose is an array of floats: four
// per bone (yaw, pitch, roll, length), then a root record of x, y, z and an
// int32 root reference r (r >= 0 the start of bone r, r < 0 the end of bone
// -r). Posing a model: cactor_evaluate_bones, cmodel_calculate_matrices,
// then cmodel_evaluate_bone_vertices.
#pragma once

#include "framework/extras/model.h"
#include "framework/math.h"

#include <cstdint>

struct KeshAnimChannel {
    int32_t num_states, max_states;
    int32_t state_size;  // bytes per state
    uint8_t *states;     // max_states * state_size bytes
    int32_t *times;      // per key, ascending
    int32_t *commands;   // per key; 1 in a bone channel holds the state until the next key
};

// A 16-byte bone state.
struct KeshBoneDat {
    float yaw, pitch, roll, length;  // radians; length in model units
};

// A 24-byte state of the command channel. Command 2 places the skeleton:
// its bone reference and position become the root record of a pose.
struct KeshAnimCommand {
    int32_t command;
    int32_t bone;
    int32_t unused;
    float x, y, z;
};

struct KeshActor {
    char name[32];  // "actor%d" when created
    char name2[32];
    int32_t link[4];  // -1 when created; the last three are stored in files
    KeshAnimChannel *scale, *rotation, *position;
    KeshAnimChannel **bones;  // num_bones channels, or null
    KeshAnimChannel *command_channel;
    int32_t word_a;
    int32_t num_bones;
    int32_t word_b;
};

struct KeshAnim {
    int32_t num_actors;
    KeshActor *actors;
    int32_t word_a, word_b;  // stored and loaded, not read here
};

// Animations move kesh_items_created. No actors; null when the memory
// cannot be had.
KeshAnim *kesh_create_anim();
// Destroys every actor, then the record; null is ignored.
void kesh_destroy_anim(KeshAnim *anim);
// Destroys every actor, last first.
void kesh_clear_anim(KeshAnim *anim);
// Appends an actor with its transform and command channels; its index, or
// -1 when the memory cannot be had.
int canim_new_actor(KeshAnim *anim);
// Destroys the actor and moves the last one into its slot; an invalid index
// does nothing.
void canim_delete_actor(KeshAnim *anim, int index);
// Frees the actor's channels and its bone array.
void canim_destroy_actor(KeshAnim *anim, int index);

// An empty channel of that state size; null when the memory cannot be had.
KeshAnimChannel *kesh_create_anim_channel(int state_size);
void kesh_destroy_anim_channel(KeshAnimChannel *channel);
// num_states = n (0 for n < 0), growing the arrays to exactly n (new states
// zero). 0, or 1 when the memory cannot be had (nothing changes).
int canim_channel_set_num_states(KeshAnimChannel *channel, int n);
// Inserts a key after those at or before the time (before all, for a time
// before the first); its command is 0, its state bytes the caller's to
// fill. Its index, or -1 when the memory cannot be had.
int canim_channel_insert_state(KeshAnimChannel *channel, int32_t time);
// An index outside 0..num_states-1 does nothing.
void canim_channel_delete(KeshAnimChannel *channel, int index);
void canim_channel_clear(KeshAnimChannel *channel);
// The last key at or before the time; 0 before the first or with one key.
int canim_channel_index_for_t(const KeshAnimChannel *channel, int32_t time);
// The key in force if its command word (a state's first int32) is c, else
// the nearest before it, else the nearest after; -1 if none.
int canim_channel_index_for_command(const KeshAnimChannel *channel, int32_t time, int32_t c);
// The first three floats of the states, interpolated linearly or over four
// keys; an empty channel leaves out unchanged.
void canim_channel_evaluate(const KeshAnimChannel *channel, int32_t time, KeshVector *out);
void canim_channel_evaluate_nonlinear(const KeshAnimChannel *channel, int32_t time,
                                      KeshVector *out);

// Scale (default 1, 1, 1), rotation and position (default 0).
void cactor_evaluate(const KeshActor *actor, int32_t time, KeshVector *scale,
                     KeshVector *rotation, KeshVector *position);
// The bone channels below both the actor's and the pose's bone count into
// the pose; the root record (at bone num_bones) from the nearest command-2
// key. Records without a channel or key stay as they were.
void cactor_evaluate_bones(const KeshActor *actor, int32_t time, float *pose, int num_bones);

// One matrix per bone from a pose of the model's bones: bones hang from
// their parent's end, then the root reference is moved to the root position
// (skipped for a reference outside the bones).
void cmodel_calculate_matrices(KeshModel *model, const float *pose);
// The rest pose of the bones. With a destination (bone_dat_size bytes) it
// is copied there; without, every vertex is bound to its two bones.
void cmodel_calculate_bone_vertices(KeshModel *model, float *dst);
// The posed positions of the model's vertices (num_vertices entries) from
// the current bone matrices; out is left alone for a model without bones.
void cmodel_evaluate_bone_vertices(const KeshModel *model, KeshVector *out);
