// Pod chunk payloads of models, materials, animations and synthesizers:
// writers, and readers that check every count first; and the pod hooks
// that let pods and pod files hold them.
#include "framework/extras/pod_chunks.h"

#include "framework/extras/anim.h"
#include "framework/extras/model.h"
#include "framework/extras/synth.h"
#include "framework/kesh.h"
#include "framework/mem.h"

#include <algorithm>
#include <cstring>

namespace {

// The tags head each chunk, and read_item picks the reader by them; any tag other than CMOD, CMAT
// and CANI goes to the synthesizer reader.
constexpr int32_t CMOD = kesh_chunk_tag("CMOD"), CMAT = kesh_chunk_tag("CMAT");
constexpr int32_t CANI = kesh_chunk_tag("CANI");
constexpr int32_t CSYN = kesh_chunk_tag("CSYN");

// The state sizes the animation reader assumes.
constexpr int TRANSFORM_STATE = 12, BONE_STATE = 16, COMMAND_STATE = 24;
// The bytes of an actor before its channels: two names, six words, three
// zeros.
constexpr int ACTOR_FIXED = 100;
// The limit counts samples, and kesh_read_synth_chunk checks it after any halving of the stored
// length.
constexpr int64_t MAX_SYNTH_LENGTH = 1 << 28;  // a node buffer of 1 GiB

// Fills the reserved words that the readers skip: five in the animation header and three in each
// actor.
void write_zeros(int n, KeshStream *s)
{
    for (int i = 0; i < n; i++)
        kesh_fwrite_int32(0, s);
}

// ---- models ----

void write_bone_vertices(const KeshModel *m, KeshStream *s)
{
    // A mismatch is only logged; the records written below then follow num_bones, not the array.
    bool has_array = m->bone_vertices != nullptr;
    if (has_array != (m->num_bones != 0))
        kesh_debugf("\nAssertion failed: %s\n", "Error: bad bone_vertex syncronisation!\n");
    if (m->num_bones <= 0)
        return;  // the reader expects no records
    for (int v = 0; v < m->num_vertices; v++) {
        // Only the two bones and the weight are stored, 8 bytes per vertex; local_a and local_b
        // are not part of the chunk. The default binds to bone 0 at full weight.
        KeshBoneVertex bv = {0, 0, 1.0f, {}, {}};  // for a model without the array
        if (has_array)
            bv = m->bone_vertices[v];
        kesh_fwrite_uint16(bv.bone_a, s);
        kesh_fwrite_uint16(bv.bone_b, s);
        int32_t weight;
        // The float goes out as its raw bit pattern, so the matching memcpy in
        // kesh_read_model_chunk gets it back bit for bit.
        std::memcpy(&weight, &bv.weight, 4);
        kesh_fwrite_int32(weight, s);
    }
}

// A polygon is a 6-byte header (count, attr_a, attr_b), then 12 bytes per vertex: its index and
// two corner words. A triangle takes 6 + 36 bytes.
bool read_polygon(KeshPodReader &r, KeshPoly *p)
{
    KeshStream *s = r.s;
    if (!r.fits(6))
        return false;
    int k = kesh_fread_int16(s);
    p->attr_a = kesh_fread_int16(s);
    p->attr_b = kesh_fread_int16(s);
    // The byte check comes before cpoly_set_num_vertices, so a count the chunk cannot hold is
    // refused before any storage grows; that call's 1 also refuses counts above 32766 and failed
    // growth.
    if (k < 0 || !r.fits((int64_t)k * 12) || cpoly_set_num_vertices(p, k))
        return false;
    for (int i = 0; i < k; i++) {
        p->index[i] = kesh_fread_int32(s);
        p->corner[2 * i] = kesh_fread_int32(s);
        p->corner[2 * i + 1] = kesh_fread_int32(s);
    }
    return true;
}

// ---- animations ----

bool write_channel(const KeshAnimChannel *ch, KeshStream *s)
{
    // A missing channel is written as a count of 0, which read_channel accepts without reading
    // anything more.
    int m = ch ? ch->num_states : 0;
    kesh_fwrite_int32(m, s);
    if (m <= 0)
        return true;
    // Per state: state_size bytes of state, then the times and the commands at 4 bytes each. This
    // is the (state_size + 8) * m that read_channel checks for.
    return kesh_pod_write_block(ch->states, (int64_t)m * ch->state_size, s) &&
           kesh_pod_write_block(ch->times, (int64_t)m * 4, s) &&
           kesh_pod_write_block(ch->commands, (int64_t)m * 4, s);
}

// The stream holds no state size, so the reader sizes states by the channel it made. A null
// channel passes because it writes only a zero count.
bool channel_readable(const KeshAnimChannel *ch, int size)
{
    return !ch || ch->state_size == size;
}

// True when every channel of the actor has the state size the reader
// assumes.
bool actor_readable(const KeshActor *a)
{
    if (!channel_readable(a->scale, TRANSFORM_STATE) ||
        !channel_readable(a->rotation, TRANSFORM_STATE) ||
        !channel_readable(a->position, TRANSFORM_STATE) ||
        !channel_readable(a->command_channel, COMMAND_STATE) || a->num_bones < 0)
        return false;
    // With no bones array, the actor's bone count is written as 0, so its bone channels are
    // neither checked nor written.
    for (int i = 0; a->bones && i < a->num_bones; i++)
        if (!channel_readable(a->bones[i], BONE_STATE))
            return false;
    return true;
}

bool read_channel(KeshPodReader &r, KeshAnimChannel *ch)
{
    KeshStream *s = r.s;
    if (!r.fits(4))
        return false;
    int32_t m = kesh_fread_int32(s);
    // The state size is the channel's own, set when it was created, so the bytes checked match
    // what was stored only for the sizes actor_readable demands.
    if (m < 0 || !r.fits((int64_t)m * (ch->state_size + 8)) || canim_channel_set_num_states(ch, m))
        return false;
    return m == 0 || (kesh_pod_read_block(ch->states, (int64_t)m * ch->state_size, s) &&
                      kesh_pod_read_block(ch->times, (int64_t)m * 4, s) &&
                      kesh_pod_read_block(ch->commands, (int64_t)m * 4, s));
}

bool read_actor(KeshPodReader &r, KeshAnim *anim)
{
    KeshStream *s = r.s;
    // 100 is 32 + 32 name bytes plus nine words of 4 bytes: link[1..3], word_a, the bone-channel
    // count, word_b and three skipped words.
    if (!r.fits(ACTOR_FIXED))
        return false;
    // The actor joins anim before its contents are read, so a failure below leaves a partly read
    // actor in the animation the pod already holds.
    int index = canim_new_actor(anim);
    if (index < 0)
        return false;
    KeshActor *a = &anim->actors[index];
    kesh_fread(a->name, 1, 32, s);
    kesh_fread(a->name2, 1, 32, s);
    // link[0] is not part of the chunk.
    for (int i = 1; i < 4; i++)
        a->link[i] = kesh_fread_int32(s);
    a->word_a = kesh_fread_int32(s);
    int32_t extra = kesh_fread_int32(s);
    a->word_b = kesh_fread_int32(s);
    for (int i = 0; i < 3; i++)
        kesh_fread_int32(s);
    // Each of the 4 + extra channels takes at least its count word.
    if (extra < 0 || !r.fits(((int64_t)extra + 4) * 4))
        return false;
    if (!read_channel(r, a->scale) || !read_channel(r, a->rotation) ||
        !read_channel(r, a->position))
        return false;
    if (extra > 0) {
        // num_bones is set only once the array exists. Each channel is created with BONE_STATE,
        // the size the writer insists on.
        a->bones = (KeshAnimChannel **)kesh_malloc((size_t)extra * sizeof(KeshAnimChannel *));
        if (!a->bones)
            return false;
        a->num_bones = extra;
        for (int i = 0; i < extra; i++) {
            a->bones[i] = kesh_create_anim_channel(BONE_STATE);
            if (!a->bones[i] || !read_channel(r, a->bones[i]))
                return false;
        }
    }
    return read_channel(r, a->command_channel);
}

// The hooks' side: items of the four kinds by kind.
void destroy_item(void *item, int kind)
{
    // Kinds other than these four are ignored.
    switch (kind) {
    case KESH_ITEM_MODEL: kesh_destroy_model((KeshModel *)item); break;
    case KESH_ITEM_MATERIAL: kesh_destroy_material((KeshMaterial *)item); break;
    case KESH_ITEM_ANIM: kesh_destroy_anim((KeshAnim *)item); break;
    case KESH_ITEM_SYNTH: kesh_destroy_synth((KeshSynth *)item); break;
    }
}

bool write_item(const void *item, int kind, KeshStream *s)
{
    switch (kind) {
    case KESH_ITEM_MODEL: return kesh_write_model_chunk((const KeshModel *)item, s);
    case KESH_ITEM_MATERIAL: return kesh_write_material_chunk((const KeshMaterial *)item, s);
    case KESH_ITEM_ANIM: return kesh_write_anim_chunk((const KeshAnim *)item, s);
    // The synthesizer writer reports success as 0; here that becomes the hooks' true.
    case KESH_ITEM_SYNTH: return kesh_serialise_synth((KeshSynth *)item, s) == 0;
    }
    return false;
}

bool read_item(KeshPodReader &r, KeshPod *pod, int32_t tag)
{
    if (tag == CMOD)
        return kesh_read_model_chunk(r, pod);
    if (tag == CMAT)
        return kesh_read_material_chunk(r, pod);
    if (tag == CANI)
        return kesh_read_anim_chunk(r, pod);
    return kesh_read_synth_chunk(r, pod);
}

}  // namespace

// Assigning the same three functions again changes nothing, so kesh_create_synth calls this on
// every creation.
void kesh_extras_init()
{
    kesh_extras_pod_hooks = {destroy_item, write_item, read_item};
}

bool kesh_write_model_chunk(const KeshModel *model, KeshStream *s)
{
    // The header is the tag and a zero word, then the vertex, polygon and bone counts that the
    // reader takes as its first 12 checked bytes.
    kesh_fwrite_int32(CMOD, s);
    kesh_fwrite_int32(0, s);
    kesh_fwrite_int32(model->num_vertices, s);
    kesh_fwrite_int32(model->num_polygons, s);
    kesh_fwrite_int32(model->num_bones, s);
    // 12 bytes per vertex: the three position floats as they lie in memory.
    if (!kesh_pod_write_block(model->vertices, (int64_t)model->num_vertices * 12, s))
        return false;
    for (int i = 0; i < model->num_polygons; i++) {
        const KeshPoly *p = &model->polygons[i];
        kesh_fwrite_int16(p->num_vertices, s);
        kesh_fwrite_int16(p->attr_a, s);
        kesh_fwrite_int16(p->attr_b, s);
        for (int k = 0; k < p->num_vertices; k++) {
            kesh_fwrite_int32(p->index[k], s);
            kesh_fwrite_int32(p->corner[2 * k], s);
            kesh_fwrite_int32(p->corner[2 * k + 1], s);
        }
    }
    write_bone_vertices(model, s);
    return true;
}

bool kesh_read_model_chunk(KeshPodReader &r, KeshPod *pod)
{
    KeshStream *s = r.s;
    if (!r.fits(12))
        return false;
    int32_t v = kesh_fread_int32(s), p = kesh_fread_int32(s), b = kesh_fread_int32(s);
    // Bones are the first polygons, and bone_order holds 15-bit indices.
    if (v < 0 || p < 0 || b < 0 || b > p || b > 32767)
        return false;
    // This is the least the chunk can hold: 12 bytes per vertex, the 6-byte header of every
    // polygon, and 8 bytes per vertex of bone records when there are bones. v = 10, p = 4, b = 1
    // needs 120 + 24 + 80 = 224.
    int64_t least = (int64_t)v * 12 + (int64_t)p * 6 + (b > 0 ? (int64_t)v * 8 : 0);
    if (!r.fits(least))
        return false;
    KeshModel *m = kesh_create_model();
    if (!m)
        return false;
    // From here on the pod holds the model, so the early returns below leave a partial model in
    // the pod.
    if (cpod_add_item_or_destroy(pod, KESH_ITEM_MODEL, m) < 0)
        return false;
    m->num_bones = b;  // so that the bone-vertex array is made with the vertices
    if (cmodel_max_vertices(m, v) || cmodel_max_polygons(m, p))
        return false;
    m->num_vertices = v;
    if (!kesh_pod_read_block(m->vertices, (int64_t)v * 12, s))
        return false;
    m->num_polygons = p;
    for (int i = 0; i < p; i++)
        if (!read_polygon(r, &m->polygons[i]))
            return false;
    if (b > 0 && v > 0) {
        // The first check counted only the polygon headers, so the bone records are checked again
        // after the vertex lists have been read.
        if (!r.fits((int64_t)v * 8))
            return false;
        for (int i = 0; i < v; i++) {
            KeshBoneVertex &bv = m->bone_vertices[i];
            // A bone index beyond the last bone is clamped to it. With b = 3, a stored 7 becomes
            // 2.
            bv.bone_a = std::min<uint16_t>(kesh_fread_uint16(s), (uint16_t)(b - 1));
            bv.bone_b = std::min<uint16_t>(kesh_fread_uint16(s), (uint16_t)(b - 1));
            int32_t weight = kesh_fread_int32(s);
            std::memcpy(&bv.weight, &weight, 4);
        }
    }
    // Normals, parents, order and bindings are derived rather than stored, so they are computed
    // here.
    cmodel_decorate(m);
    return true;
}

bool kesh_write_material_chunk(const KeshMaterial *material, KeshStream *s)
{
    kesh_fwrite_int32(CMAT, s);
    // Unlike the other chunks, this one writes its payload size, always 96.
    kesh_fwrite_int32(96, s);
    return kesh_pod_write_block(material, 96, s);
}

bool kesh_read_material_chunk(KeshPodReader &r, KeshPod *pod)
{
    if (!r.fits(96))
        return false;
    KeshMaterial *m = kesh_create_material();
    if (!m)
        return false;
    if (cpod_add_item_or_destroy(pod, KESH_ITEM_MATERIAL, m) < 0)
        return false;
    // The material is read raw over its 24 words, the reverse of the writer's block.
    return kesh_pod_read_block(m, 96, r.s);
}

// An actor with states of other sizes than the reader assumes is refused
// before anything is written.
bool kesh_write_anim_chunk(const KeshAnim *anim, KeshStream *s)
{
    // Because every actor is checked first, a refused animation writes nothing to the stream.
    for (int i = 0; i < anim->num_actors; i++)
        if (!actor_readable(&anim->actors[i]))
            return false;
    kesh_fwrite_int32(CANI, s);
    kesh_fwrite_int32(0, s);
    kesh_fwrite_int32(anim->num_actors, s);
    kesh_fwrite_int32(anim->word_a, s);
    kesh_fwrite_int32(anim->word_b, s);
    write_zeros(5, s);
    for (int i = 0; i < anim->num_actors; i++) {
        const KeshActor *a = &anim->actors[i];
        kesh_fwrite(a->name, 1, 32, s);
        kesh_fwrite(a->name2, 1, 32, s);
        for (int k = 1; k < 4; k++)
            kesh_fwrite_int32(a->link[k], s);
        kesh_fwrite_int32(a->word_a, s);
        // This matches actor_readable and the loop below, which both skip a null bones array.
        kesh_fwrite_int32(a->bones ? a->num_bones : 0, s);
        kesh_fwrite_int32(a->word_b, s);
        write_zeros(3, s);
        bool ok = write_channel(a->scale, s) && write_channel(a->rotation, s) &&
                  write_channel(a->position, s);
        for (int k = 0; ok && a->bones && k < a->num_bones; k++)
            ok = write_channel(a->bones[k], s);
        if (!ok || !write_channel(a->command_channel, s))
            return false;
    }
    return true;
}

bool kesh_read_anim_chunk(KeshPodReader &r, KeshPod *pod)
{
    KeshStream *s = r.s;
    // 32 bytes: the actor count, word_a, word_b and five reserved words.
    if (!r.fits(32))
        return false;
    int32_t actors = kesh_fread_int32(s);
    KeshAnim *anim = kesh_create_anim();
    if (!anim)
        return false;
    if (cpod_add_item_or_destroy(pod, KESH_ITEM_ANIM, anim) < 0)
        return false;
    anim->word_a = kesh_fread_int32(s);
    anim->word_b = kesh_fread_int32(s);
    for (int i = 0; i < 5; i++)
        kesh_fread_int32(s);
    // Every actor takes its fixed part and four channel counts at least.
    if (actors < 0 || !r.fits((int64_t)actors * (ACTOR_FIXED + 16)))
        return false;
    // Each actor takes at least ACTOR_FIXED + 16 = 116 bytes, so 10 actors need 1160 before the
    // loop starts.
    for (int i = 0; i < actors; i++)
        if (!read_actor(r, anim))
            return false;
    return true;
}

int kesh_serialise_synth(KeshSynth *synth, KeshStream *s)
{
    if (!synth || !s)
        return 1;
    kesh_fwrite_int32(CSYN, s);
    kesh_fwrite_int32(0, s);
    // Length, seed, a 1 that tells the reader not to halve the length, a reserved 0, and the node
    // count 16.
    for (int32_t v : {synth->length, synth->seed, 1, 0, 16})
        kesh_fwrite_int32(v, s);
    for (int i = 0; i < 16; i++) {  // only the first 16 nodes are stored
        const KeshSynthNode &node = synth->nodes[i];
        for (int32_t v : {node.kind, node.type, node.loop, node.word})
            kesh_fwrite_int32(v, s);
        // The table length is clamped to 0..64, and exactly that many bytes follow, as the
        // reader's check on d expects.
        int d = std::clamp(node.table_len, 0, 64);
        kesh_fwrite_int32(d, s);
        if (!kesh_pod_write_block(node.table, d, s))
            return 1;
        // Always 8 parameters of three words each.
        kesh_fwrite_int32(8, s);
        for (int k = 0; k < 8; k++)
            for (int32_t v : {node.param[k].base, node.param[k].source, node.param[k].mode})
                kesh_fwrite_int32(v, s);
    }
    return 0;
}

bool kesh_read_synth_chunk(KeshPodReader &r, KeshPod *pod)
{
    KeshStream *s = r.s;
    // The five header words; the nodes are checked one by one below.
    if (!r.fits(20))
        return false;
    KeshSynth *synth = kesh_create_synth(0);
    if (!synth)
        return false;
    if (cpod_add_item_or_destroy(pod, KESH_ITEM_SYNTH, synth) < 0)
        return false;
    // The value is held in 64 bits, so the halving and the range check see the stored value
    // unwrapped.
    int64_t length = kesh_fread_int32(s);
    synth->seed = kesh_fread_int32(s);
    if (kesh_fread_int32(s) == 0)
        length /= 2;  // older files
    kesh_fread_int32(s);
    int32_t nodes = kesh_fread_int32(s);
    // 32 is the node count that valid_node accepts.
    if (length < 0 || length > MAX_SYNTH_LENGTH || nodes < 0 || nodes > 32)
        return false;
    synth->length = (int32_t)length;
    for (int i = 0; i < nodes; i++) {
        KeshSynthNode &node = synth->nodes[i];
        if (!r.fits(20))
            return false;
        node.kind = kesh_fread_int32(s);
        node.type = kesh_fread_int32(s);
        node.loop = kesh_fread_int32(s);
        node.word = kesh_fread_int32(s);
        int32_t d = kesh_fread_int32(s);
        // d + 4 covers the table and the parameter count that follows it.
        if (d < 0 || d > 64 || !r.fits(d + 4) || !kesh_pod_read_block(node.table, d, s))
            return false;
        node.table_len = d;
        int32_t params = kesh_fread_int32(s);
        if (params < 0 || params > 16 || !r.fits((int64_t)params * 12))
            return false;
        for (int k = 0; k < params; k++) {
            node.param[k].base = kesh_fread_int32(s);
            node.param[k].source = kesh_fread_int32(s);
            node.param[k].mode = kesh_fread_int32(s);
        }
    }
    return true;
}
