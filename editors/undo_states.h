// The editors' undo states: snapshots of what they edit, for the undo
// stacks of the cart record. A bitmap state holds the pixels, then for the
// loaded cart's map or sprite sheet a block of its editor's state (a kind
// word first: 1 map, 0 sprite sheet), then two bitmap-editor words and the
// caller's word. A 64-sfx state holds every sfx and pattern of a cart and
// the sound editors' words. Words are little-endian int32.
#pragma once

#include <cstdint>

struct KeshBitmap;
struct KeshStream;
struct KeshUndoStack;
struct VoletaCart;

// A new bitmap state of the bitmap with the caller's word extra. Null when
// memory runs out.
KeshStream *create_undo_bmp_state(KeshBitmap *bitmap, int32_t extra);
// Puts a bitmap state back: only the pixels that the stack's last applied
// patch changed (every pixel when there is none), then the block and the
// words. Returns the caller's word; 0 for a null snapshot. Reads past the
// snapshot's end read 0; a patch that claims more than it holds copies no
// more than it holds. The player itself never calls it.
int32_t restore_undo_bmp_state(KeshStream *snapshot, KeshBitmap *bitmap, KeshUndoStack *stack);

// A new 64-sfx state of the cart. Null when memory runs out. The player itself never calls it.
KeshStream *create_undo_sfx64_state(VoletaCart *cart);
// Puts a 64-sfx state back into the cart and the editor words. 1; 0 for a
// null snapshot. The player itself never calls it.
int restore_undo_sfx64_state(KeshStream *snapshot, VoletaCart *cart);

// A stored bitmap: width, height and the pixel bytes; a single 0 for null.
void write_bitmap(KeshBitmap *bitmap, KeshStream *stream);
// A new 8-bit bitmap read from a stored one; null for a width or height of
// 0 or less (or when memory runs out).
KeshBitmap *read_bitmap(KeshStream *stream);
