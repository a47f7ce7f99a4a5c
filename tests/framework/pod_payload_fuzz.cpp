// libFuzzer target of the pod reader's payloads: models, materials,
// animations, sounds, synthesizers and voxel maps. The first byte picks how
// the rest reaches the reader: its value modulo 8 gives 0 as it is (a whole
// pod file), 1-7 behind a CPOD header and the chunk header of CMOD, CMAT,
// CANI, CSND, CSYN, CVMP or cVMP, so the fuzzer need not find the tags; its
// top bit saves with compressed chunks. A pod that loads is saved, loaded
// and saved again, and the two saves must be equal; every loaded model is
// posed with every actor of every loaded animation at a few times, and every
// loaded synthesizer of length up to 4096 is rendered in full and by slices,
// which must give the same samples. Any difference aborts.
#include "framework/disk.h"
#include "framework/extras/anim.h"
#include "framework/extras/model.h"
#include "framework/extras/pod_chunks.h"
#include "framework/extras/synth.h"
#include "framework/mem.h"
#include "framework/pod_file.h"
#include "framework/sound_item.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const char *const TAGS[7] = {"CMOD", "CMAT", "CANI", "CSND", "CSYN", "CVMP", "cVMP"};

void put_word(Bytes &b, int32_t v)
{
    uint8_t w[4];
    std::memcpy(w, &v, 4);
    b.insert(b.end(), w, w + 4);
}

Bytes routed(const uint8_t *data, size_t size)
{
    int route = data[0] % 8;
    if (route == 0)
        return Bytes(data + 1, data + size);
    Bytes b = {'C', 'P', 'O', 'D'};
    put_word(b, 68);
    put_word(b, 1);
    b.resize(b.size() + 64);  // name, count and the zero words
    b.insert(b.end(), TAGS[route - 1], TAGS[route - 1] + 4);
    put_word(b, (int32_t)(size - 1));  // the declared size: what follows
    b.insert(b.end(), data + 1, data + size);
    return b;
}

KeshPod *load(const Bytes &b)
{
    KeshStream *s = kesh_fopen_memory((void *)b.data(), (int)b.size());
    KeshPod *pod = kesh_load_pod_file("", s);
    kesh_fclose(s);
    return pod;
}

Bytes save(KeshPod *pod, bool compress)
{
    cconfig.compress_pod_chunks = compress;
    KeshStream *s = kesh_create_buffer(0);
    if (kesh_save_pod_file("", pod, s) != 0)
        std::abort();
    Bytes b(s->data, s->data + s->size);
    kesh_fclose(s);
    cconfig.compress_pod_chunks = 0;
    return b;
}

// Poses of the model by every actor at a few times, into buffers of exactly
// the model's sizes, so that the sanitizers see any access past them.
void pose(KeshModel *m, KeshAnim *a)
{
    if (m->num_bones <= 0 || m->bone_dat_size != 16 * m->num_bones + 16)
        return;
    std::vector<float> rest((size_t)m->bone_dat_size / 4);
    cmodel_calculate_bone_vertices(m, rest.data());
    std::vector<KeshVector> out((size_t)m->num_vertices);
    for (int i = 0; i < a->num_actors; i++) {
        const KeshActor *actor = &a->actors[i];
        for (int32_t t : {INT32_MIN, -1, 0, 5, 1000, INT32_MAX}) {
            std::vector<float> p = rest;
            cactor_evaluate_bones(actor, t, p.data(), m->num_bones);
            cmodel_calculate_matrices(m, p.data());
            cmodel_evaluate_bone_vertices(m, out.data());
            KeshVector s, r, q;
            cactor_evaluate(actor, t, &s, &r, &q);
            canim_channel_evaluate_nonlinear(actor->position, t, &q);
        }
    }
}

void pose_all(KeshPod *pod)
{
    for (int i = 0; i < pod->count; i++) {
        KeshModel *m = (KeshModel *)cpod_get_item(pod, i, KESH_ITEM_MODEL);
        for (int k = 0; m && k < pod->count; k++)
            if (KeshAnim *a = (KeshAnim *)cpod_get_item(pod, k, KESH_ITEM_ANIM))
                pose(m, a);
    }
}

// Renders the synth whole, then step by step into a second sound.
void render_both_ways(KeshSynth *s)
{
    if (s->length < 0 || s->length > 4096)
        return;
    int n = s->length / 4;
    KeshSound *whole = kesh_create_sound(n, 16), *sliced = kesh_create_sound(n, 16);
    int a = kesh_synth_generate(s, whole, 0);
    s->busy = 1;
    s->next_node = 0;
    int b = 0;
    for (int k = 0; k < 40 && s->busy; k++)
        b = kesh_synth_generate_slice(s, sliced, 0);
    if (a != b || s->busy || std::memcmp(whole->samples, sliced->samples, (size_t)n * 2) != 0)
        std::abort();
    kesh_destroy_sound(whole);
    kesh_destroy_sound(sliced);
}

void render_all(KeshPod *pod)
{
    for (int i = 0; i < pod->count; i++)
        if (KeshSynth *s = (KeshSynth *)cpod_get_item(pod, i, KESH_ITEM_SYNTH))
            render_both_ways(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kesh_extras_init();  // the extras' chunks are read, not skipped
    if (size == 0)
        return 0;
    KeshPod *pod = load(routed(data, size));
    if (!pod)
        return 0;
    bool compress = (data[0] & 0x80) != 0;
    Bytes first = save(pod, compress);
    KeshPod *again = load(first);
    if (!again)
        std::abort();
    Bytes second = save(again, compress);
    if (first != second)
        std::abort();
    pose_all(pod);
    render_all(pod);
    kesh_destroy_pod(again);
    kesh_destroy_pod(pod);
    return 0;
}
