// Pod files: the chunk writer and reader, and pods and pod sets by name.
#include "framework/pod_file.h"

#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/pod_payload.h"
#include "framework/voxmap.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

KeshSaveItemFunc kesh_save_item_func;
KeshLoadItemFunc kesh_load_item_func;

namespace {

constexpr int32_t CPOD = kesh_chunk_tag("CPOD"), CNOP = kesh_chunk_tag("CNOP");
constexpr int32_t CBMP = kesh_chunk_tag("CBMP"), cBMP = kesh_chunk_tag("cBMP");
constexpr int32_t CVMP = kesh_chunk_tag("CVMP"), cVMP = kesh_chunk_tag("cVMP");
constexpr int32_t CFIL = kesh_chunk_tag("CFIL"), cFIL = kesh_chunk_tag("cFIL");
constexpr int32_t CPAL = kesh_chunk_tag("CPAL");
constexpr int32_t CMOD = kesh_chunk_tag("CMOD"), CMAT = kesh_chunk_tag("CMAT");
constexpr int32_t CANI = kesh_chunk_tag("CANI"), CSND = kesh_chunk_tag("CSND");
constexpr int32_t CSYN = kesh_chunk_tag("CSYN");

// The largest bitmap or file a pod file may hold.
constexpr int64_t MAX_BULK = 0x40000000;

// ---- writing ----

// Bulk data, raw or as a compressed length and an LZ4 block; false when it
// could not be written whole.
bool write_bulk(const void *data, int n, bool compress, KeshStream *s)
{
    if (compress)
        return kesh_fwrite_lz4(data, n, s) > 0;
    return n == 0 || kesh_fwrite(data, 1, n, s) == n;
}

// A bitmap or voxel-map chunk: three sizes, the flags word, 0, then the
// bulk data.
bool write_raster(int32_t t, int32_t a, int32_t b, int32_t c, int32_t flags, const void *data,
                  int bytes, KeshStream *s, bool compress)
{
    kesh_fwrite_int32(t, s);
    kesh_fwrite_int32(20 + bytes, s);
    for (int32_t v : {a, b, c, flags, 0})
        kesh_fwrite_int32(v, s);
    return write_bulk(data, bytes, compress, s);
}

bool write_bitmap(const KeshBitmap *b, bool compress, KeshStream *s)
{
    if (b->bits != 8 && b->bits != 32)
        return false;
    return write_raster(compress ? cBMP : CBMP, b->width, b->height, b->bits, b->flags, b->pixels,
                        b->width * b->height * (b->bits / 8), s, compress);
}

bool write_voxmap(const KeshVoxmap *m, bool compress, KeshStream *s)
{
    return write_raster(compress ? cVMP : CVMP, m->width, m->height, m->depth, m->flags, m->voxels,
                        m->width * m->height * m->depth, s, compress);
}

bool write_file_item(const KeshStream *item, bool compress, KeshStream *s)
{
    if (item->kind != KESH_STREAM_MEMORY)
        return false;
    kesh_fwrite_int32(compress ? cFIL : CFIL, s);
    kesh_fwrite_int32(0, s);
    kesh_fwrite_int32(item->size, s);
    kesh_fwrite(item->name, 1, 64, s);
    return write_bulk(item->data, item->size, compress, s);
}

// One item's chunk; false when it cannot be written.
bool write_item(KeshPod *pod, int slot, bool compress, KeshStream *s)
{
    void *item = pod->items[slot];
    switch (pod->kinds[slot]) {
    case KESH_ITEM_BITMAP: return write_bitmap((KeshBitmap *)item, compress, s);
    case KESH_ITEM_PALETTE:
        kesh_fwrite_int32(CPAL, s);
        kesh_fwrite_int32(768, s);
        return kesh_fwrite(item, 1, 768, s) == 768;
    case KESH_ITEM_FILE: return write_file_item((KeshStream *)item, compress, s);
    case KESH_ITEM_VOXMAP: return write_voxmap((KeshVoxmap *)item, compress, s);
    case KESH_ITEM_MODEL:
    case KESH_ITEM_MATERIAL:
    case KESH_ITEM_ANIM:
    case KESH_ITEM_SYNTH:
        return kesh_extras_pod_hooks.write &&
               kesh_extras_pod_hooks.write(item, pod->kinds[slot], s);
    case KESH_ITEM_SOUND: return kesh_write_sound_chunk((KeshSound *)item, s);
    default:
        if (pod->kinds[slot] >= KESH_ITEM_APP && kesh_save_item_func)
            kesh_save_item_func(s, pod, slot);
        return true;  // raw blocks, nested pods and kinds 13-99 are not stored
    }
}

// ---- reading ----

using Reader = KeshPodReader;

Reader reader_of(KeshStream *s)
{
    Reader r{s, -1};
    struct stat st;
    if (s->kind == KESH_STREAM_FILE && s->file && fstat(fileno(s->file), &st) == 0)
        r.file_end = st.st_size;
    return r;
}

// Raw or compressed bulk data of exactly n bytes.
bool read_bulk(void *data, int n, bool compressed, KeshStream *s)
{
    if (compressed)
        return kesh_fread_lz4(data, n, s) == n;
    return n == 0 || kesh_fread(data, 1, n, s) == n;
}

// True when n bytes of bulk data can come from what is left: raw, or as an
// LZ4 block, which expands at most 255 times (so that a small damaged file
// cannot make the reader set up a large item first).
bool bulk_fits(const Reader &r, int64_t n, bool compressed)
{
    int64_t left = r.left();
    return compressed ? left >= (INT64_MAX - 16) / 255 || n <= left * 255 + 16 : n <= left;
}

// The outcome of one item chunk.
enum class Chunk { ok, bad };

Chunk read_bitmap(Reader &r, KeshPod *pod, bool compressed)
{
    KeshStream *s = r.s;
    int32_t w = kesh_fread_int32(s), h = kesh_fread_int32(s), bits = kesh_fread_int32(s);
    int32_t flags = kesh_fread_int32(s);
    kesh_fread_int32(s);
    if (w < 1 || h < 1 || (bits != 8 && bits != 32))
        return Chunk::bad;
    // Two sides of up to 2^31 multiply within 64 bits; the depth only after
    // the limit is checked.
    int64_t pixels = (int64_t)w * h;
    if (pixels > MAX_BULK / (bits / 8))
        return Chunk::bad;
    int64_t bytes = pixels * (bits / 8);
    if (!bulk_fits(r, bytes, compressed))
        return Chunk::bad;
    KeshBitmap *b = kesh_create_bitmap(w, h, bits);
    if (!b)
        return Chunk::bad;
    b->flags = flags;
    if (cpod_add_item_or_destroy(pod, KESH_ITEM_BITMAP, b) < 0)
        return Chunk::bad;
    return read_bulk(b->pixels, (int)bytes, compressed, s) ? Chunk::ok : Chunk::bad;
}

Chunk read_voxmap(Reader &r, KeshPod *pod, bool compressed)
{
    KeshStream *s = r.s;
    int32_t w = kesh_fread_int32(s), h = kesh_fread_int32(s), d = kesh_fread_int32(s);
    int32_t flags = kesh_fread_int32(s);
    kesh_fread_int32(s);
    if (w < 1 || h < 1 || d < 1 || (int64_t)w * h > MAX_BULK)
        return Chunk::bad;
    int64_t bytes = (int64_t)w * h * d;  // within 64 bits after the check above
    if (bytes > MAX_BULK || !bulk_fits(r, bytes, compressed))
        return Chunk::bad;
    KeshVoxmap *m = kesh_create_voxmap(w, h, d);
    if (!m)
        return Chunk::bad;
    m->flags = flags;
    if (cpod_add_item_or_destroy(pod, KESH_ITEM_VOXMAP, m) < 0)
        return Chunk::bad;
    return read_bulk(m->voxels, (int)bytes, compressed, s) ? Chunk::ok : Chunk::bad;
}

Chunk read_palette(Reader &r, KeshPod *pod)
{
    if (r.left() < 768)
        return Chunk::bad;
    KeshPalette *p = kesh_create_palette();
    if (!p)
        return Chunk::bad;
    if (cpod_add_item_or_destroy(pod, KESH_ITEM_PALETTE, p) < 0)
        return Chunk::bad;
    return kesh_fread(p, 1, 768, r.s) == 768 ? Chunk::ok : Chunk::bad;
}

// The stream keeps a zero byte after its data, so that text readers may
// take it as a C string.
Chunk read_file_item(Reader &r, KeshPod *pod, bool compressed)
{
    KeshStream *s = r.s;
    int32_t n = kesh_fread_int32(s);
    if (n < 0 || n > MAX_BULK || !bulk_fits(r, 64 + (int64_t)n, compressed))
        return Chunk::bad;
    KeshStream *item = kesh_create_buffer(n + 1);
    if (!item)
        return Chunk::bad;
    if (cpod_add_item_or_destroy(pod, KESH_ITEM_FILE, item) < 0)
        return Chunk::bad;
    if (kesh_fread(item->name, 1, 64, s) != 64)
        return Chunk::bad;
    item->name[63] = 0;
    if (!read_bulk(item->data, n, compressed, s))
        return Chunk::bad;
    item->size = n;
    item->pos = 0;
    return Chunk::ok;
}

// A chunk of a tag the reader does not know: the hook's, or skipped by its
// declared size.
Chunk skip_unknown(Reader &r, KeshPod *pod, int32_t t, int32_t size)
{
    if (kesh_load_item_func && kesh_load_item_func(r.s, pod, t) == 0)
        return Chunk::ok;
    kesh_debug("kesh_load_pod_file: Unknown Chunk!\n");
    if (size < 0 || size > r.left())
        return Chunk::bad;
    kesh_fseek(r.s, size, 1);
    return Chunk::ok;
}


// A chunk of the extras' kinds. Most declare a size of 0, so without the
// extras' reader it cannot be skipped: the pod does not load.
Chunk read_extras_item(Reader &r, KeshPod *pod, int32_t t)
{
    if (!kesh_extras_pod_hooks.read) {
        kesh_debug("kesh_load_pod_file: no reader for the extras' chunks\n");
        return Chunk::bad;
    }
    return kesh_extras_pod_hooks.read(r, pod, t) ? Chunk::ok : Chunk::bad;
}

void log_bad_chunk(int32_t t)
{
    char name[5];
    std::memcpy(name, &t, 4);
    name[4] = 0;
    kesh_debugf("kesh_load_pod_file: bad %s chunk\n", name);
}

// Reads the chunks of one pod into it, up to the end of the data, a tag of
// 0 or the next pod's header; false for a first chunk other than CPOD and
// for damage (logged).
bool read_chunks(Reader &r, KeshPod *pod)
{
    KeshStream *s = r.s;
    bool first = true;
    while (!kesh_feof(s) && r.left() > 0) {
        if (r.left() < 4)
            return false;  // a chunk header cut short is damage, not an end
        int32_t t = kesh_fread_int32(s);
        if (t == 0)
            break;
        if (r.left() < 4)
            return false;
        int32_t size = kesh_fread_int32(s);
        if (first) {
            if (t != CPOD)
                return false;
            first = false;
            uint8_t unused[28];
            kesh_fread_int32(s);  // version
            kesh_fread(pod->name, 1, 32, s);
            pod->name[31] = 0;
            kesh_fread_int32(s);  // count when written
            kesh_fread(unused, 1, 28, s);
            continue;
        }
        if (t == CPOD || t == CNOP) {
            kesh_fseek(s, -8, 1);  // the next pod of a set begins here
            break;
        }
        Chunk c;
        if (t == CBMP || t == cBMP)
            c = read_bitmap(r, pod, t == cBMP);
        else if (t == CVMP || t == cVMP)
            c = read_voxmap(r, pod, t == cVMP);
        else if (t == CPAL)
            c = read_palette(r, pod);
        else if (t == CFIL || t == cFIL)
            c = read_file_item(r, pod, t == cFIL);
        else if (t == CSND)
            c = kesh_read_sound_chunk(r, pod, size) ? Chunk::ok : Chunk::bad;
        else if (t == CMOD || t == CMAT || t == CANI || t == CSYN)
            c = read_extras_item(r, pod, t);
        else
            c = skip_unknown(r, pod, t, size);
        if (c == Chunk::bad) {
            log_bad_chunk(t);
            return false;
        }
    }
    return true;
}

}  // namespace

int kesh_save_pod_file(const char *path, KeshPod *pod, KeshStream *s)
{
    (void)path;
    if (!s)
        return 1;
    if (!pod) {
        kesh_fwrite_int32(CNOP, s);
        kesh_fwrite_int32(0, s);
        return 0;
    }
    static const uint8_t zero[28] = {};
    kesh_fwrite_int32(CPOD, s);
    kesh_fwrite_int32(68, s);
    kesh_fwrite_int32(1, s);
    kesh_fwrite(pod->name, 1, 32, s);
    kesh_fwrite_int32(pod->count, s);
    kesh_fwrite(zero, 1, 28, s);
    // Every slot in index order: a pod that had deletions may hold used
    // slots at or above its count.
    bool compress = cconfig.compress_pod_chunks != 0;
    for (int slot = 0; slot < pod->capacity; slot++)
        if (pod->kinds[slot] != KESH_ITEM_FREE && !write_item(pod, slot, compress, s))
            return 1;
    return 0;
}

KeshPod *kesh_load_pod_file(const char *path, KeshStream *s)
{
    (void)path;
    if (!s)
        return nullptr;
    Reader r = reader_of(s);
    KeshPod *pod = kesh_create_pod(0);
    if (pod && (!read_chunks(r, pod) || pod->count == 0)) {
        kesh_destroy_pod(pod);
        return nullptr;
    }
    return pod;
}

namespace {

// 256 pods in a row into the set.
void read_set(KeshStream *s, KeshPodSet *set)
{
    for (KeshPod *&p : set->pods)
        p = kesh_load_pod_file(nullptr, s);
}

}  // namespace

int kesh_save_pod(const char *path, KeshPod *pod)
{
    KeshStream *s = kesh_fopen(path, "wb");
    int result = 1;
    if (s) {
        result = kesh_save_pod_file(path, pod, s);
        result |= kesh_fclose_written(s);
    }
    kesh_debugf("kesh_save_pod: %s %d \n", path, result);
    return result;
}

KeshPod *kesh_load_pod(const char *path)
{
    KeshStream *s = kesh_fopen(path, "rb");
    KeshPod *pod = kesh_load_pod_file(path, s);
    kesh_fclose(s);
    kesh_debugf("kesh_load_pod: %s %s \n", path, pod ? "ok" : "failed");
    return pod;
}

int kesh_save_pod_set(const char *path, KeshPodSet *set)
{
    KeshStream *s = kesh_fopen(path, "wb");
    if (!s)
        return 1;
    int result = 0;
    for (KeshPod *p : set->pods)
        result |= kesh_save_pod_file(path, p, s);
    return result | kesh_fclose_written(s);
}

int kesh_load_pod_set(const char *path, KeshPodSet *set)
{
    cpod_set_init(set);
    KeshStream *s = kesh_fopen(path, "rb");
    if (!s)
        return 1;
    kesh_debugf("kesh_load_pod_set: %s ", path);
    read_set(s, set);
    kesh_fclose(s);
    kesh_debug("ok\n");
    return 0;
}

int kesh_load_pod_set_from_memory(const void *data, int length, KeshPodSet *set)
{
    kesh_debugf("kesh_load_pod_set_from_memory  len %d ", length);
    KeshStream *s = kesh_fopen_memory((void *)data, length);
    if (s) {
        std::strcpy(s->name, "MEM_POD");
        read_set(s, set);
    } else {
        cpod_set_init(set);
    }
    kesh_fclose(s);
    kesh_debug("ok\n");
    return 0;
}

// A line naming an index a second time replaces the pod loaded before.
int kesh_load_pod_set_from_text_file(const char *path, KeshPodSet *set)
{
    KeshStream *s = kesh_fopen(path, "r");
    if (!s)
        return 1;
    cpod_set_init(set);
    char line[256], name[256];
    while (kesh_fgets(line, 255, s)) {
        int index;
        if (line[0] == '/' || std::strlen(line) < 4)
            continue;
        if (std::sscanf(line, "%d %255s", &index, name) != 2)
            continue;
        if (index < 0 || index > 255) {
            kesh_debugf("kesh_load_pod_set_from_text_file: no entry %d\n", index);
            continue;
        }
        kesh_destroy_pod(set->pods[index]);
        set->pods[index] = kesh_load_pod(name);
    }
    kesh_fclose(s);
    return 0;
}

void kesh_set_save_item_func(KeshSaveItemFunc func)
{
    kesh_save_item_func = func;
}

void kesh_set_load_item_func(KeshLoadItemFunc func)
{
    kesh_load_item_func = func;
}
