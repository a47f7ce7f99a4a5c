// 3D models and materials: so far only what pods need to hold them.
#include "framework/extras/model.h"

#include "framework/kesh.h"
#include "framework/mem.h"

KeshModel *kesh_create_model()
{
    KeshModel *m = (KeshModel *)kesh_malloc(sizeof(KeshModel));
    if (m)
        kesh_items_created++;
    return m;
}

void kesh_destroy_model(KeshModel *model)
{
    if (!model)
        return;
    kesh_free(model->vertices);
    kesh_free(model->polygons);
    kesh_free(model->bone_vertices);
    kesh_free(model);
    kesh_items_created--;
}

KeshMaterial *kesh_create_material()
{
    KeshMaterial *m = (KeshMaterial *)kesh_malloc(sizeof(KeshMaterial));
    if (!m)
        return nullptr;
    m->words[8] = 0xFF336699u;
    m->words[9] = 0xFF606060u;
    kesh_items_created++;
    return m;
}

void kesh_destroy_material(KeshMaterial *material)
{
    if (!material)
        return;
    kesh_free(material);
    kesh_items_created--;
}
