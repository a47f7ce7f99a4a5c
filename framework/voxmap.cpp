// Voxel maps: creation, the clip box, voxels, boxes, 3D lines and layer
// copies.
#include "framework/voxmap.h"

#include "framework/blit.h"
#include "framework/kesh.h"
#include "framework/mem.h"

#include <algorithm>
#include <cstring>

namespace {

bool inside_box(const KeshVoxmap *m, int64_t x, int64_t y, int64_t z)
{
    // Coordinates are int64 so that line positions far outside the int range compare without
    // wrapping.
    return x >= m->clip_x0 && x < m->clip_x1 && y >= m->clip_y0 && y < m->clip_y1 &&
           z >= m->clip_z0 && z < m->clip_z1;
}

uint8_t *voxel(KeshVoxmap *m, int64_t x, int64_t y, int64_t z)
{
    // Layer-major index with no bounds check: x 1, y 2, z 3 in a 4-wide, 5-high map is (3 * 5 + 2)
    // * 4 + 1 = 69.
    return m->voxels + (z * m->height + y) * m->width + x;
}

// Ceiling of a / b for b > 0.
int64_t div_up(int64_t a, int64_t b)
{
    // Integer division truncates toward zero, so the negative branch negates around it: a -5, b 2
    // gives -(5 / 2) = -2, the ceiling of -2.5.
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// Narrows the step range [first, last) to the steps whose position p + i *
// step has an integer part (p >> 16) in [lo, hi).
void narrow(int64_t p, int64_t step, int64_t lo, int64_t hi, int64_t &first, int64_t &last)
{
    int64_t a = lo * 65536 - p, b = hi * 65536 - p;  // p + i * step in [lo, hi) * 65536
    if (step == 0) {
        // With no step the position never moves: either every step is in range and the range
        // stays, or none is and it becomes empty.
        if (a > 0 || b <= 0)
            last = first;
        return;
    }
    if (step < 0) {  // the same range, walked the other way
        step = -step;
        std::swap(a, b);
        // For a step of -s, a <= -i * s < b becomes -b < i * s <= -a, which for integers is [-b +
        // 1, -a + 1). Example: p at 5.0, step -1.0 and range [0, 10) keep steps 0 to 5, the last
        // one at x 0.
        a = -a + 1;
        b = -b + 1;
    }
    first = std::max(first, div_up(a, step));
    // With a positive step, i * step >= a gives the ceiling of a / step as the first step, and i *
    // step < b gives the ceiling of b / step as the end.
    last = std::min(last, div_up(b, step));
}

}  // namespace

KeshVoxmap *kesh_create_voxmap(int width, int height, int depth)
{
    if (width <= 0 || height <= 0 || depth <= 0)
        return nullptr;
    uint64_t bytes = (uint64_t)width * (uint64_t)height * (uint64_t)depth;
    uint64_t layer = sizeof(KeshBitmap) + (uint64_t)height * sizeof(uint8_t *);
    uint64_t record = sizeof(KeshVoxmap) + (uint64_t)depth * sizeof(KeshBitmap *);
    if (bytes > KESH_MAX_ALLOC || layer * (uint64_t)depth > KESH_MAX_ALLOC ||
        record > KESH_MAX_ALLOC)
        return nullptr;
    KeshVoxmap *m = (KeshVoxmap *)kesh_calloc((size_t)record);
    if (!m)
        return nullptr;
    m->layers = (KeshBitmap **)(m + 1);
    m->voxels = (uint8_t *)kesh_calloc((size_t)bytes);
    // The layer records and their row arrays in one block, behind one another.
    uint8_t *records = (uint8_t *)kesh_calloc((size_t)(layer * (uint64_t)depth));
    if (!m->voxels || !records) {
        kesh_free(m->voxels);
        kesh_free(records);
        kesh_free(m);
        return nullptr;
    }
    m->width = width;
    m->height = height;
    m->depth = depth;
    size_t plane = (size_t)width * (size_t)height;
    for (int z = 0; z < depth; z++) {
        // Each layer record is followed by its height row pointers, so layer z starts z * layer
        // bytes into the block; its rows point into the voxel bytes, so 2D drawing on a layer
        // writes the voxels themselves.
        KeshBitmap *b = (KeshBitmap *)(records + (size_t)z * layer);
        b->width = width;
        b->height = height;
        b->bits = 8;
        b->pixels = m->voxels + (size_t)z * plane;
        b->rows = (uint8_t **)(b + 1);
        for (int y = 0; y < height; y++)
            b->rows[y] = b->pixels + (size_t)y * (size_t)width;
        m->layers[z] = b;
    }
    kesh_reset_voxmap_clip(m);
    kesh_items_created++;
    return m;
}

int kesh_destroy_voxmap(KeshVoxmap *map)
{
    if (!map)
        return 0;
    kesh_free(map->layers[0]);  // the block of every layer record
    kesh_free(map->voxels);
    kesh_free(map);
    kesh_items_created--;
    return 0;
}

void kesh_clear_voxmap(KeshVoxmap *map)
{
    if (map)
        std::memset(map->voxels, 0, (size_t)map->width * map->height * map->depth);
}

void kesh_putvoxel(KeshVoxmap *map, int x, int y, int z, int value)
{
    if (map && inside_box(map, x, y, z))
        *voxel(map, x, y, z) = (uint8_t)value;
}

int kesh_getvoxel(KeshVoxmap *map, int x, int y, int z)
{
    if (!map || x < 0 || x >= map->width || y < 0 || y >= map->height || z < 0 ||
        z >= map->depth)
        return 0;
    return *voxel(map, x, y, z);
}

void kesh_set_voxmap_clip(KeshVoxmap *map, int x0, int y0, int z0, int x1, int y1, int z1)
{
    if (!map)
        return;
    map->clip_x0 = std::max(x0, 0);
    map->clip_y0 = std::max(y0, 0);
    map->clip_z0 = std::max(z0, 0);
    map->clip_x1 = std::min(x1, map->width);
    map->clip_y1 = std::min(y1, map->height);
    map->clip_z1 = std::min(z1, map->depth);
    for (int z = 0; z < map->depth; z++) {
        KeshBitmap *b = map->layers[z];
        // The layer test uses z0 and z1 as given; only the map's own z clip is the clamped pair.
        if (z >= z0 && z < z1) {
            b->clip_x0 = map->clip_x0;
            b->clip_x1 = map->clip_x1;
            b->clip_y0 = map->clip_y0;
            b->clip_y1 = map->clip_y1;
        } else {
            b->clip_x0 = b->clip_x1 = b->clip_y0 = b->clip_y1 = 0;
        }
    }
}

void kesh_reset_voxmap_clip(KeshVoxmap *map)
{
    if (map)
        kesh_set_voxmap_clip(map, 0, 0, 0, map->width, map->height, map->depth);
}

void kesh_boxfill(KeshVoxmap *map, int x0, int y0, int z0, int x1, int y1, int z1, int value)
{
    if (!map)
        return;
    // z ends are inclusive and sorted here, then cut to the clip; x and y are left to
    // kesh_rectfill.
    int first = std::max(std::min(z0, z1), map->clip_z0);
    int last = std::min(std::max(z0, z1), map->clip_z1 - 1);
    for (int z = first; z <= last; z++)
        kesh_rectfill(map->layers[z], x0, y0, x1, y1, (uint32_t)value);
}

// Only the steps whose point lies in the clip box are visited: the same
// voxels as stepping every one of them, without walking far outside.
void kesh_line3d(KeshVoxmap *map, int x0, int y0, int z0, int x1, int y1, int z1, int value)
{
    if (!map)
        return;
    int64_t d[3] = {(int64_t)x1 - x0, (int64_t)y1 - y0, (int64_t)z1 - z0};
    // The longest axis sets the step count, so that axis moves one voxel per step; n is at least
    // 1, so equal ends still divide.
    int64_t n = 1;
    for (int64_t v : d)
        n = std::max(n, v < 0 ? -v : v);
    int64_t p[3] = {(int64_t)x0 * 65536, (int64_t)y0 * 65536, (int64_t)z0 * 65536};
    int64_t step[3], first = 0, last = n;
    const int32_t lo[3] = {map->clip_x0, map->clip_y0, map->clip_z0};
    const int32_t hi[3] = {map->clip_x1, map->clip_y1, map->clip_z1};
    for (int a = 0; a < 3; a++) {
        // Steps are 16.16 fixed point. Example: (0,0,0) to (4,2,0) gives n 4, x step 65536 and y
        // step 32768, visiting x 0 to 3 with y 0, 0, 1, 1; step 4, the end, is not taken.
        step[a] = d[a] * 65536 / n;
        narrow(p[a], step[a], lo[a], hi[a], first, last);
    }
    for (int64_t i = first; i < last; i++) {
        int64_t x = (p[0] + i * step[0]) >> 16, y = (p[1] + i * step[1]) >> 16;
        int64_t z = (p[2] + i * step[2]) >> 16;
        if (inside_box(map, x, y, z))
            *voxel(map, x, y, z) = (uint8_t)value;
    }
}

void kesh_box(KeshVoxmap *map, int x0, int y0, int z0, int x1, int y1, int z1, int value)
{
    // Each face's four edges run around in a loop, so every corner is written by the edge that
    // starts there although kesh_line3d leaves out end points; the vertical edges' z1 ends are
    // covered by the z1 face.
    for (int z : {z0, z1}) {
        kesh_line3d(map, x0, y0, z, x1, y0, z, value);
        kesh_line3d(map, x1, y0, z, x1, y1, z, value);
        kesh_line3d(map, x1, y1, z, x0, y1, z, value);
        kesh_line3d(map, x0, y1, z, x0, y0, z, value);
    }
    kesh_line3d(map, x0, y0, z0, x0, y0, z1, value);
    kesh_line3d(map, x1, y0, z0, x1, y0, z1, value);
    kesh_line3d(map, x1, y1, z0, x1, y1, z1, value);
    kesh_line3d(map, x0, y1, z0, x0, y1, z1, value);
}

namespace {

// Pairs source layer i with target layer z + i inside the target's z clip.
template <typename Copy>
void copy_layers(KeshVoxmap *src, KeshVoxmap *dst, int z, Copy copy)
{
    if (!src || !dst)
        return;
    // Example: z -2, target z clip 0 to 10 and a 5-deep source give source layers 2 to 4 onto
    // target layers 0 to 2.
    int64_t first = std::max<int64_t>(0, (int64_t)dst->clip_z0 - z);
    int64_t last = std::min<int64_t>(src->depth, (int64_t)dst->clip_z1 - z);
    for (int64_t i = first; i < last; i++)
        copy(src->layers[i], dst->layers[z + i]);
}

}  // namespace

void kesh_draw_voxmap(KeshVoxmap *src, KeshVoxmap *dst, int x, int y, int z)
{
    copy_layers(src, dst, z, [&](KeshBitmap *from, KeshBitmap *to) {
        kesh_draw_sprite(from, to, 0, 0, x, y, src->width, src->height);
    });
}

void kesh_blit_voxmap(KeshVoxmap *src, KeshVoxmap *dst, int x, int y, int z)
{
    copy_layers(src, dst, z, [&](KeshBitmap *from, KeshBitmap *to) {
        kesh_blit(from, to, 0, 0, x, y, src->width, src->height);
    });
}

void kesh_draw_voxmap_matrix(KeshVoxmap *src, KeshVoxmap *dst, const KeshMatrix *m, int x, int y,
                             float scale)
{
    (void)src, (void)dst, (void)m, (void)x, (void)y, (void)scale;
}
