// Embedded carts, cstore and reload.
#include "cart/cstore.h"

#include <cstdio>

#include "framework/platform/p_common.h"

char gscf_buffer[1024];

char *get_sandboxed_cstore_filename(const char *id)
{
    char name[1024];
    std::snprintf(name, sizeof name, "cstore/__%s.vt", id);
    kesh_prefix_with_appdata_path(name, gscf_buffer);
    return gscf_buffer;
}

int reload_cart_partial(const char *, int, int, int)
{
    return 1;
}

int cstore_cart_partial(const char *, int, int, int, int, int)
{
    return 2;
}
