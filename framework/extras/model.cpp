// 3D models: vertices, polygons and bones, their growth and editing,
// normals, bone parents and order; materials.
#include "framework/extras/model.h"
#include "framework/extras/pod_chunks.h"

#include "framework/extras/anim.h"
#include "framework/kesh.h"
#include "framework/mem.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int MAX_POLY_VERTICES = 32766;  // an even capacity that fits an int16

void assertion_failed(const char *what)
{
    kesh_debugf("\nAssertion failed: %s\n", what);
}

// The capacity a request grows to: by a quarter when it asks for one more,
// else exactly what it asks for.
int64_t grown(int64_t capacity, int64_t count)
{
    // Capacity 100 asked for 101 grows to 126, and asked for 150 goes to 150. Below 4 the step is
    // one: capacity 1 asked for 2 gives 2.
    return count == capacity + 1 ? (capacity + 1) * 5 / 4 : count;
}

void set_up_poly(KeshPoly *p, int n)
{
    // A fresh record uses its inline arrays, marked by max_vertices 4. Heap capacities are even
    // and above 4, so the value 4 alone tells which storage a record has. The memset makes every
    // inline entry 0.
    std::memset(p, 0, sizeof *p);
    p->index = p->inline_index;
    p->corner = p->inline_corner;
    p->num_vertices = (int16_t)n;
    p->max_vertices = 4;
    p->normal = {0.0f, 0.0f, 1.0f};
}

void free_poly_arrays(KeshPoly *p)
{
    // Inline arrays live inside the record and are never freed.
    if (p->max_vertices > 4) {
        kesh_free(p->index);
        kesh_free(p->corner);
    }
}

// Moves a polygon record, its arrays with it; the old slot is left fresh.
void move_poly(KeshPoly *to, KeshPoly *from)
{
    *to = *from;
    // Inline pointers would still point into from, so they are aimed at to's own arrays.
    if (to->max_vertices == 4) {
        to->index = to->inline_index;
        to->corner = to->inline_corner;
    }
    // from is reset without freeing, since to now owns any heap arrays.
    set_up_poly(from, 0);
}

KeshBoneVertex default_bone_vertex()
{
    KeshBoneVertex bv = {};
    bv.weight = 1.0f;
    return bv;
}

// Grows an array of records to count, filling the new ones; false (and
// the array untouched) when the memory cannot be had.
template <typename T>
bool grow_array(T *&array, int64_t old_count, int64_t count, const T &fill)
{
    T *p = (T *)kesh_realloc(array, (size_t)count * sizeof(T));
    if (!p)
        return false;
    for (int64_t i = old_count; i < count; i++)
        p[i] = fill;
    // The caller's pointer changes only on success, so a failure leaves its block as it was.
    array = p;
    return true;
}

// Appends a polygon slot; its index, or -1.
int append_polygon(KeshModel *m, int n)
{
    if (n < 0 || n > MAX_POLY_VERTICES || cmodel_max_polygons(m, m->num_polygons + 1))
        return -1;
    KeshPoly *p = &m->polygons[m->num_polygons];
    // Slots past num_polygons hold no heap arrays, because growth, clearing and deletion leave
    // them fresh, so setting this one up frees nothing.
    set_up_poly(p, 0);
    if (cpoly_set_num_vertices(p, n))
        return -1;
    // A failed vertex count leaves num_polygons as it was.
    return m->num_polygons++;
}

}  // namespace

KeshVector cmodel_vertex_at(const KeshModel *model, int32_t index)
{
    // Out-of-range indexes, such as the -1 left by cmodel_delete_vertex, read as the origin.
    if (index < 0 || index >= model->num_vertices)
        return {0.0f, 0.0f, 0.0f};
    return model->vertices[index];
}

KeshModel *kesh_create_model()
{
    kesh_extras_init();  // pods can destroy and store it
    KeshModel *m = (KeshModel *)kesh_malloc(sizeof(KeshModel));
    if (m)
        kesh_items_created++;
    return m;
}

void kesh_destroy_model(KeshModel *model)
{
    if (!model)
        return;
    // Only live polygons can own heap arrays.
    for (int i = 0; i < model->num_polygons; i++)
        free_poly_arrays(&model->polygons[i]);
    kesh_free(model->vertices);
    kesh_free(model->vertex_normals);
    kesh_free(model->polygons);
    kesh_free(model->bone_vertices);
    kesh_free(model->bone_matrices);
    kesh_free(model->bone_parents);
    kesh_free(model->bone_order);
    kesh_free(model);
    kesh_items_created--;
}

void cmodel_clear(KeshModel *model)
{
    if (!model)
        return;
    for (int i = 0; i < model->num_polygons; i++) {
        free_poly_arrays(&model->polygons[i]);
        // Each slot goes back to inline storage; array capacities stay.
        set_up_poly(&model->polygons[i], 4);
    }
    // With the bone count at 0, the skeleton data no longer matches, and it is dropped on its next
    // use.
    model->num_polygons = model->num_vertices = model->num_bones = 0;
}

int cmodel_max_vertices(KeshModel *model, int count)
{
    KeshBoneVertex fresh = default_bone_vertex();
    // A model with bones but no bindings first gets one record per current vertex slot, even when
    // no growth is asked; cmodel_new_polygon relies on this.
    if (model->num_bones > 0 && !model->bone_vertices &&
        !grow_array(model->bone_vertices, 0, model->max_vertices, fresh)) {
        assertion_failed("Could not allocate bone_vertex");
        return 1;
    }
    if (count <= model->max_vertices)
        return 0;
    int64_t n = grown(model->max_vertices, count), old = model->max_vertices;
    if (n * (int64_t)sizeof(KeshBoneVertex) > (int64_t)KESH_MAX_ALLOC ||
        !grow_array(model->vertices, old, n, KeshVector{})) {
        assertion_failed("Could not allocate vertex");
        return 1;
    }
    // If a later array fails, the earlier ones are already larger but max_vertices stays, so the
    // counts remain within every array.
    if (model->bone_vertices && !grow_array(model->bone_vertices, old, n, fresh)) {
        assertion_failed("Could not allocate bone_vertex");
        return 1;
    }
    // Vertex normals keep one entry per vertex slot, so that they can move
    // with their vertex.
    if (model->vertex_normals && !grow_array(model->vertex_normals, old, n, KeshVector{0, 1, 0})) {
        assertion_failed("Could not allocate vertex");
        return 1;
    }
    model->max_vertices = (int32_t)n;
    return 0;
}

int cmodel_max_polygons(KeshModel *model, int count)
{
    if (count <= model->max_polygons)
        return 0;
    int64_t n = grown(model->max_polygons, count);
    KeshPoly *p = n * (int64_t)sizeof(KeshPoly) > (int64_t)KESH_MAX_ALLOC
                      ? nullptr
                      : (KeshPoly *)kesh_realloc(model->polygons, (size_t)n * sizeof(KeshPoly));
    if (!p) {
        assertion_failed("Could not allocate poly");
        return 1;
    }
    // Inline storage lies inside the records, which have moved.
    for (int i = 0; i < model->max_polygons; i++) {
        if (p[i].max_vertices == 4) {
            p[i].index = p[i].inline_index;
            p[i].corner = p[i].inline_corner;
        }
    }
    for (int64_t i = model->max_polygons; i < n; i++)
        set_up_poly(&p[i], 4);
    model->polygons = p;
    model->max_polygons = (int32_t)n;
    return 0;
}

int cmodel_new_vertex(KeshModel *model, float x, float y, float z)
{
    if (cmodel_max_vertices(model, model->num_vertices + 1))
        return -1;
    model->vertices[model->num_vertices] = {x, y, z};
    return model->num_vertices++;
}

int cmodel_new_polygon(KeshModel *model, int n)
{
    // Only two-vertex polygons become bones; any other count is appended after all polygons.
    if (n != 2)
        return append_polygon(model, n);
    // A bone: bones stay at the front, so the polygon in the bone's slot
    // moves to the end, arrays and all.
    int end = append_polygon(model, 2);
    if (end < 0)
        return -1;
    int at = model->num_bones;
    if (at != end) {
        move_poly(&model->polygons[end], &model->polygons[at]);
        // The emptied slot is inline, so two vertices cannot fail.
        cpoly_set_num_vertices(&model->polygons[at], 2);
    }
    model->num_bones++;
    cmodel_max_vertices(model, model->num_vertices);  // the bone-vertex array of a first bone
    return at;
}

int cmodel_new_quad(KeshModel *model, int a, int b, int c, int d)
{
    int i = append_polygon(model, 4);
    if (i >= 0) {
        int32_t *index = model->polygons[i].index;
        index[0] = a, index[1] = b, index[2] = c, index[3] = d;
    }
    return i;
}

int cmodel_new_triangle(KeshModel *model, int a, int b, int c)
{
    int i = append_polygon(model, 3);
    if (i >= 0) {
        int32_t *index = model->polygons[i].index;
        index[0] = a, index[1] = b, index[2] = c;
    }
    return i;
}

// Bones are the polygons before num_bones, whatever their vertex count.
void cmodel_delete_polygon(KeshModel *model, int index)
{
    if (!model || index < 0 || index >= model->num_polygons)
        return;
    KeshPoly *p = model->polygons;
    free_poly_arrays(&p[index]);
    set_up_poly(&p[index], 0);
    int hole = index;
    // Deleting a bone moves the last bone into its slot, leaving the hole just past the bones for
    // the last polygon to fill. With 3 bones and 6 polygons, deleting 1 moves bone 2 to 1 and
    // polygon 5 to 2.
    if (index < model->num_bones) {
        model->num_bones--;
        if (index != model->num_bones) {
            move_poly(&p[index], &p[model->num_bones]);
            hole = model->num_bones;
        }
    }
    model->num_polygons--;
    // The hole never lies before num_bones, so the polygon moved into it is never a bone.
    if (hole != model->num_polygons)
        move_poly(&p[hole], &p[model->num_polygons]);
}

void cmodel_delete_vertex(KeshModel *model, int index)
{
    if (!model || index < 0 || index >= model->num_vertices)
        return;
    int last = model->num_vertices - 1;
    // The last vertex fills the hole, so only that vertex's index changes.
    model->vertices[index] = model->vertices[last];
    // The binding and the normal move with the position.
    if (model->bone_vertices)
        model->bone_vertices[index] = model->bone_vertices[last];
    if (model->vertex_normals)
        model->vertex_normals[index] = model->vertex_normals[last];
    // References to the deleted vertex become -1 before references to the last are renamed. The
    // other order would turn the renamed ones into -1 too. Deleting the last vertex itself only
    // leaves -1 references.
    for (int i = 0; i < model->num_polygons; i++) {
        KeshPoly *p = &model->polygons[i];
        for (int k = 0; k < p->num_vertices; k++)
            if (p->index[k] == index)
                p->index[k] = -1;
        for (int k = 0; k < p->num_vertices; k++)
            if (p->index[k] == last)
                p->index[k] = index;
    }
    model->num_vertices--;
}

KeshPoly *kesh_create_poly(int n)
{
    KeshPoly *p = (KeshPoly *)kesh_malloc(sizeof(KeshPoly));
    if (!p)
        return nullptr;
    set_up_poly(p, 0);
    // A count out of range, or one the memory cannot hold, gives null with nothing left to free.
    if (cpoly_set_num_vertices(p, n)) {
        kesh_free(p);
        return nullptr;
    }
    return p;
}

void kesh_destroy_cpoly(KeshPoly *poly)
{
    if (!poly)
        return;
    free_poly_arrays(poly);
    kesh_free(poly);
}

int cpoly_set_num_vertices(KeshPoly *poly, int n)
{
    if (n < 0 || n > MAX_POLY_VERTICES)
        return 1;
    // Capacity rounds up to even: 5 vertices need 6 and 7 need 8. Up to four vertices stay inline,
    // and lowering the count keeps the current capacity.
    int m = (n + 1) & ~1;
    if (m > poly->max_vertices && m > 4) {
        bool was_inline = poly->max_vertices == 4;
        // Leaving inline storage starts new blocks; otherwise the heap arrays are resized. A
        // corner takes two int32 per vertex.
        int32_t *index = (int32_t *)kesh_realloc(was_inline ? nullptr : poly->index, (size_t)m * 4);
        int32_t *corner =
            index ? (int32_t *)kesh_realloc(was_inline ? nullptr : poly->corner, (size_t)m * 8)
                  : nullptr;
        if (!corner) {
            // On failure, a block just started from inline storage is freed, while a resized index
            // array is kept in place of the old one. max_vertices and the count stay as they were.
            if (index && was_inline)
                kesh_free(index);
            else if (index)
                poly->index = index;  // grown already; the capacity stays
            assertion_failed("Could not allocate poly");
            return 1;
        }
        if (was_inline) {
            // Going from four inline vertices to five gives m = 6: the four entries are copied,
            // and entries 4 and 5 are zeroed below.
            std::memcpy(index, poly->inline_index, (size_t)poly->num_vertices * 4);
            std::memcpy(corner, poly->inline_corner, (size_t)poly->num_vertices * 8);
        }
        // Every entry of the capacity is defined: bones read their first two.
        int used = poly->num_vertices;
        std::memset(index + used, 0, (size_t)(m - used) * 4);
        std::memset(corner + 2 * used, 0, (size_t)(m - used) * 8);
        poly->index = index;
        poly->corner = corner;
        poly->max_vertices = (int16_t)m;
    }
    // Entries between the old and new counts are zeroed here as well, which covers inline storage
    // and a count lowered then raised again.
    for (int i = poly->num_vertices; i < n; i++) {
        poly->index[i] = 0;
        poly->corner[2 * i] = poly->corner[2 * i + 1] = 0;
    }
    poly->num_vertices = (int16_t)n;
    return 0;
}

int cpoly_copy(KeshPoly *dst, const KeshPoly *src, int share)
{
    *dst = *src;
    // With share, both records point at the same heap arrays, so only one of them may free or grow
    // them.
    if (src->max_vertices == 4 || (share && src->max_vertices > 4)) {
        if (src->max_vertices == 4) {
            dst->index = dst->inline_index;
            dst->corner = dst->inline_corner;
        }
        return 0;
    }
    // Arrays of its own: inline for four vertices or fewer, else the count
    // rounded up to even.
    int n = src->num_vertices;
    // dst restarts empty and inline before growing to n and taking src's entries.
    dst->num_vertices = 0;
    dst->max_vertices = 4;
    dst->index = dst->inline_index;
    dst->corner = dst->inline_corner;
    if (cpoly_set_num_vertices(dst, n)) {
        // On failure dst is left an empty inline polygon.
        set_up_poly(dst, 0);
        return 1;
    }
    std::memcpy(dst->index, src->index, (size_t)n * 4);
    std::memcpy(dst->corner, src->corner, (size_t)n * 8);
    return 0;
}

void cmodel_calculate_normals(KeshModel *model)
{
    for (int i = 0; i < model->num_polygons; i++) {
        KeshPoly *p = &model->polygons[i];
        // Bones and other polygons with two vertices or fewer get an up normal.
        if (p->num_vertices <= 2) {
            p->normal = {0.0f, 1.0f, 0.0f};
            continue;
        }
        KeshVector a = cmodel_vertex_at(model, p->index[0]);
        KeshVector b = cmodel_vertex_at(model, p->index[1]);
        KeshVector c = cmodel_vertex_at(model, p->index[2]);
        // Only the first three vertices count, and a missing vertex reads as the origin. e2 runs
        // from c to b, so the product is (b - a) × (b - c).
        KeshVector e1 = {b.x - a.x, b.y - a.y, b.z - a.z}, e2 = {b.x - c.x, b.y - c.y, b.z - c.z};
        kesh_cross_product(&e1, &e2, &p->normal);
        kesh_normalize(&p->normal);
    }
}

void cmodel_calculate_vertex_normals(KeshModel *model)
{
    // There is one normal per vertex slot, which cmodel_max_vertices and cmodel_delete_vertex keep
    // in step with the vertices.
    int32_t n = model->max_vertices;
    KeshVector *normals =
        (KeshVector *)kesh_realloc(model->vertex_normals, (size_t)n * sizeof(KeshVector));
    if (!normals) {
        assertion_failed("Could not allocate vertex");
        return;
    }
    std::memset(normals, 0, (size_t)n * sizeof(KeshVector));
    model->vertex_normals = normals;
    cmodel_calculate_normals(model);
    // Each vertex sums the normals of every polygon that uses it, bones included.
    for (int i = 0; i < model->num_polygons; i++) {
        const KeshPoly *p = &model->polygons[i];
        for (int k = 0; k < p->num_vertices; k++) {
            int32_t v = p->index[k];
            if (v < 0 || v >= model->num_vertices)
                continue;
            normals[v].x += p->normal.x;
            normals[v].y += p->normal.y;
            normals[v].z += p->normal.z;
        }
    }
    for (int v = 0; v < model->num_vertices; v++) {
        KeshVector &s = normals[v];
        // A sum shorter than 0.001, as for an unused vertex or two opposite faces, becomes
        // straight up.
        if (std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z) < 0.001f)
            s = {0.0f, 1.0f, 0.0f};
        kesh_normalize(&s);
    }
}

void cmodel_calculate_bone_parents(KeshModel *model)
{
    // bone_dat_size is zeroed first so that an early return leaves the skeleton marked stale.
    model->bone_dat_size = 0;
    int n = model->num_bones;
    if (n <= 0) {
        kesh_free(model->bone_parents);
        kesh_free(model->bone_order);
        model->bone_parents = model->bone_order = nullptr;
        return;
    }
    int32_t *parents = (int32_t *)kesh_realloc(model->bone_parents, (size_t)n * 4);
    if (parents)
        model->bone_parents = parents;
    int32_t *order = (int32_t *)kesh_realloc(model->bone_order, (size_t)n * 4);
    if (order)
        model->bone_order = order;
    // One matrix per bone of the skeleton, so that posing never reads past
    // them.
    KeshMatrix *matrices =
        (KeshMatrix *)kesh_realloc(model->bone_matrices, (size_t)n * sizeof(KeshMatrix));
    if (matrices) {
        std::memset(matrices, 0, (size_t)n * sizeof(KeshMatrix));
        model->bone_matrices = matrices;
    }
    if (!parents || !order || !matrices)
        return;  // bone_dat_size stays 0: no pose is made for this skeleton
    const KeshPoly *bones = model->polygons;
    for (int i = 0; i < n; i++) {
        // A bone's parent is the bone whose end vertex is its start vertex. With several, the last
        // one wins, and a bone that ends where it starts can be its own parent.
        parents[i] = -1;
        for (int k = 0; k < n; k++)
            if (bones[k].index[1] == bones[i].index[0])
                parents[i] = k;
    }
    model->bone_dat_size = 16 * n + 16;
    for (int i = 0; i < n; i++)
        order[i] = 0x8000;
    // Full passes over the bones while a pass places any.
    int placed = 0;
    // With bone 0 under 2, bone 1 a root and bone 2 under 1, the first pass places 1 then 2, the
    // second places 0, and the third places none, giving order 1, 2, 0. Bones in a parent cycle
    // keep their flag.
    for (bool again = true; again;) {
        again = false;
        for (int i = 0; i < n; i++) {
            int parent = parents[i];
            if ((order[i] & 0x8000) && (parent < 0 || !(order[parent] & 0x8000))) {
                // Position placed gets bone i while keeping that position's own flag, and bone i's
                // flag is cleared at position i.
                order[placed] = (order[placed] & 0x8000) | i;
                order[i] &= 0x7FFF;
                placed++;
                again = true;
            }
        }
    }
}

int cmodel_get_bone_dat_index(int i)
{
    // Each bone takes four floats, and index num_bones is the root record, so a pose has 16 n + 16
    // bytes, matching bone_dat_size.
    return 4 * i;
}

void cmodel_decorate(KeshModel *model)
{
    if (!model)
        return;
    cmodel_calculate_normals(model);
    cmodel_calculate_bone_parents(model);
    if (model->bone_dat_size > 0) {
        // Bones left unplaced by a parent cycle become roots, placed last.
        int32_t *order = model->bone_order;
        int placed = 0;
        for (int i = 0; i < model->num_bones; i++)
            placed += !(order[i] & 0x8000);
        // Every bone still unplaced, even one whose parent was just made a root, loses its parent
        // and is appended in index order. Two bones that are each other's parent become the next
        // two roots.
        for (int i = 0; i < model->num_bones; i++) {
            if (order[i] & 0x8000) {
                model->bone_parents[i] = -1;
                order[placed] = (order[placed] & 0x8000) | i;
                order[i] &= 0x7FFF;
                placed++;
            }
        }
    }
    // Bindings come last, after the normals and a complete bone order.
    cmodel_calculate_bone_vertices(model, nullptr);
}

KeshMaterial *kesh_create_material()
{
    kesh_extras_init();  // pods can destroy and store it
    KeshMaterial *m = (KeshMaterial *)kesh_malloc(sizeof(KeshMaterial));
    if (!m)
        return nullptr;
    // kesh_items_created rises only when the block was had.
    m->words[8] = 0xFF336699u;
    m->words[9] = 0xFF606060u;
    kesh_items_created++;
    return m;
}

void kesh_destroy_material(KeshMaterial *material)
{
    if (!material)
        return;
    kesh_free(material);
    kesh_items_created--;
}
