// The working cart: installing, hashing, saving, backups and the external
// change test.
#include "cart/working.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cart/code_tabs.h"
#include "cart/compress.h"
#include "cart/cstore.h"
#include "cart/files.h"
#include "cart/image.h"
#include "cart/include.h"
#include "cart/legacy.h"
#include "cart/png.h"
#include "cart/state.h"
#include "cart/text.h"
#include "console/console_print.h"
#include "console/map.h"
#include "console/mem.h"
#include "console/messages.h"
#include "console/state.h"
#include "editors/editor.h"
#include "framework/ctext.h"
#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "framework/sha1.h"
#include "framework/string.h"
#include "record/disk.h"

namespace {

// Limit on the compressed code: .png and .rom saves refuse code that packs larger than this, while
// text saves only warn.
constexpr int MAX_COMPRESSED_CODE = CART_IMAGE_CODE_SIZE;
// Copy backups read at most this many bytes (1 MiB) of the source file.
constexpr int BACKUP_COPY_LIMIT = 0x100000;

// out must have room for 1024 bytes; longer text is cut there and still ends in a NUL.
void copy_text(char *out, const char *text)
{
    std::snprintf(out, 1024, "%s", text);
}

// A case-insensitive match anywhere in the path, not only at its end, so "a.png.vt" counts as png
// too.
bool names_png(const char *path)
{
    return kesh_strcasestr(path, ".png") != nullptr;
}

bool names_rom(const char *path)
{
    return kesh_strcasestr(path, ".rom") != nullptr;
}

// Writes the working cart in the form the name's extension gives.
int write_by_extension(VoletaCart *cart, const char *extension_of, const char *target)
{
    // The form comes from extension_of while the bytes go to target, which lets a backup keep its
    // source's form under another name.
    if (names_png(extension_of))
        return save_voleta_cart_png(cart, target);
    if (names_rom(extension_of))
        return save_voleta_cart_rom_ex(cart, target, 0);
    return kesh_save_voleta_cart(cart, target);
}

} // namespace

int apply_sandbox_patch(VoletaCart *cart, const char *path)
{
    kesh_debugf("prepare_loaded_cart: looking for sandboxed cart patch: %s\n", path);
    VoletaCart *patch = kesh_load_voleta_cart(path);
    if (!patch) {
        // A file that is there but does not read is kept for the user.
        bool damaged = kesh_file_exists(path);
        kesh_debug(damaged ? "  damaged\n" : "  not found\n");
        return damaged ? 2 : 1;
    }
    kesh_debug("  found\n");
    // Bit a & 7 of byte a >> 3 marks address a, so address 10 is bit 2 of byte 1. Only marked
    // bytes are copied, and a poke with no state writes the cart's own memory.
    for (int a = 0; a < CART_MEMORY_SIZE; a++)
        if (patch->change_mask[a >> 3] & (1 << (a & 7)))
            voleta_poke(nullptr, cart, a, voleta_peek(nullptr, patch, a));
    kesh_destroy_voleta_cart(patch);
    return 0;
}

void hash_cart(VoletaCart *cart, char *out)
{
    // Filled first so that the null return still leaves 40 digits and a NUL.
    memset(out, '0', 40);
    out[40] = 0;
    if (!cart)
        return;
    // The code counts through its own digest, which always fits the image
    // however long the code is.
    char code_hash[41];
    // strnlen keeps the count within CART_CODE_SIZE even when no NUL comes before that.
    kesh_sha1(cart->code, (int)strnlen(cart->code, CART_CODE_SIZE), code_hash);
    char *code = cart->code;
    // The cart's code pointer is swapped for the digest only while the image is built. It is put
    // back before either return, since the cart still owns its buffer.
    cart->code = code_hash;
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    int failed = save_voleta_cart_32k(cart, image.data());
    cart->code = code;
    // When the image cannot be built, the result is the code digest itself, so two such carts with
    // the same code hash alike whatever else differs.
    if (failed)
        memcpy(out, code_hash, 41);
    else
        kesh_sha1(image.data(), CART_IMAGE_SIZE, out);
}

void sync_shared_data_on_load(VoletaCart *cart)
{
    const uint8_t *shared = cart->map->pixels + 0x1000;
    bool any = false;
    // Stops at the first non-zero byte; only an all-zero area lets the sprite sheet fill the map.
    for (int i = 0; i < 0x1000 && !any; i++)
        any = shared[i] != 0;
    if (any)
        sync_shared_map_to_gfx(cart);
    else
        sync_shared_gfx_to_map(cart);
}

void prepare_loaded_cart(VoletaCart *cart, const char *name)
{
    if (!cart)
        return;
    // Installing the cart that is already held must not destroy it.
    if (pitem[0].cart != cart)
        kesh_destroy_voleta_cart(pitem[0].cart);
    pitem[0].cart = cart;
    if (!cart->legacy_applied)
        apply_legacy_changes(cart);
    sync_shared_data_on_load(cart);
    // loaded_hash is taken before the code goes through the tabs and saved_hash after, so the two
    // differ when splitting and merging changes the text. detect_external_changes accepts either
    // one.
    hash_cart(cart, pcart.loaded_hash);
    split_code_to_tabs();
    merge_code_from_tabs();
    hash_cart(cart, pcart.saved_hash);
    // Every cart is sandboxed: its own cstore writes live in its patch file.
    const char *patch = get_sandboxed_cstore_filename(pcart.saved_hash);
    copy_text(pcart.cart_file, name ? name : patch);
    // A missing patch (1) is normal and silent; only an unreadable one (2) is reported, and the
    // cart then goes on without it.
    if (apply_sandbox_patch(cart, patch) == 2)
        voleta_print_col("cstore data damaged: not applied", 8);
    init_editor_state();
    set_code_tab(0);
    // Undo is cleared so that it cannot bring back the previous cart's text; slots with no tab are
    // skipped.
    for (int i = 0; i < 16; i++) {
        KeshCtext *tab = pcart.code_tabs[i];
        if (!tab)
            continue;
        kesh_clear_undo_stack(tab->undo);
        tab->cursor = 0;
        tab->sel_start = tab->sel_end = -1;
    }
    // Cleared first so that a flag from the previous cart never carries over; any one sound effect
    // with one of the 0x126 bits sets it.
    pcart.sfx_filters = 0;
    for (const VoletaSfx &sfx : cart->sfx)
        if (sfx.filter_bits & 0x126)
            pcart.sfx_filters = 1;
    // A running cart keeps its run parameter.
    if (!pstate.cart_running)
        pcart.run_param[0] = 0;
}

int save_working_cart(const char *path)
{
    VoletaCart *cart = pitem[0].cart;
    if (!cart || !path)
        return 1;
    // The tabs are merged so that cart->code holds what the editor shows before anything is
    // measured.
    merge_code_from_tabs();
    map_deselect();
    bool rom_form = names_png(path) || names_rom(path);
    std::vector<char> flat(FLATTEN_OUT_SIZE);
    // On a non-zero result from flattening, the image forms give up. A text save falls back to the
    // code as it is, NUL included, so flat_length then equals code_length.
    if (voleta_flatten_includes(cart->code, flat.data())) {
        if (rom_form)
            return 1;
        std::memcpy(flat.data(), cart->code, strnlen(cart->code, CART_CODE_SIZE) + 1);
    }
    int code_length = (int)strnlen(cart->code, CART_CODE_SIZE);
    // The 0x10000-character limit applies to the unflattened code and holds for every form.
    if (code_length > 0x10000) {
        voleta_print("program over size limit\n");
        return 1;
    }
    int flat_length = (int)strnlen(flat.data(), FLATTEN_OUT_SIZE);
    // At least COMPRESS_MINI_OUT_SIZE bytes, or the flattened length when that is larger.
    std::vector<uint8_t> packed(COMPRESS_MINI_OUT_SIZE > flat_length ? COMPRESS_MINI_OUT_SIZE
                                                                      : flat_length);
    int c = compress_mini(flat.data(), packed.data(), flat_length);
    if (rom_form) {
        if (c > MAX_COMPRESSED_CODE) {
            voleta_print_col("compressed code size too large\n", 8);
            voleta_print_2("%d / %d bytes", c, MAX_COMPRESSED_CODE);
            return 1;
        }
        if (names_png(path)) {
            const KeshBitmap *label = cart->label;
            bool blank = true;
            // Blank means every pixel equals the first. A cart with no label counts as blank and
            // gets the warning, and the save still goes on.
            for (int i = 1; label && blank && i < label->width * label->height; i++)
                blank = label->pixels[i] == label->pixels[0];
            if (blank) {
                voleta_print_col("warning: label is blank", 9);
                voleta_print_col("run cart and ctrl-7 to capture", 10);
            }
        }
    } else if (c > MAX_COMPRESSED_CODE) {
        voleta_print_col("warning: compressed code too big", 9);
        voleta_print_col("to be exported or saved as png", 9);
        voleta_print_2("%d / %d bytes", c, MAX_COMPRESSED_CODE);
        voleta_print("(saving .vt anyway)");
    }
    char target[1024];
    inject_vt_extention(path, target);
    // An existing file other than the one loaded is copied to a timestamped backup before it is
    // overwritten.
    if (std::strcmp(target, pcart.cart_file) != 0 && kesh_file_exists(target))
        save_backup_ex(target, 1, 1);
    if (rom_form) {
        // The image forms store the flattened code.
        int n = flat_length < CART_CODE_SIZE - 1 ? flat_length : CART_CODE_SIZE - 1;
        // From here on the working cart keeps the flattened code, even when the write below fails,
        // and the tabs are rebuilt from it.
        std::memcpy(cart->code, flat.data(), (size_t)n);
        cart->code[n] = 0;
        split_code_to_tabs();
    }
    int result = write_by_extension(cart, target, target);
    if (result)
        return result;
    // Only a successful write moves cart_file to the new name and records the saved_hash of the
    // cart as written.
    copy_text(pcart.cart_file, target);
    hash_cart(cart, pcart.saved_hash);
    // The lengths differ only when includes were replaced; a failed flatten on a text save leaves
    // them equal.
    if (flat_length != code_length)
        voleta_print_col("flattened #includes", 9);
    return 0;
}

int do_quick_save(int to_console)
{
    const char *file = pcart.cart_file;
    char bbs[1024];
    // Any cart_file whose path contains this folder's path is refused.
    kesh_prefix_with_appdata_path("bbs", bbs);
    const char *console_text, *message;
    int result = 1;
    // Sized for "saved " plus three 1024-byte parts, and plus two.
    char console_line[3200], message_line[2100];
    if (!file[0]) {
        console_text = "please speficy a filename";
        message = "*** no filename. not saved! ***";
    } else if (std::strstr(file, bbs)) {
        console_text = "can not overwrite bbs cart";
        message = "* can not overwrite bbs cart! *";
    } else if ((result = save_working_cart(file)) != 0) {
        console_text = "save failed";
        message = "**** save failed ****";
    } else {
        char folder[1024], name[1024], extension[1024];
        kesh_split_filename(file, folder, name, extension);
        // The folder as the console shows it: below the root folder (its
        // "/" kept), and below the current folder within it.
        const char *shown = folder;
        // Example: with root_path "/r/" (3 characters) and folder "/r/games/", shown becomes
        // "/games/". With current_dir "games/" it then becomes empty, and the console prints
        // "saved" followed by just the name and extension.
        size_t root = std::strlen(pcart.root_path);
        if (root > 0 && std::strncmp(shown, pcart.root_path, root) == 0)
            shown += root - 1;
        size_t current = std::strlen(pcart.current_dir);
        if (shown[0] == '/' && std::strncmp(shown + 1, pcart.current_dir, current) == 0)
            shown += 1 + current;
        std::snprintf(console_line, sizeof console_line, "saved %s%s%s", shown, name, extension);
        std::snprintf(message_line, sizeof message_line, "saved %s%s", name, extension);
        console_text = console_line;
        message = message_line;
    }
    // to_console picks the console line, which includes the folder, over the shorter message line.
    if (to_console)
        voleta_print(console_text);
    else
        show_message(message, 1500);
    return result;
}

int save_backup_ex(const char *path, int copy, int timestamped)
{
    char name[1024] = "", extension[1024] = "";
    kesh_split_filename(path, nullptr, name, extension);
    // A path with no file name is backed up as "untitled.vt".
    if (!name[0]) {
        copy_text(name, "untitled");
        copy_text(extension, ".vt");
    }
    char stamp[64] = "";
    if (timestamped) {
        KeshDateTime t;
        kesh_get_datetime(&t, 0);
        // The stamp reads YYYYMMDD_hhmmss_ ahead of the name, so the backups of one file sort by
        // time.
        std::snprintf(stamp, sizeof stamp, "%4d%02d%02d_%02d%02d%02d_", t.year, t.month, t.day,
                      t.hour, t.minute, t.second);
    }
    char file[3200], backup[1024];
    std::snprintf(file, sizeof file, "backup/%s%s%s", stamp, name, extension);
    kesh_prefix_with_appdata_path(file, backup);
    // Without copy, the working cart is written (tabs merged first) in the form that path names,
    // but under the backup name. With no working cart the result is 1.
    if (!copy) {
        merge_code_from_tabs();
        return pitem[0].cart ? write_by_extension(pitem[0].cart, path, backup) : 1;
    }
    KeshStream *in = kesh_fopen(path, "rb");
    if (!in)
        return 1;
    std::vector<uint8_t> bytes(BACKUP_COPY_LIMIT);
    // A larger file's backup holds only its first BACKUP_COPY_LIMIT bytes. When nothing is read,
    // an empty backup is still created.
    int n = kesh_fread(bytes.data(), 1, BACKUP_COPY_LIMIT, in);
    kesh_fclose(in);
    KeshStream *out = kesh_fopen_atomic(backup);
    if (!out)
        return 1;
    if (n > 0 && kesh_fwrite(bytes.data(), 1, n, out) != n) {
        kesh_fclose(out);
        return 1;
    }
    // The atomic stream's close decides the result.
    return kesh_fclose_atomic(out);
}

int save_backup(const char *path, int copy)
{
    // Always timestamped.
    return save_backup_ex(path, copy, 1);
}

int save_backup_on_run()
{
    char backup[1024];
    // The name is fixed, so each run replaces the last one; it is written as a text cart whatever
    // form cart_file has.
    kesh_prefix_with_appdata_path("backup/last_run.vt", backup);
    return kesh_save_voleta_cart(pitem[0].cart, backup);
}

int detect_external_changes()
{
    if (!pcart.cart_file[0])
        return 0;
    VoletaCart *file = load_voleta_cart_any_format(pcart.cart_file);
    if (!file)
        return 0;
    // The file goes through the same legacy upgrade and shared-area sync as prepare_loaded_cart,
    // so its hash compares with the stored ones.
    if (!file->legacy_applied)
        apply_legacy_changes(file);
    sync_shared_data_on_load(file);
    char file_hash[41], working_hash[41];
    hash_cart(file, file_hash);
    hash_cart(pitem[0].cart, working_hash);
    kesh_destroy_voleta_cart(file);
    // Example: a file untouched since the last save matches saved_hash and gives 0; only a hash
    // that matches none of the three gives 1.
    return std::strcmp(file_hash, working_hash) != 0 && std::strcmp(file_hash, pcart.saved_hash) != 0 &&
           std::strcmp(file_hash, pcart.loaded_hash) != 0;
}

int detect_unsaved_changes()
{
    return 0;
}

int unsaved_changes_confirmation()
{
    return 0;
}

void do_quick_load()
{
}
