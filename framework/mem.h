// The framework's guarded allocator and its growable memory buffers.
//
// Every block sits behind an 8-byte header (guard word, recorded length) so
// that kesh_free can tell a live block from a stray pointer, and freed
// blocks are poisoned so that a use after free shows. Blocks come back
// zero-filled (except from kesh_malloc_ and the new tail of kesh_realloc).
// A growable buffer is a memory KeshStream that owns its data block.
#pragma once

#include "framework/disk.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Header in front of every block.
struct KeshBlockHeader {
    uint32_t guard;  // KESH_GUARD_LIVE while the block is live
    int32_t length;  // payload length as recorded at allocation
};

constexpr uint32_t KESH_GUARD_LIVE = 0xA5E1B10Cu;
constexpr uint32_t KESH_GUARD_FREED = 0x00ABBA00u;
constexpr int32_t KESH_LENGTH_FREED = 0x00CDDC00;
constexpr uint32_t KESH_POISON = 0xDEADBEEFu;
constexpr size_t KESH_MAX_ALLOC = 0x40000000;  // 1 GiB, the largest block

// Allocation calls (zero-size requests included), frees, and bytes held;
// atomic, since capture workers allocate beside the frame thread.
extern std::atomic<int64_t> kesh_total_mallocs;
extern std::atomic<int64_t> kesh_total_deallocs;
extern std::atomic<int64_t> kesh_total_malloced;

// When set (by tests) and it returns true for a request of n bytes, the
// allocation is refused as if the host had refused it.
extern bool (*kesh_refuse_allocation)(size_t n);

// Ends the process when memory that it cannot go on without was refused:
// "out of memory: WHAT" on standard error and in the log, then exit status 1
// (pending captures are still finished by the exit).
[[noreturn]] void kesh_out_of_memory(const char *what);

// n bytes plus 16 spare, all zero; null when n + 16 exceeds 1 GiB or the
// host refuses.
void *kesh_malloc(size_t n);
// Exactly n zero bytes; null when n is 0, exceeds 1 GiB or the host refuses.
void *kesh_calloc(size_t n);
// Exactly n bytes, not cleared; null as kesh_calloc.
void *kesh_malloc_(size_t n);
// Resizes to exactly n bytes (new bytes not cleared); a null pointer
// allocates as kesh_malloc. Null when n exceeds 1 GiB or the host refuses;
// the old block, its header and the counters then stay as they were.
void *kesh_realloc(void *p, size_t n);
// Poisons and releases a block; a damaged guard is reported and nothing is
// released. Null is ignored; under deferred_dealloc nothing is freed at all.
void kesh_free(void *p);
void kesh_memset(void *p, int byte, size_t n);

// A new owned memory stream of at least 4 bytes' capacity; null when the
// host refuses.
KeshStream *kesh_create_buffer(int capacity);
// Grows the buffer to hold n bytes (to 2n, capped at 1 GiB), zeroing the new
// bytes. 0 on success; 1 when it cannot grow (beyond 1 GiB, a borrowed
// block, or the host refuses), leaving the buffer unchanged.
int kesh_allocate_buffer_size(KeshStream *s, int n);
// Frees the data and the record (the same as kesh_fclose).
void kesh_destroy_buffer(KeshStream *s);
// Size and position to 0; data and capacity stay. Null is ignored.
void kesh_clear_buffer(KeshStream *s);
// Appends a byte at the position; its address, or null when the buffer
// cannot grow. Inline: streams are filled byte by byte.
inline uint8_t *cbuffer_add_uint8(KeshStream *s, uint8_t byte)
{
    int32_t pos = s->pos;
    if (s->capacity < pos + 1 && kesh_allocate_buffer_size(s, pos + 1))
        return nullptr;
    uint8_t *at = s->data + pos;
    s->pos = pos + 1;
    if (s->size < pos + 1)
        s->size = pos + 1;
    *at = byte;  // last: a byte store may alias the record's fields
    return at;
}

// Writes n bytes at the position with kesh_fwrite; where they went, or null
// when the buffer cannot grow.
uint8_t *cbuffer_add_data(KeshStream *s, const void *bytes, int n);
// Appends the text and its zero byte; where it begins, or null.
char *cbuffer_add_string(KeshStream *s, const char *text);
// The byte at the position, which advances; 0 (no move) at the end.
// The player itself never calls it.
uint8_t cbuffer_get_uint8(KeshStream *s);
