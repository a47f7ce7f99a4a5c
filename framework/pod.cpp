// The pod container.
#include "framework/pod.h"

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/pod_payload.h"
#include "framework/sound_item.h"
#include "framework/voxmap.h"

#include <cstring>

// Called by destroy_by_kind for kinds 100 and up; while it is null, items of those kinds are only
// dropped from their slots, not destroyed.
KeshDestroyItemFunc kesh_destroy_item_func;

namespace {

// Only logs; each caller decides for itself whether to go on.
void assertion_failed(const char *what)
{
    kesh_debugf("\nAssertion failed: %s\n", what);
}

// Makes slots from..to-1 fresh: free, in place in the order list.
void make_fresh(KeshPod *pod, int from, int to)
{
    for (int s = from; s < to; s++) {
        // A packed pod's items entries point at its records in the block, so they are kept; other
        // pods lose their pointers.
        if (!pod->packed)
            pod->items[s] = nullptr;
        pod->kinds[s] = KESH_ITEM_FREE;
        pod->order[s] = s;
        pod->inverse[s] = s;
    }
}

// The four arrays at n slots (the items array one longer, for a packed
// pod's block); false, with the pod unchanged, when they cannot be had.
bool resize_arrays(KeshPod *pod, int n)
{
    // One entry more than the slots: a packed pod keeps its block's address at items[capacity].
    void **items = (void **)kesh_realloc(pod->items, sizeof(void *) * ((size_t)n + 1));
    if (!items)
        return false;
    pod->items = items;
    int32_t **arrays[] = {&pod->kinds, &pod->order, &pod->inverse};
    for (int32_t **a : arrays) {
        int32_t *grown = (int32_t *)kesh_realloc(*a, sizeof(int32_t) * (size_t)n);
        if (!grown)
            return false;  // the longer arrays are harmless: capacity says how many count
        *a = grown;
    }
    // The used slots are always order entries 0..count-1 with count <= old, so the new slots can
    // join the free tail in their own order.
    int old = pod->capacity;
    pod->capacity = n;
    make_fresh(pod, old, n);
    return true;
}

// Reserves the next slot: count + 1, growing the pod when it is full.
int reserve_slot(KeshPod *pod)
{
    if (pod->count >= pod->capacity) {
        // Grows by half plus 8: capacity 0 becomes 8, 8 becomes 20, 20 becomes 38. Packed pods
        // never grow, since their records are fixed inside one block.
        int64_t grown = (int64_t)pod->capacity + pod->capacity / 2 + 8;
        if (pod->packed || grown > INT32_MAX / 8 || !resize_arrays(pod, (int)grown))
            return -1;
    }
    // order[count] is the front of the free part, so the slot freed most recently is the first to
    // be handed out again.
    int slot = pod->order[pod->count++];
    pod->kinds[slot] = KESH_ITEM_RESERVED;
    return slot;
}

// Moves a used slot to the front of the free part of the order list.
void free_slot(KeshPod *pod, int s)
{
    // Skipped for a free slot, so that count drops only once for each slot.
    if (pod->kinds[s] == KESH_ITEM_FREE)
        return;
    pod->kinds[s] = KESH_ITEM_FREE;
    if (!pod->packed)
        pod->items[s] = nullptr;
    // Swaps s with the last used entry. With order [3,1,4] and count 3, freeing slot 1 (inverse 1)
    // gives order [3,4,1], count 2, inverse[4] 1 and inverse[1] 2.
    pod->count--;
    int last = pod->order[pod->count];
    pod->order[pod->count] = s;
    pod->order[pod->inverse[s]] = last;
    pod->inverse[last] = pod->inverse[s];
    pod->inverse[s] = pod->count;
}

// Destroys an item that a pod owns, by its kind.
void destroy_by_kind(void *item, int kind)
{
    switch (kind) {
    case KESH_ITEM_RAW: kesh_free(item); break;
    case KESH_ITEM_POD: kesh_destroy_pod((KeshPod *)item); break;
    case KESH_ITEM_BITMAP: kesh_destroy_bitmap((KeshBitmap *)item); break;
    case KESH_ITEM_PALETTE: kesh_destroy_palette((KeshPalette *)item); break;
    case KESH_ITEM_MODEL:
    case KESH_ITEM_MATERIAL:
    case KESH_ITEM_ANIM:
    case KESH_ITEM_SYNTH:
        if (kesh_extras_pod_hooks.destroy)
            kesh_extras_pod_hooks.destroy(item, kind);
        break;
    case KESH_ITEM_SOUND: kesh_destroy_sound((KeshSound *)item); break;
    case KESH_ITEM_VOXMAP: kesh_destroy_voxmap((KeshVoxmap *)item); break;
    case KESH_ITEM_FILE: kesh_fclose((KeshStream *)item); break;
    // Kind 1 (reserved, no item yet) lands here and, being below 100, is left alone.
    default:
        if (kind >= KESH_ITEM_APP && kesh_destroy_item_func)
            kesh_destroy_item_func(item, kind);
    }
}

void destroy_item(KeshPod *pod, int s)
{
    // A packed pod's records live in its block and are not destroyed one by one.
    if (!pod->packed)
        destroy_by_kind(pod->items[s], pod->kinds[s]);
    free_slot(pod, s);
}

bool valid_slot(const KeshPod *pod, int slot)
{
    return pod && slot >= 0 && slot < pod->capacity;
}

// Destroys the used slots from the last in the order list back; every used
// slot has a kind other than 0, so each round frees one.
void destroy_all(KeshPod *pod)
{
    if (pod->packed) {
        while (pod->count > 0)
            free_slot(pod, pod->order[pod->count - 1]);
    } else {
        while (pod->count > 0)
            destroy_item(pod, pod->order[pod->count - 1]);
    }
    // Puts the order back in slot order, so after a clear slots are handed out from 0 again.
    make_fresh(pod, 0, pod->capacity);
}

}  // namespace

KeshPod *kesh_create_pod(int capacity)
{
    // Zeroed: no slots and null arrays until the first slot is reserved or capacity is given.
    KeshPod *pod = (KeshPod *)kesh_calloc(sizeof(KeshPod));
    if (!pod)
        return nullptr;
    if (capacity > 0 && !resize_arrays(pod, capacity)) {
        // resize_arrays may have grown some arrays before failing, so all four are freed.
        kesh_free(pod->items);
        kesh_free(pod->kinds);
        kesh_free(pod->order);
        kesh_free(pod->inverse);
        kesh_free(pod);
        return nullptr;
    }
    kesh_items_created++;
    return pod;
}

KeshPod *kesh_create_pea_pod(int n, int size)
{
    // The product is checked in 64 bits before the block's size is computed.
    if (n <= 0 || size <= 0 || (uint64_t)n * (uint64_t)size > KESH_MAX_ALLOC)
        return nullptr;
    uint8_t *block = (uint8_t *)kesh_calloc((size_t)n * (size_t)size);
    KeshPod *pod = block ? kesh_create_pod(n) : nullptr;
    if (!pod) {
        kesh_free(block);
        return nullptr;
    }
    // Set only after kesh_create_pod, whose make_fresh nulled the items that are filled below.
    pod->packed = 1;
    pod->item_size = size;
    for (int s = 0; s < n; s++)
        pod->items[s] = block + (size_t)s * (size_t)size;
    pod->items[n] = block;
    return pod;
}

void cpod_set_size(KeshPod *pod, int n)
{
    // Only grows; n is capped so that the arrays' byte sizes stay small.
    if (pod && !pod->packed && n > pod->capacity && n <= INT32_MAX / 8)
        resize_arrays(pod, n);
}

int cpod_get_free_item(KeshPod *pod)
{
    return pod ? reserve_slot(pod) : -1;
}

// A kind of 0 is refused: such a slot would count as used but could never
// be freed, and destroying the pod would not end.
int cpod_add_item(KeshPod *pod, int kind, void *item)
{
    if (kind == KESH_ITEM_FREE) {
        assertion_failed("Bad cpod_add_item type");
        return -1;
    }
    // The null item is stored all the same.
    if (!item)
        assertion_failed("Bad cpod_add_item");
    int slot = cpod_get_free_item(pod);
    if (slot < 0)
        return -1;
    pod->items[slot] = item;
    // Replaces the reserved kind that reserve_slot set.
    pod->kinds[slot] = kind;
    return slot;
}

int cpod_add_item_or_destroy(KeshPod *pod, int kind, void *item)
{
    int slot = cpod_add_item(pod, kind, item);
    // A packed pod never owns outside items, so those are not destroyed; nor is an item refused
    // for kind 0 or a null pod.
    if (slot < 0 && item && kind != KESH_ITEM_FREE && pod && !pod->packed)
        destroy_by_kind(item, kind);
    return slot;
}

void *cpod_get_item(KeshPod *pod, int slot, int kind)
{
    if (!valid_slot(pod, slot) || pod->kinds[slot] == KESH_ITEM_FREE)
        return nullptr;
    if (kind != 0 && pod->kinds[slot] != kind)
        return nullptr;
    return pod->items[slot];
}

int cpod_get_item_index(KeshPod *pod, void *item)
{
    if (!pod || !pod->packed || !item)
        return -1;
    // Any address inside a record maps to it: with 16-byte records, block + 40 is slot 2.
    uint8_t *block = (uint8_t *)pod->items[pod->capacity];
    uint8_t *at = (uint8_t *)item;
    if (at < block || at >= block + (size_t)pod->capacity * (size_t)pod->item_size)
        return -1;
    return (int)((size_t)(at - block) / (size_t)pod->item_size);
}

void cpod_delete_item(KeshPod *pod, int slot)
{
    if (valid_slot(pod, slot) && pod->kinds[slot] != KESH_ITEM_FREE)
        destroy_item(pod, slot);
}

void cpod_delete_item_soft(KeshPod *pod, int slot)
{
    // In pods that are not packed the pointer is dropped but the item stays the caller's.
    if (valid_slot(pod, slot))
        free_slot(pod, slot);
}

void cpod_clear(KeshPod *pod)
{
    if (pod)
        destroy_all(pod);
}

void kesh_destroy_pod(KeshPod *pod)
{
    if (!pod)
        return;
    destroy_all(pod);
    if (pod->count != 0)
        kesh_debug("kesh_destroy_pod: cpod->items != 0\n");
    if (pod->packed)
        kesh_free(pod->items[pod->capacity]);
    kesh_free(pod->items);
    kesh_free(pod->kinds);
    kesh_free(pod->order);
    kesh_free(pod->inverse);
    kesh_free(pod);
    // Pairs with the count raised in kesh_create_pod.
    kesh_items_created--;
}

void kesh_set_destroy_item_func(KeshDestroyItemFunc func)
{
    kesh_destroy_item_func = func;
}

void *cpod_first(KeshPod *pod)
{
    if (!pod || pod->count <= 0)
        return nullptr;
    // Visiting starts at the last used entry of the order list and cpod_next walks back to entry
    // 0.
    return pod->items[pod->order[pod->count - 1]];
}

void *cpod_next(KeshPod *pod, void *item)
{
    int slot = cpod_get_item_index(pod, item);
    if (slot < 0)
        return nullptr;
    int at = pod->inverse[slot];
    // 0 means the first entry was reached; count or more means the slot is free.
    if (at <= 0 || at >= pod->count)
        return nullptr;
    return pod->items[pod->order[at - 1]];
}

void cpod_set_init(KeshPodSet *set)
{
    for (KeshPod *&p : set->pods)
        p = nullptr;
}

void cpod_set_clear(KeshPodSet *set)
{
    for (KeshPod *&p : set->pods) {
        kesh_destroy_pod(p);
        p = nullptr;
    }
}
