// The cartridge browser's data.
#include "player/vantry_data.h"

#include "cart/cart.h"
#include "cart/png.h"
#include "cart/text.h"
#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/platform/p_common.h"
#include "framework/string.h"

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

// A lid that may name a file: 1-64 letters, digits, "_" and "-".
static bool is_plain_lid(const char *lid)
{
    size_t n = std::strlen(lid);
    if (n < 1 || n > 64)
        return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)lid[i];
        if (!std::isalnum(c) && c != '_' && c != '-')
            return false;
    }
    return true;
}

// The number of a digits-only lid, -1 when out of range; -2 when the lid
// holds anything but digits.
static long long lid_number(const char *lid)
{
    long long n = 0;
    for (const char *p = lid; *p; p++) {
        if (*p < '0' || *p > '9')
            return -2;
        n = n * 10 + (*p - '0');
        if (n > INT32_MAX)
            n = INT32_MAX + 1LL;  // keeps counting digits without overflow
    }
    return n > INT32_MAX ? -1 : n;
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
    char sub[32], folder[1024];
    std::snprintf(sub, sizeof sub, "%d/", number / 10000);
    make_bbs_folder(sub, folder);
    std::snprintf(bbs_cart_filename, sizeof bbs_cart_filename,
                  kind == BBS_NFO_FILE ? "%stemp-%d.nfo" : "%s%d.vt.png", folder, number);
    return bbs_cart_filename;
}

const char *get_bbs_cart_filename_ex(const char *lid, int kind)
{
    bbs_cart_filename[0] = 0;
    if (!lid || !lid[0])
        return bbs_cart_filename;
    long long n = lid_number(lid);
    if (n == -1 || (n == -2 && !is_plain_lid(lid)))
        return bbs_cart_filename;
    if (n >= 0 && kind != BBS_LABEL_FILE)
        return get_bbs_cart_filename_legacy((int)n, kind);
    if (kind == BBS_LABEL_FILE)
        return label_filename(lid);
    char folder[1024];
    make_bbs_folder("carts", folder);
    std::snprintf(bbs_cart_filename, sizeof bbs_cart_filename,
                  kind == BBS_NFO_FILE ? "%s/temp-%s.nfo" : "%s/%s.vt.png", folder, lid);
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
