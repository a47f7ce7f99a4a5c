// Animations: so far only what pods need to hold them.
#include "framework/extras/anim.h"

#include "framework/kesh.h"
#include "framework/mem.h"

KeshAnim *kesh_create_anim()
{
    KeshAnim *a = (KeshAnim *)kesh_malloc(sizeof(KeshAnim));
    if (a)
        kesh_items_created++;
    return a;
}

void kesh_destroy_anim(KeshAnim *anim)
{
    if (!anim)
        return;
    kesh_free(anim->actors);
    kesh_free(anim);
    kesh_items_created--;
}
