// Animations: actors and channels, key search and evaluation, and the
// skeletal posing of models (rest pose, bone matrices, bent vertices).
#include "framework/extras/anim.h"
#include "framework/extras/pod_chunks.h"

#include "framework/kesh.h"
#include "framework/mem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

constexpr double PI = std::numbers::pi;

const uint8_t *state_at(const KeshAnimChannel *ch, int k)
{
    // States lie back to back, state_size bytes each; the product is formed in size_t so that a
    // large key index times the state size does not overflow int.
    return ch->states + (size_t)k * (size_t)ch->state_size;
}

float float_at(const uint8_t *p, int i)
{
    float f;
    // The state bytes carry no float type or alignment, so each 4-byte field is read with memcpy;
    // i counts fields, not bytes.
    std::memcpy(&f, p + 4 * i, 4);
    return f;
}

KeshVector vector_at(const uint8_t *p)
{
    return {float_at(p, 0), float_at(p, 1), float_at(p, 2)};
}

int32_t int_at(const uint8_t *p, int i)
{
    int32_t v;
    // Read the same way as float_at, for the int32 fields such as a command record's command and
    // bone words.
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

// The fraction of the way from key k to key k + 1; differences in 64 bits.
float fraction(const KeshAnimChannel *ch, int k, int32_t time)
{
    // Two int32 key times can differ by more than int32 holds. For keys at 100 and 300 and time
    // 150 the result is 50 / 200 = 0.25. Callers check a nonzero span through blends first.
    int64_t span = (int64_t)ch->times[k + 1] - ch->times[k];
    return (float)((double)((int64_t)time - ch->times[k]) / (double)span);
}

// True when key k is followed by another key to blend with at that time.
bool blends(const KeshAnimChannel *ch, int k, int32_t time)
{
    // The time check is needed because canim_channel_index_for_t returns 0 before the first key,
    // and such a time would otherwise extrapolate with a negative fraction. Two keys at the same
    // time would make fraction divide by zero, so key k is held instead.
    return k < ch->num_states - 1 && time >= ch->times[0] && ch->times[k + 1] != ch->times[k];
}

// Grows the three arrays of a channel to exactly n keys; false when the
// memory cannot be had (the channel is then as it was).
bool grow_channel(KeshAnimChannel *ch, int n)
{
    size_t bytes = (size_t)n * (size_t)ch->state_size;
    if ((int64_t)bytes > (int64_t)KESH_MAX_ALLOC)
        return false;
    uint8_t *states = (uint8_t *)kesh_realloc(ch->states, bytes);
    if (!states)
        return false;
    // Each array is taken over as soon as its realloc succeeds, so a later failure leaves nothing
    // unowned. max_states is raised only once all three have grown.
    ch->states = states;
    int32_t *times = (int32_t *)kesh_realloc(ch->times, (size_t)n * 4);
    if (!times)
        return false;
    ch->times = times;
    int32_t *commands = (int32_t *)kesh_realloc(ch->commands, (size_t)n * 4);
    if (!commands)
        return false;
    ch->commands = commands;
    ch->max_states = n;
    return true;
}

void free_actor(KeshActor *a)
{
    kesh_destroy_anim_channel(a->scale);
    kesh_destroy_anim_channel(a->rotation);
    kesh_destroy_anim_channel(a->position);
    kesh_destroy_anim_channel(a->command_channel);
    for (int i = 0; a->bones && i < a->num_bones; i++)
        kesh_destroy_anim_channel(a->bones[i]);
    kesh_free(a->bones);
    // The pointers and count are reset so that a second free of the same record finds nothing to
    // destroy.
    a->scale = a->rotation = a->position = a->command_channel = nullptr;
    a->bones = nullptr;
    a->num_bones = 0;
}

KeshVector translation(const KeshMatrix &m)
{
    // Entries 9 to 11 of a bone matrix hold the bone's start point, as cmodel_calculate_matrices
    // writes them.
    return {m.m[9], m.m[10], m.m[11]};
}

KeshVector first_column(const KeshMatrix &m)
{
    // Entries 0, 3 and 6 hold the bone's direction scaled by its length, so adding this to
    // translation gives the bone's end point.
    return {m.m[0], m.m[3], m.m[6]};
}

// True when the bone parents, order and matrices were made for the model's
// bones.
bool skeleton_current(const KeshModel *m)
{
    // cmodel_calculate_bone_parents sets bone_dat_size to 16 bytes per bone plus a 16-byte root
    // record (64 for three bones), and only when it got all three arrays. A changed bone count
    // therefore fails this check, and the data is rebuilt.
    return m->num_bones > 0 && m->bone_dat_size == 16 * m->num_bones + 16 && m->bone_parents &&
           m->bone_order && m->bone_matrices;
}

// The yaw, pitch and length of a bone from its start to its end.
KeshBoneDat bone_at_rest(KeshVector a, KeshVector b)
{
    KeshVector d = {b.x - a.x, b.y - a.y, b.z - a.z};
    // The length is taken before normalizing, and only the direction feeds the angles.
    float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    kesh_normalize(&d);
    double yaw = std::atan2((double)d.z, (double)d.x);
    double h = std::sqrt((double)d.x * d.x + (double)d.z * d.z);
    // A bone pointing straight up or down has no horizontal part, so its pitch is set to plus or
    // minus pi / 2 instead of dividing by zero.
    double pitch = h == 0.0 ? (d.y >= 0 ? PI / 2 : -PI / 2) : std::atan(d.y / h);
    if (d.z < 0) {
        // The same direction with the yaw in the other half turn.
        yaw += PI;
        // Mirroring the pitch past the vertical undoes the half-turn. For d = (0.707, 0, -0.707),
        // yaw -pi/4 becomes 3pi/4 and pitch 0 becomes pi, and the cosines and sines of these give
        // the same direction again.
        pitch += (d.y >= 0 ? 1 : -1) * 2 * (PI / 2 - std::fabs(pitch));
    }
    return {(float)yaw, (float)pitch, 0.0f, length};
}

}  // namespace

KeshAnim *kesh_create_anim()
{
    kesh_extras_init();  // pods can destroy and store it
    KeshAnim *a = (KeshAnim *)kesh_malloc(sizeof(KeshAnim));
    // kesh_items_created rises only when the block was had, and kesh_destroy_anim lowers it again.
    if (a)
        kesh_items_created++;
    return a;
}

void kesh_destroy_anim(KeshAnim *anim)
{
    if (!anim)
        return;
    kesh_clear_anim(anim);
    kesh_free(anim->actors);
    kesh_free(anim);
    kesh_items_created--;
}

void kesh_clear_anim(KeshAnim *anim)
{
    if (!anim)
        return;
    for (int i = anim->num_actors - 1; i >= 0; i--)
        canim_destroy_actor(anim, i);
    anim->num_actors = 0;
}

int canim_new_actor(KeshAnim *anim)
{
    int n = anim->num_actors;
    // The array grows by exactly one record per call. After a later failure it stays one larger
    // while num_actors is unchanged, so the next call reuses that slot.
    KeshActor *actors =
        (KeshActor *)kesh_realloc(anim->actors, (size_t)(n + 1) * sizeof(KeshActor));
    if (!actors)
        return -1;
    anim->actors = actors;
    KeshActor *a = &actors[n];
    std::memset(a, 0, sizeof *a);
    // Names are numbered by the index at creation and are not renumbered when canim_delete_actor
    // moves actors.
    std::snprintf(a->name, sizeof a->name, "actor%d", n);
    for (int32_t &link : a->link)
        link = -1;
    // Transform channels hold three floats per key; the command channel holds 24-byte
    // KeshAnimCommand records. After the memset, bones is null and num_bones 0, so a new actor has
    // no bone channels.
    a->scale = kesh_create_anim_channel(12);
    a->rotation = kesh_create_anim_channel(12);
    a->position = kesh_create_anim_channel(12);
    a->command_channel = kesh_create_anim_channel(24);
    if (!a->scale || !a->rotation || !a->position || !a->command_channel) {
        // kesh_destroy_anim_channel ignores null, so a partly built actor is freed whole.
        free_actor(a);
        return -1;
    }
    anim->num_actors = n + 1;
    return n;
}

void canim_delete_actor(KeshAnim *anim, int index)
{
    if (!anim || index < 0 || index >= anim->num_actors)
        return;
    // The actor is freed while index is still below num_actors, then the last actor fills its
    // slot. With 5 actors, deleting index 1 moves actor 4 to index 1.
    canim_destroy_actor(anim, index);
    anim->num_actors--;
    anim->actors[index] = anim->actors[anim->num_actors];
}

void canim_destroy_actor(KeshAnim *anim, int index)
{
    if (anim && index >= 0 && index < anim->num_actors)
        free_actor(&anim->actors[index]);
}

KeshAnimChannel *kesh_create_anim_channel(int state_size)
{
    KeshAnimChannel *ch = (KeshAnimChannel *)kesh_malloc(sizeof(KeshAnimChannel));
    if (ch)
        ch->state_size = state_size;
    return ch;
}

void kesh_destroy_anim_channel(KeshAnimChannel *channel)
{
    if (!channel)
        return;
    kesh_free(channel->states);
    kesh_free(channel->times);
    kesh_free(channel->commands);
    kesh_free(channel);
}

int canim_channel_set_num_states(KeshAnimChannel *channel, int n)
{
    n = std::max(n, 0);
    // Shrinking only lowers num_states and keeps the capacity. Growing goes to exactly n, and the
    // bytes past the old capacity are zeroed in all three arrays.
    if (n > channel->max_states) {
        int old = channel->max_states;
        if (!grow_channel(channel, n))
            return 1;
        size_t size = (size_t)channel->state_size;
        std::memset(channel->states + (size_t)old * size, 0, (size_t)(n - old) * size);
        std::memset(channel->times + old, 0, (size_t)(n - old) * 4);
        std::memset(channel->commands + old, 0, (size_t)(n - old) * 4);
    }
    channel->num_states = n;
    return 0;
}

int canim_channel_insert_state(KeshAnimChannel *channel, int32_t time)
{
    int n = channel->num_states;
    int b;
    // b is 0 before the first key, else one past the last key at or before the time. For times {0,
    // 10, 10, 20} and time 10, index_for_t gives 2, so the new key goes to 3, after the keys
    // already at that time.
    if (n == 0 || time < channel->times[0])
        b = 0;
    else if (n == 1 || time == channel->times[0])
        b = 1;
    else
        b = canim_channel_index_for_t(channel, time) + 1;
    // A full channel grows by exactly one key.
    if (n == channel->max_states && !grow_channel(channel, n + 1))
        return -1;
    size_t size = (size_t)channel->state_size;
    std::memmove(channel->states + (b + 1) * size, channel->states + b * size, (n - b) * size);
    std::memmove(channel->times + b + 1, channel->times + b, (size_t)(n - b) * 4);
    std::memmove(channel->commands + b + 1, channel->commands + b, (size_t)(n - b) * 4);
    channel->times[b] = time;
    // Slot b's state bytes still hold a copy of the key that moved to b + 1 (or old bytes when b
    // == n) until the caller writes them.
    channel->commands[b] = 0;
    channel->num_states = n + 1;
    return b;
}

void canim_channel_delete(KeshAnimChannel *channel, int index)
{
    int n = channel->num_states;
    if (index < 0 || index >= n)
        return;
    size_t size = (size_t)channel->state_size, rest = (size_t)(n - index - 1);
    // Later keys move down one; the capacity stays, so a following insert needs no growth.
    std::memmove(channel->states + index * size, channel->states + (index + 1) * size, rest * size);
    std::memmove(channel->times + index, channel->times + index + 1, rest * 4);
    std::memmove(channel->commands + index, channel->commands + index + 1, rest * 4);
    channel->num_states = n - 1;
}

void canim_channel_clear(KeshAnimChannel *channel)
{
    if (channel)
        channel->num_states = 0;
}

int canim_channel_index_for_t(const KeshAnimChannel *channel, int32_t time)
{
    int n = channel->num_states;
    if (n <= 1 || time <= channel->times[0])
        return 0;
    // A binary search for the last key whose time is at or before the time, with times ascending.
    // lo always holds such a key, and each step halves lo..hi, so mid stays below n.
    int lo = 0, hi = n, mid = n / 2;
    // For times {0, 10, 20, 30} and time 25: mid 2 (20) sets lo 2 and mid 3. Then 25 < 30 sets hi
    // 3, and the next mid would equal lo, so 2 is returned. Among equal times the last one is
    // found.
    for (;;) {
        if (time < channel->times[mid]) {
            int next = lo + (mid - lo) / 2;
            hi = mid;
            if (next == lo)
                return lo;
            mid = next;
        } else {
            lo = mid;
            int next = mid + (hi - mid) / 2;
            if (next == mid)
                return lo;
            mid = next;
        }
    }
}

int canim_channel_index_for_command(const KeshAnimChannel *channel, int32_t time, int32_t c)
{
    int n = channel->num_states;
    // A state shorter than four bytes has no command word to compare.
    if (n == 0 || channel->state_size < 4)
        return -1;
    auto has = [&](int k) { return int_at(state_at(channel, k), 0) == c; };
    if (n == 1)
        return has(0) ? 0 : -1;
    // The search tries the key in force, then earlier keys nearest first, then later ones. With
    // words {2, 5, 2, 5} and the time at key 3, c = 2 gives key 2.
    int k = canim_channel_index_for_t(channel, time);
    if (has(k))
        return k;
    for (int i = k - 1; i >= 0; i--)
        if (has(i))
            return i;
    for (int i = k + 1; i < n; i++)
        if (has(i))
            return i;
    return -1;
}

void canim_channel_evaluate(const KeshAnimChannel *channel, int32_t time, KeshVector *out)
{
    // An empty channel, or one whose states are shorter than three floats, leaves out as it was;
    // cactor_evaluate relies on this for its defaults.
    if (channel->num_states == 0 || channel->state_size < 12)
        return;
    int k = canim_channel_index_for_t(channel, time);
    KeshVector v = vector_at(state_at(channel, k));
    // Outside the keys the nearest end key is held. For keys (0, 0, 0) at 0 and (10, 20, 30) at
    // 100, time 25 gives f = 0.25 and (2.5, 5, 7.5).
    if (blends(channel, k, time)) {
        float f = fraction(channel, k, time);
        KeshVector b = vector_at(state_at(channel, k + 1));
        v = {v.x * (1 - f) + b.x * f, v.y * (1 - f) + b.y * f, v.z * (1 - f) + b.z * f};
    }
    *out = v;
}

// Four keys around the time weighted by 0.5 cos(pi x / 2) (2 - |x|), divided
// by the sum of the weights' magnitudes.
void canim_channel_evaluate_nonlinear(const KeshAnimChannel *channel, int32_t time,
                                      KeshVector *out)
{
    int n = channel->num_states;
    if (n == 0 || channel->state_size < 12)
        return;
    int k = canim_channel_index_for_t(channel, time);
    KeshVector v = vector_at(state_at(channel, k));
    if (blends(channel, k, time)) {
        float f = fraction(channel, k, time);
        KeshVector sum = {0, 0, 0};
        float total = 0;
        for (int d = -1; d <= 2; d++) {
            float x = (float)d - f;
            // At f = 0 the weights for offsets -1, 0, 1 and 2 are 0, 1, 0 and 0, so the curve
            // passes through key k itself.
            float w = (float)(0.5 * std::cos(PI * x / 2)) * (2 - std::fabs(x));
            // Neighbours past either end are clamped, so the end key stands in for a missing one.
            KeshVector key = vector_at(state_at(channel, std::clamp(k + d, 0, n - 1)));
            sum.x += w * key.x;
            sum.y += w * key.y;
            sum.z += w * key.z;
            total += std::fabs(w);
        }
        v = total > 0 ? KeshVector{sum.x / total, sum.y / total, sum.z / total}
                      : KeshVector{0, 0, 0};
    }
    *out = v;
}

void cactor_evaluate(const KeshActor *actor, int32_t time, KeshVector *scale,
                     KeshVector *rotation, KeshVector *position)
{
    *scale = {1, 1, 1};
    *rotation = {0, 0, 0};
    *position = {0, 0, 0};
    // The defaults are written first because a channel with no usable keys leaves its output
    // unchanged.
    canim_channel_evaluate(actor->scale, time, scale);
    canim_channel_evaluate(actor->rotation, time, rotation);
    canim_channel_evaluate(actor->position, time, position);
}

void cactor_evaluate_bones(const KeshActor *actor, int32_t time, float *pose, int num_bones)
{
    if (num_bones < 0)
        return;  // no pose has room for that
    // Bones past either count are ignored, and the actor's bone array may be null.
    int bones = std::min(actor->num_bones, num_bones);
    for (int i = 0; actor->bones && i < bones; i++) {
        const KeshAnimChannel *ch = actor->bones[i];
        if (!ch || ch->num_states == 0 || ch->state_size < 16)
            continue;
        int k = canim_channel_index_for_t(ch, time);
        const uint8_t *a = state_at(ch, k);
        float *out = pose + cmodel_get_bone_dat_index(i);
        // A command word of 1 on key k holds its state unblended until the next key.
        bool held = ch->commands[k] == 1;
        if (!held && blends(ch, k, time)) {
            float f = fraction(ch, k, time);
            const uint8_t *b = state_at(ch, k + 1);
            for (int j = 0; j < 4; j++)
                out[j] = float_at(a, j) * (1 - f) + float_at(b, j) * f;
        } else {
            std::memcpy(out, a, 16);
        }
    }
    const KeshAnimChannel *commands = actor->command_channel;
    // The root record needs 24-byte command records; any other channel leaves it as it was.
    if (!commands || commands->state_size < 24)
        return;
    // The command-2 key in force is used, else an earlier one, else a later one.
    int k = canim_channel_index_for_command(commands, time, 2);
    if (k < 0)
        return;
    const uint8_t *c = state_at(commands, k);
    // The root record follows the last bone record, at the pose's own bone count.
    float *root = pose + cmodel_get_bone_dat_index(num_bones);
    // Record bytes 12 to 23 are x, y, z and bytes 4 to 7 the bone word, as laid out in
    // KeshAnimCommand.
    std::memcpy(root, c + 12, 12);
    std::memcpy(root + 3, c + 4, 4);  // the bone reference, as an int32
}

void cmodel_calculate_matrices(KeshModel *model, const float *pose)
{
    if (!model || model->num_bones <= 0 || !pose)
        return;
    // Stale skeleton data is rebuilt once; if that cannot get its memory, nothing is posed.
    if (!skeleton_current(model))
        cmodel_calculate_bone_parents(model);
    if (!skeleton_current(model))
        return;
    int n = model->num_bones;
    KeshMatrix *m = model->bone_matrices;
    for (int i = 0; i < n; i++) {
        const float *b = pose + cmodel_get_bone_dat_index(i);
        float sa = (float)std::sin((double)b[0]), ca = (float)std::cos((double)b[0]);
        float sb = (float)std::sin((double)b[1]), cb = (float)std::cos((double)b[1]);
        float sc = (float)std::sin((double)b[2]), cc = (float)std::cos((double)b[2]);
        float length = b[3];
        // u is the direction from yaw and pitch, v a perpendicular turned by roll, and w their
        // cross product. Each is scaled by length and stored as column j in entries j, j + 3 and j
        // + 6. With all angles 0 and length 2, u = (1, 0, 0) and v = (0, 0, 1), so entries 0, 3
        // and 6 hold 2, 0 and 0.
        KeshVector u = {ca * cb, sb, sa * cb};
        KeshVector v = {-sb * sc * ca - sa * cc, cb * sc, -sb * sc * sa + ca * cc};
        KeshVector w;
        kesh_cross_product(&u, &v, &w);
        float *M = m[i].m;
        M[0] = length * u.x, M[3] = length * u.y, M[6] = length * u.z;
        M[1] = length * v.x, M[4] = length * v.y, M[7] = length * v.z;
        M[2] = length * w.x, M[5] = length * w.y, M[8] = length * w.z;
        M[9] = M[10] = M[11] = 0;  // a bone never placed stays at the origin
    }
    // Children hang from their parent's end, in order; unplaced positions
    // (bones in a parent cycle) are skipped.
    const int32_t *order = model->bone_order;
    // bone_order packs two things. The flag 0x8000 at position i marks bone i unplaced, and the
    // low 15 bits at position p name the p-th placed bone, so counting clear flags gives the
    // filled positions.
    int placed = 0;
    for (int i = 0; i < n; i++)
        placed += !(order[i] & 0x8000);
    // Every parent comes before its children in this order, so a parent's start is final before a
    // child adds the parent's end. A root at the origin with direction (2, 0, 0) puts its child at
    // (2, 0, 0).
    for (int p = 0; p < placed; p++) {
        int bone = order[p] & 0x7FFF, parent = bone < n ? model->bone_parents[bone] : -1;
        if (parent < 0 || parent >= n)
            continue;
        KeshVector t = translation(m[parent]), c = first_column(m[parent]);
        m[bone].m[9] = t.x + c.x;
        m[bone].m[10] = t.y + c.y;
        m[bone].m[11] = t.z + c.z;
    }
    // The root reference's point moves to the root position.
    const float *root = pose + cmodel_get_bone_dat_index(n);
    int32_t r;
    std::memcpy(&r, root + 3, 4);
    // r >= 0 names the start of bone r and r < 0 the end of bone -r, so the end of bone 0 cannot
    // be named. An r beyond n - 1 either way leaves the skeleton where it is.
    if (r <= -n || r >= n)
        return;
    KeshVector at = translation(m[r < 0 ? -r : r]);
    if (r < 0) {
        KeshVector c = first_column(m[-r]);
        at = {at.x + c.x, at.y + c.y, at.z + c.z};
    }
    // Every bone moves by one offset: with the root at (5, 0, 0) and bone 1 starting at (2, 0, 0),
    // all move by (3, 0, 0).
    for (int i = 0; i < n; i++) {
        m[i].m[9] += root[0] - at.x;
        m[i].m[10] += root[1] - at.y;
        m[i].m[11] += root[2] - at.z;
    }
}

void cmodel_calculate_bone_vertices(KeshModel *model, float *dst)
{
    if (!model)
        return;
    int n = model->num_bones;
    // Without bones no bindings are kept.
    if (n <= 0) {
        kesh_free(model->bone_vertices);
        model->bone_vertices = nullptr;
        return;
    }
    if (!skeleton_current(model))
        cmodel_calculate_bone_parents(model);
    if (!skeleton_current(model))
        return;
    // Records for every vertex slot, so that a vertex appended later without
    // growth has one too.
    if (!model->bone_vertices) {
        // At least one record is made, even for a model with no vertex slots. Each weight starts
        // at 1, which gives a vertex wholly to bone_a.
        int count = std::max(model->max_vertices, 1);
        model->bone_vertices = (KeshBoneVertex *)kesh_malloc((size_t)count * sizeof(KeshBoneVertex));
        if (!model->bone_vertices) {
            kesh_debugf("\nAssertion failed: %s\n", "Could not allocate bone_vertex");
            return;
        }
        for (int v = 0; v < count; v++)
            model->bone_vertices[v].weight = 1.0f;
    }
    float *pose = (float *)kesh_malloc((size_t)model->bone_dat_size);
    if (!pose)
        return;
    // Each bone polygon runs from vertex index[0] to index[1]; an index outside the vertices reads
    // as the origin.
    for (int j = 0; j < n; j++) {
        const KeshPoly *bone = &model->polygons[j];
        KeshVector a = cmodel_vertex_at(model, bone->index[0]);
        KeshVector b = cmodel_vertex_at(model, bone->index[1]);
        KeshBoneDat dat = bone_at_rest(a, b);
        std::memcpy(pose + cmodel_get_bone_dat_index(j), &dat, 16);
        if (model->bone_parents[j] < 0) {  // the last root bone wins
            // The root record names the start of that bone at its own start point, so the rest
            // pose leaves the skeleton where the vertices put it.
            float *root = pose + cmodel_get_bone_dat_index(n);
            root[0] = a.x, root[1] = a.y, root[2] = a.z;
            std::memcpy(root + 3, &j, 4);
        }
    }
    // With dst, the rest pose is only handed out; no matrices or bindings change.
    if (dst) {
        std::memcpy(dst, pose, (size_t)model->bone_dat_size);
    } else {
        cmodel_calculate_matrices(model, pose);
        // Each vertex is stored in the rest frames of its two bones, with bone indices above the
        // last clamped to it. Posing then carries the vertex along with those bones.
        for (int v = 0; v < model->num_vertices; v++) {
            KeshBoneVertex &bv = model->bone_vertices[v];
            const KeshVector &p = model->vertices[v];
            kesh_apply_matrix_inverse(&model->bone_matrices[std::min<int>(bv.bone_a, n - 1)], &p,
                                      &bv.local_a);
            kesh_apply_matrix_inverse(&model->bone_matrices[std::min<int>(bv.bone_b, n - 1)], &p,
                                      &bv.local_b);
        }
    }
    kesh_free(pose);
}

void cmodel_evaluate_bone_vertices(const KeshModel *model, KeshVector *out)
{
    // Nothing is written unless bindings exist and the skeleton data matches the bone count.
    if (!model->bone_vertices || !skeleton_current(model))
        return;
    int n = model->num_bones;
    for (int v = 0; v < model->num_vertices; v++) {
        const KeshBoneVertex &bv = model->bone_vertices[v];
        KeshVector a, b;
        kesh_apply_matrix(&model->bone_matrices[std::min<int>(bv.bone_a, n - 1)], &bv.local_a, &a);
        kesh_apply_matrix(&model->bone_matrices[std::min<int>(bv.bone_b, n - 1)], &bv.local_b, &b);
        float w = bv.weight;
        // weight is bone_a's share: 1 follows bone_a alone, and 0.25 takes a quarter from bone_a
        // and three quarters from bone_b.
        out[v] = {a.x * w + b.x * (1 - w), a.y * w + b.y * (1 - w), a.z * w + b.z * (1 - w)};
    }
}
