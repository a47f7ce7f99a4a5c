// Embedded carts, cstore and reload.
#include "cart/cstore.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "cart/files.h"
#include "cart/paths.h"
#include "cart/png.h"
#include "cart/state.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/mem.h"
#include "console/messages.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "framework/string.h"
#include "framework/vdisk.h"
#include "record/disk.h"

// Only the first embedded_carts entries are in use.
EmbeddedCartEntry hash_to_filename[EMBEDDED_CARTS_MAX];
int embedded_carts;

// Shared result buffer: each call of get_sandboxed_cstore_filename overwrites what the last one
// returned.
char gscf_buffer[1024];

void clear_embedded_carts()
{
    // Only the count is reset; old entries and the vdisk files they wrote stay until overwritten.
    embedded_carts = 0;
}

int mount_embedded_cart(VoletaCart *cart, const char *name)
{
    // 1 means not mounted, either because the table is full or the name does not fit.
    if (embedded_carts >= EMBEDDED_CARTS_MAX)
        return 1;
    size_t length = std::strlen(name);
    if (length >= sizeof hash_to_filename[0].filename) {
        kesh_debugf("** mount_embedded_cart: failed to mount: name of %d chars\n", (int)length);
        return 1;
    }
    EmbeddedCartEntry &e = hash_to_filename[embedded_carts++];
    std::memcpy(e.filename, name, length + 1);
    // The field is filled with 40 '0' characters and terminated before hash_cart writes the hash.
    std::memset(e.hash, '0', 40);
    e.hash[40] = 0;
    hash_cart(cart, e.hash);
    kesh_debugf("mount_embedded_cart: %s (%d chars) %s\n", name,
                cart && cart->code ? (int)std::strlen(cart->code) : 0, e.hash);
    KeshStream *s = kesh_fopen_vdisk(name, "w");
    if (!s) {
        kesh_debug("** mount_embedded_cart: failed to mount\n");
        // A vdisk open failure still returns 0: the entry stays mounted with its hash, but no file
        // is written.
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
        // The exact name always matches. The variant and its ".png" form match only when
        // try_variants is set.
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
    // The id "abc" becomes "cstore/__abc.vt" before the appdata prefix is added.
    std::snprintf(name, sizeof name, "cstore/__%s.vt", id);
    kesh_prefix_with_appdata_path(name, gscf_buffer);
    return gscf_buffer;
}

namespace {

// The files cstore wrote since the last rate-limit reset, by exact host path.
std::set<std::string> cstore_files;

bool names_png_or_rom(const char *path)
{
    // Either text anywhere in the path chooses the png saver.
    return kesh_strcasestr(path, ".png") || kesh_strcasestr(path, ".rom");
}

// Count bytes of cart from source into console memory at dest, with every
// side effect of a console write.
void copy_into_console(VoletaCart *cart, int dest, int source, int count)
{
    // Reads go through the cart's own peek with no console state; writes go through the console's
    // poke and its side effects.
    for (int i = 0; i < count; i++)
        voleta_poke(&pstate, pstate.ram_cart, dest + i, voleta_peek(nullptr, cart, source + i));
}

// A reload of a file other than the last one holds the cart for a while:
// less while reloads are frequent (reload_heat).
void note_reload_file(const char *name)
{
    // Reloading the same file again adds no pause and leaves reload_heat unchanged.
    if (!std::strcmp(name, pstate.last_reload_file))
        return;
    std::snprintf(pstate.last_reload_file, sizeof pstate.last_reload_file, "%s", name);
    // With a heat of 0 the pause is 30 frames, with 25 it is 5, and from 28 up it is 2.
    pstate.load_pause_frames = std::clamp(30 - pstate.reload_heat, 2, 30);
    pstate.reload_heat = 150;
}

} // namespace

void clear_cstore_rate_limit()
{
    // Emptying the set lets new paths count toward CSTORE_FILES_MAX afresh.
    cstore_files.clear();
}

char *voleta_prefix_with_cstore_path(const char *name, const char *prefix, char *out)
{
    out[0] = 0;
    // Absolute paths and ".." elements give an empty result instead of a path.
    if (name[0] == '/' || prefix[0] == '/' || has_dot_dot_element(name) ||
        has_dot_dot_element(prefix))
        return out;
    char folder[1024];
    kesh_prefix_with_appdata_path("cstore", folder);
    // The per-user folder may be missing (a bare name): nothing then.
    if (folder[0] != '/')
        return out;
    int n = std::snprintf(out, 1024, "%s/%s%s", folder, prefix, name);
    // A path that would be truncated also gives an empty result.
    if (n < 0 || n >= 1024)
        out[0] = 0;
    return out;
}

int cstore_cart_partial(const char *path, int dest, int source, int count, int mirror,
                        int sandbox)
{
    // Results are 0 for a successful save, 2 for a bad path or a failed load, create or save, and
    // 3 when too many distinct files were written.
    if (!path[0] || std::strlen(path) >= sizeof pstate.last_reload_file)
        return 2;
    // Paths already written do not count again toward the limit.
    if (!cstore_files.count(path)) {
        if ((int)cstore_files.size() >= CSTORE_FILES_MAX)
            return 3;
        cstore_files.insert(path);
    }
    std::snprintf(pstate.last_reload_file, sizeof pstate.last_reload_file, "%s", path);
    // Recording the path means a reload of it right after adds no further pause.
    pstate.load_pause_frames = 30;

    VoletaCart *target = load_voleta_cart_any_format(path);
    if (!target) {
        // A file that no loader reads is kept: writing an empty cart with the
        // stored bytes over it would lose the rest.
        if (kesh_file_exists(path)) {
            kesh_debugf("cstore: %s does not load; not overwritten\n", path);
            show_message("cstore: damaged file kept", 2000);
            return 2;
        }
        target = kesh_create_voleta_cart();
        if (!target)
            return 2;
        // A new sandboxed cart starts with no bits set, so only the bytes written here are marked
        // as changed.
        if (sandbox)
            std::memset(target->change_mask, 0, sizeof target->change_mask);
    }
    VoletaCart *working = pitem[0].cart;
    for (int i = 0; i < count; i++) {
        int a = dest + i;
        // Out-of-range addresses are skipped, but the source still advances with i.
        if (a < 0 || a >= CART_MEMORY_SIZE)
            continue;
        int v = voleta_peek(&pstate, pstate.ram_cart, source + i);
        voleta_poke(nullptr, target, a, v);
        if (mirror && working)
            voleta_poke(nullptr, working, a, v);
        // One bit per address: address 13 sets bit 5 of byte 1.
        if (sandbox)
            target->change_mask[a >> 3] |= (uint8_t)(1 << (a & 7));
    }
    int failed = names_png_or_rom(path) ? save_voleta_cart_png(target, path)
                                        : kesh_save_voleta_cart(target, path);
    // The loaded cart is freed whether or not the save worked.
    kesh_destroy_voleta_cart(target);
    return failed ? 2 : 0;
}

int reload_cart_partial(const char *path, int dest, int source, int count)
{
    note_reload_file(path);
    // An empty path fails with 1, but note_reload_file has already recorded it.
    VoletaCart *cart = path[0] ? load_voleta_cart_any_format(path) : nullptr;
    if (!cart)
        return 1;
    copy_into_console(cart, dest, source, count);
    kesh_destroy_voleta_cart(cart);
    return 0;
}

int cstore_embedded_cart_partial(const EmbeddedCartEntry *cart, int dest, int source, int count)
{
    // Writes go to the per-hash sandbox file with no mirroring and with change bits recorded.
    return cstore_cart_partial(get_sandboxed_cstore_filename(cart->hash), dest, source, count, 0, 1);
}

int reload_embedded_cart_partial(const EmbeddedCartEntry *entry, int dest, int source, int count)
{
    note_reload_file(entry->filename);
    KeshStream *s = kesh_fopen_vdisk(entry->filename, "r");
    VoletaCart *cart = s ? kesh_load_voleta_cart_from_file(s, 0) : nullptr;
    if (s)
        kesh_fclose(s);
    if (!cart)
        return 1;
    // The sandbox patch is applied before the copy, so earlier cstore writes show up in what is
    // reloaded.
    apply_sandbox_patch(cart, get_sandboxed_cstore_filename(entry->hash));
    copy_into_console(cart, dest, source, count);
    kesh_destroy_voleta_cart(cart);
    return 0;
}

int voleta_cstore(VoletaState *, VoletaCart *cart, int dst, int src, int n)
{
    // The bytes go into the given cart, but what is saved below is the working cart,
    // pitem[0].cart.
    for (int k = 0; k < n; k++)
        voleta_poke(nullptr, cart, dst + k, voleta_peek(&pstate, pstate.ram_cart, src + k));
    int failed = 1;
    const char *file = pcart.cart_file;
    if (file[0] && pitem[0].cart) {
        bool png = kesh_strcasestr(file, ".png") != nullptr;
        failed = png ? save_voleta_cart_png(pitem[0].cart, file)
                     : kesh_save_voleta_cart(pitem[0].cart, file);
    }
    // Clearing this makes the next reload of any file count as a new file.
    pstate.last_reload_file[0] = 0;
    // A pause of 5 becomes 25; any pause of 20 or more becomes 40.
    pstate.load_pause_frames = std::min(pstate.load_pause_frames, 20) + 20;
    // Returns n on a successful save, and 0 when the save fails or there is no file or working
    // cart.
    return failed ? 0 : n;
}
