// 3D models: growth, polygons and bones, deletions, normals, bone parents
// and order, materials. Run under AddressSanitizer, every stale pointer
// into a moved polygon array shows.
#include "framework/extras/model.h"

#include "framework/kesh.h"
#include "framework/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Inline storage must point into the record itself.
void expect_storage_in_place(const KeshModel *m)
{
    for (int i = 0; i < m->num_polygons; i++) {
        const KeshPoly &p = m->polygons[i];
        if (p.max_vertices == 4) {
            EXPECT_EQ(p.index, p.inline_index) << i;
            EXPECT_EQ(p.corner, p.inline_corner) << i;
        }
    }
}

// A model with bones along (0,0,0) -> (1,0,0) -> (2,0,0) -> (3,0,0) over
// vertices 0-3, each bone's end the next one's start.
KeshModel *chain(int bones = 3)
{
    KeshModel *m = kesh_create_model();
    for (int i = 0; i <= bones; i++)
        cmodel_new_vertex(m, (float)i, 0, 0);
    for (int i = 0; i < bones; i++) {
        int b = cmodel_new_polygon(m, 2);
        m->polygons[b].index[0] = i;
        m->polygons[b].index[1] = i + 1;
    }
    return m;
}

TEST(Model, CapacitiesGrowByAQuarterOneAtATime)
{
    int items = kesh_items_created;
    KeshModel *m = kesh_create_model();
    EXPECT_EQ(kesh_items_created, items + 1);
    std::vector<int> capacities;
    for (int i = 0; i < 13; i++) {
        EXPECT_EQ(cmodel_new_triangle(m, 0, 1, 2), i);
        if (capacities.empty() || capacities.back() != m->max_polygons)
            capacities.push_back(m->max_polygons);
        expect_storage_in_place(m);
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 3, 5, 7, 10, 13}));
    // A larger request is taken as it is; a smaller one changes nothing.
    EXPECT_EQ(cmodel_max_vertices(m, 40), 0);
    EXPECT_EQ(m->max_vertices, 40);
    EXPECT_EQ(cmodel_max_vertices(m, 3), 0);
    EXPECT_EQ(m->max_vertices, 40);
    EXPECT_EQ(cmodel_max_vertices(m, 41), 0);
    EXPECT_EQ(m->max_vertices, 51);  // (40 + 1) * 5 / 4
    // The slots past the polygons in use are fresh four-vertex polygons.
    EXPECT_EQ(cmodel_max_polygons(m, 20), 0);
    EXPECT_EQ(m->polygons[19].num_vertices, 4);
    EXPECT_EQ(m->polygons[19].index, m->polygons[19].inline_index);
    EXPECT_EQ(m->polygons[19].normal.z, 1.0f);
    kesh_destroy_model(m);
    EXPECT_EQ(kesh_items_created, items);
}

TEST(Model, PolygonStorageMovesOutOfLineAndStays)
{
    KeshModel *m = kesh_create_model();
    int p = cmodel_new_polygon(m, 3);
    KeshPoly *poly = &m->polygons[p];
    poly->index[2] = 7;
    EXPECT_EQ(cpoly_set_num_vertices(poly, 5), 0);
    EXPECT_EQ(poly->max_vertices, 6);
    EXPECT_NE(poly->index, poly->inline_index);
    EXPECT_EQ(poly->index[2], 7);  // copied out of the inline storage
    EXPECT_EQ(poly->index[4], 0);
    int32_t *arrays = poly->index;
    EXPECT_EQ(cpoly_set_num_vertices(poly, 3), 0);
    EXPECT_EQ(poly->max_vertices, 6);
    EXPECT_EQ(poly->index, arrays);
    EXPECT_EQ(cpoly_set_num_vertices(poly, 32767), 1);  // no even capacity fits
    EXPECT_EQ(cpoly_set_num_vertices(poly, -1), 1);
    EXPECT_EQ(poly->num_vertices, 3);

    // Copies: inline for a shrunk polygon, shared or owned otherwise.
    KeshPoly copy;
    EXPECT_EQ(cpoly_copy(&copy, poly, 0), 0);
    EXPECT_EQ(copy.max_vertices, 4);
    EXPECT_EQ(copy.index, copy.inline_index);
    EXPECT_EQ(copy.index[2], 7);
    cpoly_set_num_vertices(poly, 5);
    EXPECT_EQ(cpoly_copy(&copy, poly, 1), 0);
    EXPECT_EQ(copy.index, poly->index);
    EXPECT_EQ(cpoly_copy(&copy, poly, 0), 0);
    EXPECT_NE(copy.index, poly->index);
    EXPECT_EQ(copy.max_vertices, 6);
    EXPECT_EQ(copy.index[2], 7);
    kesh_free(copy.index);
    kesh_free(copy.corner);

    KeshPoly *alone = kesh_create_poly(9);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->max_vertices, 10);
    kesh_destroy_cpoly(alone);
    kesh_destroy_model(m);  // frees the 6-vertex arrays (a leak shows under ASan)
}

TEST(Model, NewBoneLandsAtTheFrontAndTakesNoCopies)
{
    KeshModel *m = kesh_create_model();
    for (int i = 0; i < 10; i++)
        cmodel_new_triangle(m, i, i, i);
    // Polygon 0 holds six vertices in arrays of its own.
    cpoly_set_num_vertices(&m->polygons[0], 6);
    m->polygons[0].index[5] = 55;
    int32_t *arrays = m->polygons[0].index;
    EXPECT_EQ(cmodel_new_polygon(m, 2), 0);
    EXPECT_EQ(m->num_bones, 1);
    EXPECT_EQ(m->num_polygons, 11);
    EXPECT_EQ(m->polygons[0].num_vertices, 2);
    EXPECT_EQ(m->polygons[0].index, m->polygons[0].inline_index);
    // The former polygon 0 moved to the end with its arrays.
    EXPECT_EQ(m->polygons[10].index, arrays);
    EXPECT_EQ(m->polygons[10].index[5], 55);
    ASSERT_NE(m->bone_vertices, nullptr);  // made with the first bone
    expect_storage_in_place(m);
    kesh_destroy_model(m);  // nothing leaks, nothing is freed twice
}

TEST(Model, DeletingABoneKeepsBonesInFront)
{
    KeshModel *m = chain(3);
    cmodel_new_triangle(m, 0, 1, 2);
    cmodel_new_quad(m, 3, 2, 1, 0);
    EXPECT_EQ(m->num_polygons, 5);
    cmodel_delete_polygon(m, 1);
    // The last bone took the hole, the last polygon the last bone's slot.
    EXPECT_EQ(m->num_bones, 2);
    EXPECT_EQ(m->num_polygons, 4);
    EXPECT_EQ(m->polygons[1].index[0], 2);   // was bone 2
    EXPECT_EQ(m->polygons[2].num_vertices, 4);  // was the quad
    EXPECT_EQ(m->polygons[3].num_vertices, 3);  // the triangle stays
    expect_storage_in_place(m);
    cmodel_delete_polygon(m, 3);
    cmodel_delete_polygon(m, 99);
    EXPECT_EQ(m->num_polygons, 3);
    kesh_destroy_model(m);
}

TEST(Model, DeletingAVertexMovesItsBindingAndNormal)
{
    KeshModel *m = chain(1);
    for (int i = 2; i < 5; i++)
        cmodel_new_vertex(m, (float)i, 1, 0);
    int t = cmodel_new_triangle(m, 2, 4, 1);
    m->bone_vertices[4].weight = 0.25f;
    cmodel_calculate_vertex_normals(m);
    m->vertex_normals[4] = {0, 0, 1};
    cmodel_delete_vertex(m, 2);
    EXPECT_EQ(m->num_vertices, 4);
    EXPECT_EQ(m->vertices[2].x, 4.0f);
    EXPECT_EQ(m->polygons[t].index[0], -1);
    EXPECT_EQ(m->polygons[t].index[1], 2);
    EXPECT_EQ(m->polygons[t].index[2], 1);
    EXPECT_EQ(m->bone_vertices[2].weight, 0.25f);
    EXPECT_EQ(m->vertex_normals[2].z, 1.0f);
    kesh_destroy_model(m);
}

TEST(Model, NormalsAndIndicesOutOfRange)
{
    KeshModel *m = kesh_create_model();
    cmodel_new_vertex(m, 0, 0, 0);
    cmodel_new_vertex(m, 1, 0, 0);
    cmodel_new_vertex(m, 0, 1, 0);
    cmodel_new_vertex(m, 5, 5, 5);  // used by no polygon
    cmodel_new_triangle(m, 0, 1, 2);
    cmodel_new_triangle(m, -1, 1, 99);  // reads (0,0,0) for both ends
    cmodel_new_polygon(m, 2);           // a bone: the first triangle moves to the end
    cmodel_calculate_vertex_normals(m);
    // e1 = (1,0,0), e2 = (1,-1,0): the normal is (0,0,-1).
    KeshVector n = m->polygons[2].normal;
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, -1.0f);
    // (0,0,0), (1,0,0), (0,0,0): a zero cross product becomes (0, 1, 0).
    EXPECT_EQ(m->polygons[1].normal.y, 1.0f);
    EXPECT_EQ(m->polygons[0].normal.y, 1.0f);  // two vertices
    // Vertex 0 sums the triangle's (0,0,-1) and twice the bone's (0,1,0)
    // (both its ends are vertex 0): (0,2,-1) normalised. The wild
    // triangle's out-of-range indices add nothing anywhere.
    EXPECT_NEAR(m->vertex_normals[0].z, -0.4472f, 1e-4);
    EXPECT_NEAR(m->vertex_normals[2].z, -1.0f, 1e-6);
    EXPECT_EQ(m->vertex_normals[3].y, 1.0f);
    EXPECT_EQ(m->vertex_normals[3].x, 0.0f);
    kesh_destroy_model(m);
}

TEST(Model, BoneParentsAndOrder)
{
    KeshModel *m = chain(3);
    cmodel_calculate_bone_parents(m);
    EXPECT_EQ(std::vector<int>(m->bone_parents, m->bone_parents + 3), (std::vector<int>{-1, 0, 1}));
    EXPECT_EQ(std::vector<int>(m->bone_order, m->bone_order + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m->bone_dat_size, 64);
    EXPECT_EQ(cmodel_get_bone_dat_index(2), 8);

    // Bone 0 hangs from bone 1; bones 1 and 2 are roots. Full passes place
    // 1 and 2 in the first pass and 0 in the second: order 1, 2, 0 (a
    // restart after each placement would give 1, 0, 2).
    m->polygons[0].index[0] = 9, m->polygons[0].index[1] = 8;
    m->polygons[1].index[0] = 7, m->polygons[1].index[1] = 9;
    m->polygons[2].index[0] = 6, m->polygons[2].index[1] = 5;
    cmodel_calculate_bone_parents(m);
    EXPECT_EQ(std::vector<int>(m->bone_parents, m->bone_parents + 3), (std::vector<int>{1, -1, -1}));
    EXPECT_EQ(std::vector<int>(m->bone_order, m->bone_order + 3), (std::vector<int>{1, 2, 0}));

    // Two bones that end where the other starts stay unplaced.
    m->polygons[0].index[0] = 1, m->polygons[0].index[1] = 2;
    m->polygons[1].index[0] = 2, m->polygons[1].index[1] = 1;
    cmodel_calculate_bone_parents(m);
    EXPECT_EQ(std::vector<int>(m->bone_parents, m->bone_parents + 3), (std::vector<int>{1, 0, -1}));
    EXPECT_EQ(std::vector<int>(m->bone_order, m->bone_order + 3),
              (std::vector<int>{0x8002, 0x8000, 0}));
    // Decoration makes them roots, placed after the others in ascending order.
    cmodel_decorate(m);
    EXPECT_EQ(std::vector<int>(m->bone_parents, m->bone_parents + 3), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(std::vector<int>(m->bone_order, m->bone_order + 3), (std::vector<int>{2, 0, 1}));
    kesh_destroy_model(m);
}

TEST(Model, FailedGrowthKeepsTheOldArrays)
{
    KeshModel *m = chain(1);
    KeshVector *vertices = m->vertices;
    int capacity = m->max_vertices;
    EXPECT_EQ(cmodel_max_vertices(m, 0x7FFFFFF0), 1);  // past the allocator's 1 GiB
    EXPECT_EQ(m->vertices, vertices);
    EXPECT_EQ(m->max_vertices, capacity);
    EXPECT_EQ(cmodel_max_polygons(m, 0x7FFFFFF0), 1);
    EXPECT_EQ(m->max_polygons, 1);
    EXPECT_GE(cmodel_new_vertex(m, 1, 2, 3), 0);  // still usable
    kesh_destroy_model(m);
}

TEST(Model, ClearKeepsCapacities)
{
    KeshModel *m = chain(2);
    cpoly_set_num_vertices(&m->polygons[1], 8);
    cmodel_clear(m);
    EXPECT_EQ(m->num_polygons + m->num_vertices + m->num_bones, 0);
    EXPECT_EQ(m->max_vertices, 3);
    EXPECT_EQ(m->polygons[1].index, m->polygons[1].inline_index);
    cmodel_clear(nullptr);
    kesh_destroy_model(m);
}

TEST(Material, DefaultColours)
{
    int items = kesh_items_created;
    KeshMaterial *mat = kesh_create_material();
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(kesh_items_created, items + 1);
    uint8_t bytes[96];
    std::memcpy(bytes, mat, 96);
    const uint8_t colours[8] = {0x99, 0x66, 0x33, 0xFF, 0x60, 0x60, 0x60, 0xFF};
    for (int i = 0; i < 96; i++)
        EXPECT_EQ(bytes[i], i >= 32 && i < 40 ? colours[i - 32] : 0) << i;
    kesh_destroy_material(mat);
    kesh_destroy_material(nullptr);
    EXPECT_EQ(kesh_items_created, items);
}

}  // namespace
