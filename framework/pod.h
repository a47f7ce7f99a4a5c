// The pod: the framework's typed item container.
//
// A pod is an array of slots, each holding an item pointer and the item's
// kind. It keeps its used slots as the front of an order list (with the
// inverse permutation), so adding, deleting and visiting cost constant time,
// and destroying a pod destroys every item by its kind. A packed pod's items
// are fixed-size records inside one block that belongs to the pod. The file
// form of pods is in framework/pod_file.h.
#pragma once

#include <cstdint>

// Item kinds.
constexpr int KESH_ITEM_FREE = 0;
constexpr int KESH_ITEM_RESERVED = 1;  // handed out by cpod_get_free_item, no item yet
constexpr int KESH_ITEM_RAW = 2;       // a block of the framework allocator
constexpr int KESH_ITEM_POD = 3;
constexpr int KESH_ITEM_BITMAP = 4;
constexpr int KESH_ITEM_PALETTE = 5;
constexpr int KESH_ITEM_MODEL = 6;
constexpr int KESH_ITEM_MATERIAL = 7;
constexpr int KESH_ITEM_ANIM = 8;
constexpr int KESH_ITEM_SOUND = 9;
constexpr int KESH_ITEM_VOXMAP = 10;
constexpr int KESH_ITEM_SYNTH = 11;
constexpr int KESH_ITEM_FILE = 12;  // a memory KeshStream
constexpr int KESH_ITEM_APP = 100;  // 100 and up: the application's kinds

struct KeshPod {
    void **items;      // one per slot (packed pods keep their block behind the last)
    int32_t *kinds;    // one per slot; 0 free
    int32_t *order;    // slots: entries 0..count-1 used, the rest free
    int32_t *inverse;  // order[inverse[s]] == s
    int32_t count;     // used slots
    int32_t capacity;  // slots
    int32_t packed;    // 1: items are records in one block of the pod's
    int32_t item_size; // packed pods: bytes per record
    char name[32];     // NUL-terminated; stored in the pod file's header
};

// The form in which a file of consecutive pods loads; null where no pod.
struct KeshPodSet {
    KeshPod *pods[256];
};

// Destroys an item of an application kind (100 and up).
using KeshDestroyItemFunc = void (*)(void *item, int kind);
extern KeshDestroyItemFunc kesh_destroy_item_func;

// An empty pod with capacity fresh slots (kesh_items_created + 1); null when
// the memory cannot be had.
KeshPod *kesh_create_pod(int capacity);
// A packed pod of n zeroed records of size bytes; null when n or size is
// <= 0, the block would pass 1 GiB, or the memory cannot be had.
KeshPod *kesh_create_pea_pod(int n, int size);
// Grows a pod that is not packed to n slots; never shrinks. The player itself never calls it.
void cpod_set_size(KeshPod *pod, int n);
// Reserves the next slot (kind 1); -1 when a packed pod is full or the
// pod cannot grow.
int cpod_get_free_item(KeshPod *pod);
// Stores the item in the next slot; its slot, or -1 for kind 0 (logged), a
// full packed pod or a pod that cannot grow. A null item is logged and
// stored.
int cpod_add_item(KeshPod *pod, int kind, void *item);
// As cpod_add_item, but an item the pod cannot take is destroyed by its
// kind (a reader's new item must not leak when the pod cannot grow).
int cpod_add_item_or_destroy(KeshPod *pod, int kind, void *item);
// The item of a used slot below the capacity (kind 0: whatever its kind;
// else only of that kind); null otherwise.
void *cpod_get_item(KeshPod *pod, int slot, int kind);
// The slot of a record of a packed pod; -1 for any other pointer or pod.
int cpod_get_item_index(KeshPod *pod, void *item);
// Destroys the slot's item by its kind (not in packed pods) and frees the
// slot. The player itself never calls it.
void cpod_delete_item(KeshPod *pod, int slot);
// Frees the slot, leaving its item alone.
void cpod_delete_item_soft(KeshPod *pod, int slot);
// Destroys every item and frees every slot; the pod stays. The player itself never calls it.
void cpod_clear(KeshPod *pod);
// Destroys every item (the last added first), then the pod; null is
// ignored.
void kesh_destroy_pod(KeshPod *pod);
void kesh_set_destroy_item_func(KeshDestroyItemFunc func);
// The item of the last used slot in the order list; null when empty.
// The player itself never calls it.
void *cpod_first(KeshPod *pod);
// In a packed pod, the record of the used slot before this one in the order
// list; null after the first. The player itself never calls it.
void *cpod_next(KeshPod *pod, void *item);

// Pod sets.
// Every entry to null.
void cpod_set_init(KeshPodSet *set);
// Destroys every pod of the set and sets its entry to null. The player itself never calls it.
void cpod_set_clear(KeshPodSet *set);
