// 3D models and materials.
//
// A model is a list of float vertex positions and a list of polygons that
// index them. Its first num_bones polygons are two-vertex bones: a vertex
// runs from its bone's start, and bones whose start is another bone's end
// hang from it. Each vertex then has a bone-vertex record binding it to two
// bones. Normals, bone parents, bone order, bone matrices and the binding
// are derived: cmodel_decorate computes them, editing does not update them.
// Vertex indices are not checked when stored; a computation that meets one
// outside 0..num_vertices-1 reads the position (0, 0, 0).
#pragma once

#include "framework/math.h"

#include <cstdint>

struct KeshPoly {
    int32_t inline_index[4];   // storage for up to four vertex indices
    int32_t inline_corner[8];  // storage for up to four corner word pairs
    int32_t *index;            // the vertex indices: the inline storage or an owned array
    int32_t *corner;           // two words per vertex: the inline storage or an owned array
    int16_t num_vertices;
    int16_t max_vertices;      // 4 while the storage is inline, else even and above 4
    KeshVector normal;         // face normal
    int16_t attr_a, attr_b;    // carried by pod files, not read here
};

// One per vertex while the model has bones.
struct KeshBoneVertex {
    uint16_t bone_a, bone_b;
    float weight;       // share of bone_a; bone_b has 1 - weight
    KeshVector local_a;  // rest position in bone_a's space
    KeshVector local_b;
};

struct KeshModel {
    KeshVector *vertices;
    int32_t num_vertices, max_vertices;
    KeshPoly *polygons;  // the first num_bones are the bones
    int32_t num_polygons, max_polygons;
    int32_t num_bones;
    KeshBoneVertex *bone_vertices;  // max_vertices records, or null
    KeshVector *vertex_normals;     // max_vertices entries, or null
    int32_t *bone_parents;          // per bone: its parent, -1 for a root
    // Entry j: bit 15 set while bone j is unplaced; low 15 bits the bone
    // placed at position j (parents before children).
    int32_t *bone_order;
    int32_t bone_dat_size;      // bytes of a bone pose: 16 per bone and 16 for the root
    KeshMatrix *bone_matrices;  // one per bone
};

// The 96 bytes of a material, stored in pods as they lie in memory.
struct KeshMaterial {
    uint32_t words[24];
};

// Every create and destroy of a model or material moves kesh_items_created.
// An empty model; null when the memory cannot be had.
KeshModel *kesh_create_model();
// Frees the polygons' arrays, the model's arrays and the record; null is
// ignored.
void kesh_destroy_model(KeshModel *model);
// No vertices, polygons or bones; arrays and capacities stay.
void cmodel_clear(KeshModel *model);
// Room for count vertices (and bone-vertex records). 0, or 1 when the
// memory cannot be had (logged; the arrays stay as they were).
int cmodel_max_vertices(KeshModel *model, int count);
// Room for count polygons. 0, or 1 as cmodel_max_vertices.
int cmodel_max_polygons(KeshModel *model, int count);
// Each returns the new element's index, or -1 when it cannot grow.
int cmodel_new_vertex(KeshModel *model, float x, float y, float z);
// n zeroed vertices (0..32766); n = 2 adds a bone at index num_bones.
int cmodel_new_polygon(KeshModel *model, int n);
int cmodel_new_quad(KeshModel *model, int a, int b, int c, int d);
int cmodel_new_triangle(KeshModel *model, int a, int b, int c);
// The last polygon (the last bone, for a bone) takes the deleted one's place.
void cmodel_delete_polygon(KeshModel *model, int index);
// The last vertex takes the deleted one's place; indices of the deleted
// vertex become -1.
void cmodel_delete_vertex(KeshModel *model, int index);

// A free-standing polygon of n zeroed vertices; null when it cannot be had.
KeshPoly *kesh_create_poly(int n);
void kesh_destroy_cpoly(KeshPoly *poly);
// Sets the vertex count (0..32766), growing the storage. 0, or 1 when the
// count is out of range or the memory cannot be had (nothing changes).
int cpoly_set_num_vertices(KeshPoly *poly, int n);
// Copies src into dst, whose own arrays are not freed. share != 0: dst
// refers to src's arrays; else it gets its own (inline for 4 or fewer).
// 0, or 1 when the memory cannot be had (dst is then an empty polygon).
int cpoly_copy(KeshPoly *dst, const KeshPoly *src, int share);

// The position of a vertex index; (0, 0, 0) outside 0..num_vertices-1.
KeshVector cmodel_vertex_at(const KeshModel *model, int32_t index);
// Face normals of all polygons.
void cmodel_calculate_normals(KeshModel *model);
// Face normals, then per-vertex normals into vertex_normals.
void cmodel_calculate_vertex_normals(KeshModel *model);
// bone_parents, bone_order and bone_dat_size; bones in a parent cycle stay
// unplaced.
void cmodel_calculate_bone_parents(KeshModel *model);
// 4 * i: the first float of bone i in a bone pose.
int cmodel_get_bone_dat_index(int i);
// After loading: face normals, bone parents (bones left unplaced by a cycle
// become roots placed last), then the vertices bound to their bones.
void cmodel_decorate(KeshModel *model);

// Zeroes but for its two default colours (bytes 32-35 and 36-39); null when
// the memory cannot be had.
KeshMaterial *kesh_create_material();
// Null is ignored.
void kesh_destroy_material(KeshMaterial *material);
