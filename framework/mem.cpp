// The guarded allocator and growable memory buffers.
#include "framework/mem.h"

#include "framework/disk.h"
#include "framework/kesh.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::atomic<int64_t> kesh_total_mallocs;
std::atomic<int64_t> kesh_total_deallocs;
std::atomic<int64_t> kesh_total_malloced;
bool (*kesh_refuse_allocation)(size_t n);

namespace {

KeshBlockHeader *header_of(void *p)
{
    return (KeshBlockHeader *)p - 1;
}

// One host block of header + n payload bytes; the payload's address, or null.
void *guarded_block(size_t n, bool zero)
{
    // The test hook is consulted before the host, so a refused request leaves every counter
    // unchanged.
    if (kesh_refuse_allocation && kesh_refuse_allocation(n))
        return nullptr;
    void *raw = zero ? std::calloc(1, sizeof(KeshBlockHeader) + n)
                     : std::malloc(sizeof(KeshBlockHeader) + n);
    if (!raw)
        return nullptr;
    KeshBlockHeader *h = (KeshBlockHeader *)raw;
    h->guard = KESH_GUARD_LIVE;
    // Callers bound n by KESH_MAX_ALLOC (kesh_malloc's n + 16 included), so the length always fits
    // the int32_t field.
    h->length = (int32_t)n;
    kesh_total_mallocs++;
    kesh_total_malloced += (int64_t)n;
    return h + 1;
}

}  // namespace

void *kesh_malloc(size_t n)
{
    // Comparing against the limit minus 16 keeps n + 16 within 1 GiB and stops the sum wrapping
    // for a huge n. For example, n = 100 yields a 116-byte zeroed payload. A zero n yields a
    // 16-byte block, not null.
    if (n > KESH_MAX_ALLOC - 16)
        return nullptr;
    return guarded_block(n + 16, true);
}

void *kesh_calloc(size_t n)
{
    // A zero-size request is counted as a call but gets no block, so null here means an empty
    // result rather than a refusal.
    if (n == 0) {
        kesh_total_mallocs++;
        return nullptr;
    }
    return n > KESH_MAX_ALLOC ? nullptr : guarded_block(n, true);
}

void *kesh_malloc_(size_t n)
{
    if (n == 0) {
        kesh_total_mallocs++;
        return nullptr;
    }
    return n > KESH_MAX_ALLOC ? nullptr : guarded_block(n, false);
}

void *kesh_realloc(void *p, size_t n)
{
    // A null p takes kesh_malloc's path, so the first block carries the 16 spare bytes and is
    // zeroed.
    if (!p)
        return kesh_malloc(n);
    if (n > KESH_MAX_ALLOC)
        return nullptr;
    if (kesh_refuse_allocation && kesh_refuse_allocation(n))
        return nullptr;
    // The old length is read before the block can move. The difference keeps kesh_total_malloced
    // in step: 100 bytes resized to 40 subtracts 60.
    int32_t old_length = header_of(p)->length;
    KeshBlockHeader *h = (KeshBlockHeader *)std::realloc(header_of(p), sizeof(KeshBlockHeader) + n);
    if (!h)
        return nullptr;
    h->length = (int32_t)n;
    kesh_total_malloced += (int64_t)n - old_length;
    return h + 1;
}

void kesh_free(void *p)
{
    // Under deferred_dealloc no block is released and no counter moves, so kesh_total_deallocs
    // counts only frees that reach the guard check.
    if (cconfig.deferred_dealloc || !p)
        return;
    kesh_total_deallocs++;
    KeshBlockHeader *h = header_of(p);
    // On a bad guard nothing is poisoned, counted down or released; the pointer is only reported.
    if (h->guard != KESH_GUARD_LIVE) {
        std::printf("kesh_free fail %x %x\n", h->guard, (uint32_t)h->length);
        std::fflush(stdout);
        kesh_debugf("kesh_free fail %x %x\n", h->guard, (uint32_t)h->length);
        return;
    }
    // The count is read once: the poison words may alias the header's length.
    int32_t length = h->length;
    uint32_t *words = (uint32_t *)p;
    // Only whole 4-byte words are poisoned: a 10-byte payload gets two words, and its last two
    // bytes keep their values.
    for (int32_t i = 0; i < length / 4; i++)
        words[i] = KESH_POISON;
    kesh_total_malloced -= length;
    // The header is marked freed before release, so a repeated kesh_free meeting these values
    // fails the guard check.
    h->guard = KESH_GUARD_FREED;
    h->length = KESH_LENGTH_FREED;
    std::free(h);
}

void kesh_out_of_memory(const char *what)
{
    std::fprintf(stderr, "out of memory: %s\n", what);
    kesh_debugf("out of memory: %s\n", what);
    std::exit(1);
}

void kesh_memset(void *p, int byte, size_t n)
{
    std::memset(p, byte, n);
}

KeshStream *kesh_create_buffer(int capacity)
{
    // A small, zero or negative capacity is raised to 4, so the data request is never the zero
    // size that kesh_calloc answers with null.
    if (capacity < 4)
        capacity = 4;
    KeshStream *s = (KeshStream *)kesh_calloc(sizeof(KeshStream));
    if (!s)
        return nullptr;
    s->kind = KESH_STREAM_MEMORY;
    s->data = (uint8_t *)kesh_calloc((size_t)capacity);
    if (!s->data) {
        kesh_free(s);
        return nullptr;
    }
    s->capacity = capacity;
    return s;
}

int kesh_allocate_buffer_size(KeshStream *s, int n)
{
    // A request the buffer already holds, including any n of 0 or less, succeeds without touching
    // the block.
    if (s->capacity >= n)
        return 0;
    if ((size_t)n > KESH_MAX_ALLOC || (s->capacity == 0 && s->data))
        return 1;
    // Doubling stops at 1 GiB, the largest block there is.
    size_t capacity = 2 * (size_t)n;
    if (capacity > KESH_MAX_ALLOC)
        capacity = KESH_MAX_ALLOC;
    uint8_t *data = (uint8_t *)(s->data ? kesh_realloc(s->data, capacity) : kesh_malloc(capacity));
    if (!data)
        return 1;
    // Only bytes past the old capacity are cleared, since kesh_realloc leaves its new tail unset:
    // growing from 4 to 6000 clears 5996 bytes.
    std::memset(data + s->capacity, 0, capacity - (size_t)s->capacity);
    s->data = data;
    s->capacity = (int32_t)capacity;
    return 0;
}

void kesh_destroy_buffer(KeshStream *s)
{
    kesh_fclose(s);
}

void kesh_clear_buffer(KeshStream *s)
{
    if (!s)
        return;
    s->size = 0;
    s->pos = 0;
}

uint8_t *cbuffer_add_data(KeshStream *s, const void *bytes, int n)
{
    int32_t at = s->pos;
    // The offset is taken before the write because kesh_fwrite advances pos and may move data. The
    // address is formed from the data pointer as it stands after the write.
    if (kesh_fwrite(bytes, 1, n, s) != n)
        return nullptr;
    return s->data + at;
}

char *cbuffer_add_string(KeshStream *s, const char *text)
{
    size_t n = std::strlen(text) + 1;
    // The first test keeps pos + n within 1 GiB before it is narrowed to int; on failure pos and
    // size stay as they were.
    if (n > KESH_MAX_ALLOC - (size_t)s->pos || kesh_allocate_buffer_size(s, s->pos + (int)n))
        return nullptr;
    char *at = (char *)s->data + s->pos;
    std::memcpy(at, text, n);
    s->pos += (int32_t)n;
    // Size only grows, so writing before the end overwrites bytes without shrinking the content.
    if (s->size < s->pos)
        s->size = s->pos;
    return at;
}

uint8_t cbuffer_get_uint8(KeshStream *s)
{
    // A position outside the content yields 0, the same value as a stored zero byte.
    if (s->pos < 0 || s->pos >= s->size)
        return 0;
    return s->data[s->pos++];
}
