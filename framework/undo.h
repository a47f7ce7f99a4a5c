// Undo stacks: the history of an edited object as a current snapshot and
// patch stacks. So far only the record's life: carts and code tabs create
// and free their stacks; snapshots, patches, undo and redo come later.
#pragma once

// An undo stack. Empty until snapshots are kept.
struct KeshUndoStack {
};

// A new, empty stack; null when memory runs out.
KeshUndoStack *kesh_create_undo_stack();
// Frees the stack; null is ignored.
void kesh_destroy_undo_stack(KeshUndoStack *stack);
