// The cartridge browser's data.
#include "player/vantry_data.h"

#include "cart/png.h"
#include "cart/text.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/platform/p_common.h"
#include "framework/string.h"
#include "record/cart.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

KeshBitmap *create_label_from_file(const char *path)
{
    if (!path || !path[0])
        return nullptr;
    if (kesh_strcasestr(path, ".png")) {
        KeshBitmap *picture = load_png_cart_picture(path);
        KeshBitmap *label = make_png_cart_label(picture);
        kesh_destroy_bitmap(picture);
        return label;
    }
    VoletaCart *cart = kesh_load_voleta_cart(path);
    KeshBitmap *label = nullptr;
    if (cart && cart->label && (label = kesh_create_bitmap(128, 128, 8)))
        kesh_blit(cart->label, label, 0, 0, 0, 0, 128, 128);
    kesh_destroy_voleta_cart(cart);
    return label;
}

static char bbs_cart_filename[1024];

// "bbs/" + sub under the per-user folder, made with its parent; the host
// path (ending with "/") into out.
static void make_bbs_folder(const char *sub, char *out)
{
    char name[1024];
    kesh_prefix_with_appdata_path("bbs", out);
    kesh_mkdir(out);
    std::snprintf(name, sizeof name, "bbs/%s", sub);
    kesh_prefix_with_appdata_path(name, out);
    kesh_mkdir(out);
}

// The number of a digits-only lid (at most 18 digits, as vantry_valid_id
// allows); -1 when the lid holds anything but digits.
static long long lid_number(const char *lid)
{
    long long n = 0;
    for (const char *p = lid; *p; p++) {
        if (*p < '0' || *p > '9')
            return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

// The cart or .nfo file of a numbered cart, in the folder of its number's
// ten-thousands; 64-bit, since board numbers pass 32 bits.
static const char *numbered_filename(long long number, int kind)
{
    char sub[32], folder[1024];
    std::snprintf(sub, sizeof sub, "%lld/", number / 10000);
    make_bbs_folder(sub, folder);
    if (std::snprintf(bbs_cart_filename, sizeof bbs_cart_filename,
                      kind == BBS_NFO_FILE ? "%stemp-%lld.nfo" : "%s%lld.vt.png", folder, number) >=
        (int)sizeof bbs_cart_filename)
        bbs_cart_filename[0] = 0;
    return bbs_cart_filename;
}

static const char *label_filename(const char *lid)
{
    char folder[1024];
    make_bbs_folder("labels/", folder);
    // A name that does not fit is none, never a cut one naming another file.
    if (std::snprintf(bbs_cart_filename, sizeof bbs_cart_filename, "%s%s.png", folder, lid) >=
        (int)sizeof bbs_cart_filename)
        bbs_cart_filename[0] = 0;
    return bbs_cart_filename;
}

const char *get_bbs_cart_filename_legacy(int number, int kind)
{
    bbs_cart_filename[0] = 0;
    if (number < 0)
        return bbs_cart_filename;
    if (kind == BBS_LABEL_FILE) {
        char lid[16];
        std::snprintf(lid, sizeof lid, "%d", number);
        return label_filename(lid);
    }
    return numbered_filename(number, kind);
}

// Only a valid id names a file: anything else (a "../x" read from a page,
// an .nfo or favourites.txt) would build a path outside the cache.
const char *get_bbs_cart_filename_ex(const char *lid, int kind)
{
    bbs_cart_filename[0] = 0;
    if (!lid || !vantry_valid_id(lid))
        return bbs_cart_filename;
    if (kind == BBS_LABEL_FILE)
        return label_filename(lid);
    long long n = lid_number(lid);
    if (n >= 0)
        return numbered_filename(n, kind);
    char folder[1024];
    make_bbs_folder("carts", folder);
    if (std::snprintf(bbs_cart_filename, sizeof bbs_cart_filename,
                      kind == BBS_NFO_FILE ? "%s/temp-%s.nfo" : "%s/%s.vt.png", folder, lid) >=
        (int)sizeof bbs_cart_filename)
        bbs_cart_filename[0] = 0;
    return bbs_cart_filename;
}

const char *get_bbs_cart_filename(const char *lid)
{
    return get_bbs_cart_filename_ex(lid, BBS_CART_FILE);
}

const char *get_bbs_cart_filename_nfo(const char *lid)
{
    return get_bbs_cart_filename_ex(lid, BBS_NFO_FILE);
}
