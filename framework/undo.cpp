// Undo stacks.
#include "framework/undo.h"

#include "framework/mem.h"

KeshUndoStack *kesh_create_undo_stack()
{
    return (KeshUndoStack *)kesh_calloc(sizeof(KeshUndoStack));
}

void kesh_destroy_undo_stack(KeshUndoStack *stack)
{
    kesh_free(stack);
}
