// The editors' undo states: snapshots of what they edit, for the undo
// stacks of the cart record.
#pragma once

#include <cstdint>

struct KeshBitmap;
struct KeshStream;

// A new snapshot of the bitmap: its pixel bytes, the two bitmap-editor
// words and the caller's word extra. The map and sprite-sheet blocks come
// with the rest of the undo states. Null when memory runs out.
KeshStream *create_undo_bmp_state(KeshBitmap *bitmap, int32_t extra);
