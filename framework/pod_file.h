// Pod files: the stored form of pods, and of pod sets (pods one after
// another in one stream).
//
// A pod file is a run of little-endian chunks, each a four-letter tag, an
// int32 declared size and a payload: a CPOD header, then one chunk per item
// (CBMP bitmaps, CVMP voxel maps, CPAL palettes, CFIL file items, CMOD
// models, CMAT materials, CANI animations, CSND sounds, CSYN synthesizers;
// the extras' four only once kesh_extras_init has run: before, a pod
// holding one does not load).
// A lower-case "c" in place of the "C" of CBMP, CVMP or CFIL marks bulk
// data stored as an int32 compressed length and one LZ4 block; the writer
// compresses when cconfig's compress_pod_chunks is set. A CNOP chunk stands for an absent pod of a
// set. The reader checks every size against the bytes left before it
// allocates or copies anything: a damaged pod file loads as null.
#pragma once

#include "framework/disk.h"
#include "framework/pod.h"

// Writes the chunk of an item of an application kind (100 and up).
using KeshSaveItemFunc = void (*)(KeshStream *s, KeshPod *pod, int slot);
// Reads a chunk of a tag the reader does not know, its tag and size already
// read: 0 when it read the payload and added the item, non-zero when it read
// nothing (the reader then skips the chunk).
using KeshLoadItemFunc = int (*)(KeshStream *s, KeshPod *pod, int32_t tag);
extern KeshSaveItemFunc kesh_save_item_func;
extern KeshLoadItemFunc kesh_load_item_func;

// Writes one pod (a null pod as CNOP) at the stream's position; the path is
// not used. 0, or 1 for a null stream, an item whose chunk cannot be
// written (a bitmap of another depth, a file item that is not a memory
// stream, an animation whose states are of other sizes than a reader
// takes) or a failed memory write.
int kesh_save_pod_file(const char *path, KeshPod *pod, KeshStream *s);
// Reads one pod from the stream's position (stopping before a following
// CPOD or CNOP); the path is not used. Null for a null stream, a first
// chunk other than CPOD, a pod without items or a damaged chunk.
KeshPod *kesh_load_pod_file(const char *path, KeshStream *s);
// Writes the pod to a new file. 0, or 1 when the name is illegal, the file
// cannot be opened or a write fails.
int kesh_save_pod(const char *path, KeshPod *pod);
// Reads the pod of a file, or of the virtual disk's file of that name;
// null when neither opens or the pod cannot be read.
KeshPod *kesh_load_pod(const char *path);
// Writes the 256 pods of a set (CNOP for null ones) to a new file. 0, or 1
// as kesh_save_pod. The player itself never calls it.
int kesh_save_pod_set(const char *path, KeshPodSet *set);
// Reads 256 pods in a row into the set (null where none). 0, or 1 when the
// name is illegal or nothing opens (the set then empty). The player itself never calls it.
int kesh_load_pod_set(const char *path, KeshPodSet *set);
// The same over a block of memory. Returns 0. The player itself never calls it.
int kesh_load_pod_set_from_memory(const void *data, int length, KeshPodSet *set);
// Reads the pods a text list names: lines "INDEX FILE" (index 0-255; lines
// beginning with '/' or shorter than 4 bytes are skipped). 0, or 1 when the
// list's name is illegal or it cannot be opened.
int kesh_load_pod_set_from_text_file(const char *path, KeshPodSet *set);
void kesh_set_save_item_func(KeshSaveItemFunc func);
void kesh_set_load_item_func(KeshLoadItemFunc func);
