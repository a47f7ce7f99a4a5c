// Voxel maps: a box of one-byte voxels seen as a stack of 8-bit layer
// bitmaps over the same bytes, so that every 2D operation works on one
// layer. Pod files carry them (CVMP / cVMP).
#pragma once

#include "framework/gfx.h"
#include "framework/math.h"

#include <cstdint>

struct KeshVoxmap {
    int32_t width, height, depth;
    uint8_t *voxels;      // width * height * depth bytes, owned; layer z at z * width * height
    KeshBitmap **layers;  // depth layer records over the voxels; the array lives behind the record
    int32_t flags;        // carried by the pod file's voxel-map chunk
    // The clip box, ends exclusive.
    int32_t clip_x0, clip_x1;
    int32_t clip_y0, clip_y1;
    int32_t clip_z0, clip_z1;
};

// All voxels 0, full clip box (kesh_items_created + 1). Null when a side is
// <= 0, the voxels or the layer records would pass 1 GiB, or the memory
// cannot be had.
KeshVoxmap *kesh_create_voxmap(int width, int height, int depth);
// Frees voxels, layers and the map; null is ignored. Returns 0.
int kesh_destroy_voxmap(KeshVoxmap *map);
// All voxels 0; null is ignored. The player itself never calls it.
void kesh_clear_voxmap(KeshVoxmap *map);
// Writes inside the clip box only; null is ignored. The player itself never calls it.
void kesh_putvoxel(KeshVoxmap *map, int x, int y, int z, int value);
// 0 for null or a point outside the map (the clip box does not apply).
// The player itself never calls it.
int kesh_getvoxel(KeshVoxmap *map, int x, int y, int z);
// The box bounded by the map; layers z0..z1-1 take its x and y range as
// their clip, every other layer an empty clip.
void kesh_set_voxmap_clip(KeshVoxmap *map, int x0, int y0, int z0, int x1, int y1, int z1);
void kesh_reset_voxmap_clip(KeshVoxmap *map);

// Drawing; ends are inclusive for boxes and in either order. The player itself never calls it.
void kesh_boxfill(KeshVoxmap *map, int x0, int y0, int z0, int x1, int y1, int z1, int value);
// Steps from the start toward the end, which is not written.
void kesh_line3d(KeshVoxmap *map, int x0, int y0, int z0, int x1, int y1, int z1, int value);
// The twelve edges as 3D lines. The player itself never calls it.
void kesh_box(KeshVoxmap *map, int x0, int y0, int z0, int x1, int y1, int z1, int value);

// Layer i of the source onto layer z + i of the target at (x, y), for the
// target layers inside its z clip: transparently (0 leaves the target) or
// opaquely.
void kesh_draw_voxmap(KeshVoxmap *src, KeshVoxmap *dst, int x, int y, int z);
void kesh_blit_voxmap(KeshVoxmap *src, KeshVoxmap *dst, int x, int y, int z);
// Draws nothing: only the source and the scale are named, the rest is unused.
// The player itself never calls it.
void kesh_draw_voxmap_matrix(KeshVoxmap *src, KeshVoxmap *dst, const KeshMatrix *m, int x, int y,
                             float scale);
