// Undo stacks: the history of an edited object as its current snapshot and
// two stacks of patches, so that memory grows with the size of the changes,
// not with the size of the object.
//
// A snapshot is any byte string the owner produces; its last tail_length
// bytes are stored whole in every patch instead of being compared. A patch
// (all values little-endian) rebuilds an old snapshot (body length L, then
// the tail) from a base snapshot (body length Lb):
//   uint32 L, uint32 prefix P (the first P body bytes equal the base's),
//   uint32 suffix S (the last S body bytes equal the base body's last S),
//   when M = L - P - S > 0 a mask of (M + 7) / 8 bytes (bit k, least
//   significant first, set when body byte P + k is stored), the stored
//   bytes in order, the old snapshot's tail, and int32 T (the tail length).
// A patch stack holds records back to back, each a patch followed by its
// int32 length, the top record last.
#pragma once

#include "framework/disk.h"

#include <cstdint>

struct KeshUndoStack {
    KeshStream *redo_patches;  // patches for redo
    KeshStream *undo_patches;  // patches for undo
    KeshStream *current;       // the newest snapshot; empty before the first push
    KeshStream *last_patch;    // the patch used by the latest undo or redo
    int32_t tail_length;       // T; every snapshot pushed is at least T bytes long
};

// A stack with four empty memory streams and tail length 0; null when memory
// runs out.
KeshUndoStack *kesh_create_undo_stack();
// Destroys the four streams and the record; null is ignored.
void kesh_destroy_undo_stack(KeshUndoStack *stack);
// Empties all four streams: the next push starts a new history. Null is
// ignored.
void kesh_clear_undo_stack(KeshUndoStack *stack);

// Takes the snapshot (a memory stream; its size is its byte count) over.
// compare_length above 0 compares that many leading bytes with the current
// snapshot, 0 or below all but the last |compare_length|; a snapshot of the
// same size that is equal over them is destroyed. 1 when a patch was
// stored. A snapshot shorter than the tail length is destroyed unstored (0);
// when memory runs out the snapshot still becomes current but the history
// before it is dropped (0). The stack's own current snapshot is left alone.
int kesh_push_undo_state(KeshStream *snapshot, KeshUndoStack *stack, int compare_length);
// The new current snapshot, positioned at 0 and still the stack's (read it,
// do not destroy it); null when there is nothing to undo (or memory runs
// out, nothing changed).
KeshStream *kesh_undo(KeshUndoStack *stack);
// The same in the other direction.
KeshStream *kesh_redo(KeshUndoStack *stack);
// A copy of the top patch of a patch stack, which is left as it was; the
// caller destroys it. Null for a null, empty or damaged stack. The player itself never calls it.
KeshStream *kesh_undo_peek_patch(KeshStream *patches);

// The patch that rebuilds old from base with tail length T, appended to out
// (a growable memory stream). 0, or 1 when out cannot grow.
int kesh_undo_make_patch(const uint8_t *old, int old_size, const uint8_t *base, int base_size,
                         int tail, KeshStream *out);
// The snapshot a patch rebuilds from base, as a new memory stream at
// position 0; null when the patch does not fit the base or memory runs out.
KeshStream *kesh_undo_apply_patch(const uint8_t *patch, int patch_size, const uint8_t *base,
                                  int base_size);
