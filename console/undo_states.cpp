// The editors' undo states. For now only the bitmap state's pixels and
// words: the player's one caller, backup_gfx, needs no more.
#include "console/undo_states.h"

#include "console/state.h"
#include "framework/gfx.h"
#include "framework/mem.h"

KeshStream *create_undo_bmp_state(KeshBitmap *bitmap, int32_t extra)
{
    int n = bitmap->width * bitmap->height;
    KeshStream *s = kesh_create_buffer(n * 2 + 1024);
    if (!s)
        return nullptr;
    kesh_fwrite(bitmap->pixels, 1, n, s);
    kesh_fwrite_int32(pstate.editor_words.bmp_editor_a, s);
    kesh_fwrite_int32(pstate.editor_words.bmp_editor_b, s);
    kesh_fwrite_int32(extra, s);
    return s;
}
