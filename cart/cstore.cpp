// Embedded carts, cstore and reload.
#include "cart/cstore.h"

#include <cstdio>
#include <cstring>

#include "cart/files.h"
#include "cart/text.h"
#include "cart/working.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "framework/vdisk.h"

EmbeddedCartEntry hash_to_filename[EMBEDDED_CARTS_MAX];
int embedded_carts;

char gscf_buffer[1024];

void clear_embedded_carts()
{
    embedded_carts = 0;
}

int mount_embedded_cart(VoletaCart *cart, const char *name)
{
    if (embedded_carts >= EMBEDDED_CARTS_MAX)
        return 1;
    size_t length = std::strlen(name);
    if (length >= sizeof hash_to_filename[0].filename) {
        kesh_debugf("** mount_embedded_cart: failed to mount: name of %d chars\n", (int)length);
        return 1;
    }
    EmbeddedCartEntry &e = hash_to_filename[embedded_carts++];
    std::memcpy(e.filename, name, length + 1);
    std::memset(e.hash, '0', 40);
    e.hash[40] = 0;
    hash_cart(cart, e.hash);
    kesh_debugf("mount_embedded_cart: %s (%d chars) %s\n", name,
                cart && cart->code ? (int)std::strlen(cart->code) : 0, e.hash);
    KeshStream *s = kesh_fopen_vdisk(name, "w");
    if (!s) {
        kesh_debug("** mount_embedded_cart: failed to mount\n");
        return 0;
    }
    kesh_save_voleta_cart_to_file(cart, s, 0);
    kesh_fclose(s);
    return 0;
}

const EmbeddedCartEntry *get_embedded_cart_hash_for_filename(const char *name, int try_variants)
{
    char variant[1024], png[1030];
    inject_vt_extention(name, variant);
    std::snprintf(png, sizeof png, "%s.png", variant);
    for (int i = 0; i < embedded_carts; i++) {
        const char *f = hash_to_filename[i].filename;
        if (!std::strcmp(f, name) ||
            (try_variants && (!std::strcmp(f, variant) || !std::strcmp(f, png))))
            return &hash_to_filename[i];
    }
    return nullptr;
}

const char *get_embedded_cart_filename_for_hash(const char *hash)
{
    for (int i = 0; i < embedded_carts; i++)
        if (!std::strcmp(hash_to_filename[i].hash, hash))
            return hash_to_filename[i].filename;
    return nullptr;
}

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
