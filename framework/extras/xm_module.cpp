// The tracker module loader (not built yet).
#include "framework/extras/xm_module.h"

KeshXmModule *kesh_load_xm(const char *)
{
    return nullptr;
}

KeshXmModule *kesh_load_xm_from_file(KeshStream *)
{
    return nullptr;
}

void kesh_destroy_xm(KeshXmModule *)
{
}
