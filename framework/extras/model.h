// 3D models and materials, as far as pods need them: create and destroy.
#pragma once

#include <cstdint>

struct KeshModel {
    void *vertices;  // positions
    int32_t num_vertices, max_vertices;
    void *polygons;
    int32_t num_polygons, max_polygons;
    int32_t num_bones;
    void *bone_vertices;  // one record per vertex while the model has bones
};

// The 96 bytes of a material, stored in pods as they lie in memory.
struct KeshMaterial {
    uint32_t words[24];
};

// An empty model; null when the memory cannot be had.
KeshModel *kesh_create_model();
// Frees the model's arrays and the record; null is ignored.
void kesh_destroy_model(KeshModel *model);
// Zeroes but for its two default colours (bytes 32-35 and 36-39); null when
// the memory cannot be had.
KeshMaterial *kesh_create_material();
// Null is ignored.
void kesh_destroy_material(KeshMaterial *material);
